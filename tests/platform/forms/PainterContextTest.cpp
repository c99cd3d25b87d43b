/*
 * Draws through the painter and printer contexts and checks what arrives: pixels in an image,
 * pages in a PDF. The fixed font gives cells of 8 by 13 pixels, from which the positions in the
 * image test follow. Both drawing tests close their context in an inner scope before they look at
 * the result.
 */
#include "platform/forms/PainterContext.h"

#include "tests/support/QtTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Platform;

TEST(Font, FixedFontCellIsEightByThirteen)
{
    const Forms::TFont font = Forms::TFont::AnsiFixedFont();
    EXPECT_TRUE(font.HasFixedCell());
    EXPECT_EQ(font.TextExtent(QStringLiteral("O")), QSize(8, 13));
    // The width grows by a whole cell per character: 3 * 8 = 24.
    EXPECT_EQ(font.TextExtent(QStringLiteral("abc")), QSize(24, 13));
    EXPECT_LE(font.Ascent(), 13);
    EXPECT_TRUE(font.Font().fixedPitch());
}

TEST(PainterContext, TextCellsGetTheirColours)
{
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter must be gone before the pixels are read, hence the scope around it.
        QPainter painter(&image);
        Forms::TPainterContext dc(&painter, image.rect());
        EXPECT_EQ(dc.GetTextExtentPoint("OO", 2).cx, 16);
        dc.SetTextColor(RGB(255, 0, 0));
        // The call returns the colour it replaces, which shows that the background starts out
        // white.
        EXPECT_EQ(dc.SetBkColor(RGB(0, 0, 255)), RGB(255, 255, 255));
        EXPECT_TRUE(dc.TextOut(8, 13, "M\xE9", 2));
        dc.FillRect({40, 0, 48, 8}, BLACK_BRUSH);
        dc.MoveTo(60, 0);
        dc.LineTo(60, 39);
        const RECT clip = dc.GetClipBox();
        EXPECT_EQ(clip.right, 64);
        EXPECT_EQ(clip.bottom, 40);
    }
    int blue = 0;
    int red = 0;
    // Two cells from (8, 13) cover x 8 to 23 and y 13 to 25, 208 pixels in total. None may stay
    // white, as text paints its background too.
    for (int y = 13; y < 26; ++y)
        for (int x = 8; x < 24; ++x)
        {
            const QColor c = image.pixelColor(x, y);
            EXPECT_NE(c, QColor(Qt::white)) << x << "," << y << " lies in a drawn cell";
            blue += c == QColor(0, 0, 255);
            // Letter edges may be blended with the blue, so red is counted by threshold and not by
            // an exact match.
            red += c.red() > 200 && c.blue() < 60;
        }
    EXPECT_GT(blue, 100);
    EXPECT_GT(red, 5);
    // One pixel left of, right of and below the text must be untouched.
    EXPECT_EQ(image.pixelColor(7, 13), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(24, 20), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(8, 26), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(44, 4), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(60, 20), QColor(Qt::black));
}

TEST(PrinterContext, PdfHasOnePagePerStartedPage)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("out.pdf"));
    {
        // The context has to be destroyed before PdfPages reads the file at the end.
        auto dc = Forms::TPrinterContext::ForPdf(file);
        EXPECT_EQ(dc->StartPage(), 0) << "no page before the document";
        ASSERT_GT(dc->StartDoc("Monitor output"), 0);
        EXPECT_EQ(dc->Printer().docName(), QStringLiteral("Monitor output"));
        const SIZE cell = dc->GetTextExtentPoint("O", 1);
        EXPECT_GT(cell.cx, 0);
        EXPECT_GT(cell.cy, cell.cx);
        const RECT page = dc->GetClipBox();
        EXPECT_GT(page.bottom / cell.cy, 20) << "a page holds a useful number of lines";
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_GT(dc->StartPage(), 0);
            dc->TextOut(0, 2 * cell.cy, "page", 4);
            EXPECT_GT(dc->EndPage(), 0);
        }
        EXPECT_GT(dc->EndDoc(), 0);
        // The StartPage refused before the document began is not counted.
        EXPECT_EQ(dc->PagesStarted(), 3);
    }
    EXPECT_EQ(PdfPages(file), 3);
}
