// The configuration file's "DEBUG" lines: the levels of the consoles in the registry. They
// belong to TConfig's interface but live with the consoles, so the runtime needs nothing of the
// console side but its tracing interface.

#include "kov/console/Console.h"
#include "kov/console/Monitor.h"
#include "kov/runtime/Config.h"
#include "kov/runtime/ConfigFile.h"

#include <cstring>
#include <string>
#include <vector>

namespace KovLibrary
{

using namespace ConfigFile;

// Takes the levels from the first DEBUG line whose name equals the console's exactly, case
// included, and then stops reading. Lines for other consoles are parsed and passed over. A null
// name or a file that can't be opened changes nothing.
void TConfig::LoadDebugLevels(const char* console, const char* path)
{
    if (!console)
        return;
    FILE* file = std::fopen(PathOr(path), "r");
    if (!file)
        return;
    std::string word;
    while (ReadWord(file, word, loadWord))
    {
        if (word != "DEBUG")
        {
            SkipLine(file);
            continue;
        }
        char name[101] = "";
        std::uint8_t debug = 0, log = 0, syslog = 255;
        const T_Parameter parameters[4] = {
            TextParameter(1, name), {6, &debug, 0}, {6, &log, 0}, {6, &syslog, 0}};
        ReadParameters(file, parameters, 4);
        if (std::strcmp(name, console) == 0)
        {
            if (TConsole* found = TMonitor::FindConsole(name))
            {
                found->SetDebugLevel(debug);
                found->SetLogLevel(log);
                found->SetSyslogLevel(syslog);
            }
            // Ends the search even when no such console is registered, so a second line for the
            // same name has no effect.
            break;
        }
    }
    std::fclose(file);
}

// Rebuilds the file: lines with other keywords keep their order, the old DEBUG lines are dropped,
// and one new line per listed console goes at the end. With a null list the DEBUG lines just
// disappear.
bool TConfig::SaveDebugLevels(TConsoleList* list, const char* path)
{
    path = PathOr(path);
    std::vector<std::string> lines;
    bool exists = false;
    if (!ReadLines(path, lines, exists))
        return false;
    std::string out;
    std::string word;
    for (const std::string& line : lines)
    {
        const std::string_view rest = Stripped(line, word, saveWord);
        if (!rest.empty() && word != "DEBUG")
            Terminate(out, rest);
    }
    if (list)
    {
        // Held for the whole walk, since Next() relies on the list staying unchanged.
        TLockGuard guard(*list);
        for (TConsole* console = list->GetFirst(); console; console = console->Next())
        {
            char line[200];
            // Name, debug, log and syslog level stand in the order in which LoadDebugLevels reads
            // them.
            std::snprintf(line, sizeof line, "%-30s\t%s\t%u\t%u\t%u\n", "DEBUG", console->Name(),
                          console->DebugLevel(), console->LogLevel(), console->SyslogLevel());
            out += line;
        }
    }
    return Replace(path, out);
}

} // namespace KovLibrary
