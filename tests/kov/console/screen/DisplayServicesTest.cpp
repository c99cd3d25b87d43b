/*
 * Drives a TDisplay through its two outputs, the clipboard and a PDF printer, and reads the
 * results back. The copy test compares the plain and the rich form of the same text. The print
 * test first measures how many lines a page holds and derives its line count from that, so the
 * expected page count does not hang on a fixed font size.
 */
#include "kov/console/Display.h"
#include "platform/forms/PainterContext.h"
#include "platform/forms/PlatformServices.h"
#include "tests/support/QtTestSupport.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace KovLibrary;

namespace
{

// Lines per page of a PDF printer: its page height in cells less four lines of margin.
int LinesPerPage(const QString& scratch)
{
    auto probe = Forms::TPrinterContext::ForPdf(scratch);
    probe->StartDoc("probe");
    const Platform::SIZE cell = probe->GetTextExtentPoint("O", 1);
    const Platform::RECT page = probe->GetClipBox();
    probe->EndDoc();
    // A page 1000 units high with cells of 15 gives 66 - 4 = 62; the division drops a partial
    // line.
    return (page.bottom - page.top) / cell.cy - 4;
}
} // namespace

TEST(DisplayServices, CopyPutsPlainAndRichTextOnTheClipboard)
{
    Forms::InstallPlatformServices();
    TDisplay display;
    display.TextOutA("plain\n\x1b[32mgreen\x1b[0m text");
    display.Copy(false);

    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    // Each line ends in CR LF, even the last one, which was written without a newline.
    EXPECT_EQ(mime->text(), QStringLiteral("plain\r\ngreen text\r\n"));
    const QByteArray rich = mime->data(QStringLiteral("text/rtf"));
    EXPECT_TRUE(rich.startsWith(
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 "
        "Courier New;}}\\viewkind4\\uc1\\pard\\cf1\\f0\\fs20\\par{\\colortbl ;\\red171\\green0"
        "\\blue0;"));
    EXPECT_TRUE(rich.contains("\\red255\\green255\\blue255;}"));
    EXPECT_TRUE(rich.endsWith("\\cf0 \\cb15 plain\\par\r\n\\cf2 \\cb15 green\\cf0 \\cb15  text\\par\r\n}"));
}

TEST(DisplayServices, PrintToPdfHasAPagePerPageOfLines)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const int perPage = LinesPerPage(folder.filePath(QStringLiteral("probe.pdf")));
    ASSERT_GT(perPage, 10);

    TDisplay display;
    // With 60 lines a page this makes 125, split 60, 60 and 5: three pages.
    const int lines = 2 * perPage + 5;
    for (int i = 1; i < lines; ++i)
        display.TextOutA("\x1b[%dmline %d\x1b[0m\n", 30 + i % 8, i);
    // No newline here, so no empty line is added to the count.
    display.TextOutA("last");
    ASSERT_EQ(display.NrOfLines(), lines);

    const QString file = folder.filePath(QStringLiteral("display.pdf"));
    auto dc = Forms::TPrinterContext::ForPdf(file);
    display.Print(dc.get(), true);
    EXPECT_EQ(dc->PagesStarted(), 3);
    dc.reset();
    EXPECT_EQ(PdfPages(file), 3);
    // The temporary folder goes away with the test, so a copy is kept for viewing.
    QFile::copy(file, QStringLiteral(KOV_TEST_BINARY_DIR "/display-printout.pdf"));
}
