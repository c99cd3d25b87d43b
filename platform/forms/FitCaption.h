#pragma once

// Captions translated into Dutch can be wider than the controls laid out for the shorter
// originals: the control keeps its size and its font shrinks until the caption fits.

class QAbstractButton;
class QFont;

namespace Forms
{

// The width the button needs to show its caption whole in the font: the text's advance plus what
// the style puts beside it (a check box's or radio button's indicator and spacing, a button's
// frame and margins).
int CaptionWidth(const QAbstractButton& button, const QFont& font);

// Shrinks the button's font half a point at a time, down to 6 points, until the caption fits the
// button's width; a caption that fits keeps the font it inherits. Call once the caption and the
// geometry are set.
void FitCaption(QAbstractButton* button);

} // namespace Forms
