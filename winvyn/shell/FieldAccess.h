#pragma once

#include <cstdint>
#include <optional>
#include <string>

class TVynEntity;

// The few entity fields the location's capability tests read, in one place, so that the
// tests do not depend on how each kind keeps them.

// The module type of a module entity; none for other entities.
std::optional<std::uint8_t> ModuleType(const TVynEntity* entity);
// Whether an input has a TYPE, or an output a FUNCTION, other than 0 ("no function").
// Other kinds: true.
bool HasFunction(const TVynEntity* entity);
// Whether the entity holds an anti-mask option that older firmware cannot take: the system's
// anti-mask SIA report flags, an area's or an input's anti-mask option bits. setA selects the
// newer panels' flags and bits.
bool HasAntimaskOption(const TVynEntity* entity, bool setA);

// A duty schedule made for a while only.
bool IsTemporarySchedule(const TVynEntity* entity);
// A panel user whose code reads as the number 0 (empty or all zeros).
bool HasZeroCode(const TVynEntity* entity);
// The version a module reported; none when it is not known.
std::optional<std::string> ModuleVersionText(const TVynEntity* entity);
