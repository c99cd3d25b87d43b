#pragma once

#include <string>

class TVynEntity;

// The text trees and lists show for an entity: "007. name" when numbered, else the name;
// " (tijdelijk)" after a temporary duty schedule, " (*)" after a panel user without a code,
// and, while connected to a panel that reports module versions, " (vX.Y)" or " [NC]" after a
// module. Empty for null.
std::string ShellEntityDisplayText(const TVynEntity* entity, bool numbered);
