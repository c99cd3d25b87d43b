#pragma once

// Captions translated into Dutch can be wider than the controls laid out for the shorter
// originals: the control keeps its size and its font shrinks until the caption fits.

class QAbstractButton;
class QFont;
class QString;

namespace Forms
{

// The width the button needs to show its caption whole in the font: the text's advance plus what
// the style puts beside it (a check box's or radio button's indicator and spacing, a button's
// frame and margins). A caption of several lines needs the width of its widest line.
int CaptionWidth(const QAbstractButton& button, const QFont& font);

// The same for a caption the button does not show yet, such as one it changes to later.
int CaptionWidth(const QAbstractButton& button, const QFont& font, const QString& caption);

// Shrinks the button's font half a point at a time, down to 6 points, until the caption fits the
// button's width; a caption that fits keeps the font it inherits. Call once the caption and the
// geometry are set.
void FitCaption(QAbstractButton* button);

} // namespace Forms
