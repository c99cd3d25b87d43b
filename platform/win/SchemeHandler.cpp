/*
 * Makes the program the desktop's opener of a URL scheme by writing a desktop entry, then running
 * a tool that makes it the default. The entry's text depends on the scheme and program path alone,
 * so the registration check can rebuild it and compare it with the file. The tool's name is shared
 * between threads and guarded by toolMutex.
 */
#include "platform/win/SchemeHandler.h"

#include "platform/win/UserFiles.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace Platform
{
namespace
{
std::mutex toolMutex;
std::string handlerTool = "xdg-mime";

std::string EntryPath(const std::string& scheme)
{
    return UserApplicationsFolder() + "/" + SchemeHandlerFileName(scheme);
}

// Compared byte for byte by IsSchemeHandlerRegistered: after a change to this text, entries
// written earlier count as not registered until they are written again.
std::string EntryText(const std::string& scheme, const std::string& programPath)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=WinVyn\n"
           "Exec=" +
           DesktopExecLine(programPath) +
           "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=x-scheme-handler/" +
           scheme + ";\n";
}

// Waits for the tool; its exit status is not ours to judge.
void RunTool(const std::string& tool, const std::string& fileName, const std::string& scheme)
{
    // The spawn call takes pointers to non-const characters, hence the local copies, which outlive
    // it.
    std::string type = "x-scheme-handler/" + scheme;
    std::string verb = "default";
    std::string program = tool;
    std::string name = fileName;
    char* argv[] = {program.data(), verb.data(), name.data(), type.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, tool.c_str(), nullptr, nullptr, argv, environ) != 0)
        return;
    int status = 0;
    // Collecting the child keeps it from staying a zombie; a signal that interrupts the wait only
    // restarts it.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
}
} // namespace

std::string SchemeHandlerFileName(const std::string& scheme)
{
    return scheme + "-url.desktop";
}

std::string UserApplicationsFolder()
{
    return XdgFolder("XDG_DATA_HOME", ".local/share") + "/applications";
}

std::string DesktopExecLine(const std::string& programPath)
{
    // The argument's quoting first, then the escaping of every value of the file.
    std::string argument = "\"";
    for (char c : programPath)
    {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            argument += '\\';
        argument += c;
        // A single percent sign would start a field code like the %u below.
        if (c == '%')
            argument += '%';
    }
    argument += "\" %u";
    // The second pass works on the quoted text: a $ in the path is \$ by now and becomes \\$ in
    // the file, and one backslash of the path ends up as four.
    std::string line;
    for (char c : argument)
    {
        if (c == '\\')
            line += "\\\\";
        else if (c == '\n')
            line += "\\n";
        else
            line += c;
    }
    return line;
}

bool RegisterSchemeHandler(const std::string& scheme, const std::string& programPath)
{
    if (!ReplaceFileText(EntryPath(scheme), EntryText(scheme, programPath)))
        return false;
    std::string tool;
    {
        // Copied out so that the lock is not held while the tool runs.
        std::lock_guard lock(toolMutex);
        tool = handlerTool;
    }
    if (!tool.empty())
        RunTool(tool, SchemeHandlerFileName(scheme), scheme);
    return true;
}

bool UnregisterSchemeHandler(const std::string& scheme)
{
    std::error_code error;
    std::filesystem::remove(EntryPath(scheme), error);
    // Judged by what is left, so an entry that never existed counts as removed.
    return !std::filesystem::exists(EntryPath(scheme), error);
}

bool IsSchemeHandlerRegistered(const std::string& scheme, const std::string& programPath)
{
    std::ifstream file(EntryPath(scheme));
    if (!file)
        return false;
    std::stringstream text;
    text << file.rdbuf();
    return text.str() == EntryText(scheme, programPath);
}

void SetSchemeHandlerTool(const std::string& tool)
{
    std::lock_guard lock(toolMutex);
    handlerTool = tool;
}

} // namespace Platform
