// Where dialogs and windows come up: a dialog asked for without an owner belongs to the window
// in front and stays above it, also when that window stays on top; a window of its own opens in
// the middle of its owner or of the screen.

#include "platform/forms/WindowPlacement.h"
#include "platform/forms/PlatformServices.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Printing.h"
#include "tests/support/QtTestSupport.h"

#include <QDialog>
#include <QScreen>

#include <gtest/gtest.h>

namespace
{
TEST(WindowPlacement, DialogsWithoutAnOwnerComeUpAboveTheWindowInFront)
{
    Forms::InstallPlatformServices();
    Forms::TQtPrintService printers;
    Platform::SetPrintService(&printers);
    QDialog front(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    front.resize(300, 200);
    T_OpenedDialog box;
    T_OpenedDialog print;
    QTimer::singleShot(
        0, &front,
        [&]
        {
            box = FirstModalDialog(
                [] { Platform::MessageBox(nullptr, "Sure?", "Question", Platform::MB_OKCANCEL); });
            print = FirstModalDialog([] { Platform::PrintDlg(nullptr); });
            front.accept();
        });
    front.exec();
    Platform::SetPrintService(nullptr);
    EXPECT_EQ(print.className, "QPrintDialog");
    for (const T_OpenedDialog* opened : {&box, &print})
    {
        EXPECT_EQ(opened->parent, &front) << opened->className.toStdString();
        EXPECT_EQ(opened->transientParent, front.windowHandle()) << opened->className.toStdString();
        EXPECT_TRUE(opened->staysOnTop) << opened->className.toStdString();
    }
}

TEST(WindowPlacement, WindowsOpenInTheMiddleOfTheirOwnerOrOfTheScreen)
{
    QWidget owner;
    owner.setGeometry(100, 80, 600, 400);
    QWidget window(nullptr, Qt::Window);
    window.resize(200, 100);
    Forms::CentreOn(window, &owner);
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window.pos(), free.topLeft() + QPoint((free.width() - 200) / 2, (free.height() - 100) / 2))
        << "a hidden owner: the screen";
    owner.show();
    Forms::CentreOn(window, &owner);
    EXPECT_EQ(window.pos(), QPoint(300, 230));
    window.show();
    EXPECT_EQ(window.pos(), QPoint(300, 230));
    // Larger than the room right of its owner's middle: kept on the screen.
    owner.move(free.right() - 100, 80);
    Forms::CentreOn(window, &owner);
    EXPECT_EQ(window.frameGeometry().right(), free.right());
}
} // namespace
