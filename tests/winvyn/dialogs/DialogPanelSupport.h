#pragma once

// The dialogs end to end: the real main window and link against panelsim on loopback, with the
// dialogs registered and a location of the model on 127.0.0.1.

#include "DialogTestSupport.h"

#include "tests/winvyn/shell/program/PanelProgramTest.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/shell/MainFMLink.h"

#include <QAction>
#include <QToolButton>

class TDialogPanelTest : public TPanelProgramTest
{
protected:
    // More panelsim options after the fixture's own.
    explicit TDialogPanelTest(const std::vector<std::string>& options = {}) : TPanelProgramTest(options)
    {
        RegisterConfigDialogs();
    }
    ~TDialogPanelTest() override
    {
        if (main)
            main->CloseAllConfigForms();
    }

    void OpenLocation()
    {
        main = MakeMain();
        LogIn(*main);
        location = main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "127.0.0.1");
        ASSERT_NE(location, nullptr);
        location->SetProduct(product);
        ASSERT_TRUE(main->OpenLocation(location));
    }
    void ConnectAndDownload()
    {
        ConnectByDialog(main->findChild<QToolButton*>("BtnConnect"));
        ASSERT_TRUE(RunEventsUntil([&] { return main->LoggedIn() && !main->Downloading(); }, patienceMs));
        AwaitDownloadEnd();
    }
    // Clicks the side tool bar's item of the tag; the dialog of the kind, when one opened.
    template <typename T> T* ClickSideItem(int tag)
    {
        for (QToolButton* item : main->findChild<QWidget*>("SideToolBar")->findChildren<QToolButton*>())
            if (item->property("Tag").toInt() == tag)
            {
                main->SideToolBarSectionsItemClick(item);
                break;
            }
        QCoreApplication::processEvents();
        return dynamic_cast<T*>(main->ConfigFormOfKind(std::uint8_t(tag)));
    }
    bool PanelSays(const std::string& line)
    {
        return RunEventsUntil([&] { return panel->HasLine(line); }, patienceMs);
    }
    TVynDB& Open() { return *location->Configuration(); }
    static bool RefersTo(const TVynEntity* entity, std::uint8_t kind, std::uint32_t number)
    {
        const TVynElementList* list = entity ? entity->Connections()->GetList(kind) : nullptr;
        return list && list->Get(number);
    }

    TLocation* location{nullptr};
};
