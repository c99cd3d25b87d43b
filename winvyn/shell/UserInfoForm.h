#pragma once

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TCustomer;
class TMainFM;

// The administration window of the program users: a tree of users, the shown user's rights
// and contact data, and commands to add and delete users and change a password. The main
// window fills the tree before each showing. Every change (a user added or deleted, a password,
// contact data or rights stored) is saved to the program database at once. GUI thread only.
class TUserInfoForm final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int rightBoxCount = 11;

    explicit TUserInfoForm(TMainFM& main, QWidget* parent = nullptr);

    // Empties the tree and forgets the shown user.
    void ClearUsers();
    // Adds the user's node, or renames it and shows the user anew when it exists.
    void ShowUserNode(TCustomer* user);
    // -1 selects nothing.
    void SelectUser(std::int64_t id);
    // Removes the node; the user's edits shown are dropped, not stored.
    // Drops a deleted user's node; shown: the user was the one the form showed (now gone).
    void DeleteUserNode(std::uint32_t id, bool shown);
    // Set when a user was added or a user's contact data, password or rights changed.
    bool Modified() const { return m_modified; }
    TCustomer* ShownUser() const { return m_shownUser; }
    QTreeWidget* CustomerTreeView() const { return m_tree; }

    QTreeWidgetItem* UserNode(std::uint32_t id) const;
    TCustomer* SelectedUser() const;
    void ShowRights(std::uint32_t mask);
    std::uint32_t TickedRights() const;

    // Handlers.
    void FormShow();
    void CustomerTreeViewChange(QTreeWidgetItem* node);
    // Stores the shown user's edits and rights.
    void BtnOkClick();
    void MenuAddUserClick();
    void MenuDeleteUserClick();
    void MenuChangePasswordClick();

protected:
    void showEvent(class QShowEvent* event) override;

private:
    void StoreShownUser();
    TCustomer* NodeUser(const QTreeWidgetItem* node) const;
    // Asks a user name until it is free; false when cancelled or empty.
    bool AskNewUserName(std::string& name);

    TMainFM& m_main;
    TCustomer* m_shownUser{nullptr};
    bool m_skipStore{false};
    bool m_modified{false};
    QTreeWidget* m_tree;
    QGroupBox* m_rightsGroup;
    QCheckBox* m_rightBoxes[rightBoxCount]{};
    std::uint32_t m_rightValues[rightBoxCount]{};
    QLineEdit* m_nawEdits[9]{};
};
