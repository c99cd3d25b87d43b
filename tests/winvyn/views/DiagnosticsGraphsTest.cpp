// The graphs of the module grid: the input range table, the logarithmic bar's scale and its
// clamps, the linear scale's positions, and what an unknown range or configuration draws.

#include "winvyn/views/DiagnosticsGraphs.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace
{
// The row with configuration 255 ends the table and is not counted. Configuration 4 has no row, so
// the lookup gives null. Configurations 0 and 1 share one scale, 475 to 2100.
TEST(DiagnosticsGraphs, TheInputRangeTableHasItsTwentyTwoRowsAndScales)
{
    int rows = 0;
    for (const T_InputRanges* row = InputRangeTable; row->config != 255; ++row)
        ++rows;
    EXPECT_EQ(rows, 22);
    EXPECT_EQ(FindInputRanges(4), nullptr);
    struct T_Case
    {
        std::uint8_t config;
        std::uint32_t minimum;
        std::uint32_t maximum;
    };
    for (const T_Case& c : {T_Case{0, 475, 2100}, T_Case{17, 2224, 29102}, T_Case{3, 1374, 28102},
                            T_Case{1, 475, 2100}, T_Case{22, 3574, 30000}})
    {
        const T_InputRanges* row = FindInputRanges(c.config);
        ASSERT_NE(row, nullptr) << int(c.config);
        std::uint32_t minimum = 0;
        std::uint32_t maximum = 0;
        RangeBarScale(*row, minimum, maximum);
        EXPECT_EQ(minimum, c.minimum) << int(c.config);
        EXPECT_EQ(maximum, c.maximum) << int(c.config);
    }
}

// A value outside the scale is held to its nearer end, so 0, which has no logarithm, gives 0, and
// the largest 32-bit value gives the full width.
TEST(DiagnosticsGraphs, ResistancesAreHeldToTheLogarithmicScale)
{
    EXPECT_EQ(LogPosition(300, 0, 475, 2100), 0);
    EXPECT_EQ(LogPosition(300, 475, 475, 2100), 0);
    EXPECT_EQ(LogPosition(300, 2100, 475, 2100), 300);
    EXPECT_EQ(LogPosition(300, 30001, 475, 2100), 300);
    EXPECT_EQ(LogPosition(300, 4294967295u, 2224, 29102), 300);
    // The geometric middle lies half way.
    EXPECT_EQ(LogPosition(300, 999, 475, 2100), 150);
}

// The rectangle covers pixels 50 to 349, and the end of the scale maps to 350, one past the last.
// Halfway, 15000 of 30000 adds 150 and gives 200.
TEST(DiagnosticsGraphs, LinearPositionsAndAValueLeftOfTheScale)
{
    const QRect rect(QPoint(50, 1), QPoint(349, 26)); // 300 pixels wide
    EXPECT_EQ(LinearPosition(rect, 0, 0, 30000), 50);
    EXPECT_EQ(LinearPosition(rect, 30000, 0, 30000), 350);
    EXPECT_EQ(LinearPosition(rect, 15000, 0, 30000), 200);
    // A battery current below zero sits left of the zero tick.
    EXPECT_LT(LinearPosition(rect, -500, -2000, 5000), LinearPosition(rect, 0, -2000, 5000));
    // Values are not held to this scale: -40000 lies 10000 below a start of -30000, about 33
    // pixels left of the edge.
    EXPECT_LT(LinearPosition(rect, -40000, -30000, 60000), rect.left());
}

TEST(DiagnosticsGraphs, RangeStatesHaveTheirNamesAndColours)
{
    EXPECT_STREQ(RangeName(1), "VEILIG");
    EXPECT_EQ(RangeColour(1), QColor(0, 128, 0));
    EXPECT_STREQ(RangeName(7), "AL+MSK");
    EXPECT_EQ(RangeColour(6), QColor(255, 0, 255));
    // State 9 has no name of its own and falls back to question marks in grey.
    EXPECT_STREQ(RangeName(9), "???");
    EXPECT_EQ(RangeColour(9), QColor(128, 128, 128));
}

TEST(DiagnosticsGraphs, ABarDrawsOnlyForAConfigurationWithRanges)
{
    QImage image(400, 30, QImage::Format_RGB32);
    const auto draw = [&](std::uint8_t config)
    {
        // Painted white again before each bar, so a coloured pixel can only come from the
        // configuration just drawn.
        image.fill(Qt::white);
        QPainter painter(&image);
        DrawRangeBar(painter, QRect(QPoint(0, 0), QPoint(399, 29)), config, 1000, nullptr);
    };
    draw(4);
    EXPECT_EQ(image.pixelColor(200, 28), QColor(Qt::white));
    draw(0); // VEILIG up to 950 ohms, then ALARM
    EXPECT_EQ(image.pixelColor(2, 28), QColor(0, 128, 0));
    EXPECT_EQ(image.pixelColor(397, 28), QColor(255, 0, 0));
}

TEST(DiagnosticsGraphs, TheNormalBandIsGreenOnlyWhenItHasWidth)
{
    QImage image(320, 28, QImage::Format_RGB32);
    const QRect rect(QPoint(10, 1), QPoint(309, 26));
    const auto bandAt = [&](std::int32_t low, std::int32_t high)
    {
        image.fill(Qt::white);
        QPainter painter(&image);
        DrawLinearScale(painter, rect, 13000, nullptr, low, high, 0, 30000, 1000, 5000);
        painter.end();
        // 12500 lies at 135, so the sample is taken at 137. That is inside the band from 10500 to
        // 15000, pixels 115 to 160, and left of the drawn value 13000 at 140.
        const int x = LinearPosition(rect, 12500, 0, 30000) + 2;
        return image.pixelColor(x, rect.bottom() + 1 - 1 - 3 - 3);
    };
    EXPECT_EQ(bandAt(10500, 15000), QColor(0, 128, 0));
    // Equal limits make a band without width, so the sampled pixel keeps the white background.
    EXPECT_EQ(bandAt(0, 0), QColor(Qt::white));
}
} // namespace
