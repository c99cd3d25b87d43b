// The modules tab: the rows of each module type, the texts of its rows before and after the
// first complete diagnostics, resistances and tamper configurations, output names, the
// refresh bar, and a screenshot with a module's live values.

#include "DiagnTestSupport.h"

#include "kov/runtime/Clock.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/views/DiagnModuleTab.h"

#include <QLocale>
#include <QTableWidget>

namespace
{
// Reads the module grid as text through ModuleCellText, which takes the column first and then the
// row: column 0 holds the label, column 1 the value. Rows count from 0, so the last row of a
// layout of 14 is Row(13).
class DiagnModules : public TDiagnTest
{
protected:
    // The row's label and value texts.
    std::pair<std::string, std::string> Row(int row) const
    {
        return {form->ModuleCellText(0, row), form->ModuleCellText(1, row)};
    }
    // Joins the parts with the system locale's decimal separator, so the expected texts hold on a
    // machine with a comma as well as on one with a point: "13" and "80V" give 13.80V or 13,80V.
    static std::string Decimal(const char* whole, const char* fraction)
    {
        return std::string(whole) + QLocale::system().decimalPoint().toStdString() + fraction;
    }
};

// One module is added per case, numbered from 1 in table order, and the list is then walked with
// the same counting, so both loops must keep that order. Type 99 stands last because the check
// after the loop reads the grid its selection left behind.
TEST_F(DiagnModules, EachModuleTypeHasItsRows)
{
    struct T_Case
    {
        std::uint8_t type;
        int rows;
    };
    const T_Case cases[] = {{1, 12},  {2, 9},    {3, 2},   {4, 17},  {9, 5},    {10, 12}, {11, 1},  {12, 14},
                            {13, 41}, {14, 3},   {15, 2},  {16, 7},  {17, 29},  {18, 8},  {19, 35}, {20, 15},
                            {22, 36}, {128, 16}, {135, 1}, {136, 1}, {137, 25}, {99, 1}};
    std::uint32_t number = 1;
    for (const T_Case& c : cases)
        Module(number++, c.type);
    ShowOn(VYN_CLASS_MODULE);
    number = 1;
    for (const T_Case& c : cases)
    {
        Select(number++);
        EXPECT_EQ(form->grdModuleDiagn->rowCount(), c.rows) << int(c.type);
    }
    // A type without a layout says so; laid-out rows wait for the first diagnostics.
    EXPECT_EQ(Row(0).first, "No info");
    // Number 7 is the seventh case, type 11 with its single row. Nothing has been fed, so label
    // and value are both a question mark.
    Select(7);
    EXPECT_EQ(Row(0), (std::pair<std::string, std::string>{"?", "?"}));
}

// The answer gives each input an entity number, and the name in the label comes from the
// configuration. Number 21 is there as Voordeur; 22 is not, so its row shows neither a name nor
// the resistance that arrived for it.
TEST_F(DiagnModules, RowsShowTheModulesValues)
{
    Module(2, 12);
    auto* input = Add<TVynInput>(VYN_CLASS_INPUT, 21, "Voordeur");
    input->Config = 3;
    ShowOn(VYN_CLASS_MODULE, 2);
    Feed("<DIAGNOSTICS><MBUS id=\"2\"><REFERENCE>13800</REFERENCE><VAUX>24100</VAUX>"
         "<INPUT id=\"0\"><ID_NUMBER>21</ID_NUMBER><RESISTANCE>30000</RESISTANCE></INPUT>"
         "<INPUT id=\"1\"><ID_NUMBER>22</ID_NUMBER><RESISTANCE>30001</RESISTANCE></INPUT>"
         "<OUTPUT id=\"0\"><STATE>24</STATE></OUTPUT>"
         "<TAMPER id=\"0\"><STATE>33</STATE></TAMPER></MBUS></DIAGNOSTICS>");
    // Voltages arrive in millivolts and show in volts with two decimals: 13800 becomes 13.80V and
    // 24100 becomes 24.10V.
    EXPECT_EQ(Row(0), (std::pair<std::string, std::string>{"Ing. spanning", Decimal("13", "80V")}));
    EXPECT_EQ(Row(1), (std::pair<std::string, std::string>{"Vin (12V-24V)", Decimal("24", "10V")}));
    EXPECT_EQ(Row(2), (std::pair<std::string, std::string>{"Ing.1 (Voordeur)", Decimal("30", "00k")}));
    EXPECT_EQ(Row(3), (std::pair<std::string, std::string>{"Ing.2", "???"})) << "no input 22";
    EXPECT_EQ(Row(5), (std::pair<std::string, std::string>{"Uitg.1 (LED RED 1)", "ACTIEF VERTRAAGD"}));
    EXPECT_EQ(Row(12).first, "Uitg.8 (LOCK 2)");
    EXPECT_EQ(Row(13), (std::pair<std::string, std::string>{"Sabot.1", "WACHT OP (Current: SECURE)"}));
    // The bound lies between these two: 30000 ohms still shows as a number, one ohm more shows
    // only that the bound is passed.
    EXPECT_EQ(ResistanceText(30001), ">30k");
    EXPECT_EQ(ResistanceText(30000), Decimal("30", "00k"));
    Screenshot("diagnostics-modules.png");
}

TEST_F(DiagnModules, TamperConfiguration254ReadsAsZeroAnd255HasNoRanges)
{
    Module(5, 13);
    ShowOn(VYN_CLASS_MODULE, 5);
    Feed("<DIAGNOSTICS><MBUS id=\"5\"><TAMPER "
         "id=\"0\"><RESISTANCE>900</RESISTANCE></TAMPER></MBUS></DIAGNOSTICS>");
    EXPECT_EQ(Row(40), (std::pair<std::string, std::string>{"Sabot.1 R", "???"})) << "255 after a reset";
    Feed("<DIAGNOSTICS><MBUS id=\"5\"><TAMPER id=\"0\"><CONFIG>254</CONFIG></TAMPER></MBUS></DIAGNOSTICS>");
    EXPECT_EQ(Row(40).second, Decimal("0", "90k"));
    // The wireless rows.
    Feed("<DIAGNOSTICS><MBUS id=\"5\"><INPUT id=\"0\"><LEARNT>true</LEARNT><VALID>true</VALID>"
         "<BATTERY>31</BATTERY><RSSI>120</RSSI></INPUT><INPUT id=\"1\"><LEARNT>true</LEARNT></INPUT>"
         "</MBUS></DIAGNOSTICS>");
    // Inputs 0, 1 and 2 have rows 1, 2 and 3. The first is learnt and valid and shows its battery
    // text, the second is learnt but was not reported valid, and the third was in no answer.
    EXPECT_EQ(Row(1), (std::pair<std::string, std::string>{"Sens.1", "BAT."}));
    EXPECT_EQ(Row(2).second, "Geen data");
    EXPECT_EQ(Row(3).second, "Niet geleerd");
}

// A software version of NC replaces the layout: type 4 has 17 rows otherwise and keeps one here,
// with an empty value.
TEST_F(DiagnModules, AModuleThatIsNotConnectedShowsOneRow)
{
    Module(2, 4);
    ShowOn(VYN_CLASS_MODULE, 2);
    Feed("<DIAGNOSTICS><MBUS id=\"2\"><SW_VERSION>NC</SW_VERSION></MBUS></DIAGNOSTICS>");
    form->OnEntityChanged(VYN_CLASS_MODULE, 2);
    EXPECT_EQ(form->grdModuleDiagn->rowCount(), 1);
    EXPECT_EQ(Row(0), (std::pair<std::string, std::string>{"Niet verbonden", ""}));
}

TEST_F(DiagnModules, TheRefreshBarShrinksInTenSeconds)
{
    Module(2, 4);
    ShowOn(VYN_CLASS_MODULE, 2);
    KovLibrary::TFakeClock clock({}, 1000);
    {
        // The fake clock is in place before the answer is fed, so the moment of receipt and the
        // later readings are taken from the same clock.
        KovLibrary::TScopedClock scoped(clock);
        EXPECT_EQ(form->RefreshSplit(200), 0) << "nothing received yet";
        Feed("<DIAGNOSTICS><MBUS id=\"2\"><REFERENCE>1</REFERENCE></MBUS></DIAGNOSTICS>");
        // The argument is the width of the full bar: 200 at receipt, 100 after 5000 of the 10000
        // milliseconds, and 0 after 11000, where the bar stops instead of going negative.
        EXPECT_EQ(form->RefreshSplit(200), 200);
        clock.Advance(5000);
        EXPECT_EQ(form->RefreshSplit(200), 100);
        clock.Advance(6000);
        EXPECT_EQ(form->RefreshSplit(200), 0);
    }
}
} // namespace

namespace
{
// Every row of every module type at the window's own size, each flag set and the widest tamper
// state: what a cell shows reaches no further than its column.
TEST_F(DiagnModules, EveryRowFitsItsColumnAtTheWindowsSize)
{
    std::uint32_t number = 1;
    // The layout table ends at the row of type 255. Modules are numbered in table order, so the
    // second walk finds the module of each layout by counting again.
    for (const T_ModuleLayout* layout = ModuleDiagnosticsLayout; layout->type != 255; ++layout)
        Module(number++, layout->type);
    ShowOn(VYN_CLASS_MODULE);
    number = 1;
    for (const T_ModuleLayout* layout = ModuleDiagnosticsLayout; layout->type != 255; ++layout)
    {
        Select(number++);
        // A selection starts the module's record afresh: its answer comes after.
        ExtDiagnostics.received = true;
        ExtDiagnostics.statusBits1 = ~0u;
        ExtDiagnostics.shiftRegister = ~0u;
        for (std::uint8_t& state : ExtDiagnostics.outputStates)
            state = 0xFF;
        // "OVERBRUGGEN", the widest state, with every flag of the row set.
        for (std::uint8_t& state : ExtDiagnostics.tamperStates)
            state = 0xF5;
        // Runs before the measuring, so the widths compared below are the ones the resize leaves.
        form->FormResize();
        for (int row = 0; row < form->grdModuleDiagn->rowCount(); ++row)
        {
            // A question mark means the row still waits for diagnostics; measuring that short text
            // would let the width check pass without testing anything.
            ASSERT_NE(form->ModuleCellText(1, row), "?");
            for (int column = 0; column < 2; ++column)
                EXPECT_LE(form->ModuleCellExtent(column, row), form->grdModuleDiagn->columnWidth(column))
                    << "type " << int(layout->type) << " row " << row << " column " << column << ": \""
                    << form->ModuleCellText(column, row) << "\"";
        }
    }
    Screenshot("diagnostics-modules-every-flag.png");
}
} // namespace
