#pragma once

// Text crosses from the library's bytes (code page 1252) to Qt's strings only here.

#include <QString>

#include <string>

namespace Forms
{

// Code-page-1252 bytes as a string; a length of -1 reads up to the zero byte.
QString FromBytes(const char* bytes, int length = -1);
QString FromBytes(const std::string& bytes);
// The string in code page 1252; characters the code page lacks become "?".
std::string ToBytes(const QString& text);

} // namespace Forms
