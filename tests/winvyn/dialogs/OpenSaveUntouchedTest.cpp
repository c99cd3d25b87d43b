// A configuration file opened from the menu and saved again with no edit, while a configuration
// dialog is open: every entity comes back as the file held it.

#include "DialogTestSupport.h"

#include "kov/runtime/Buffer.h"
#include "tests/fixtures/FullConfiguration.h"
#include "tests/winvyn/model/EntityXmlDocument.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynGeDevice.h"
#include "winvyn/model/kinds/VynInput.h"

#include <QFileDialog>
#include <QLabel>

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
    void OpenFullFile(const std::function<void(TVynDB&)>& adjust = {})
    {
        auto full = std::make_unique<TVynDB>();
        FullConfiguration::BuildFullConfiguration(*full);
        if (adjust)
            adjust(*full);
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

// Inputs 1 and 2 become wireless inputs on terminals that their module's GE device, in a mode
// below 2, cannot use: the configuration keeps them but the dialog says it does not support them.
void MakeUnusableInputs(TVynDB& db)
{
    TVynList* inputs = db.GetList(VYN_CLASS_INPUT);
    TVynEntity* module = db.FindEntity(VYN_CLASS_MODULE, 1);
    auto* ge = dynamic_cast<TVynGeDevice*>(db.FindEntity(VYN_CLASS_GE_DEVICE, 1));
    ASSERT_TRUE(inputs && module && ge);
    ge->Mode = 0;
    module->Connect(ge);
    ge->Connect(module);
    for (const std::uint32_t number : {1u, 2u})
    {
        auto* input = dynamic_cast<TVynInput*>(TVynEntity::Create(VYN_CLASS_INPUT, 4, number));
        ASSERT_NE(input, nullptr);
        ASSERT_TRUE(input->Assign(dynamic_cast<const TVynInputData*>(inputs->Get(number))));
        inputs->Remove(inputs->Get(number));
        input->TerminalNr = std::uint8_t(16 + number);
        // A zone type of newer firmware, which the zone type list has no item for.
        input->TVynInputData::Type = 27;
        ASSERT_TRUE(inputs->Add(input));
        input->Connect(module);
        module->Connect(input);
    }
}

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

// An entity the configuration cannot use is shown with its "not supported" note; neither the
// note nor moving on from it is an edit.
TEST_F(OpenSaveUntouched, AnEntityTheConfigurationCannotUseIsNoEdit)
{
    OpenFullFile(MakeUnusableInputs);
    for (const std::uint32_t number : {1u, 2u})
    {
        const TVynEntity* input = Db().FindEntity(VYN_CLASS_INPUT, number);
        ASSERT_NE(input, nullptr);
        ASSERT_FALSE(input->IsAvailable()) << number;
    }
    SaveAndReopen(VYN_CLASS_INPUT);

    // Moving on to the other one, saving the file while it is shown, and moving on again.
    main->CloseAllConfigForms();
    auto* form = OpenDialog(VYN_CLASS_INPUT);
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->ShownEntity(), Db().FindEntity(VYN_CLASS_INPUT, 1));
    prompter.shown.clear();
    form->SelectEntity(2);
    ASSERT_EQ(form->ShownEntity(), Db().FindEntity(VYN_CLASS_INPUT, 2));
    EXPECT_FALSE(form->LabNotSupported()->isHidden());
    const std::string saved = folder.path + "/unusable.dat";
    prompter.modals.push_back(ChooseFile(saved));
    main->MenuSaveFileClick();
    form->SelectEntity(3);
    EXPECT_FALSE(main->Modified());
    EXPECT_TRUE(prompter.shown.empty()) << prompter.shown.front().text;
    EXPECT_EQ(Differences(before, EntityXml(*location->Configuration())), "");
    main->CloseAllConfigForms();
    prompter.modals.push_back(ChooseFile(saved));
    main->MenuOpenFileClick();
    EXPECT_EQ(Differences(before, EntityXml(*location->Configuration())), "");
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
