#pragma once

#include <QHash>
#include <QList>
#include <QVariantList>

class QWidget;
class TVynEntity;

// What the user can change in a configuration dialog, read right after the dialog showed an
// entity, and the one judgement built on it: whether the user has touched the shown entity.
// Labels and read-only edits are left out: the dialog sets them (a "not supported" note, a
// derived name) and no store reads them. GUI thread only.
class TControlSnapshot final
{
public:
    // Reads every control of the form the user can change, but those in `left`, scroll bars
    // and the parts of combos and lists. The form is not owned and must outlive the readings.
    void Take(const QWidget& form, const QList<const QWidget*>& left = {});
    // False while the control holds what it held at Take, and for a label or read-only edit,
    // which only the program writes; true for any other control Take did not read.
    bool Changed(const QWidget* control) const;
    // True when an entity was shown, the working copy equals it (a copy that showing repaired
    // is not equal) and every control holds what it held at Take.
    bool Untouched(const TVynEntity* working, const TVynEntity* shown) const;
    // The working copy equals the shown entity, state included; false when either is null.
    static bool SameAsShown(const TVynEntity* working, const TVynEntity* shown);

private:
    using T_Values = QHash<const QWidget*, QVariantList>;
    T_Values Read() const;

    const QWidget* m_form{nullptr};
    QList<const QWidget*> m_left;
    T_Values m_values;
};
