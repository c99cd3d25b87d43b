#pragma once

#include "winvyn/model/TextTables.h"

#include <QDialog>

class QDateEdit;
class QGroupBox;
class QPushButton;

// The start and end date of a period. The application makes one at start; it keeps its
// pickers' dates between uses, so every caller sets both before showing it.
class TDateEditForm final : public QDialog
{
    Q_OBJECT
public:
    explicit TDateEditForm(QWidget* parent = nullptr);
    ~TDateEditForm() override;

    // The one made at start, or null while none exists.
    static TDateEditForm* Instance();

    QDateEdit* PickStartDate() const { return m_pickStartDate; }
    QDateEdit* PickEndDate() const { return m_pickEndDate; }

    // Enter closes with OK, Escape with Cancel; other keys are not the dialog's.
    bool EditDateKeyPress(int key);
    // The clicked box is marked; the other one goes back to the button face.
    void GroupBoxClick(QGroupBox* box);
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QGroupBox* m_gpbStart;
    QGroupBox* m_gpbEnd;
    QDateEdit* m_pickStartDate;
    QDateEdit* m_pickEndDate;
    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
};

extern const T_CaptionText DateEditFormCaptions[];
