/*
 * Turns a form's editable controls into a table from control to list of values, and later compares
 * fresh readings with it. Take stores the form, the exclusions and the table. Untouched reads the
 * whole form again, while Changed reads a single control; both get their values from ControlValue,
 * so the lists compare like with like. Without an earlier Take there is no form and Untouched is
 * false.
 */
#include "winvyn/dialogs/ControlSnapshot.h"

#include "winvyn/model/VynEntity.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>

namespace
{
// True when a widget between the control and the form is of the kind: its parts are read
// with it, or not at all.
template <class T> bool InsideOf(const QWidget* control, const QWidget* form)
{
    // The walk starts at the parent, so a combo or list does not count as inside itself and is
    // still read.
    for (const QWidget* parent = control->parentWidget(); parent && parent != form;
         parent = parent->parentWidget())
        if (qobject_cast<const T*>(parent))
            return true;
    return false;
}

// Only the program writes a label or a read-only edit.
bool ShowsOnly(const QWidget* control)
{
    if (qobject_cast<const QLabel*>(control))
        return true;
    if (const auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->isReadOnly();
    // Qt's date and time edits derive from this class too, so they are covered here.
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(control))
        return spin->isReadOnly();
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(control))
        return text->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(control))
        return text->isReadOnly();
    return false;
}

void AddItemValues(QVariantList& values, const QAbstractItemModel& model, const QModelIndex& parent)
{
    const int rows = model.rowCount(parent);
    const int columns = model.columnCount(parent);
    // The count goes in before the items: a flat list of two rows and one column gives 2, text,
    // check, text, check.
    values.append(rows);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
        {
            const QModelIndex index = model.index(row, column, parent);
            values.append(index.data(Qt::DisplayRole));
            values.append(index.data(Qt::CheckStateRole));
            // Children hang from column 0 of a row, so one descent per row reaches the whole
            // subtree.
            if (column == 0 && model.hasChildren(index))
                AddItemValues(values, model, index);
        }
}

// A value control's value, a combo's item and text, the current row of a list, table or tree
// and each of its items with its check state.
QVariantList ControlValue(const QWidget* control)
{
    QVariantList values;
    if (const auto* combo = qobject_cast<const QComboBox*>(control))
    {
        // The index tells apart two items with the same text; the text catches typing in an
        // editable combo.
        values.append(combo->currentIndex());
        values.append(combo->currentText());
    }
    else if (const auto* view = qobject_cast<const QAbstractItemView*>(control))
    {
        values.append(view->currentIndex().row());
        if (view->model())
            AddItemValues(values, *view->model(), view->rootIndex());
    }
    else if (const QMetaProperty user = control->metaObject()->userProperty(); user.isValid())
        values.append(user.read(control));
    return values;
}
} // namespace

void TControlSnapshot::Take(const QWidget& form, const QList<const QWidget*>& left)
{
    // Read uses both the form and the exclusions, so they are set before it runs.
    m_form = &form;
    m_left = left;
    m_values = Read();
}

bool TControlSnapshot::Changed(const QWidget* control) const
{
    const auto found = m_values.find(control);
    if (found == m_values.end())
        return !ShowsOnly(control);
    return *found != ControlValue(control);
}

bool TControlSnapshot::Untouched(const TVynEntity* working, const TVynEntity* shown) const
{
    // The form test matters: before Take, Read and m_values are both empty and would compare
    // equal. Comparing whole tables also makes a control added or removed since Take count as a
    // change.
    return SameAsShown(working, shown) && m_form && Read() == m_values;
}

bool TControlSnapshot::SameAsShown(const TVynEntity* working, const TVynEntity* shown)
{
    return working && shown && *working == *shown && working->State() == shown->State();
}

TControlSnapshot::T_Values TControlSnapshot::Read() const
{
    T_Values values;
    if (!m_form)
        return values;
    for (const QWidget* control : m_form->findChildren<QWidget*>())
    {
        if (m_left.contains(control) || ShowsOnly(control) || qobject_cast<const QScrollBar*>(control) ||
            InsideOf<QComboBox>(control, m_form) || InsideOf<QAbstractItemView>(control, m_form))
            continue;
        values.insert(control, ControlValue(control));
    }
    return values;
}
