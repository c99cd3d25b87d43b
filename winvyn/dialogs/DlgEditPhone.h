#pragma once

#include "winvyn/model/TextTables.h"

#include <QDialog>

class QLineEdit;

// One entry of the system's SMS phone book. The caller fills the two edits, shows the dialog
// and reads them back; it checks the entry itself.
class TdlgEditPhone final : public QDialog
{
    Q_OBJECT
public:
    explicit TdlgEditPhone(QWidget* owner = nullptr);

    QLineEdit* edName() const { return m_edName; }
    // Digits only, at most 20.
    QLineEdit* edPhone() const { return m_edPhone; }

private:
    QLineEdit* m_edName;
    QLineEdit* m_edPhone;
};

extern const T_CaptionText DlgEditPhoneCaptions[];
