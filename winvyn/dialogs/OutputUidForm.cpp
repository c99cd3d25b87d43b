/*
 * Edits a private copy of the output identifiers in a grid and mirrors it as a tree grouped by
 * identifier. A row of m_rows and the grid row of the same index belong together, and the other
 * methods rely on that. The owner adds the outputs first, then calls SelectOutput, which also
 * builds the tree, and finally reads ChangedUids. Changes made by the code itself run under
 * m_quiet or a signal blocker, so that grid and tree do not keep triggering each other. The entity
 * pointers are borrowed and must stay valid while the form is used.
 */
#include "winvyn/dialogs/OutputUidForm.h"

#include "platform/forms/Text.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/shell/TranslateForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>

namespace
{
constexpr int uidColumn = 1;
// The number of rows SelectOutput leaves above the selected one, so that it appears with some
// context.
constexpr int scrollMargin = 5;

// Null and entities without output data both give 0, since the cast yields null for either.
std::uint8_t UidOf(const TVynEntity* output)
{
    const auto* data = dynamic_cast<const TVynOutputData*>(output);
    return data ? data->Uid : 0;
}
} // namespace

TOutputUidForm::TOutputUidForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("TOutputUidForm");
    resize(560, 420);
    auto* grid = new QGridLayout(this);
    auto* labOutputs = new QLabel("Outputs", this);
    labOutputs->setObjectName("labOutputs");
    auto* labGroups = new QLabel("Groups", this);
    labGroups->setObjectName("labGroups");
    m_grid = new QTableWidget(0, 2, this);
    m_grid->setObjectName("grdOutputs");
    m_grid->setColumnWidth(0, 150);
    m_grid->setColumnWidth(1, 104);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_groups = new QTreeWidget(this);
    m_groups->setObjectName("trvGroups");
    m_groups->setHeaderHidden(true);
    m_expand = new QCheckBox("Expand", this);
    m_expand->setObjectName("chbExpand");
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btnOk");
    grid->addWidget(labOutputs, 0, 0);
    grid->addWidget(labGroups, 0, 1);
    grid->addWidget(m_grid, 1, 0);
    grid->addWidget(m_groups, 1, 1);
    grid->addWidget(m_expand, 2, 1);
    grid->addWidget(ok, 3, 1, Qt::AlignRight);
    TranslateForm(this, OutputUidFormCaptions);
    // FormCreate: the grid's headers.
    m_grid->setHorizontalHeaderLabels({"Uitgang", "Uid (edit)"});

    connect(ok, &QPushButton::clicked, this, &TOutputUidForm::btnOkClick);
    connect(m_expand, &QCheckBox::clicked, this, &TOutputUidForm::chbExpandClick);
    connect(m_groups, &QTreeWidget::itemSelectionChanged, this, &TOutputUidForm::trvGroupsChange);
    // Qt passes the row first and the handler takes the column first, hence the swap.
    connect(m_grid, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { grdOutputsSelectCell(column, row); });
    // The signal also comes when the code fills or corrects a cell. Without the m_quiet test,
    // ShowRow would call the edit handler again from inside it.
    connect(m_grid, &QTableWidget::cellChanged, this,
            [this](int row, int column)
            {
                if (!m_quiet && column == uidColumn)
                    grdOutputsSetEditText(column, row, m_grid->item(row, column)->text());
            });
}

void TOutputUidForm::AddOutputRow(TVynEntity* output)
{
    if (!output)
        return;
    // Appending here and at the end of the grid keeps both indexes equal.
    m_rows.push_back({output, UidOf(output)});
    const int row = m_grid->rowCount();
    m_quiet = true;
    m_grid->insertRow(row);
    auto* name = new QTableWidgetItem(Forms::FromBytes(output->Name()));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    m_grid->setItem(row, 0, name);
    m_grid->setItem(row, uidColumn, new QTableWidgetItem(QString::number(m_rows.back().uid)));
    m_quiet = false;
}

int TOutputUidForm::RowOf(const TVynEntity* output) const
{
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        if (m_rows[row].output == output)
            return int(row);
    return -1;
}

void TOutputUidForm::RebuildGroups()
{
    // Clearing and refilling the tree can change its selection, which would otherwise run
    // trvGroupsChange and move the current grid row.
    const QSignalBlocker quiet(m_groups);
    m_groups->clear();
    // Row numbers are sorted instead of m_rows itself, which must keep the order of the grid.
    // Identifiers 3, 1, 3 in rows 0 to 2 give the order 1, 0, 2 when the output numbers ascend,
    // and so the groups "uid = 1" and "uid = 3".
    std::vector<int> order(m_rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b)
                     {
                         const T_Row& left = m_rows[std::size_t(a)];
                         const T_Row& right = m_rows[std::size_t(b)];
                         if (left.uid != right.uid)
                             return left.uid < right.uid;
                         return left.output->Index() < right.output->Index();
                     });
    QTreeWidgetItem* group = nullptr;
    for (int index : order)
    {
        const T_Row& row = m_rows[std::size_t(index)];
        // The rows arrive sorted, so a new group starts exactly where the identifier differs from
        // that of the last group.
        if (!group || group->data(0, Qt::UserRole).toUInt() != row.uid)
        {
            group = new QTreeWidgetItem(m_groups, {QString::asprintf("uid = %u", unsigned(row.uid))});
            group->setData(0, Qt::UserRole, unsigned(row.uid));
        }
        auto* node = new QTreeWidgetItem(group, {Forms::FromBytes(row.output->Name())});
        // The pointer is kept as a number in a role of its own, apart from the identifier that
        // group items hold under Qt::UserRole. trvGroupsChange only compares it with the rows.
        node->setData(0, Qt::UserRole + 1, QVariant::fromValue(quintptr(static_cast<void*>(row.output))));
    }
    if (m_expand->isChecked())
        m_groups->expandAll();
}

void TOutputUidForm::SelectGroupOf(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    const std::uint8_t uid = m_rows[std::size_t(row)].uid;
    // The group is selected on behalf of the grid, so the tree must not answer by moving the grid.
    const QSignalBlocker quiet(m_groups);
    for (int i = 0; i < m_groups->topLevelItemCount(); ++i)
    {
        QTreeWidgetItem* group = m_groups->topLevelItem(i);
        if (group->data(0, Qt::UserRole).toUInt() == uid)
        {
            group->setExpanded(true);
            m_groups->setCurrentItem(group);
            return;
        }
    }
}

void TOutputUidForm::MakeRowCurrent(int row)
{
    m_quiet = true;
    m_grid->setCurrentCell(row, uidColumn);
    m_quiet = false;
}

void TOutputUidForm::SelectOutput(const TVynEntity* output)
{
    RebuildGroups();
    const int row = RowOf(output);
    if (row < 0)
        return;
    MakeRowCurrent(row);
    // For row 8, row 3 is scrolled to the top, which leaves five rows above the selected one. Rows
    // 0 to 5 need no such scroll.
    if (row > scrollMargin)
        m_grid->scrollToItem(m_grid->item(row - scrollMargin, 0), QAbstractItemView::PositionAtTop);
    SelectGroupOf(row);
}

bool TOutputUidForm::grdOutputsSelectCell(int column, int row)
{
    if (!m_quiet)
        SelectGroupOf(row);
    return column == uidColumn;
}

void TOutputUidForm::ShowRow(int row)
{
    m_quiet = true;
    m_grid->item(row, uidColumn)->setText(QString::number(m_rows[std::size_t(row)].uid));
    m_quiet = false;
}

void TOutputUidForm::grdOutputsSetEditText(int column, int row, const QString& text)
{
    if (column != uidColumn || row < 0 || row >= int(m_rows.size()))
        return;
    bool ok = false;
    // Empty text, letters and a minus sign fail here and keep the old identifier. 300 is stored as
    // 255, and "007" as 7.
    const unsigned value = text.trimmed().toUInt(&ok);
    if (ok)
    {
        m_rows[std::size_t(row)].uid = std::uint8_t(std::min(value, 255u));
        RebuildGroups();
        SelectGroupOf(row);
    }
    // Runs after failures too, so the cell shows the stored number and not what was typed.
    ShowRow(row);
}

void TOutputUidForm::trvGroupsChange()
{
    const QList<QTreeWidgetItem*> selected = m_groups->selectedItems();
    // Group items have no parent and stand for no single output, so selecting one leaves the grid
    // alone.
    if (selected.isEmpty() || !selected.first()->parent())
        return;
    const auto* output =
        reinterpret_cast<const TVynEntity*>(selected.first()->data(0, Qt::UserRole + 1).value<quintptr>());
    const int row = RowOf(output);
    if (row < 0)
        return;
    MakeRowCurrent(row);
}

void TOutputUidForm::chbExpandClick()
{
    if (m_expand->isChecked())
        m_groups->expandAll();
    else
        m_groups->collapseAll();
}

// Compares with the identifiers the outputs hold now, so one that was changed and then typed back
// is not listed.
std::vector<std::pair<TVynEntity*, std::uint8_t>> TOutputUidForm::ChangedUids() const
{
    std::vector<std::pair<TVynEntity*, std::uint8_t>> changed;
    for (const T_Row& row : m_rows)
        if (row.uid != UidOf(row.output))
            changed.emplace_back(row.output, row.uid);
    return changed;
}
