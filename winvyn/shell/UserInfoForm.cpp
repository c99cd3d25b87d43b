/*
 * Edits one program user at a time, driven by the tree's selection: a change first stores the
 * edits of the user being left, then loads those of the next. m_shownUser says whom the edits
 * belong to, and m_skipStore suppresses one store, so code that removes nodes or moves the
 * selection must set these first. Nodes hold user ids, and the users are looked up in the main
 * window's database, through which the changes are also saved.
 */
#include "winvyn/shell/UserInfoForm.h"

#include "platform/forms/Text.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/PasswordForm.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
constexpr int userIdRole = Qt::UserRole;

struct T_NawRow
{
    const char* label;
    const char* edit;
    int textKey; // 0: the designed caption stays
    const char* caption;
    unsigned slot;
};
// A row's index is also the index of its edit in m_nawEdits. Building, loading and storing run
// over the same nine rows, so a new row needs the array and those loops enlarged too.
constexpr T_NawRow nawRows[9] = {
    {"LabName", "EditName", 4, nullptr, TNaw::NAW_NAME},
    {"LabCompany", "EditCompany", 5, nullptr, TNaw::NAW_COMPANY},
    {"LabAddress", "EditAddress", 6, nullptr, TNaw::NAW_ADDRESS},
    {"LabZipCode", "EditPostCode", 7, nullptr, TNaw::NAW_POSTCODE},
    {"LabPlace", "EditPlace", 8, nullptr, TNaw::NAW_PLACE},
    {"LabTelNo", "EditTelNo", 9, nullptr, TNaw::NAW_PHONE},
    {"LabMobileNo", "EditMobileNo", 10, nullptr, TNaw::NAW_MOBILE},
    {"LabFax", "EditFaxNo", 0, "Fax", TNaw::NAW_FAX},
    {"LabEmail", "EditEmail", 0, "Email", TNaw::NAW_EMAIL},
};

QString Text(int key)
{
    return Forms::FromBytes(FindText(UserInfoFormTexts, key));
}
} // namespace

TUserInfoForm::TUserInfoForm(TMainFM& main, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_main(main)
{
    setObjectName("UserInfoForm");
    setWindowTitle(Text(1));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QMenuBar(this);
    bar->setObjectName("MainMenu");
    layout->setMenuBar(bar);
    struct
    {
        const char* name;
        int key;
        void (TUserInfoForm::*handler)();
    } items[] = {{"MenuAddUser", 11, &TUserInfoForm::MenuAddUserClick},
                 {"MenuDeleteUser", 12, &TUserInfoForm::MenuDeleteUserClick},
                 {"MenuChangePassword", 13, &TUserInfoForm::MenuChangePasswordClick}};
    for (const auto& item : items)
    {
        QAction* action = bar->addAction(Text(item.key));
        action->setObjectName(item.name);
        connect(action, &QAction::triggered, this, item.handler);
    }

    auto* body = new QHBoxLayout;
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName("CustomerTreeView");
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The tree orders the nodes by name, so a node's position says nothing about its user;
    // UserNode therefore searches by id.
    m_tree->setSortingEnabled(true);
    m_tree->sortByColumn(0, Qt::AscendingOrder);
    m_tree->setMinimumWidth(180);
    // The previous item is not needed, since m_shownUser still names the user being left.
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { CustomerTreeViewChange(current); });
    body->addWidget(m_tree);

    auto* right = new QVBoxLayout;
    m_rightsGroup = new QGroupBox(Text(2), this);
    m_rightsGroup->setObjectName("GroupBoxUserRights");
    auto* rights = new QVBoxLayout(m_rightsGroup);
    std::uint16_t position = 0;
    const char* caption = FirstTableText(ProgramRightsTexts, position);
    for (int i = 0; i < rightBoxCount; ++i)
    {
        auto* box = new QCheckBox(m_rightsGroup);
        box->setObjectName(QString("CheckBox%1").arg(i + 1));
        rights->addWidget(box);
        m_rightBoxes[i] = box;
        // Once the rights table has no more texts, the remaining boxes are hidden and their value
        // stays 0, which ShowRights and TickedRights rely on.
        if (!caption)
        {
            box->hide();
            continue;
        }
        box->setText(Forms::FromBytes(caption));
        box->setProperty("Tag", int(position));
        // Read before NextTableText moves position on to the following entry.
        m_rightValues[i] = std::uint32_t(ProgramRightsTexts[position].key);
        caption = NextTableText(ProgramRightsTexts, position);
    }
    right->addWidget(m_rightsGroup);

    auto* naw = new QGroupBox(Text(3), this);
    naw->setObjectName("GroupBoxNaw");
    auto* grid = new QGridLayout(naw);
    for (int i = 0; i < 9; ++i)
    {
        const T_NawRow& row = nawRows[i];
        auto* label = new QLabel(row.textKey ? Text(row.textKey) : QString(row.caption), naw);
        label->setObjectName(row.label);
        m_nawEdits[i] = new QLineEdit(naw);
        m_nawEdits[i]->setObjectName(row.edit);
        grid->addWidget(label, i, 0);
        grid->addWidget(m_nawEdits[i], i, 1);
    }
    right->addWidget(naw);
    auto* ok = new QPushButton("Ok", this);
    ok->setObjectName("BtnOk");
    connect(ok, &QPushButton::clicked, this,
            [this]
            {
                // Closing the window does not change the selection, so the last shown user's edits
                // have to be stored here.
                BtnOkClick();
                accept();
            });
    right->addWidget(ok, 0, Qt::AlignRight);
    body->addLayout(right, 1);
    layout->addLayout(body);
}

void TUserInfoForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TUserInfoForm::ClearUsers()
{
    // Forgotten before the tree is emptied: clearing it can report a change of the current item,
    // and the handler would then store edits for this user.
    m_shownUser = nullptr;
    m_skipStore = false;
    m_tree->clear();
}

TCustomer* TUserInfoForm::NodeUser(const QTreeWidgetItem* node) const
{
    if (!node)
        return nullptr;
    return m_main.ProgramDb().Customers().Get(node->data(0, userIdRole).toUInt());
}

QTreeWidgetItem* TUserInfoForm::UserNode(std::uint32_t id) const
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        if (m_tree->topLevelItem(i)->data(0, userIdRole).toUInt() == id)
            return m_tree->topLevelItem(i);
    return nullptr;
}

TCustomer* TUserInfoForm::SelectedUser() const
{
    QTreeWidgetItem* node = m_tree->currentItem();
    // Climbs to the top level, where the nodes carrying user ids are.
    while (node && node->parent())
        node = node->parent();
    return NodeUser(node);
}

void TUserInfoForm::ShowUserNode(TCustomer* user)
{
    if (!user)
        return;
    const QString name = Forms::FromBytes(user->UserName());
    if (QTreeWidgetItem* node = UserNode(user->Index()))
    {
        node->setText(0, name);
        if (m_tree->currentItem() == node)
        {
            // Selecting the node that is already current reports nothing. Going through no
            // selection gives two changes: the first stores the pending edits and forgets the
            // user, the second loads him again.
            m_tree->setCurrentItem(nullptr);
            m_tree->setCurrentItem(node);
        }
        return;
    }
    auto* node = new QTreeWidgetItem(QStringList(name));
    node->setData(0, userIdRole, QVariant::fromValue<uint>(user->Index()));
    m_tree->addTopLevelItem(node);
}

void TUserInfoForm::SelectUser(std::int64_t id)
{
    // The 64-bit id leaves room for -1 beside the full unsigned 32-bit range. An id without a node
    // also selects nothing.
    m_tree->setCurrentItem(id < 0 ? nullptr : UserNode(std::uint32_t(id)));
}

void TUserInfoForm::DeleteUserNode(std::uint32_t id, bool shown)
{
    QTreeWidgetItem* node = UserNode(id);
    if (!node)
        return;
    // The user has gone: whatever the tree selects next must not store into it.
    if (shown)
    {
        m_shownUser = nullptr;
        // StoreShownUser is what normally uses up this flag, but it is not reached without a shown
        // user.
        m_skipStore = false;
    }
    delete node;
}

void TUserInfoForm::ShowRights(std::uint32_t mask)
{
    // A box is ticked only when all bits of its value are in the mask: value 6 against mask 2
    // gives 2, so no tick, while mask 7 gives 6 and a tick. Without the test for 0, unused boxes
    // would be ticked for any mask.
    for (int i = 0; i < rightBoxCount; ++i)
        m_rightBoxes[i]->setChecked(m_rightValues[i] != 0 && (mask & m_rightValues[i]) == m_rightValues[i]);
}

std::uint32_t TUserInfoForm::TickedRights() const
{
    std::uint32_t mask = 0;
    for (int i = 0; i < rightBoxCount; ++i)
        if (m_rightBoxes[i]->isChecked())
            mask |= m_rightValues[i];
    return mask;
}

void TUserInfoForm::FormShow()
{
    m_rightsGroup->setEnabled(m_main.HasRight(RIGHT_MAIN_USER));
    m_modified = false;
    // A user already selected was loaded by the selection handler, so his edits are not filled
    // again here. With nobody selected, old texts and ticks are wiped.
    m_shownUser = SelectedUser();
    if (m_shownUser)
        return;
    for (QLineEdit* edit : m_nawEdits)
        edit->clear();
    ShowRights(0);
}

void TUserInfoForm::CustomerTreeViewChange(QTreeWidgetItem* node)
{
    // Must come before m_shownUser is replaced, or the edits would be written to the newly
    // selected user.
    if (m_shownUser)
        StoreShownUser();
    m_shownUser = NodeUser(node);
    // The edits keep their old texts here, but without a shown user nothing stores them.
    if (!m_shownUser)
        return;
    for (int i = 0; i < 9; ++i)
        m_nawEdits[i]->setText(Forms::FromBytes(m_shownUser->Naw().Text(nawRows[i].slot)));
    ShowRights(m_shownUser->Rights());
}

void TUserInfoForm::BtnOkClick()
{
    StoreShownUser();
}

void TUserInfoForm::StoreShownUser()
{
    // Works once: the call that finds the flag set clears it, and the next one stores again.
    if (m_skipStore)
    {
        m_skipStore = false;
        return;
    }
    if (!m_shownUser)
        return;
    // Only an administrator's boxes are enabled; anyone else stores what was shown.
    const std::uint32_t rights = m_rightsGroup->isEnabled() ? TickedRights() : m_shownUser->Rights();
    const std::uint32_t id = m_shownUser->Index();
    // Saved at once, the copy's first (see TMainFM::ChangeProgramDb); a failure is told there and
    // leaves the user as the database holds him.
    bool changed = false;
    const bool saved = m_main.ChangeProgramDb(
        [&](TWinVynDB& db)
        {
            // Looked up by id in the database handed in, because m_shownUser may belong to another
            // copy. For the same reason changed starts afresh on each run.
            TCustomer* user = db.Customers().Get(id);
            changed = false;
            TNaw& naw = user->Naw();
            for (int i = 0; i < 9; ++i)
            {
                const std::string text = Forms::ToBytes(m_nawEdits[i]->text());
                if (text != naw.Text(nawRows[i].slot))
                {
                    naw.SetText(nawRows[i].slot, text.c_str());
                    changed = true;
                }
            }
            if (rights != user->Rights())
            {
                user->SetRights(rights);
                changed = true;
            }
            return changed;
        });
    // Stays set once a store has succeeded with a real difference; a failed save does not count.
    m_modified = m_modified || (saved && changed);
}

bool TUserInfoForm::AskNewUserName(std::string& name)
{
    TShellPrompter& prompter = m_main.Prompter();
    name.clear();
    for (;;)
    {
        // Cancelling and confirming an empty name end the question alike. A name already taken
        // gives a message and a new, empty question.
        if (!prompter.InputQuery(FindText(UserInfoFormTexts, 14), FindText(UserInfoFormTexts, 15), name) ||
            name.empty())
            return false;
        if (!m_main.FindUser(name.c_str()))
            return true;
        prompter.MessageDlg(FindText(UserInfoFormTexts, 16), MT_INFORMATION, MB_OK);
        name.clear();
    }
}

void TUserInfoForm::MenuAddUserClick()
{
    std::string name;
    if (!AskNewUserName(name))
        return;
    TPasswordForm& passwordForm = m_main.PasswordForm();
    if (m_main.Prompter().ExecModal(passwordForm) != QDialog::Accepted)
        return;
    // Can be read after the window has closed, because its edits are emptied on showing and not on
    // closing.
    const std::string password = Forms::ToBytes(passwordForm.EditPassword()->text());
    TCustomer* user = m_main.AddUser(name, password);
    if (!user)
        return;
    // The node must exist before SelectUser can find it. Selecting it also stores the edits of the
    // user shown until now.
    ShowUserNode(user);
    SelectUser(user->Index());
    m_modified = true;
}

void TUserInfoForm::MenuDeleteUserClick()
{
    TShellPrompter& prompter = m_main.Prompter();
    // The user who is logged in cannot be deleted. This is tested ahead of the confirmation, so no
    // question is asked in vain.
    if (m_shownUser && m_shownUser == m_main.CurrentUser())
    {
        prompter.MessageDlg(FindText(UserInfoFormTexts, 17), MT_INFORMATION, MB_OK);
        return;
    }
    if (!m_shownUser)
        return;
    if (prompter.MessageDlg(FindText(UserInfoFormTexts, 18), MT_WARNING, MB_YES | MB_NO, MR_NO) != MR_YES)
        return;
    // Taken beforehand, because the user object may no longer be used once DeleteUser has
    // succeeded.
    const std::uint32_t id = m_shownUser->Index();
    // Keeps a selection change during the deletion from storing edits into the user being removed.
    // The reset at the end covers a failed deletion, after which the user stays shown and can be
    // stored again.
    m_skipStore = true;
    if (m_main.DeleteUser(m_shownUser))
        DeleteUserNode(id, true);
    m_skipStore = false;
}

void TUserInfoForm::MenuChangePasswordClick()
{
    if (!m_shownUser)
        return;
    TPasswordForm& passwordForm = m_main.PasswordForm();
    if (m_main.Prompter().ExecModal(passwordForm) != QDialog::Accepted)
        return;
    const std::string password = Forms::ToBytes(passwordForm.EditPassword()->text());
    // Compared before the change, while the old password is still there. Entering the same
    // password again is stored and confirmed, but does not set m_modified.
    const bool same = PasswordMatches(m_shownUser->Password(), password, m_shownUser->Key());
    // Told changed only once the database holds it.
    if (!m_main.ChangeUserPassword(*m_shownUser, password))
        return;
    m_modified = m_modified || !same;
    m_main.Prompter().MessageDlg(FindText(UserInfoFormTexts, 19), MT_INFORMATION, MB_OK);
}
