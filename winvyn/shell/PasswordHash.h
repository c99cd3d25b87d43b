#pragma once

#include <string>
#include <string_view>

// Program-user passwords are kept as a salted PBKDF2-HMAC-SHA256 hash, the user's KEY text
// serving as the salt. A stored value in any other form is an old clear password: it still
// matches the same text and is to be stored hashed at the next good login.

inline constexpr unsigned defaultPasswordIterations = 100000;
inline constexpr std::string_view passwordHashPrefix = "$pbkdf2-sha256$";

// 32 bytes from OpenSSL's random generator as radix-64 text: 44 characters, the last "=".
std::string MakeSalt();
// "$pbkdf2-sha256$<iterations>$<64 hex digits>".
std::string HashPassword(std::string_view password, std::string_view salt,
                         unsigned iterations = defaultPasswordIterations);
bool IsHashedPassword(std::string_view stored);
// Whether the stored value is a hash exactly as HashPassword writes one; a damaged one is not.
bool IsWellFormedHash(std::string_view stored);
// Whether the key is one MakeSalt makes.
bool IsWellFormedSalt(std::string_view key);
// Whether a user's stored password and key read as the program writes them, or as an older
// version left them (a clear password, no key). A record that does not is damaged; one that
// does is the user's as last saved, however it differs from an earlier version.
bool IsWholePasswordRecord(std::string_view stored, std::string_view key);
// Whether the typed password is the stored one (hashed with the salt, or an old clear text;
// letter case counts). A hash that cannot be read matches nothing.
bool PasswordMatches(std::string_view stored, std::string_view typed, std::string_view salt);
