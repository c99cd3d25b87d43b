#pragma once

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
