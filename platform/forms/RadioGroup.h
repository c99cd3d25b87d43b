#pragma once

#include <QGroupBox>

#include <cstdint>
#include <functional>
#include <vector>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

namespace Forms
{
// A group box of radio buttons laid out in columns, each item keeping an object (a key or an
// address) beside its text, so that stored codes and item positions stay independent. At most
// one item is checked; -1 is none.
class TRadioGroup final : public QGroupBox
{
public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    // Appends an item; its button is named after the group and its position ("rgMode_2").
    void AddItem(const QString& text, std::intptr_t object = 0);
    void Clear();
    int Count() const { return int(m_buttons.size()); }
    QRadioButton* Item(int index) const;
    std::intptr_t ItemObject(int index) const;
    // The index of the first item with the object, or -1.
    int IndexOfObject(std::intptr_t object) const;
    int ItemIndex() const;
    // Checks the item (-1: none) without calling OnClick.
    void SetItemIndex(int index);
    // The layout's column count; items fill the columns top to bottom.
    void SetColumns(int columns);
    // Called with the index when the user checks an item.
    std::function<void(int)> OnClick;

private:
    void Relayout();

    QButtonGroup* m_group;
    QGridLayout* m_layout;
    std::vector<QRadioButton*> m_buttons;
    std::vector<std::intptr_t> m_objects;
    int m_columns{1};
};
} // namespace Forms
