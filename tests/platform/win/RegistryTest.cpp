/*
 * Runs the registry and the scheme handler against temporary folders, so that the user's own
 * settings stay untouched. The registry fixture points the store at a fresh folder before each
 * test and takes that back afterwards. The handler test redirects XDG_DATA_HOME and puts a script
 * in the tool's place, then judges the handler by the entry file and the arguments the script
 * wrote down. These redirections outlast a test unless undone, hence the restoring steps at the
 * end.
 */
#include "platform/win/Registry.h"
#include "platform/win/SchemeHandler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
using Platform::T_RegistryRoot;
using Platform::TRegistry;

// Owns a new folder from construction to destruction and removes it with everything in it. A copy
// would remove the same folder, so keep one object per folder.
class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "winvyn-registry-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X in place and returns that same buffer;
        // path copies it before pattern goes.
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

class Registry : public testing::Test
{
protected:
    void SetUp() override { Platform::SetRegistryFolder(folder.path + "/config"); }
    void TearDown() override
    {
        // Takes back the limit a test may have set, which would otherwise refuse the next test's
        // writes.
        Platform::SetRegistryChangesAllowed(-1);
        Platform::SetRegistryFolder({});
    }
    // As a member it is destroyed after TearDown, so the registry has let go of the folder before
    // it is removed.
    TempFolder folder;
};

TEST_F(Registry, KeysAndValuesOutliveTheObjectAndIgnoreLetterCase)
{
    {
        TRegistry registry(T_RegistryRoot::HKEY_CLASSES_ROOT);
        EXPECT_FALSE(registry.OpenKey("\\winvyn", false));
        ASSERT_TRUE(registry.OpenKey("\\winvyn", true));
        EXPECT_TRUE(registry.WriteString("", "URL:winvyn Protocol"));
        EXPECT_TRUE(registry.WriteString("URL Protocol", ""));
        ASSERT_TRUE(registry.OpenKey("shell\\open\\command", true)); // below the open key
        // Quotes, backslashes and a line break are what a text file of values has to escape; the
        // same text must come back below.
        EXPECT_TRUE(registry.WriteString("", "\"/opt/a \\b\" \"%1\"\nnext"));
    }
    TRegistry registry(T_RegistryRoot::HKEY_CLASSES_ROOT);
    EXPECT_TRUE(registry.KeyExists("\\WINVYN\\Shell")) << "keys on the way are made too";
    ASSERT_TRUE(registry.OpenKey("\\WinVyn\\SHELL\\open\\Command", false));
    std::string value;
    EXPECT_TRUE(registry.ReadString("", value));
    EXPECT_EQ(value, "\"/opt/a \\b\" \"%1\"\nnext");
    // Without this, "winvyn" would be looked up below the command key, since a path with no
    // leading backslash starts at the open key.
    registry.CloseKey();
    ASSERT_TRUE(registry.OpenKey("winvyn", false));
    EXPECT_TRUE(registry.ValueExists("url protocol"));
    EXPECT_FALSE(registry.ValueExists("Other"));
    EXPECT_FALSE(TRegistry(T_RegistryRoot::HKEY_CURRENT_USER).KeyExists("\\winvyn")) << "roots are apart";

    EXPECT_TRUE(registry.DeleteKey("\\winvyn"));
    EXPECT_FALSE(registry.KeyExists("\\winvyn\\shell\\open\\command"));
    EXPECT_FALSE(registry.ValueExists("URL Protocol"));
    EXPECT_FALSE(registry.DeleteKey("\\winvyn")) << "nothing left to delete";
}

TEST_F(Registry, InjectedFailuresRefuseChangesButNotReading)
{
    TRegistry registry(T_RegistryRoot::HKEY_CLASSES_ROOT);
    ASSERT_TRUE(registry.OpenKey("\\kept", true));
    ASSERT_TRUE(registry.WriteString("a", "1"));
    // Counts from here, so the two changes above are free. Writing b uses up the one allowed
    // change; c, the creating open and the delete are then refused.
    Platform::SetRegistryChangesAllowed(1);
    EXPECT_TRUE(registry.WriteString("b", "2"));
    EXPECT_FALSE(registry.WriteString("c", "3"));
    EXPECT_FALSE(registry.OpenKey("\\made", true));
    EXPECT_FALSE(registry.DeleteKey("\\kept"));
    EXPECT_EQ(registry.CurrentPath(), "kept") << "a refused open keeps the open key";
    std::string value;
    EXPECT_TRUE(registry.ReadString("b", value));
    EXPECT_EQ(value, "2");
    EXPECT_FALSE(registry.ValueExists("c"));
}

TEST(SchemeHandler, TheExecLineQuotesTheProgramAsDesktopEntriesAsk)
{
    // Two layers of escaping add up. Inside the quotes $ becomes \$, and the entry file's own
    // string rule doubles that backslash to \\$; a single backslash therefore ends as four. A % is
    // doubled because a lone one starts a field code such as %u.
    const struct
    {
        const char* program;
        const char* line;
    } cases[] = {
        {"/usr/bin/WinVyn", R"("/usr/bin/WinVyn" %u)"},
        {"/opt/Win Vyn/WinVyn", R"("/opt/Win Vyn/WinVyn" %u)"},
        {"/opt/$a`b\"c/WinVyn", R"("/opt/\\$a\\`b\\"c/WinVyn" %u)"},
        {"/opt/a\\b/100%", R"("/opt/a\\\\b/100%%" %u)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::DesktopExecLine(c.program), c.line) << c.program;
}

TEST(SchemeHandler, RegisteringWritesTheEntryAndAsksTheToolUnregisteringRemovesIt)
{
    TempFolder folder;
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may overwrite or free the text getenv points to; afterwards old only
    // tells whether the variable was set.
    const std::string kept = old ? old : "";
    setenv("XDG_DATA_HOME", folder.path.c_str(), 1);
    // A tool that notes its arguments.
    const std::string tool = folder.path + "/tool.sh";
    // The temporary stream closes at the end of the statement, so the script is whole, and no
    // longer open for writing, when it is run.
    std::ofstream(tool) << "#!/bin/sh\necho \"$@\" > \"" << folder.path << "/tool-args\"\n";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    Platform::SetSchemeHandlerTool(tool);

    const std::string entry = folder.path + "/applications/winvyn-url.desktop";
    EXPECT_EQ(Platform::UserApplicationsFolder(), folder.path + "/applications");
    ASSERT_TRUE(Platform::RegisterSchemeHandler("winvyn", "/opt/WinVyn"));
    std::ifstream file(entry);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("\nExec=\"/opt/WinVyn\" %u\n"), std::string::npos);
    EXPECT_NE(text.str().find("\nMimeType=x-scheme-handler/winvyn;\n"), std::string::npos);
    std::string args;
    // Read right after registering, which works only because registering waits for the tool to
    // end.
    std::getline(std::ifstream(folder.path + "/tool-args"), args);
    EXPECT_EQ(args, "default winvyn-url.desktop x-scheme-handler/winvyn");
    EXPECT_TRUE(Platform::IsSchemeHandlerRegistered("winvyn", "/opt/WinVyn"));
    // The scheme alone is not enough: the entry has to name this very program.
    EXPECT_FALSE(Platform::IsSchemeHandlerRegistered("winvyn", "/opt/Other"));

    EXPECT_TRUE(Platform::UnregisterSchemeHandler("winvyn"));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_TRUE(Platform::UnregisterSchemeHandler("winvyn")) << "none left either way";

    // The tool's name would otherwise keep pointing into the folder that is about to be removed.
    Platform::SetSchemeHandlerTool("xdg-mime");
    if (old)
        setenv("XDG_DATA_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}
} // namespace
