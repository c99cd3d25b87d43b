/*
 * Paints two kinds of gauge on a caller's painter: a linear scale with a green normal band, and a
 * bar of named resistance ranges on a logarithmic scale. Each has a function that turns a value
 * into a pixel position, and bands, ticks and marker all go through it, so they stay aligned. The
 * bar takes its ranges from InputRangeTable and its names and colours from a table here, both
 * searched up to an entry of 255.
 */
#include "winvyn/views/DiagnosticsGraphs.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace
{
// The entry of state 255 is both the fallback and the stop mark of StateRow's search, so it has to
// stay last.
struct T_RangeState
{
    std::uint8_t state;
    const char* name;
    QRgb colour;
};
constexpr T_RangeState rangeStates[] = {
    {0, "ALARM", qRgb(255, 0, 0)},
    {1, "VEILIG", qRgb(0, 128, 0)},
    {2, "STORING", qRgb(0, 0, 255)},
    {3, "SABOT.", qRgb(0, 255, 255)},
    {4, "STORING HERST.", qRgb(128, 128, 128)},
    {5, "SABOT. OK", qRgb(128, 128, 128)},
    {6, "MASK", qRgb(255, 0, 255)},
    {7, "AL+MSK", qRgb(255, 255, 0)},
    {255, "???", qRgb(128, 128, 128)},
};

const T_RangeState& StateRow(std::uint8_t state)
{
    const T_RangeState* row = rangeStates;
    while (row->state != state && row->state != 255)
        ++row;
    return *row;
}

// Gives the font's full height, ascent plus descent, whatever the text.
int TextHeightOfM(const QPainter& canvas)
{
    return QFontMetrics(canvas.font()).height();
}
} // namespace

QColor RangeColour(std::uint8_t state)
{
    return QColor(StateRow(state).colour);
}

const char* RangeName(std::uint8_t state)
{
    return StateRow(state).name;
}

// Asking for 255 gives null too, since the loop stops before comparing the end row.
const T_InputRanges* FindInputRanges(std::uint8_t config)
{
    for (const T_InputRanges* row = InputRangeTable; row->config != 255; ++row)
    {
        if (row->config == config)
            return row;
    }
    return nullptr;
}

// The row needs at least one range. Configuration 3 gives 2749 / 2 = 1374 and 2 * 14051 = 28102;
// configuration 22 would reach 36902 and is cut to 30000.
void RangeBarScale(const T_InputRanges& row, std::uint32_t& minimum, std::uint32_t& maximum)
{
    int last = 0;
    while (last + 1 < 7 && row.ranges[last + 1].state != 255)
        ++last;
    minimum = row.ranges[0].high / 2;
    maximum = std::min<std::uint32_t>(2 * row.ranges[last].low, 30000);
}

// Equal ratios take equal widths: on a scale from 100 to 10000 that is 200 pixels wide, 1000 lands
// at 100, halfway.
int LogPosition(int width, std::uint32_t value, std::uint32_t minimum, std::uint32_t maximum)
{
    value = std::clamp(value, minimum, maximum);
    // A minimum of zero would divide by zero, and equal ends would make the lower logarithm zero.
    if (minimum == 0 || maximum <= minimum)
        return 0;
    return static_cast<int>(std::log10(double(value) / minimum) / std::log10(double(maximum) / minimum) *
                            width);
}

// Does not hold the value to the scale, so one outside it lands outside the rectangle. With left
// 10, width 200 and a scale from 0 to 20000, 5000 gives 10 + 50 = 60.
int LinearPosition(const QRect& rect, std::int32_t value, std::int32_t minimum, std::int32_t maximum)
{
    const int width = rect.right() + 1 - rect.left();
    const float scale = float(width) / float((maximum - minimum) / 1000);
    return rect.left() + static_cast<int>(float(value - minimum) * scale * 0.001f);
}

void DrawLinearScale(QPainter& canvas, const QRect& rect, std::int32_t value, const QPixmap* marker,
                     std::int32_t normalLow, std::int32_t normalHigh, std::int32_t minimum,
                     std::int32_t maximum, std::int32_t tickStep, std::int32_t labelStep)
{
    // A span under 1000 becomes zero in LinearPosition's whole-number division, and a step of zero
    // or less would keep the loops below from ending.
    if (maximum - minimum < 1000 || tickStep <= 0 || labelStep <= 0)
        return;
    const int bottom = rect.bottom() + 1;
    const int base = bottom - 1;
    const auto x = [&](std::int32_t v) { return LinearPosition(rect, v, minimum, maximum); };
    canvas.save();
    canvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    canvas.drawLine(rect.left(), base, x(maximum), base);
    // The counter has 64 bits so that adding the step cannot overflow when the maximum lies near
    // the 32-bit limit.
    for (std::int64_t v = minimum; v <= maximum; v += tickStep)
        canvas.drawLine(x(std::int32_t(v)), base - 3, x(std::int32_t(v)), base);
    const QFontMetrics metrics(canvas.font());
    for (std::int64_t v = minimum; v <= maximum; v += labelStep)
    {
        canvas.drawLine(x(std::int32_t(v)), base - 5, x(std::int32_t(v)), base);
        const QString text = QString::number(static_cast<int>(v / 1000));
        const int width = metrics.horizontalAdvance(text);
        const int top = base - 5 - 1 - metrics.height();
        canvas.drawText(QRect(x(std::int32_t(v)) - width / 2, top, width, metrics.height()), Qt::AlignLeft,
                        text);
    }
    if (marker)
        canvas.drawPixmap(x(value) - marker->width() / 2, rect.top() + 2, *marker);
    // Equal limits mean no band. A QRect made from two points includes both, hence the 1 taken off
    // the right edge.
    if (normalLow != normalHigh)
        canvas.fillRect(
            QRect(QPoint(x(normalLow), base - 3 - 5), QPoint(x(normalHigh) - 1, base - 3 - 1 - 1)),
            QColor(0, 128, 0));
    canvas.restore();
}

// A gap between two ranges is split at half height: the upper half takes the colour of the range
// before it, the lower half that of the range after it. For configuration 3, 2749 to 2850 is blue
// above and green below.
void DrawRangeBar(QPainter& canvas, const QRect& rect, std::uint8_t config, std::uint32_t resistance,
                  const QPixmap* marker)
{
    QFont font("Lucida console");
    font.setPointSize(8);
    canvas.setFont(font);
    const int h = TextHeightOfM(canvas) + 2;
    const int bottom = rect.bottom() + 1;
    const int top = bottom - h;
    const int mid = top + h / 2;
    const int width = rect.right() + 1 - rect.left();
    const T_InputRanges* row = FindInputRanges(config);
    if (!row)
        return;
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
    RangeBarScale(*row, minimum, maximum);
    const auto p = [&](std::uint32_t v) { return rect.left() + LogPosition(width, v, minimum, maximum); };
    // LogPosition holds values to the scale, so a span lying wholly beyond one end shrinks to
    // nothing and is skipped.
    const auto fill = [&](int left, int upper, int right, int lower, const QColor& colour)
    {
        if (right > left && lower > upper)
            canvas.fillRect(QRect(left, upper, right - left, lower - upper), colour);
    };
    const QFontMetrics metrics(canvas.font());
    canvas.save();
    canvas.setPen(Qt::black);
    for (int i = 0; i < 7 && row->ranges[i].state != 255; ++i)
    {
        const T_ResistanceRange& range = row->ranges[i];
        const QColor colour = RangeColour(range.state);
        if (i > 0 && row->ranges[i - 1].high < range.low)
            fill(p(row->ranges[i - 1].high), mid, p(range.low), bottom, colour);
        fill(p(range.low), top, p(range.high), bottom, colour);
        const QString name = RangeName(range.state);
        const int x = p(range.low) + (p(range.high) - p(range.low) - metrics.horizontalAdvance(name)) / 2;
        canvas.save();
        // Cuts off a name wider than its band, so that it does not run into the neighbours; the
        // inner save and restore lift the clip again.
        canvas.setClipRect(QRect(p(range.low), top, p(range.high) - p(range.low), bottom - top));
        canvas.drawText(QPoint(x, top + 1 + metrics.ascent()), name);
        canvas.restore();
        if (i + 1 < 7 && row->ranges[i + 1].state != 255 && range.high < row->ranges[i + 1].low)
            fill(p(range.high), top, p(row->ranges[i + 1].low), mid, colour);
    }
    // Drawn last to lie on top of the bands; a resistance off the scale puts it at the nearest
    // end.
    if (marker)
        canvas.drawPixmap(p(resistance) - marker->width() / 2, rect.top(), *marker);
    canvas.restore();
}
