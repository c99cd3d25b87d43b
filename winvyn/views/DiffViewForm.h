#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;
class TLocation;
class TMainFM;
class TVynEntity;
class TVynElement;

// The differences of one entity kind a tab between the open location's configuration (left)
// and the configuration it replaced (right): each differing entity with its compared fields
// and its references, and a tick that at most one of two counterparts holds. Reads both
// configurations, changes neither. Modal; GUI thread only.
class TDiffViewForm final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int tabCount = 10;

    TDiffViewForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    void FormShow();
    void TabControlChange(int index);
    void FormResize();
    // A click on a top-level node's tick: toggles it; ticking unticks the other tree's node of
    // the same number.
    void TreeViewMouseDown(QTreeWidget* tree, QTreeWidgetItem* node);
    void ShowKind(std::uint8_t kind);

    // The kind a tab shows.
    static std::uint8_t TabKind(int index);
    QTreeWidget* LeftTree() const { return m_tree1; }
    QTreeWidget* RightTree() const { return m_tree2; }
    QTabBar* Tabs() const { return m_tabs; }
    static bool Ticked(const QTreeWidgetItem* node);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;

private:
    void AddEntityNode(QTreeWidget* tree, TVynEntity* entity, bool ticked);
    void AddFieldNodes(QTreeWidgetItem* parent, const TVynEntity* entity);
    void AddReferenceNodes(QTreeWidgetItem* parent, const TVynElement* first);
    QTreeWidgetItem* FindTopNode(QTreeWidget* tree, std::uint32_t number) const;
    void SetTicked(QTreeWidgetItem* node, bool ticked);

    TMainFM& m_main;
    TLocation* m_location;
    QTabBar* m_tabs{nullptr};
    QWidget* m_topPanel{nullptr};
    QLabel* m_label1{nullptr};
    QLabel* m_label2{nullptr};
    QTreeWidget* m_tree1{nullptr};
    QTreeWidget* m_tree2{nullptr};
};

// The difference window while one is shown, else null.
extern TDiffViewForm* DiffViewForm;
