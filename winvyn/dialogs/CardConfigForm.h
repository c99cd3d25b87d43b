#pragma once

#include "winvyn/dialogs/ConfigForm.h"

#include <string>

class QLabel;
class QListWidget;
class QPushButton;

// The access cards: the card number (asked in an input box, unique among the cards) and the
// panel user who carries the card. A user who carries another card is moved here only after a
// question; the other card loses the user at once.
class TCardConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    TCardConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    void ShowEntity(TVynEntity* entity) override;
    void StoreEntity() override;
    // Asks for the number first, then makes the card with it.
    void BtnNewClick() override;
    // A card presented at a reader: a new card with that number, unless a card has it.
    void AddCardNumber(const std::string& number) override;

    // A card number no card has, into `accepted`. An empty number is asked for in the input
    // box, again after a number that a card has; a given one that a card has is refused.
    // False when refused or cancelled.
    bool AskCardNumber(const std::string& number, std::string& accepted);
    // A new number for the shown card, committed at once.
    void btnChangeCardNrClick();
    // The selected user becomes the card's user (stored with the card's next save).
    void btnSetUserClick();

    TVynEntity* CardUser() const { return m_cardUser; }
    QLabel* labCardNr() const { return m_labCardNr; }
    QLabel* labCardUser() const { return m_labCardUser; }
    QListWidget* lvUsers() const { return m_users; }
    QPushButton* btnChangeCardNr() const { return m_btnChangeCardNr; }
    QPushButton* btnSetUser() const { return m_btnSetUser; }

private:
    // New with the number: it reaches the working copy only when the card is made.
    void NewCard(const std::string& number);
    // The top-level card with exactly this number, or null.
    const TVynEntity* CardWithNumber(const std::string& number) const;

    TVynEntity* m_cardUser{nullptr};
    std::string m_lastNumber;
    QLabel* m_labCardNr;
    QLabel* m_labCardUser;
    QListWidget* m_users;
    QPushButton* m_btnChangeCardNr;
    QPushButton* m_btnSetUser;
};

extern const T_CaptionText CardConfigFormCaptions[];
