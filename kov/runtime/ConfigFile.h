#pragma once
// The line-level reading and rewriting of the configuration file, shared by TConfig and by
// the consoles' "DEBUG" lines (kov/console/DebugLevels.cpp).

#include "kov/runtime/Config.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace KovLibrary::ConfigFile
{

// The longest command word read, and the longest compared when saving.
constexpr std::size_t loadWord = 128;
constexpr std::size_t saveWord = 100;

inline const char* PathOr(const char* path)
{
    return path ? path : TConfig::ConfigFile();
}

// Reads a word (skipping white space and line ends before it); keeps at most limit
// characters and consumes the rest of the word. False at the end of the file.
bool ReadWord(FILE* file, std::string& word, std::size_t limit);
void SkipLine(FILE* file);
// Reads the values of a command up to its line end. A value missing at the line end leaves
// this and the following values as they are.
void ReadParameters(FILE* file, const T_Parameter* parameters, int count);
// Every line of the file; exists is false (and the result true) when there is no file.
bool ReadLines(const char* path, std::vector<std::string>& lines, bool& exists);
// The line without its leading white space, and its first word cut to limit characters.
std::string_view Stripped(const std::string& line, std::string& word, std::size_t limit);
// Writes the text through the one replace (TFileReplacement), keeping the file's mode; false
// when the new text is not in place (the old file stays).
[[nodiscard]] bool Replace(const char* path, const std::string& text);
// Appends the line and a line end.
void Terminate(std::string& out, std::string_view line);

} // namespace KovLibrary::ConfigFile
