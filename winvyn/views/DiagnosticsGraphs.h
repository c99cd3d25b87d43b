#pragma once

#include <QColor>
#include <QRect>

#include <cstdint>

class QPainter;
class QPixmap;

// A range of an input's loop resistance, in ohms.
struct T_ResistanceRange
{
    std::uint8_t state; // 255 ends a row's list
    std::uint32_t low;
    std::uint32_t high;
};
// The ranges of one input configuration: up to six, then an entry of state 255.
struct T_InputRanges
{
    std::uint8_t config; // 255 ends the table
    T_ResistanceRange ranges[7];
};
extern const T_InputRanges InputRangeTable[];
// The row of the configuration; null when it has none.
const T_InputRanges* FindInputRanges(std::uint8_t config);
// The logarithmic scale of a row: half its first range's top to twice its last range's
// bottom, at most 30000 ohms.
void RangeBarScale(const T_InputRanges& row, std::uint32_t& minimum, std::uint32_t& maximum);

QColor RangeColour(std::uint8_t state);
const char* RangeName(std::uint8_t state);
// The pixel offset of the value on a logarithmic scale of that width; the value is held to
// the scale.
int LogPosition(int width, std::uint32_t value, std::uint32_t minimum, std::uint32_t maximum);
// Where DrawLinearScale puts a value.
int LinearPosition(const QRect& rect, std::int32_t value, std::int32_t minimum, std::int32_t maximum);

// A linear scale with ticks, numbers (value / 1000), the normal range as a green band and the
// picture at the value. Values in thousandths of the unit; maximum at least minimum + 1000.
void DrawLinearScale(QPainter& canvas, const QRect& rect, std::int32_t value, const QPixmap* marker,
                     std::int32_t normalLow, std::int32_t normalHigh, std::int32_t minimum,
                     std::int32_t maximum, std::int32_t tickStep, std::int32_t labelStep);
// The ranges of an input configuration as coloured, named bands on a logarithmic scale, with
// the marker at the resistance; nothing for a configuration without a row.
void DrawRangeBar(QPainter& canvas, const QRect& rect, std::uint8_t config, std::uint32_t resistance,
                  const QPixmap* marker);
