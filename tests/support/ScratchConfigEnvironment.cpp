// The library's configuration file of a test binary: one of its own in a fresh folder, so
// that what a test saves there neither lands in the build tree nor meets the next run.

#include "kov/runtime/Config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
class TScratchConfigEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        m_folder = testing::TempDir() + "/kovconfigXXXXXX";
        ASSERT_NE(::mkdtemp(m_folder.data()), nullptr);
        m_file = m_folder + "/config.txt";
        KovLibrary::TConfig::SetConfigFile(m_file.c_str());
    }
    void TearDown() override
    {
        // With the temporaries of interrupted saves beside the file.
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }

private:
    std::string m_folder;
    std::string m_file;
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new TScratchConfigEnvironment);
} // namespace
