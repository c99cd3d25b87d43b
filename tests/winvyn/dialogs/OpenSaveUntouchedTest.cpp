// A configuration file opened from the menu and saved again with no edit, while a configuration
// dialog is open: every entity comes back as the file held it.

#include "DialogTestSupport.h"

#include "kov/runtime/Buffer.h"
#include "tests/fixtures/FullConfiguration.h"
#include "tests/winvyn/model/EntityXmlDocument.h"

#include <QFileDialog>

#include <filesystem>
#include <map>
#include <regex>
#include <utility>

namespace
{
using T_EntityXml = std::map<std::pair<int, std::uint32_t>, std::string>;

// Each entity's own XML (fields and references) by class and number.
T_EntityXml EntityXml(const TVynDB& configuration)
{
    T_EntityXml xml;
    for (const T_VynClass cls : EntityXmlDocument::Classes())
    {
        const TVynList* list = configuration.GetList(cls);
        for (const TVynEntity* entity = list ? list->First() : nullptr; entity; entity = entity->Next())
        {
            KovLibrary::TBuffer buffer(65535);
            entity->WriteXml(&buffer, 0);
            xml[{cls, entity->Index()}] =
                std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
        }
    }
    return xml;
}

// The entities that differ, are missing or were added, each with both forms.
std::string Differences(const T_EntityXml& before, const T_EntityXml& after)
{
    std::string report;
    auto add =
        [&report](const std::pair<int, std::uint32_t>& key, const std::string& was, const std::string& is)
    {
        report += "class " + std::to_string(key.first) + " number " + std::to_string(key.second) +
                  "\n  before: " + (was.empty() ? "(none)" : was) +
                  "\n  after:  " + (is.empty() ? "(none)" : is) + "\n";
    };
    for (const auto& [key, xml] : before)
    {
        const auto found = after.find(key);
        if (found == after.end())
            add(key, xml, "");
        else if (found->second != xml)
            add(key, xml, found->second);
    }
    for (const auto& [key, xml] : after)
        if (!before.count(key))
            add(key, "", xml);
    return report;
}

std::function<int(QDialog&)> ChooseFile(const std::string& path)
{
    return [path](QDialog& dialog)
    {
        static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(path));
        return int(QDialog::Accepted);
    };
}

class OpenSaveUntouched : public TDialogTest
{
protected:
    void SetUp() override
    {
        UseRealLink();
        TDialogTest::SetUp();
        main->CloseAllConfigForms();
        location = main->CreateLocation(main->ProgramDb().Groups().First(), "Volledig", "10.0.0.6");
        location->SetProduct(FullConfiguration::largestModel);
        location->SetVersionRange(2);
        // Firmware that takes every module type and function.
        location->SetVersion(T_VynProductVersion{0xFD, 0xFF, {}});
        ASSERT_TRUE(main->OpenLocation(location));
    }

    // The full configuration saved to a file and opened from the menu; `before` is each
    // entity as the read gave it (the read keeps references both ways and clamps the supply
    // modules to the system's grade, which the fixture does not).
    void OpenFullFile()
    {
        auto full = std::make_unique<TVynDB>();
        FullConfiguration::BuildFullConfiguration(*full);
        location->ReplaceConfiguration(std::move(full));
        const std::string file = folder.path + "/full.dat";
        prompter.modals.push_back(ChooseFile(file));
        main->MenuSaveFileClick();
        ASSERT_TRUE(std::filesystem::exists(file));
        main->SetModified(false);
        prompter.modals.push_back(ChooseFile(file));
        main->MenuOpenFileClick();
        before = EntityXml(*location->Configuration());
    }

    // Saves with the dialog of the tag open (none for 0), opens the file again and compares.
    void SaveAndReopen(int tag)
    {
        SCOPED_TRACE(tag);
        main->CloseAllConfigForms();
        if (tag)
            OpenDialog(tag);
        prompter.shown.clear();
        const std::string saved = folder.path + "/saved" + std::to_string(tag) + ".dat";
        prompter.modals.push_back(ChooseFile(saved));
        main->MenuSaveFileClick();
        ASSERT_TRUE(std::filesystem::exists(saved));
        main->CloseAllConfigForms();
        main->SetModified(false);
        prompter.modals.push_back(ChooseFile(saved));
        main->MenuOpenFileClick();
        EXPECT_EQ(Differences(before, EntityXml(*location->Configuration())), "");
        EXPECT_TRUE(prompter.shown.empty()) << prompter.shown.front().text;
    }

    T_EntityXml before;
};

TEST_F(OpenSaveUntouched, AFullConfigurationOpensFromTheMenuAndSavesAgainUnchanged)
{
    OpenFullFile();
    // At the model's module limit there is no room for the main system module: added, it would
    // leave a configuration that can no longer be saved.
    EXPECT_EQ(Db().FindEntity(VYN_CLASS_MODULE, 7000), nullptr);
    EXPECT_TRUE(prompter.shown.empty()) << prompter.shown.front().text;
    SaveAndReopen(0);
}

// Each dialog open while the file is saved again.
TEST_F(OpenSaveUntouched, AnOpenDialogChangesNothingItWasNotGiven)
{
    OpenFullFile();
    for (const int tag : {2, 4, 6, 7, 13})
        SaveAndReopen(tag);
}

// An edit in the open dialog is what the save of the configuration stores, and only that.
TEST_F(OpenSaveUntouched, AnEditInAnOpenDialogIsSavedWithTheConfiguration)
{
    OpenFullFile();
    // Each dialog's edit adds to what the file held before.
    T_EntityXml expected = before;
    for (const int tag : {2, 4, 6, 7, 13})
    {
        SCOPED_TRACE(tag);
        main->CloseAllConfigForms();
        auto* form = OpenDialog(tag);
        ASSERT_NE(form, nullptr);
        ASSERT_NE(form->ShownEntity(), nullptr);
        const std::pair<int, std::uint32_t> edited{form->ShownEntity()->Kind(), form->ShownEntity()->Index()};
        form->EditName()->setText("Hernoemd");
        const std::string saved = folder.path + "/edited" + std::to_string(tag) + ".dat";
        prompter.modals.push_back(ChooseFile(saved));
        main->MenuSaveFileClick();
        main->CloseAllConfigForms();
        main->SetModified(false);
        prompter.modals.push_back(ChooseFile(saved));
        main->MenuOpenFileClick();
        // Values the controls cannot show (a delay beyond its spin, an ATP class without an
        // item, a VSN with letters, a PAC's level beyond its list, an output's triggers the
        // function does not offer, a module that is no dialer) stay. The LAN's gateway is always stored as
        // 0.0.0.0.
        std::string& entity = expected[edited];
        entity = std::regex_replace(entity, std::regex("<NAME>[^<]*</NAME>"), "<NAME>Hernoemd</NAME>");
        if (tag == 13)
        {
            // A PAC of a newer connection type has no GPRS: its type rule clears the option.
            entity = std::regex_replace(entity, std::regex("<OPTIONS>129</OPTIONS>"), "<OPTIONS>1</OPTIONS>");
        }
        if (tag == 2)
        {
            std::string& lan = expected[{VYN_CLASS_ETH, 2}];
            lan = std::regex_replace(lan, std::regex("<DEFAULT_GATEWAY>[^<]*</DEFAULT_GATEWAY>"),
                                     "<DEFAULT_GATEWAY>0.0.0.0</DEFAULT_GATEWAY>");
        }
        EXPECT_EQ(Differences(expected, EntityXml(*location->Configuration())), "");
    }
}
} // namespace
