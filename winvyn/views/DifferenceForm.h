#pragma once

#include <QDialog>

class QAbstractButton;
class QRadioButton;
class TLocation;
class TMainFM;

// The chooser of the comparison: a row per category with its button, which opens the
// difference window, and four choices of what to do with it that only last while the window
// does. Modal; GUI thread only.
class TDifferenceForm final : public QDialog
{
    Q_OBJECT
public:
    TDifferenceForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    // The row's Custom choice by the button's tag (the kind), then the difference window,
    // always on its first tab.
    void BtnDiffClick(QAbstractButton* button);

private:
    TMainFM& m_main;
    TLocation* m_location;
};
