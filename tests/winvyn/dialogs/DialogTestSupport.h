#pragma once

// What the dialogs' tests share: the real main window offscreen (scripted prompter, fake link)
// with the dialogs registered and a location open.

#include "tests/winvyn/shell/program/ProgramTestSupport.h"
#include "winvyn/dialogs/ConfigForm.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/shell/Rights.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

class TDialogTest : public TProgramTest
{
protected:
    void SetUp() override
    {
        RegisterConfigDialogs();
        main = MakeMain();
        LogIn(*main);
        main->resize(1280, 860);
        main->show();
        Open(9100);
    }
    void TearDown() override
    {
        main->CloseAllConfigForms();
        main.reset();
    }

    // A fresh location of the model, open with its default entities.
    void Open(std::int16_t product)
    {
        location = main->CreateLocation(main->ProgramDb().Groups().First(),
                                        "Locatie" + std::to_string(++locations), "10.0.0.5");
        location->SetProduct(product);
        ASSERT_TRUE(main->OpenLocation(location));
    }
    void Connect() { main->OnLinkState(1, Platform::LPARAM(std::uint32_t(location->ProductCode()) << 16)); }
    TVynDB& Db() { return *location->Configuration(); }
    template <typename T = TVynEntity> T* Find(std::uint8_t kind, std::uint32_t number)
    {
        return dynamic_cast<T*>(Db().FindEntity(T_VynClass(kind), number));
    }
    // Commits a new entity as a file would give it.
    TVynEntity* Add(std::uint8_t kind, std::uint32_t number, std::uint8_t type = 0)
    {
        TVynEntity* entity = main->GetOrCreateEntity(kind, type, number);
        EXPECT_NE(entity, nullptr);
        entity->SetSynced(1);
        main->CommitEntity(entity);
        return entity;
    }
    void SetRights(std::uint32_t rights) { main->CurrentUser()->SetRights(rights); }

    // Opens the dialog of the tag as the side tool bar would and handles what it posted.
    template <typename T = TConfigForm> T* OpenDialog(int tag)
    {
        auto* made = dynamic_cast<T*>(main->OpenConfigForm(tag));
        QCoreApplication::processEvents();
        return made;
    }
    static QStringList TopTexts(const QTreeWidget* tree)
    {
        QStringList texts;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            texts << tree->topLevelItem(i)->text(0);
        return texts;
    }
    static QStringList ChildTexts(const QTreeWidgetItem* node)
    {
        QStringList texts;
        for (int i = 0; node && i < node->childCount(); ++i)
            texts << node->child(i)->text(0);
        return texts;
    }
    // Saves the widget's picture under the build's tests folder.
    static void Screenshot(QWidget* widget, const char* name)
    {
        widget->grab().save(QString(KOV_TEST_BINARY_DIR "/") + name);
    }

    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
    int locations{0};
};
