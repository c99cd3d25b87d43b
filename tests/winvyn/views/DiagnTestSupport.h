/*
 * Gives a test a logged-in main window, an open location and a diagnostics window whose timer is
 * stopped, so that nothing moves unless the test drives it. A test adds entities to the
 * configuration, calls ShowOn to pick the tab and the entity, and then Feed to send panel text
 * through the parser. The values land in the global ExtDiagnostics and in the window, where the
 * test reads them. Selecting comes before feeding, because the answers are matched with the
 * selected entity. The global record and the window's static schedule outlive a test, so SetUp
 * resets both.
 */
#pragma once

// The diagnostics window on the real main window with a fake link: a ModelSetA location
// opened and, when a test asks, connected; answers fed through the window's own grammar.

#include "tests/winvyn/shell/program/ProgramTestSupport.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/shell/Location.h"
#include "winvyn/views/DiagnForm.h"
#include "winvyn/views/DiagnosticsAnswers.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QWidget>

class TDiagnTest : public TProgramTest
{
protected:
    static constexpr std::int16_t modelSetA = 9100;

    void SetUp() override
    {
        main = MakeMain();
        LogIn(*main);
        location = main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "10.0.0.5");
        location->SetProduct(modelSetA);
        T_VynProductVersion version{};
        version.major = 2;
        version.minor = 0x41;
        location->SetVersion(version);
        main->SetCurrentLocation(location);
        main->EnableUi(true);
        Add(VYN_CLASS_SYSTEM, 1, "Systeem");
        // The record is global, so values fed by an earlier test in the same process would still
        // be in it.
        ExtDiagnostics = T_ExtDiagnostics{};
        form = std::make_unique<TDiagnForm>(*main);
        // Stopped before the window is shown, so no tick changes the state between two steps of a
        // test.
        form->Timer1->stop();
        TDiagnForm::ResetSchedule();
        main->SetStartupForms(&progress, &about, &login, &popup, form.get());
    }
    // The main window is first made to let go of the diagnostics window, which is then destroyed
    // before the main window it was built on. Another order would leave one of them with a pointer
    // to a destroyed object.
    void TearDown() override
    {
        main->SetStartupForms(&progress, &about, &login, &popup, nullptr);
        form.reset();
        main.reset();
    }

    void Connect()
    {
        // Packs the product code into the upper 16 bits, the major version into the next byte and
        // the minor into the lowest: 9100 with version 2 and 0x41 gives 0x238C0241.
        main->OnLinkState(1, Platform::LPARAM(std::uint32_t(std::uint16_t(location->ProductCode())) << 16 |
                                              std::uint32_t(location->Version().major) << 8 |
                                              location->Version().minor));
    }
    // Puts the entity straight into the configuration's list, marked as synced. The result is null
    // when T does not fit the kind, so the two must be chosen together.
    template <typename T = TVynEntity>
    T* Add(T_VynClass kind, std::uint32_t number, const char* name = nullptr)
    {
        TVynEntity* entity = TVynEntity::Create(kind, 0, number);
        entity->SetSynced(1);
        if (name)
            entity->SetName(name);
        EXPECT_TRUE(location->Configuration()->GetOrCreateList(kind)->Add(entity));
        return dynamic_cast<T*>(entity);
    }
    TVynDevice* Module(std::uint32_t number, std::uint8_t type)
    {
        auto* module = Add<TVynDevice>(VYN_CLASS_MODULE, number);
        module->TVynDeviceData::Type = type;
        return module;
    }
    static void Refer(TVynEntity* from, TVynEntity* to)
    {
        from->Connections()->GetOrCreateList(to->Kind())->Add(to);
    }
    // Feeds panel text through the window's DIAGNOSTICS grammar, as the link client does.
    static void Feed(const std::string& xml)
    {
        // Hangs the window's grammar under the DIAGNOSTICS element; the row with keyword 0 ends
        // the table.
        static const KovLibrary::_xmlFnc root[] = {
            {XML_DIAGNOSTICS, nullptr, nullptr, DiagnosticsAnswerGrammar(), true},
            {0, nullptr, nullptr, nullptr, true},
        };
        KovLibrary::T_XmlClient client{root, XmlKeywords, nullptr};
        KovLibrary::TXmlParser parser(&client);
        // The length is passed as an unsigned short, so one text can be at most 65535 bytes.
        parser.AnalyseData(xml.data(), static_cast<unsigned short>(xml.size()));
    }
    // Shows the window on the tab of the kind and selects the list's entity of the number.
    void ShowOn(std::uint8_t kind, std::uint32_t number = 0)
    {
        form->SelectTab(kind);
        form->show();
        form->FillEntityList();
        if (number)
            Select(number);
    }
    void Select(std::uint32_t number)
    {
        for (int i = 0; i < form->lbEntities->count(); ++i)
        {
            if (ItemNumber(i) == number)
            {
                form->lbEntities->setCurrentRow(i);
                return;
            }
        }
        // Reported without stopping the test: the earlier selection stays, and later checks would
        // read that entity.
        ADD_FAILURE() << "no item " << number;
    }
    std::uint32_t ItemNumber(int index) const
    {
        const auto* entity =
            static_cast<TVynEntity*>(form->lbEntities->item(index)->data(Qt::UserRole).value<void*>());
        // An item without an entity counts as 0, which is also the number ShowOn takes as no
        // selection.
        return entity ? entity->Index() : 0;
    }
    // The window drawn as a user sees it, kept under build/tests for a look.
    void Screenshot(const char* name)
    {
        // Pending layout and paint events are handled first, so the picture shows the current
        // state.
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->grab().save(QString(KOV_TEST_BINARY_DIR "/") + name));
    }

    std::unique_ptr<TMainFM> main;
    std::unique_ptr<TDiagnForm> form;
    TLocation* location{nullptr};
};
