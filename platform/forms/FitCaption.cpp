/*
 * Measures a caption together with the indicator or frame the style draws beside it, and shrinks
 * the button's font until that total fits its width. FitCaption measures again with a trial font
 * at each step and touches the button only at the end.
 */
#include "platform/forms/FitCaption.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QRadioButton>
#include <QStyle>

#include <algorithm>

namespace Forms
{

int CaptionWidth(const QAbstractButton& button, const QFont& font)
{
    return CaptionWidth(button, font, button.text());
}

int CaptionWidth(const QAbstractButton& button, const QFont& font, const QString& caption)
{
    const QStyle* style = button.style();
    int beside = 0;
    if (qobject_cast<const QCheckBox*>(&button))
        beside = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &button) +
                 style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &button);
    else if (qobject_cast<const QRadioButton*>(&button))
        beside = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, &button) +
                 style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, &button);
    else
        beside = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button) +
                 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
    const QFontMetrics metrics(font);
    int widest = 0;
    // Lines are split at the line feed, so a carriage return before it is dropped and adds no
    // width.
    for (const QString& line : caption.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(QString(line).remove(QLatin1Char('\r'))));
    return widest + beside;
}

void FitCaption(QAbstractButton* button)
{
    if (!button)
        return;
    constexpr qreal smallest = 6;
    QFont font = button->font();
    // A font sized in pixels shrinks in points from the size it shows as.
    if (font.pointSizeF() <= 0)
        font.setPointSizeF(QFontInfo(font).pointSizeF());
    bool smaller = false;
    // Ends at the first size that fits, or at 6 points even if the caption is still too wide: from
    // 7.5 it tries 7, 6.5 and 6.
    while (font.pointSizeF() > smallest && CaptionWidth(*button, font) > button->width())
    {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        smaller = true;
    }
    // Setting an unchanged font would stop the button from following later changes of its parent's
    // font.
    if (smaller)
        button->setFont(font);
}

} // namespace Forms
