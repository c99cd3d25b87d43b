/*
 * A group box of radio buttons in a grid, each with a caller's number attached. A button's
 * position in the list is also its id in the button group, so the checked id serves directly as
 * the item index, with -1 for none. The lists of buttons and numbers must stay equally long and in
 * the same order.
 */
#include "platform/forms/RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

namespace Forms
{
TRadioGroup::TRadioGroup(QWidget* parent)
    : QGroupBox(parent), m_group(new QButtonGroup(this)), m_layout(new QGridLayout(this))
{
    m_group->setExclusive(true);
    // idClicked follows a user's click, not setChecked, so SetItemIndex does not call OnClick.
    connect(m_group, &QButtonGroup::idClicked, this,
            [this](int index)
            {
                if (OnClick)
                    OnClick(index);
            });
}

void TRadioGroup::AddItem(const QString& text, std::intptr_t object)
{
    auto* button = new QRadioButton(text, this);
    // Uses the group's name as it is now, so name the group before adding items: "mode" gives
    // "mode_0", then "mode_1".
    button->setObjectName(QString("%1_%2").arg(objectName()).arg(m_buttons.size()));
    m_group->addButton(button, int(m_buttons.size()));
    m_buttons.push_back(button);
    m_objects.push_back(object);
    Relayout();
}

void TRadioGroup::Clear()
{
    for (QRadioButton* button : m_buttons)
    {
        m_group->removeButton(button);
        delete button;
    }
    m_buttons.clear();
    m_objects.clear();
}

QRadioButton* TRadioGroup::Item(int index) const
{
    return index >= 0 && index < Count() ? m_buttons[std::size_t(index)] : nullptr;
}

std::intptr_t TRadioGroup::ItemObject(int index) const
{
    return index >= 0 && index < Count() ? m_objects[std::size_t(index)] : 0;
}

int TRadioGroup::IndexOfObject(std::intptr_t object) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_objects[std::size_t(i)] == object)
            return i;
    return -1;
}

int TRadioGroup::ItemIndex() const
{
    return m_group->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    if (QRadioButton* button = Item(index))
    {
        button->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked: none is reached by letting go of it.
    m_group->setExclusive(false);
    for (QRadioButton* button : m_buttons)
        button->setChecked(false);
    m_group->setExclusive(true);
}

void TRadioGroup::SetColumns(int columns)
{
    // At least one column, as Relayout divides by this.
    m_columns = std::max(1, columns);
    Relayout();
}

void TRadioGroup::Relayout()
{
    // Rounded up, and filled column by column: 7 items in 3 columns need 9 / 3 = 3 rows, and item
    // 4 lands in row 1, column 1.
    const int rows = (Count() + m_columns - 1) / m_columns;
    for (int i = 0; i < Count(); ++i)
    {
        m_layout->removeWidget(m_buttons[std::size_t(i)]);
        m_layout->addWidget(m_buttons[std::size_t(i)], rows ? i % rows : 0, rows ? i / rows : 0);
    }
}
} // namespace Forms
