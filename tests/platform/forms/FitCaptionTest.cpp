// Captions that shrink their font to fit a control whose size stays.

#include "platform/forms/FitCaption.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{
// A kind that is not recognised gives a push button, which is how "push" gets here. The control
// has both a parent and a unique_ptr; that works as long as the pointer goes first, because a
// deleted child takes itself off its parent's list.
std::unique_ptr<QAbstractButton> Make(const char* kind, QWidget* parent)
{
    const std::string name = kind;
    if (name == "check")
        return std::make_unique<QCheckBox>(parent);
    if (name == "radio")
        return std::make_unique<QRadioButton>(parent);
    if (name == "tool")
        return std::make_unique<QToolButton>(parent);
    return std::make_unique<QPushButton>(parent);
}

TEST(FitCaption, ALongCaptionShrinksUntilItFitsAndTheControlKeepsItsSize)
{
    // The controls inherit their font from the form, so setting it here fixes the starting size at
    // 9 points whatever the desktop uses.
    QWidget form;
    QFont nine = form.font();
    nine.setPointSizeF(9);
    form.setFont(nine);
    for (const char* kind : {"check", "radio", "tool", "push"})
    {
        auto control = Make(kind, &form);
        control->setText("Bediendeel configuratie");
        control->setGeometry(0, 0, 124, 20);
        // The caption must be too wide at first, or the checks after the call would prove nothing.
        ASSERT_GT(Forms::CaptionWidth(*control, control->font()), 124) << kind;
        Forms::FitCaption(control.get());
        EXPECT_LT(control->font().pointSizeF(), 9) << kind;
        EXPECT_GE(control->font().pointSizeF(), 6) << kind;
        EXPECT_LE(Forms::CaptionWidth(*control, control->font()), 124) << kind;
        EXPECT_EQ(control->size(), QSize(124, 20)) << kind;
        // Half a point larger would not fit: the font shrinks no further than it must.
        QFont larger = control->font();
        // If 7.5 points were chosen, for example, the caption at 8 points must be wider than 124.
        larger.setPointSizeF(larger.pointSizeF() + 0.5);
        EXPECT_GT(Forms::CaptionWidth(*control, larger), 124) << kind;
    }
}

TEST(FitCaption, ACaptionThatFitsKeepsTheFontItInherits)
{
    QWidget form;
    QCheckBox box("Pacs", &form);
    box.setGeometry(0, 0, 140, 17);
    Forms::FitCaption(&box);
    // Without this attribute the box has no font of its own, so the larger font set on the form
    // below still reaches it.
    EXPECT_FALSE(box.testAttribute(Qt::WA_SetFont));
    QFont larger = form.font();
    larger.setPointSizeF(larger.pointSizeF() + 1);
    form.setFont(larger);
    EXPECT_EQ(box.font().pointSizeF(), larger.pointSizeF());
}

TEST(FitCaption, ShrinksNoFurtherThanSixPointsAndFromAFontSizedInPixels)
{
    QWidget form;
    QFont pixels = form.font();
    // A font sized in pixels reports -1 as its point size, so shrinking can't simply start from
    // that number.
    pixels.setPixelSize(14);
    form.setFont(pixels);
    QCheckBox wide("Uitschakelen blokken in inloop vertraging", &form);
    wide.setGeometry(0, 0, 40, 17);
    Forms::FitCaption(&wide);
    // The lower limit wins over the fit: at 40 pixels wide the font stops at 6 points.
    EXPECT_EQ(wide.font().pointSizeF(), 6);

    QCheckBox box("Bediendeel configuratie", &form);
    box.setGeometry(0, 0, 140, 17);
    ASSERT_GT(Forms::CaptionWidth(box, box.font()), 140);
    Forms::FitCaption(&box);
    // Guards against the -1 of a pixel font being carried into the result.
    EXPECT_GT(box.font().pointSizeF(), 0);
    EXPECT_LE(Forms::CaptionWidth(box, box.font()), 140);
}
TEST(FitCaption, ACaptionOfSeveralLinesNeedsItsWidestLine)
{
    QWidget form;
    QToolButton button(&form);
    // The line break separates two lines, so the width is the larger of the two and not their sum.
    button.setText("Smoke\r\nconfig");
    const QFont font = button.font();
    const int shown = Forms::CaptionWidth(button, font);
    EXPECT_EQ(shown, std::max(Forms::CaptionWidth(button, font, "Smoke"),
                              Forms::CaptionWidth(button, font, "config")));
    EXPECT_LT(shown, Forms::CaptionWidth(button, font, "Smoke config"));
    // A caption the button does not show yet is measured as it would be shown.
    button.setText("Verbreken");
    // The third argument replaces the button's own text for the measurement, with the same rule
    // for line breaks.
    EXPECT_EQ(Forms::CaptionWidth(button, font, "Smoke\r\nconfig"), shown);
}
} // namespace
