#pragma once
// The configuration file of a location saved and read with a counting reader: what the tests
// of the file and of its good copy share.

#include "tests/winvyn/link/FileTestSupport.h"
#include "tests/winvyn/model/ModelFakes.h"

#include "winvyn/link/ConfigurationFile.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/shell/Location.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace FileTest
{
// Counts what reaches the reader's handlers.
struct TCountingReader
{
    static std::uint16_t OnElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement*, bool,
                                   bool final)
    {
        if (final && instance && instance->instance)
            ++static_cast<TCountingReader*>(instance->instance)->elements;
        return 0;
    }
    std::size_t elements{0};
};

constexpr KovLibrary::_xmlFnc countingTable[] = {
    {0, nullptr, TCountingReader::OnElement, nullptr, false},
};

// A model of the newer generation and one outside it.
constexpr std::int16_t modelInSetA = 9620;

inline std::int16_t ModelOutsideSetA()
{
    for (const T_ModelInfo& row : ModelTable)
    {
        if (row.code > 0 && !ModelSetA.Contains(row.code))
            return row.code;
    }
    return 0;
}

class ConfigurationFile : public ::testing::Test
{
protected:
    ConfigurationFile()
    {
        shell.location = &location;
        location.SetProduct(modelInSetA);
        location.SetVersion(T_VynProductVersion{2, 0x45, {}});
        location.SetVersionRange(2);
        location.SetKey("sleutel");
    }

    std::string Save(const std::string& password, const std::string& name = "site.dat")
    {
        EXPECT_TRUE(file.SaveConfigurationFile(folder / name, &location, true, password));
        EXPECT_TRUE(HoldsDefaultKey(*cipher));
        return folder / name;
    }

    // The deciphered document of a signed file.
    std::string Document(const std::string& path, const std::string& password)
    {
        std::vector<unsigned char> bytes = ReadBytes(path);
        EXPECT_GE(bytes.size(), signedDocumentOffset);
        EXPECT_EQ((bytes.size() - signedDocumentOffset) % 8, 0u);
        auto keyed = DefaultCipher();
        InstallDerivedKey(*keyed, password);
        keyed->Decrypt(bytes.data() + signedDocumentOffset, bytes.size() - signedDocumentOffset);
        return std::string(bytes.begin() + signedDocumentOffset, bytes.end());
    }

    TFakeShell shell;
    TLocation location;
    TTempFolder folder;
    std::unique_ptr<KovLibrary::TEncryption> cipher = DefaultCipher();
    TCountingReader counts;
    KovLibrary::T_XmlClient client{countingTable, XmlKeywords, &counts};
    KovLibrary::TXmlParser parser{&client};
    KovLibrary::TMutex lock;
    TFileHost host;
    TConfigurationFile file{*cipher, parser, lock, host};
};

} // namespace FileTest
