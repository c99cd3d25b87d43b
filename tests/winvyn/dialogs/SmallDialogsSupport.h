#pragma once

// What the small dialogs' tests share: a logged-in main window with an empty location open
// (the small dialogs need no configuration dialog), finding a window's controls by their names,
// typing into them and saving their pictures.

#include "tests/winvyn/shell/program/ProgramTestSupport.h"
#include "winvyn/model/VynDB.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

// The control of that object name and class inside the window; fails the test when missing.
template <typename T> T* Control(const QWidget& window, const char* name)
{
    T* control = window.findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
}

// Saves the window's picture under the build's tests folder, for a look by eye.
inline void Screenshot(QWidget& window, const char* file)
{
    window.grab().save(QString(KOV_TEST_BINARY_DIR "/") + file);
}

// Types the text into the control key by key, as the keyboard would.
inline void TypeText(QWidget* control, const std::string& text)
{
    for (char c : text)
    {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar::fromLatin1(c)));
        QApplication::sendEvent(control, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(QChar::fromLatin1(c)));
        QApplication::sendEvent(control, &release);
    }
}

class TSmallDialogTest : public TProgramTest
{
protected:
    void SetUp() override
    {
        main = MakeMain();
        LogIn(*main);
    }

    // A fresh location of the model, open.
    TLocation* Open(std::int16_t product)
    {
        location = main->CreateLocation(main->ProgramDb().Groups().First(),
                                        "Locatie" + std::to_string(++locations), "10.0.0.5");
        location->SetProduct(product);
        main->SetCurrentLocation(location);
        return location;
    }
    TVynDB& Db() { return *location->Configuration(); }
    template <typename T = TVynEntity> T* Find(std::uint8_t kind, std::uint32_t number)
    {
        return dynamic_cast<T*>(Db().FindEntity(T_VynClass(kind), number));
    }
    // Commits a new entity of the kind through the main window.
    template <typename T = TVynEntity> T* Add(std::uint8_t kind, std::uint32_t number)
    {
        TVynEntity* entity = main->GetOrCreateEntity(kind, 0, number);
        EXPECT_NE(entity, nullptr);
        main->CommitEntity(entity);
        return dynamic_cast<T*>(entity);
    }

    // Shows the main window with the dialog in it, then saves the dialog's picture.
    void ShowAndShoot(QWidget& form, const char* file)
    {
        main->resize(1280, 800);
        main->show();
        QCoreApplication::processEvents();
        Screenshot(form, file);
    }

    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
    int locations{0};
};
