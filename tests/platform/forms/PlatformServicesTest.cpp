/*
 * Exercises the Qt side of the clipboard, message box and printer calls. Each test installs the
 * services first, then uses the platform call and looks at the outcome through Qt or the return
 * value. Modal boxes are answered by a timer that is set before the box opens.
 */
#include "tests/support/QtTestSupport.h"

#include "platform/forms/PlatformServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace Platform;

namespace
{
// Leaves both formats on the clipboard, with sizes that include the terminating zero. The second
// open must fail while the first is still in force. A failed ASSERT leaves this helper but not the
// test that called it.
void PutOnClipboard(const std::string& text, const std::string& rich)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr)) << "one user at a time";
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_TRUE(SetClipboardData(CF_TEXT, text.c_str(), text.size() + 1));
    EXPECT_TRUE(SetClipboardData(RegisterClipboardFormat("Rich Text Format"), rich.c_str(), rich.size() + 1));
    EXPECT_TRUE(CloseClipboard());
}
} // namespace

TEST(QtClipboard, PlainAndRichText)
{
    Forms::InstallPlatformServices();
    PutOnClipboard("line one\r\ncaf\xE9\r\n", "{\\rtf1 x}");
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    // The byte 0xE9 is taken as an accented e, which becomes C3 A9 in UTF-8, and the terminating
    // zero is not part of the text.
    EXPECT_EQ(mime->text(), QString::fromUtf8("line one\r\ncaf\u00E9\r\n"));
    EXPECT_EQ(mime->data(QStringLiteral("text/plain")), QByteArray("line one\r\ncaf\xC3\xA9\r\n"));
    EXPECT_EQ(mime->data(QStringLiteral("text/rtf")), QByteArray("{\\rtf1 x}"));
    EXPECT_EQ(mime->data(QStringLiteral("application/rtf")), QByteArray("{\\rtf1 x}"));
}

TEST(QtClipboard, FromAnotherThreadArrivesOnTheGuiThread)
{
    Forms::InstallPlatformServices();
    // The join comes before the event loop runs, so closing the clipboard on the worker must not
    // wait for the GUI thread. The text arrives once events are handled.
    std::thread([] { PutOnClipboard("from a worker", "{\\rtf1 w}"); }).join();
    EXPECT_TRUE(RunEventsUntil(
        [] { return QGuiApplication::clipboard()->text() == QStringLiteral("from a worker"); }));
}

TEST(QtMessageBoxes, AnswerAndTexts)
{
    Forms::InstallPlatformServices();
    QString title;
    QString text;
    // MessageBox blocks in an event loop of its own, where this timer fires and clicks. Set after
    // the call, it would never get its turn.
    QTimer::singleShot(0,
                       [&]
                       {
                           auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                           ASSERT_NE(box, nullptr);
                           title = box->windowTitle();
                           text = box->text();
                           EXPECT_EQ(box->icon(), QMessageBox::Warning);
                           box->button(QMessageBox::Cancel)->click();
                       });
    EXPECT_EQ(MessageBox(nullptr, "Are you sure?", "Exit Confirmation", MB_OKCANCEL | MB_ICONWARNING),
              IDCANCEL);
    EXPECT_EQ(title, QStringLiteral("Exit Confirmation"));
    EXPECT_EQ(text, QStringLiteral("Are you sure?"));

    QTimer::singleShot(0,
                       []
                       {
                           auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                           ASSERT_NE(box, nullptr);
                           box->button(QMessageBox::Ok)->click();
                       });
    // The second round takes the other button, so the answer is seen to follow the click.
    EXPECT_EQ(MessageBox(nullptr, "Sure?", "Question", MB_OKCANCEL), IDOK);
}

TEST(QtPrintService, UnknownPrinterHasNoContext)
{
    Forms::InstallPlatformServices();
    // Null is the answer for a name that matches no printer, and also with another driver name.
    EXPECT_EQ(CreateDC("WINSPOOL", "No such printer", nullptr), nullptr);
    EXPECT_EQ(CreateDC("DISPLAY", "No such printer", nullptr), nullptr);
    // A machine without printers passes as well, since the loop then has nothing to check.
    for (const std::string& name : EnumPrinters())
        EXPECT_FALSE(name.empty());
}
