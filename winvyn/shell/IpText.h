#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Address texts of the masked edits.

// Replaces ".0" by "." twice over, then ".." by ".0.", then drops leading "0" characters while
// the first "." stands beyond the second character. Meant for octets padded to three digits.
std::string StripIpLeadingZeros(std::string_view text);
// Each dot-separated part right-aligned to three digits with zeros ("10.0.0.5" gives
// "010.000.000.005"); blanks are dropped first and an empty part becomes "000". Without that
// padding StripIpLeadingZeros would mangle a plain "10.0.0.5".
std::string PadIpOctets(std::string_view text);
// The stored form of a masked edit's address text: padded, then stripped.
std::string CleanIpText(std::string_view text);
// Replaces the field when the text differs; true when it changed.
bool SetHeapText(std::string& field, std::string_view text);
// SetHeapText with CleanIpText of the text; an empty text clears the field.
bool SetIpText(std::string& field, std::string_view text);
// The address of an edit's text: four dot-separated groups of digits, blanks and '_' left
// out, an empty group 0; false when a group holds more than 255 or the text is no address.
bool ParseIpText(std::string_view text, std::uint8_t address[4]);
// The refusal of an address that does not parse.
inline constexpr const char* invalidIpText = "Ongeldig IP adres: %s";
