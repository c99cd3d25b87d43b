/*
 * Reads and rewrites a text file of commands and typed values. Load takes the first word of a
 * line, looks it up in the caller's table, and either lets ReadParameters store the values through
 * the table's pointers or drops the line. Save works the other way: it reads the old lines, puts
 * lines fresh from GetConfiguration in place of those the table knows, and hands the whole text to
 * Replace. Reading and writing switch on the same type numbers, so a change to a type's format
 * belongs in both ReadParameter and GetConfiguration.
 */
#include "kov/runtime/Config.h"

#include "kov/runtime/ConfigFile.h"
#include "kov/runtime/FileReplacement.h"

#include "kov/console/Console.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KovLibrary
{

std::atomic<const char*> TConfig::pConfigFile{"config.txt"};
T_ProductInfo TConfig::productInfo;
TClassStatics TConfig::statics("TConfig");

using namespace ConfigFile;

namespace
{
std::atomic<TConfig::T_RenameFunction> renameFunction{nullptr};

// The line feed is left out on purpose: ReadParameter must stop at it to notice that a value is
// missing. The carriage return counts as blank, so lines ending in CR LF read like those ending in
// LF.
bool IsBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool IsSpace(int c)
{
    return IsBlank(c) || c == '\n';
}

} // namespace

bool ConfigFile::ReadWord(FILE* file, std::string& word, std::size_t limit)
{
    word.clear();
    int c;
    while ((c = std::getc(file)) != EOF && IsSpace(c))
    {
    }
    if (c == EOF)
        return false;
    // Characters past the limit are still consumed, so the tail of a long word is not taken for
    // the next value.
    for (; c != EOF && !IsSpace(c); c = std::getc(file))
        if (word.size() < limit)
            word.push_back(static_cast<char>(c));
    // The white space that ended the word goes back. If it is a line feed, ReadParameter or
    // SkipLine still has to see it to know where the command ends.
    if (c != EOF)
        std::ungetc(c, file);
    return true;
}

void ConfigFile::SkipLine(FILE* file)
{
    int c;
    while ((c = std::getc(file)) != EOF && c != '\n')
    {
    }
}

namespace
{

// EOF is negative and matches no range, so it gives -1 like any other non-digit and ends the loops
// in ReadNumber.
int Digit(int c, int base)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An unsigned number as scanf reads it (hex may carry 0x); values past 64 bits saturate.
bool ReadNumber(FILE* file, int base, std::uint64_t& value)
{
    int c = std::getc(file);
    if (base == 16 && c == '0')
    {
        // A leading 0 may start a 0x prefix or be a plain digit, which takes one more character to
        // tell. For "0x1F" c moves on to the 1 and the loop below computes 1 * 16 + 15 = 31; for
        // "07" the 7 goes back and c is still the 0.
        const int x = std::getc(file);
        if (x == 'x' || x == 'X')
        {
            const int next = std::getc(file);
            if (Digit(next, 16) < 0)
            {
                // "0x" without digits is the number 0 followed by an x.
                std::ungetc(next, file);
                value = 0;
                return true;
            }
            c = next;
        }
        else
        {
            std::ungetc(x, file);
        }
    }
    if (Digit(c, base) < 0)
    {
        std::ungetc(c, file);
        return false;
    }
    value = 0;
    // The bound leaves room for the largest digit, 15, so the multiplication cannot wrap. Once at
    // UINT64_MAX the value stays there while the remaining digits are consumed, and the range
    // checks of the callers then see a number that is too large.
    for (; Digit(c, base) >= 0; c = std::getc(file))
        value = value > (UINT64_MAX - 15) / static_cast<unsigned>(base) ? UINT64_MAX
                                                                        : value * base + Digit(c, base);
    // The character after the number goes back because it may be the dot Expect looks for or the
    // line end. At the end of the file c is EOF, which ungetc ignores.
    std::ungetc(c, file);
    return true;
}

bool Expect(FILE* file, char wanted)
{
    const int c = std::getc(file);
    if (c == wanted)
        return true;
    std::ungetc(c, file);
    return false;
}

bool ReadBytes(FILE* file, int base, unsigned char* bytes, int count)
{
    unsigned char read[6];
    for (int i = 0; i < count; ++i)
    {
        std::uint64_t n = 0;
        if ((i > 0 && !Expect(file, '.')) || !ReadNumber(file, base, n) || n > 255)
            return false;
        read[i] = static_cast<unsigned char>(n);
    }
    std::memcpy(bytes, read, count);
    return true;
}

// The number of characters to keep, without the NUL. A size of 16 gives 15, a size of 300 with a
// type maximum of 100 gives 100, and a size of 0 gives the type maximum.
std::size_t Capacity(const T_Parameter& p, std::size_t typeMaximum)
{
    const std::size_t room = p.size ? p.size - 1u : typeMaximum;
    return std::min(room, typeMaximum);
}

// Writes text.size() + 1 bytes without a check of its own, so callers must have cut the text to
// Capacity first.
void StoreText(const T_Parameter& p, const std::string& text)
{
    std::memcpy(p.value, text.data(), text.size());
    static_cast<char*>(p.value)[text.size()] = '\0';
}

// One value; lineEnded tells that the value was missing because its line ended (or
// that a rest-of-line value took the line end with it).
bool ReadParameter(FILE* file, const T_Parameter* p, bool& lineEnded)
{
    lineEnded = false;
    if (!p || !p->value)
        return false;
    int c;
    while ((c = std::getc(file)) != EOF && IsBlank(c))
    {
    }
    // The line feed is consumed here, and lineEnded tells ReadParameters not to skip a line again.
    if (c == '\n')
    {
        lineEnded = true;
        return false;
    }
    if (c == EOF)
        return false;
    // From here on the next character is neither blank nor a line feed, so the ReadWord calls
    // below cannot run on into the following line.
    std::ungetc(c, file);

    std::string word;
    std::uint64_t n = 0;
    switch (p->type)
    {
    case 1:
    case 13:
    {
        const std::size_t typeMaximum = p->type == 1 ? 100 : 256;
        if (!ReadWord(file, word, Capacity(*p, typeMaximum)))
            return false;
        StoreText(*p, word);
        return true;
    }
    case 2:
        if (!ReadWord(file, word, 100))
            return false;
        *static_cast<std::string*>(p->value) = word;
        return true;
    case 3:
        return ReadBytes(file, 10, static_cast<unsigned char*>(p->value), 4);
    case 4:
    {
        const std::size_t limit = Capacity(*p, 255);
        c = std::getc(file);
        // Control characters and bytes above 126 cannot start this type. The character goes back
        // and the variable keeps its value.
        if (c < 33 || c > 126)
        {
            std::ungetc(c, file);
            return false;
        }
        for (; c >= 33 && c <= 126; c = std::getc(file))
            if (word.size() < limit)
                word.push_back(static_cast<char>(c));
        std::ungetc(c, file);
        StoreText(*p, word);
        return true;
    }
    case 5:
        if (!ReadNumber(file, 10, n))
            return false;
        // 0 stores false and 1 to 255 store true; a larger number is consumed and leaves the
        // variable as it is.
        if (n <= 255)
            *static_cast<bool*>(p->value) = n != 0;
        return true;
    case 6:
    case 9:
        if (!ReadNumber(file, p->type == 6 ? 10 : 16, n))
            return false;
        if (n <= 0xFF)
            *static_cast<std::uint8_t*>(p->value) = static_cast<std::uint8_t>(n);
        return true;
    case 7:
    case 10:
        // The number is already consumed when the range check refuses it, so after 65536 the
        // variable is unchanged and the next parameter starts behind the number.
        if (!ReadNumber(file, p->type == 7 ? 10 : 16, n) || n > 0xFFFF)
            return false;
        *static_cast<std::uint16_t*>(p->value) = static_cast<std::uint16_t>(n);
        return true;
    case 8:
    case 11:
        if (!ReadNumber(file, p->type == 8 ? 10 : 16, n) || n > 0xFFFFFFFFu)
            return false;
        *static_cast<std::uint32_t*>(p->value) = static_cast<std::uint32_t>(n);
        return true;
    case 12:
        return ReadBytes(file, 16, static_cast<unsigned char*>(p->value), 6);
    case 14:
    {
        const std::size_t limit = Capacity(*p, 99);
        // Leading blanks are gone already, but blanks inside the text are kept. The loop takes the
        // line feed too, hence lineEnded below even though a value was read.
        while ((c = std::getc(file)) != EOF && c != '\n')
            if (word.size() < limit)
                word.push_back(static_cast<char>(c));
        // On a line ending in CR LF the carriage return would otherwise become part of the value.
        if (!word.empty() && word.back() == '\r')
            word.pop_back();
        lineEnded = true;
        StoreText(*p, word);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

// Reads the values of a command. A value missing at the line end leaves this and the
// following values as they are: they are not looked for on the next line, whose first
// word belongs to another command.
void ConfigFile::ReadParameters(FILE* file, const T_Parameter* parameters, int count)
{
    bool lineEnded = false;
    // The result is ignored, so one refused value does not stop the rest. A word that is no number
    // at all is not consumed, and the next parameter tries the same word. A parameter with a null
    // variable consumes nothing.
    for (int i = 0; i < count && parameters[i].type != 0 && !lineEnded; ++i)
        ReadParameter(file, &parameters[i], lineEnded);
    // Drops surplus values or a trailing remark. With the line feed already consumed, this would
    // swallow the next command's line instead.
    if (!lineEnded)
        SkipLine(file);
}

bool ConfigFile::ReadLines(const char* path, std::vector<std::string>& lines, bool& exists)
{
    lines.clear();
    struct stat info
    {
    };
    exists = ::stat(path, &info) == 0;
    if (!exists)
        return true;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    // Reaching the end of the file also sets the stream's fail state, so only bad() tells a read
    // error. Save must not go on after one, or it would replace the file with a shortened copy.
    return !in.bad();
}

std::string_view ConfigFile::Stripped(const std::string& line, std::string& word, std::size_t limit)
{
    std::size_t start = 0;
    while (start < line.size() && IsBlank(static_cast<unsigned char>(line[start])))
        ++start;
    std::size_t end = start;
    while (end < line.size() && !IsBlank(static_cast<unsigned char>(line[end])))
        ++end;
    word.assign(line, start, std::min(end - start, limit));
    return std::string_view(line).substr(start);
}

bool ConfigFile::Replace(const char* path, const std::string& text)
{
    // The mode is copied to the new file before the text is written to it. The mask keeps the
    // permission bits and drops the file type: 0100640 becomes 0640. When there is no old file,
    // stat fails and the mode step is left out.
    TFileReplacement file(path);
    struct stat info
    {
    };
    // The settings keep who may read them.
    if (!file.IsOpen() || (::stat(path, &info) == 0 && ::fchmod(file.Handle(), info.st_mode & 07777) != 0))
        return false;
    // Saved once in place, as the file now reads; only a crash before its folder's sync undoes it.
    return file.Write(text.data(), text.size()) && (file.Commit(renameFunction.load()) || file.Placed());
}

void ConfigFile::Terminate(std::string& out, std::string_view line)
{
    out.append(line);
    out.push_back('\n');
}

void TConfig::SetConfigFile(const char* path)
{
    if (path)
        pConfigFile.store(path);
}

void TConfig::SetRenameFunction(T_RenameFunction rename)
{
    renameFunction.store(rename);
}

// Returns a pointer into the table itself, which Save relies on to compute an index. Of two
// entries with the same name the first is found.
const T_Command* TConfig::LookupCommand(const T_Command* table, const char* name)
{
    if (!table || !name)
        return nullptr;
    for (; table->name; ++table)
        if (std::strcmp(table->name, name) == 0)
            return table;
    return nullptr;
}

bool TConfig::GetParameter(FILE* file, const T_Parameter* parameter)
{
    bool lineEnded = false;
    return file && ReadParameter(file, parameter, lineEnded);
}

std::string TConfig::GetConfiguration(const T_Command* command)
{
    if (!command || !command->name)
        return {};
    // Holds the padded name and then one formatted number or address at a time. Character arrays
    // and strings go straight to the line, since they may be longer than this buffer.
    char text[300];
    std::snprintf(text, sizeof text, "%-30s", command->name);
    std::string line = text;
    for (const T_Parameter& p : command->parameters)
    {
        if (p.type == 0)
            break;
        // A null variable writes no tab either, which matches the reader: it takes no text for
        // such a parameter, so the values after it stay aligned.
        if (!p.value)
            continue;
        const auto* bytes = static_cast<const unsigned char*>(p.value);
        switch (p.type)
        {
        case 1:
        case 4:
        case 13:
        case 14:
        {
            const char* value = static_cast<const char*>(p.value);
            line += '\t';
            // The bound keeps an array without a NUL from being read past its size. 257 is the
            // longest type maximum, 256, plus the NUL.
            line.append(value, strnlen(value, p.size ? p.size : 257));
            continue;
        }
        case 2:
            line += '\t';
            line += *static_cast<const std::string*>(p.value);
            continue;
        case 3:
            std::snprintf(text, sizeof text, "\t%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
            break;
        case 5:
            std::snprintf(text, sizeof text, "\t%u", *static_cast<const bool*>(p.value) ? 1u : 0u);
            break;
        case 6:
            std::snprintf(text, sizeof text, "\t%u", bytes[0]);
            break;
        case 7:
            std::snprintf(text, sizeof text, "\t%u", *static_cast<const std::uint16_t*>(p.value));
            break;
        case 8:
            std::snprintf(text, sizeof text, "\t%u", *static_cast<const std::uint32_t*>(p.value));
            break;
        case 9:
            // Hex values are written without 0x; ReadNumber accepts them with or without it.
            std::snprintf(text, sizeof text, "\t%x", bytes[0]);
            break;
        case 10:
            std::snprintf(text, sizeof text, "\t%x", *static_cast<const std::uint16_t*>(p.value));
            break;
        case 11:
            std::snprintf(text, sizeof text, "\t%x", *static_cast<const std::uint32_t*>(p.value));
            break;
        case 12:
            std::snprintf(text, sizeof text, "\t%x.%x.%x.%x.%x.%x", bytes[0], bytes[1], bytes[2], bytes[3],
                          bytes[4], bytes[5]);
            break;
        default:
            continue;
        }
        line += text;
    }
    line += '\n';
    return line;
}

bool TConfig::GetConfiguration(const T_Command* command, char* line, std::size_t size)
{
    if (!command || !line || size == 0)
        return false;
    const std::string text = GetConfiguration(command);
    // One byte is kept for the NUL, so a buffer of 10 gets at most 9 characters. A cut line loses
    // its line feed as well.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(line, text.data(), n);
    line[n] = '\0';
    return true;
}

void TConfig::Load(const T_Command* table, const char* path)
{
    if (!table)
        return;
    path = PathOr(path);
    // What saves killed in the middle left.
    TFileReplacement::RemoveStaleTemporaries(path);
    FILE* file = std::fopen(path, "r");
    if (!file)
    {
        statics.Console()->Print(0, "Creating new configuration file\n");
        // The new file is read back like any other. If the file exists but cannot be opened for
        // reading, ReadLines fails, and Save returns false without replacing it.
        file = Save(table, path) ? std::fopen(path, "r") : nullptr;
    }
    if (!file)
    {
        statics.Console()->Print(0, "Cannot open configuration file!!\n");
        return;
    }
    std::string word;
    // Each turn must start at the beginning of a line. Both branches below consume the line up to
    // its end, otherwise a leftover value would be looked up as a command.
    while (ReadWord(file, word, loadWord))
    {
        if (const T_Command* command = LookupCommand(table, word.c_str()))
            ReadParameters(file, command->parameters, 5);
        else
            SkipLine(file);
    }
    std::fclose(file);
}

bool TConfig::Save(const T_Command* table, const char* path)
{
    if (!table)
        return false;
    path = PathOr(path);
    std::vector<std::string> lines;
    bool exists = false;
    // Stops before anything is written, so a file that cannot be read is not replaced.
    if (!ReadLines(path, lines, exists))
        return false;
    std::size_t commands = 0;
    while (table[commands].name)
        ++commands;
    // One flag per table entry, set when the file already has a line for it; the entries left
    // false are appended at the end.
    std::vector<bool> written(commands, false);
    std::string out;
    std::string word;
    for (const std::string& line : lines)
    {
        const std::string_view rest = Stripped(line, word, saveWord);
        if (rest.empty())
            continue;
        if (const T_Command* command = LookupCommand(table, word.c_str()))
        {
            // A command that stands on several lines is rewritten on each of them, with the same
            // current values.
            written[command - table] = true;
            out += GetConfiguration(command);
        }
        else
        {
            // Not in this table, so possibly another user's command: the text is copied as it
            // stands, including a carriage return at its end.
            Terminate(out, rest);
        }
    }
    for (std::size_t i = 0; i < commands; ++i)
        if (!written[i])
            out += GetConfiguration(&table[i]);
    return Replace(path, out);
}

} // namespace KovLibrary
