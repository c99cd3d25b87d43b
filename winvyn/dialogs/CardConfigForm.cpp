/*
 * Edits access cards: the number and the panel user tied to each. The number is settled outside
 * the normal save: AskCardNumber finds a free one, and then either NewCard passes it into the
 * base's NewEntity or btnChangeCardNrClick commits it to the stored card. The user takes the
 * slower path: btnSetUserClick only remembers it in m_cardUser, and StoreEntity writes it into the
 * working copy. ShowEntity reloads both from the entity that gets selected.
 */
#include "winvyn/dialogs/CardConfigForm.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/DialogLists.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/kinds/VynCard.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/TranslateForm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>

namespace
{
constexpr const char* noCardText = "No card selected";

// The layout moves the label and button into the group, whatever parent they were made with. The
// object name is also the group's key in CardConfigFormCaptions.
QGroupBox* MakeGroup(QWidget* parent, const char* name, QLabel* label, QPushButton* button = nullptr)
{
    auto* group = new QGroupBox(parent);
    group->setObjectName(name);
    group->setFixedWidth(260);
    auto* row = new QHBoxLayout(group);
    row->addWidget(label, 1);
    if (button)
        row->addWidget(button);
    return group;
}
} // namespace

TCardConfigForm::TCardConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TCardConfigForm");
    ShowAreaList(false);
    QWidget* sheet = TabSheetConfiguration();
    auto* panel = new QWidget(sheet);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);

    m_labCardNr = new QLabel(panel);
    m_labCardNr->setObjectName("labCardNr");
    QFont bold = m_labCardNr->font();
    bold.setBold(true);
    m_labCardNr->setFont(bold);
    m_btnChangeCardNr = new QPushButton(panel);
    m_btnChangeCardNr->setObjectName("btnChangeCardNr");
    m_btnChangeCardNr->setFixedSize(80, 25);
    m_labCardUser = new QLabel(panel);
    m_labCardUser->setObjectName("labCardUser");
    m_btnSetUser = new QPushButton(panel);
    m_btnSetUser->setObjectName("btnSetUser");
    m_btnSetUser->setFixedSize(100, 25);
    auto* labUsers = new QLabel(panel);
    labUsers->setObjectName("labUsers");
    m_users = new QListWidget(panel);
    m_users->setObjectName("lvUsers");
    m_users->setFixedWidth(220);

    auto* left = new QVBoxLayout;
    left->addWidget(MakeGroup(panel, "gpbCardNr", m_labCardNr, m_btnChangeCardNr));
    left->addWidget(MakeGroup(panel, "gpbCardUser", m_labCardUser));
    left->addStretch(1);
    grid->addLayout(left, 0, 0, 2, 1);
    grid->addWidget(m_btnSetUser, 1, 1, Qt::AlignTop);
    grid->addWidget(labUsers, 0, 2);
    grid->addWidget(m_users, 1, 2);
    grid->setRowStretch(1, 1);
    // Column 1 beside the base's area list, across its two rows; the cast relies on BuildForm
    // giving the sheet a grid layout.
    static_cast<QGridLayout*>(sheet->layout())->addWidget(panel, 0, 1, 2, 1);
    connect(m_btnChangeCardNr, &QPushButton::clicked, this, &TCardConfigForm::btnChangeCardNrClick);
    connect(m_btnSetUser, &QPushButton::clicked, this, &TCardConfigForm::btnSetUserClick);

    // NewEntity runs its prepare step only when a working copy exists, so one must be there before
    // the first card is shown.
    SetWorkingEntity(new TVynCard(0, 0));
    FillUserList(m_users, location, FindText(CardFormTexts, 6));
    TranslateForm(this, CardConfigFormCaptions);
    // Row 0 of the caption table must stay the window title.
    setWindowTitle(Forms::FromBytes(CardConfigFormCaptions[0].text));
}

// Searches the cards in the tree, the shown card included, so entering a card's present number
// again counts as taken.
const TVynEntity* TCardConfigForm::CardWithNumber(const std::string& number) const
{
    for (int i = 0; i < EntityTree()->topLevelItemCount(); ++i)
    {
        const auto* card = dynamic_cast<const TVynCard*>(
            static_cast<TVynEntity*>(TreeNodeData(EntityTree()->topLevelItem(i))));
        if (card && number == card->CardNumber)
            return card;
    }
    return nullptr;
}

bool TCardConfigForm::AskCardNumber(const std::string& number, std::string& accepted)
{
    const bool ask = number.empty();
    std::string typed = number;
    for (;;)
    {
        if (ask)
        {
            // The last entry is offered again, and it is remembered before the duplicate test, so
            // a refused number can be corrected instead of retyped. Cancelling leaves both
            // m_lastNumber and `accepted` as they were.
            typed = m_lastNumber;
            if (!Main().Prompter().InputQuery(FindText(CardFormTexts, 2), FindText(CardFormTexts, 1), typed))
                return false;
            m_lastNumber = typed;
        }
        if (!CardWithNumber(typed))
            break;
        Message(FindText(CardFormTexts, 4), MT_INFORMATION);
        if (!ask)
            return false;
    }
    accepted = typed;
    return true;
}

void TCardConfigForm::NewCard(const std::string& number)
{
    std::string accepted;
    if (!AskCardNumber(number, accepted))
        return;
    // The lambda runs inside NewEntity, after the selection is cleared and before the working card
    // is assigned to the new entity. That is how the number reaches the stored card.
    NewEntity(
        [&accepted](TVynEntity& working)
        {
            if (auto* card = dynamic_cast<TVynCard*>(&working))
                card->SetCardNumber(accepted.c_str());
        });
}

void TCardConfigForm::BtnNewClick()
{
    NewCard(std::string());
}

void TCardConfigForm::AddCardNumber(const std::string& number)
{
    NewCard(number);
}

void TCardConfigForm::btnChangeCardNrClick()
{
    std::string number;
    if (!AskCardNumber(std::string(), number))
        return;
    auto* working = dynamic_cast<TVynCard*>(WorkingEntity());
    auto* shown = dynamic_cast<TVynCard*>(ShownEntity());
    if (!working || !shown)
        return;
    // The number goes to the stored card as a save would take it, so that the panel holds it
    // too; other pending edits stay in the working copy.
    if (CommitOtherEntity(*this, shown,
                          [&number](TVynEntity& card)
                          { dynamic_cast<TVynCard&>(card).SetCardNumber(number.c_str()); }))
        working->SetCardNumber(shown->CardNumber);
    m_labCardNr->setText(Forms::FromBytes(working->CardNumber));
}

void TCardConfigForm::btnSetUserClick()
{
    TVynEntity* user = SelectedUser(m_users);
    // A false result leaves the present user and label as they are.
    if (!TakeUserFromOther(*this, user, VYN_CLASS_CARD, FindText(CardFormTexts, 7)))
        return;
    m_cardUser = user;
    ShowSelectedUser(m_users, m_labCardUser);
}

void TCardConfigForm::ShowEntity(TVynEntity* entity)
{
    TConfigForm::ShowEntity(entity);
    // The test is on `entity`, because the working copy outlives an empty selection and would
    // still pass for a card.
    const auto* card = entity ? dynamic_cast<const TVynCard*>(WorkingEntity()) : nullptr;
    if (!card)
    {
        m_users->setCurrentRow(0);
        m_labCardNr->setText(noCardText);
        m_cardUser = nullptr;
        m_labCardUser->clear();
        return;
    }
    m_labCardNr->setText(Forms::FromBytes(card->CardNumber));
    m_cardUser = card->ConnectedEntity(VYN_CLASS_USER, 0);
    ShowListUser(m_users, m_labCardUser, m_cardUser);
}

// The old user references go first, so the card ends with m_cardUser as its one user, or with none
// when that is null.
void TCardConfigForm::StoreEntity()
{
    TConfigForm::StoreEntity();
    TVynEntity* card = WorkingEntity();
    if (!card)
        return;
    card->ClearReferences(VYN_CLASS_USER);
    if (m_cardUser)
        card->Connect(m_cardUser);
}
