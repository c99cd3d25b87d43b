// The card dialog: the number through the input box with its duplicate loop, a presented card's
// number, the card's user and a user moved from another card, each change of another card
// made as a save would make it.

#include "DialogTestSupport.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/CardConfigForm.h"
#include "winvyn/model/kinds/VynCard.h"
#include "winvyn/shell/Rights.h"

#include <QLabel>
#include <QListWidget>

#include <functional>
#include <vector>

namespace
{
// Runs the card dialog against stored cards and compares its labels with those entities after each
// step. Every test starts with three users and two cards, card 1 with user 1 and card 2 without a
// user. Answers to the input box and to questions are queued in prompter before the call that asks
// for them, and the messages are read back from it afterwards. A changed number goes to the stored
// card at once, but a chosen user waits in the dialog until the card is saved or left.
constexpr const char* inUse = "Kaart nummer al in gebruik!";
constexpr const char* notAllowed = "Niet toegestaan!";

class CardDialog : public TDialogTest
{
protected:
    // The users and cards are stored before the dialog opens, so its lists have them from the
    // start. The messages are cleared last, which lets a test count only what its own steps have
    // shown.
    void SetUp() override
    {
        TDialogTest::SetUp();
        // The users get distinct names because ChooseUser finds a row by its text.
        for (std::uint32_t number = 1; number <= 3; ++number)
            Add(VYN_CLASS_USER, number)->SetName(("Gebruiker " + std::to_string(number)).c_str());
        Card(1, "1001", 1);
        Card(2, "1002", 0);
        form = OpenDialog<TCardConfigForm>(26);
        ASSERT_NE(form, nullptr);
        prompter.shown.clear();
    }
    TVynCard* Card(std::uint32_t number, const char* cardNumber, std::uint32_t user)
    {
        auto* card = dynamic_cast<TVynCard*>(Add(VYN_CLASS_CARD, number));
        card->SetCardNumber(cardNumber);
        // User 0 means a card without a user. Any other number must belong to a stored user, as
        // the result of Find goes straight to Connect.
        if (user)
            card->Connect(Find(VYN_CLASS_USER, user));
        return card;
    }
    TVynCard* Stored(std::uint32_t number) { return Find<TVynCard>(VYN_CLASS_CARD, number); }
    // The card must exist, since the result of Stored is used without a check. Null means the card
    // has no user.
    const TVynEntity* UserOf(std::uint32_t card) { return Stored(card)->ConnectedEntity(VYN_CLASS_USER, 0); }
    // Selects the user's row in the user list (0: "Geen").
    void ChooseUser(std::uint32_t user)
    {
        // The row is found by its text, so the tests do not depend on the list's order. If no row
        // matches, the current row stays where it was.
        for (int i = 0; i < form->lvUsers()->count(); ++i)
            if (form->lvUsers()->item(i)->text() ==
                (user ? Forms::FromBytes(Find(VYN_CLASS_USER, user)->Name()) : QString("Geen")))
                form->lvUsers()->setCurrentRow(i);
    }
    int CardCount() { return main->EntityCount(VYN_CLASS_CARD); }

    TCardConfigForm* form{nullptr};
};

TEST_F(CardDialog, NewAsksTheNumberAgainWhileACardHasItAndCancelMakesNothing)
{
    // An input without a value stands for Cancel, and the count stays at the two cards of SetUp.
    prompter.inputs = {std::nullopt};
    form->BtnNewClick();
    EXPECT_EQ(CardCount(), 2);

    // Cards 2 and 1 hold the first two numbers, so each of them brings the message once and the
    // box again. The third is free and makes card number three of the count.
    prompter.inputs = {"1002", "1001", "4711"};
    form->BtnNewClick();
    EXPECT_EQ(std::count_if(prompter.shown.begin(), prompter.shown.end(),
                            [](const auto& shown) { return shown.text == inUse; }),
              2);
    ASSERT_EQ(CardCount(), 3);
    const auto* made = dynamic_cast<const TVynCard*>(form->SelectedEntity());
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->CardNumber, "4711");
    EXPECT_EQ(form->labCardNr()->text(), "4711");
    EXPECT_TRUE(prompter.inputs.empty());

    // A number that is too long keeps its first 20 characters.
    prompter.inputs = {"123456789012345678901234"};
    // Of the 24 characters typed, 20 are kept, so the stored number ends in the second 0 and the
    // last 1234 is lost.
    form->BtnNewClick();
    ASSERT_EQ(CardCount(), 4);
    EXPECT_STREQ(dynamic_cast<const TVynCard*>(form->SelectedEntity())->CardNumber, "12345678901234567890");
}

TEST_F(CardDialog, APresentedCardIsMadeWithoutAQuestionUnlessItsNumberIsTaken)
{
    TEntityDialog* dialog = AsEntityDialog(form);
    ASSERT_NE(dialog, nullptr);
    dialog->AddCardNumber("1001");
    EXPECT_EQ(CardCount(), 2);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].text, inUse);

    // This answer is bait: it must still be queued afterwards, which proves that the free number
    // was taken without opening the input box.
    prompter.inputs = {"never asked"};
    dialog->AddCardNumber("5005");
    ASSERT_EQ(CardCount(), 3);
    EXPECT_STREQ(dynamic_cast<const TVynCard*>(form->SelectedEntity())->CardNumber, "5005");
    EXPECT_EQ(prompter.inputs.size(), 1u);
    EXPECT_TRUE(main->Modified());
}

TEST_F(CardDialog, ARefusedNewLeavesTheShownCardAsItWas)
{
    // Each way New can be refused after the number was typed: no change right, a full card list.
    const std::vector<std::pair<const char*, std::function<void(bool)>>> refusals = {
        {notAllowed, [this](bool refuse) { SetRights(refuse ? RIGHT_MAIN_USER : ALL_RIGHTS); }},
        {"Maximum nummer van toegangskaarten voor product type VYN2630 is 0. En is al bereikt.",
         [this](bool refuse) { location->SetProduct(refuse ? 2630 : 9100); }},
    };
    for (const auto& [message, refuse] : refusals)
    {
        SCOPED_TRACE(message);
        // Each round starts from card 1, unmodified and with no messages, so nothing from the
        // round before can satisfy or spoil the checks.
        form->SelectEntity(1);
        main->SetModified(false);
        prompter.shown.clear();
        refuse(true);
        prompter.inputs = {"7777"};
        form->BtnNewClick();
        EXPECT_TRUE(prompter.WasShown(message));
        // A presented number must meet the same refusal as a typed one and leave no trace either.
        AsEntityDialog(form)->AddCardNumber("8888");
        // The refusal is lifted before the checks, because a save that is still forbidden would
        // hide a number left behind in the working copy.
        refuse(false);
        EXPECT_EQ(CardCount(), 2);
        EXPECT_EQ(form->labCardNr()->text(), "1001");

        // False means there was nothing to store. Had 7777 or 8888 stayed in the working copy,
        // this save or the move to card 2 would have written it to card 1.
        EXPECT_FALSE(form->SaveEntity());
        form->SelectEntity(2);
        EXPECT_STREQ(Stored(1)->CardNumber, "1001");
        EXPECT_STREQ(Stored(2)->CardNumber, "1002");
        EXPECT_FALSE(main->Modified());
    }
}

// The user is kept beside the controls until the store: moving on stores it all the same.
TEST_F(CardDialog, AUserSetAndLeftByMovingToAnotherCardIsStored)
{
    form->SelectEntity(2);
    ChooseUser(1);
    // User 1 belongs to card 1, so the dialog asks before it takes the user over.
    prompter.messageAnswers = {MR_YES};
    form->btnSetUserClick();
    form->SelectEntity(1);
    EXPECT_EQ(UserOf(2), Find(VYN_CLASS_USER, 1));
}

TEST_F(CardDialog, AUserOfAnotherCardMovesOnlyAfterYesAndTheOtherCardLosesItAtOnce)
{
    form->SelectEntity(2);
    ChooseUser(1);
    prompter.messageAnswers = {MR_NO};
    form->btnSetUserClick();
    // After No both sides are unchanged: the dialog holds no user for card 2, and card 1 keeps its
    // own.
    EXPECT_EQ(form->CardUser(), nullptr);
    EXPECT_EQ(UserOf(1), Find(VYN_CLASS_USER, 1));

    main->SetModified(false);
    prompter.messageAnswers = {MR_YES};
    form->btnSetUserClick();
    ASSERT_FALSE(prompter.shown.empty());
    EXPECT_EQ(prompter.shown.back().text, "Gebruiker \"Gebruiker 1\" is al toegewezen aan een kaart \"" +
                                              std::string(Stored(1)->Name()) +
                                              "\". Wilt U Gebruiker 1's kaart "
                                              "veranderen?");
    // The move has two steps. Card 1 is changed in the store as soon as Yes is given, while card 2
    // only shows the user in its label until the save connects it.
    EXPECT_EQ(UserOf(1), nullptr) << "the other card loses the user at once";
    EXPECT_TRUE(main->Modified());
    EXPECT_EQ(UserOf(2), nullptr) << "this card gets the user when it is saved";
    EXPECT_EQ(form->labCardUser()->text(), "Gebruiker 1");
    form->BtnSaveClick();
    EXPECT_EQ(UserOf(2), Find(VYN_CLASS_USER, 1));

    // "Geen" and a save take the user away.
    ChooseUser(0);
    // Choosing the row is not enough: the button takes the choice into the dialog and the save
    // then writes it.
    form->btnSetUserClick();
    form->BtnSaveClick();
    EXPECT_EQ(UserOf(2), nullptr);
    EXPECT_EQ(form->lvUsers()->currentRow(), 0);
}

TEST_F(CardDialog, WithoutTheChangeRightNoOtherCardChanges)
{
    SetRights(RIGHT_MAIN_USER);
    form->SelectEntity(2);
    ChooseUser(1);
    // Yes is queued so that a missing answer cannot be what stops the move. Only the missing right
    // can keep user 1 on card 1.
    prompter.messageAnswers = {MR_YES};
    form->btnSetUserClick();
    EXPECT_TRUE(prompter.WasShown(notAllowed));
    EXPECT_EQ(UserOf(1), Find(VYN_CLASS_USER, 1));
    EXPECT_EQ(form->CardUser(), nullptr);

    prompter.shown.clear();
    prompter.inputs = {"9999"};
    form->btnChangeCardNrClick();
    EXPECT_TRUE(prompter.WasShown(notAllowed));
    EXPECT_STREQ(Stored(2)->CardNumber, "1002");
    EXPECT_EQ(form->labCardNr()->text(), "1002");
}

TEST_F(CardDialog, ANewNumberReachesTheStoredCardAtOnceAndSaveThenCommitsNothing)
{
    form->SelectEntity(1);
    EXPECT_EQ(form->labCardNr()->text(), "1001");
    EXPECT_EQ(form->labCardUser()->text(), "Gebruiker 1");
    // The first number belongs to card 2 and is refused, so the box comes again and takes 2002.
    prompter.inputs = {"1002", "2002"};
    main->SetModified(false);
    form->btnChangeCardNrClick();
    EXPECT_TRUE(prompter.WasShown(inUse));
    EXPECT_STREQ(Stored(1)->CardNumber, "2002");
    EXPECT_EQ(form->labCardNr()->text(), "2002");
    EXPECT_TRUE(main->Modified());
    // The mark is cleared after the number change, so a second commit by the save would show.
    // False and an unmodified configuration mean that working copy and stored card already agree.
    main->SetModified(false);
    EXPECT_FALSE(form->SaveEntity());
    EXPECT_FALSE(main->Modified());

    // Selecting -1 shows no card at all, and the labels and the user list must not keep anything
    // of card 1.
    form->SelectEntity(-1);
    EXPECT_EQ(form->labCardNr()->text(), "No card selected");
    EXPECT_EQ(form->lvUsers()->currentRow(), 0);
    EXPECT_TRUE(form->labCardUser()->text().isEmpty());
    form->SelectEntity(1);
    Screenshot(form, "card-config-form.png");
}
} // namespace
