#pragma once

#include "winvyn/model/TextTables.h"

#include <QDialog>

#include <cstdint>
#include <utility>
#include <vector>

class QCheckBox;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TVynEntity;

extern const T_CaptionText OutputUidFormCaptions[];

// The outputs with their identifiers (UIDs) in a grid, and grouped by identifier in a tree.
// The identifiers typed here are the form's own until its owner takes them (ChangedUids) and
// commits them as it commits any edit: the configuration is never changed from here.
class TOutputUidForm final : public QDialog
{
    Q_OBJECT
public:
    explicit TOutputUidForm(QWidget* owner = nullptr);

    // Adds a row for the output (not owned), showing its name and identifier.
    void AddOutputRow(TVynEntity* output);
    // Groups the rows by identifier, then by output number, under "uid = %u".
    void RebuildGroups();
    // Makes the output's row current and selects its group.
    void SelectOutput(const TVynEntity* output);
    // The output and the identifier typed for it, for every row whose identifier changed.
    std::vector<std::pair<TVynEntity*, std::uint8_t>> ChangedUids() const;
    std::uint8_t RowUid(int row) const { return m_rows.at(std::size_t(row)).uid; }

    // Editing is allowed in the identifier column only.
    bool grdOutputsSelectCell(int column, int row);
    void grdOutputsMouseDown(int column, int row) { grdOutputsSelectCell(column, row); }
    // The typed text of the row's identifier: a number, 255 at most; other text changes nothing.
    void grdOutputsSetEditText(int column, int row, const QString& text);
    static const char* grdOutputsGetEditMask() { return "000"; }
    void trvGroupsChange();
    void chbExpandClick();
    void btnOkClick() { accept(); }
    void bsSkinSpeedButton2Click() { reject(); }

    QTableWidget* Grid() const { return m_grid; }
    QTreeWidget* Groups() const { return m_groups; }
    QCheckBox* Expand() const { return m_expand; }

private:
    struct T_Row
    {
        TVynEntity* output;
        std::uint8_t uid;
    };
    int RowOf(const TVynEntity* output) const;
    void SelectGroupOf(int row);
    void ShowRow(int row);
    // The row becomes current without its select handler running.
    void MakeRowCurrent(int row);

    std::vector<T_Row> m_rows;
    QTableWidget* m_grid;
    QTreeWidget* m_groups;
    QCheckBox* m_expand;
    bool m_quiet{false};
};
