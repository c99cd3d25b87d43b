// The LED colour picker: its words, the swatch in the panel's colours, and hidden channels.

#include "SmallDialogsSupport.h"

#include "winvyn/dialogs/LedColorForm.h"

#include <QLabel>
#include <QSlider>

namespace
{
// Checks how the LED colour picker turns sliders into a colour word and back, and what its swatch
// shows. Red is the low byte of the word, green the next and blue the third, so 0x00C08040 puts
// 0x40, 0x80 and 0xC0 on sliders 0, 1 and 2. The swatch shows a lit channel brighter than its
// slider, while GetRgb keeps the slider value. Modal runs go through the prompter, so an answer
// has to be queued before Execute is called.
class LedColorForm : public testing::Test
{
protected:
    TScriptedPrompter prompter;
    // The form is given the prompter's address, so the prompter stays declared first: members are
    // built in order and destroyed in reverse.
    TledColorForm form{&prompter};
};

TEST_F(LedColorForm, ReadsAndWritesTheColourWords)
{
    EXPECT_EQ(TledColorForm::Instance(), &form);
    form.SetRgb(0x00C08040);
    EXPECT_EQ(form.Slider(0)->value(), 0x40);
    EXPECT_EQ(form.Slider(1)->value(), 0x80);
    EXPECT_EQ(form.Slider(2)->value(), 0xC0);
    EXPECT_EQ(form.GetRgb(), 0x00C08040u);
    form.SetColor(0x7F0000FFu);
    EXPECT_EQ(form.GetRgb(), 0x000000FFu) << "the top byte is no channel";
    T_LedColor led;
    form.GetLedColor(led);
    EXPECT_EQ(led.red, 255);
    EXPECT_EQ(led.green, 0);
    EXPECT_EQ(led.blue, 0);
}

TEST_F(LedColorForm, TheSwatchShowsTheColourAsThePanelRendersIt)
{
    // The pairs fit 0 for 0 and otherwise 128 + slider / 2 in whole numbers: 1 gives 128, 200
    // gives 228, 254 and 255 both give 255.
    const struct
    {
        int slider;
        int shown;
    } cases[] = {{0, 0}, {1, 128}, {2, 129}, {200, 228}, {254, 255}, {255, 255}};
    for (const auto& c : cases)
    {
        form.SetRgb(std::uint32_t(c.slider) * 0x010101u);
        EXPECT_EQ(form.SwatchColor(), QColor(c.shown, c.shown, c.shown)) << c.slider;
        EXPECT_EQ(form.PanelColor(), std::uint32_t(c.shown) * 0x010101u);
    }
    form.SetRgb(0x00FF0001);
    EXPECT_EQ(form.SwatchColor(), QColor(128, 0, 255));
}

TEST_F(LedColorForm, ExecuteHidesAndZeroesTheChannelsNotAskedFor)
{
    form.SetRgb(0x00C8C8C8);
    std::vector<bool> visible;
    prompter.modals.push_back(
        [&](QDialog& dialog)
        {
            for (const char* name : {"labR", "tbedR", "labG", "tbedG", "labB", "tbedB"})
                visible.push_back(!Control<QWidget>(dialog, name)->isHidden());
            Screenshot(dialog, "led-color-form-no-blue.png");
            return int(QDialog::Accepted);
        });
    EXPECT_TRUE(form.Execute(true, true, false));
    EXPECT_EQ(visible, (std::vector<bool>{true, true, true, true, false, false}));
    EXPECT_EQ(form.GetRgb(), 0x0000C8C8u) << "blue comes back as 0";
    for (const char* name : {"labB", "tbedB"})
        EXPECT_FALSE(Control<QWidget>(form, name)->isHidden()) << name << " is shown again";

    form.SetRgb(0x00010101);
    // Cancel still drops a hidden channel: without red, 0x00010101 becomes 0x00010100.
    prompter.modals.push_back([](QDialog&) { return int(QDialog::Rejected); });
    EXPECT_FALSE(form.Execute(false, true, true));
    EXPECT_EQ(form.GetRgb(), 0x00010100u);
    EXPECT_EQ(form.SwatchColor(), QColor(0, 128, 128));
}

TEST_F(LedColorForm, Screenshot)
{
    form.SetRgb(0x00FF4010);
    form.show();
    EXPECT_EQ(form.windowTitle(), "Color");
    EXPECT_EQ(Control<QLabel>(form, "labG")->text(), "Groen");
    Screenshot(form, "led-color-form.png");
}
} // namespace
