// The keypad dialog end to end with the real main window and link against panelsim on loopback:
// the keypad's card reader made and removed through the dialog, the panel holding what the program
// holds at each step.

#include "DialogPanelSupport.h"

#include "kov/runtime/Buffer.h"
#include "winvyn/dialogs/KeypadConfigForm.h"
#include "winvyn/model/kinds/VynCardReader.h"
#include "winvyn/model/kinds/VynKeypad.h"

#include <QComboBox>

#include <algorithm>
#include <regex>
#include <string>

namespace
{
class KeypadDialogPanel : public TDialogPanelTest
{
protected:
    // An empty list read from the panel writes as a start and an end tag, one never read as an
    // empty element: the same to the panel.
    static std::string Xml(const TVynEntity* entity)
    {
        KovLibrary::TBuffer buffer;
        entity->WriteXml(&buffer, 0);
        const std::string text(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
        return std::regex_replace(text, std::regex("<([A-Z_0-9]+)></\\1>"), "<$1/>");
    }
    // The panel asks the program for a user after everything it has answered so far: once the
    // program's answer is back, the program has handled those answers.
    bool ProgramReadTheAnswers()
    {
        const auto answers = [&]
        {
            const std::vector<std::string> lines = panel->Lines();
            return std::count(lines.begin(), lines.end(), "access answer");
        };
        const auto before = answers();
        panel->Command("query-user");
        return RunEventsUntil([&] { return answers() > before; }, patienceMs);
    }
    const TVynKeypad* StoredKeypad() const
    {
        return dynamic_cast<const TVynKeypad*>(
            location->Configuration()->FindEntity(VYN_CLASS_KEYPAD, keypad));
    }

    std::uint32_t keypad{0};
};

TEST_F(KeypadDialogPanel, TheKeypadsCardReaderIsMadeAndRemovedOnThePanel)
{
    OpenLocation();
    ConnectAndDownload();
    // A keypad on the sample's bus module, made as the program makes one.
    TVynEntity* module = Open().FindEntity(VYN_CLASS_MODULE, 1);
    ASSERT_NE(module, nullptr);
    TVynEntity* made = main->GetOrCreateEntity(VYN_CLASS_KEYPAD, 0, 0);
    ASSERT_NE(made, nullptr);
    keypad = made->Index();
    made->Connect(module);
    main->CommitEntity(made);
    module->Connect(made);
    ASSERT_TRUE(PanelSays("applied CREATE KEYPAD " + std::to_string(keypad)));

    auto* keypads = ClickSideItem<TKeypadConfigForm>(VYN_CLASS_KEYPAD);
    ASSERT_NE(keypads, nullptr);
    keypads->SelectEntity(keypad);
    keypads->ComboCardReader()->setCurrentIndex(1);
    keypads->BtnSaveClick();
    const TVynEntity* reader = module->ConnectedEntity(VYN_CLASS_CARD_READER, 0);
    ASSERT_NE(reader, nullptr);
    const std::uint32_t number = reader->Index();
    const std::string sent = Xml(reader);
    const std::string name = " CARD_READER " + std::to_string(number);
    ASSERT_TRUE(PanelSays("applied CREATE" + name));
    ASSERT_TRUE(PanelSays("query CONFIG" + name));
    ASSERT_TRUE(ProgramReadTheAnswers());

    // The panel's read-back carries every field the CREATE gave, its module among them, so the
    // program keeps the reader as it made it.
    reader = Open().FindEntity(VYN_CLASS_CARD_READER, number);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->ConnectedEntity(VYN_CLASS_MODULE, 0), module);
    EXPECT_EQ(module->ConnectedEntity(VYN_CLASS_CARD_READER, 0), reader);
    EXPECT_EQ(dynamic_cast<const TVynCardReaderData*>(reader)->Type, 2) << "the keypad's own reader";
    EXPECT_EQ(Xml(reader), sent);
    EXPECT_EQ(StoredKeypad()->Cardreader, 1);

    // None again: the reader goes from the panel, and from the program with the panel's answer.
    keypads->ComboCardReader()->setCurrentIndex(0);
    keypads->BtnSaveClick();
    ASSERT_TRUE(
        RunEventsUntil([&] { return !Open().FindEntity(VYN_CLASS_CARD_READER, number); }, patienceMs));
    EXPECT_EQ(module->ConnectedEntity(VYN_CLASS_CARD_READER, 0), nullptr);
    EXPECT_EQ(StoredKeypad()->Cardreader, 0);
    for (const auto& shown : prompter.shown)
        ADD_FAILURE() << "no message expected: " << shown.text;

    TVynDB held;
    CloseAndReadPanel(held);
    EXPECT_EQ(held.FindEntity(VYN_CLASS_CARD_READER, number), nullptr);
    const auto* heldKeypad = dynamic_cast<const TVynKeypad*>(held.FindEntity(VYN_CLASS_KEYPAD, keypad));
    ASSERT_NE(heldKeypad, nullptr);
    EXPECT_EQ(heldKeypad->Cardreader, 0);
    EXPECT_EQ(Xml(heldKeypad), Xml(StoredKeypad()));
}
} // namespace
