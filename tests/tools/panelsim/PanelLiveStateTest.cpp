// panelsim's live state: what its commands change and how its diagnostics answers read.

#include "tools/panelsim/PanelLiveState.h"
#include "tools/panelsim/PanelSim.h"
#include "tools/panelsim/SampleConfiguration.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/XmlVocabulary.h"

#include <gtest/gtest.h>

namespace
{
class PanelLive : public testing::Test
{
protected:
    // Members are initialised before this body runs, so live is constructed on a panel that is
    // still empty and is filled only here. Keep panel declared before live, which is given a
    // reference to it.
    PanelLive() { BuildSampleConfiguration(panel, 55); } // panelsim's own model, VYN32NX_B
    TVynDB panel;
    TPanelLiveState live{panel, 0};
};

TEST_F(PanelLive, CommandsOpenInputsArmAreasAndPresentCards)
{
    TPanelLiveState::T_Outcome outcome;
    ASSERT_TRUE(live.Command("open", "1", outcome));
    EXPECT_EQ(outcome.line, "input 1 open");
    EXPECT_TRUE(live.InputOpen(1));
    const std::string areas = live.AreasAnswer();
    EXPECT_NE(
        areas.find("<AREA id=\"1\"><CURR_STATE>1</CURR_STATE><STAY>1</STAY><AWAY>0</AWAY><OPEN_ZONES>"
                   "<OPEN_ZONE id=\"1\" class=\"INPUT\"><NAME>Ingang 1</NAME></OPEN_ZONE></OPEN_ZONES>"),
        std::string::npos)
        << areas;
    ASSERT_TRUE(live.Command("arm", "2", outcome));
    EXPECT_EQ(outcome.line, "armed AREA 2");
    EXPECT_TRUE(live.AreaArmed(2));
    EXPECT_FALSE(live.AreaArmed(1));
    // Command returns true for a command it understands, even when that cannot be carried out; the
    // reason is then in outcome.line. It returns false for an argument it cannot read or a word it
    // does not know.
    ASSERT_TRUE(live.Command("card", "9 123456", outcome));
    EXPECT_EQ(outcome.line, "no card reader 9") << "the sample has one reader";
    EXPECT_TRUE(outcome.answer.empty());
    EXPECT_FALSE(live.Command("open", "x", outcome));
    EXPECT_FALSE(live.Command("quit", "", outcome));
    EXPECT_EQ(live.MillisecondsToMove(), -1) << "a period of 0 never moves by itself";
}

TEST_F(PanelLive, AModuleAnswerCarriesItsInputsAndDrifts)
{
    const TVynEntity* module = panel.FindEntity(VYN_CLASS_MODULE, 1);
    ASSERT_NE(module, nullptr);
    const std::string closed = live.ModuleDiagnostics(*module);
    EXPECT_EQ(closed.rfind("<MBUS type=\"1\" id=\"1\"><SW_VERSION>02.10</SW_VERSION>", 0), 0u) << closed;
    EXPECT_NE(closed.find("<INPUT id=\"7\"><ID_NUMBER>8</ID_NUMBER><RESISTANCE>56"), std::string::npos)
        << closed;
    // Inputs are set by ID_NUMBER, so 8 here is the input that the answer lists under id 7. Only
    // the leading digits of its resistance are matched, 56 closed and 112 open, as the values
    // drift.
    live.SetInputOpen(8, true);
    const std::string open = live.ModuleDiagnostics(*module);
    EXPECT_NE(open.find("<INPUT id=\"7\"><ID_NUMBER>8</ID_NUMBER><RESISTANCE>112"), std::string::npos)
        << open;
    EXPECT_NE(closed.substr(0, closed.find("<BATTERY>")), open.substr(0, open.find("<BATTERY>")))
        << "the values drift between answers";
}

TEST(PanelSimAreas, TheKeypadSideReadsTheLiveAreas)
{
    T_PanelSimOptions options;
    options.livePeriodMs = 0;
    TPanelSim sim(options);
    EXPECT_FALSE(sim.AreaArmed(3));
    // Set through the simulator and read back through Live() as well: both must show one and the
    // same area state.
    sim.SetAreaArmed(3, true);
    EXPECT_TRUE(sim.AreaArmed(3));
    EXPECT_TRUE(sim.Live().AreaArmed(3));
    sim.SetAreaArmed(3, false);
    EXPECT_FALSE(sim.AreaArmed(3));
}
} // namespace
