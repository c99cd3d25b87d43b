// The diagnostics answers read by the window's grammar: the value table's multipliers and
// aliases, the indexed elements, the memo's rules, and an answer about another entity passed
// over on its own while the rest of the message is still read.

#include "DiagnTestSupport.h"

#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynDutySchedule.h"

#include <QPlainTextEdit>

namespace
{
using DiagnosticsAnswers = TDiagnTest;

// The stored unit is finer than the one sent for some values: 40 times 500 gives a temperature of
// 20000, 2000 times 10 a board temperature of 20000, and 31 times 1000 a block temperature of
// 31000. The reference voltage and the negative battery current are stored as they come.
TEST_F(DiagnosticsAnswers, ValuesAreStoredTimesTheirMultiplier)
{
    Module(2, 4);
    // Module 2 has to be selected before feeding, since an answer about a module that is not
    // selected is passed over.
    ShowOn(VYN_CLASS_MODULE, 2);
    Feed("<DIAGNOSTICS><MBUS type=\"4\" id=\"2\"><TEMPERATURE>40</TEMPERATURE><BOARD_TEMP>2000</BOARD_TEMP>"
         "<BLOCK_TEMP>31</BLOCK_TEMP><REFERENCE>13800</REFERENCE><BATTERY_CURR>-150</BATTERY_CURR>"
         "<VOL_36V>36100</VOL_36V><SYSTEM_STATUS>5</SYSTEM_STATUS></MBUS></DIAGNOSTICS>");
    EXPECT_EQ(ExtDiagnostics.temperature, 20000);
    EXPECT_EQ(ExtDiagnostics.boardTemperature, 20000u);
    EXPECT_EQ(ExtDiagnostics.blockTemperature, 31000u);
    EXPECT_EQ(ExtDiagnostics.referenceVoltage, 13800u);
    EXPECT_EQ(ExtDiagnostics.batteryCurrent, -150);
    EXPECT_EQ(ExtDiagnostics.diagnosticVoltages[0], 36100u);
    EXPECT_EQ(ExtDiagnostics.statusBits1, 5u);
    EXPECT_TRUE(ExtDiagnostics.received);
    // The aliases fill the same fields.
    Feed("<DIAGNOSTICS><MBUS id=\"2\"><VDIAGNN_1>35000</VDIAGNN_1><BITS1>9</BITS1>"
         "<VOL_AC_POWER>33000</VOL_AC_POWER></MBUS></DIAGNOSTICS>");
    // VDIAGNN_1 overwrites what VOL_36V stored, and BITS1 what SYSTEM_STATUS stored: the new
    // numbers show that both names reach one field.
    EXPECT_EQ(ExtDiagnostics.diagnosticVoltages[0], 35000u);
    EXPECT_EQ(ExtDiagnostics.statusBits1, 9u);
    EXPECT_EQ(ExtDiagnostics.acPowerVoltage, 33000u);
    int rows = 0;
    // The table has no stored length; the row with EXT_NONE ends it and is not counted.
    for (const T_ExtValueRow* row = ExtValueTable; row->field != EXT_NONE; ++row)
        ++rows;
    EXPECT_EQ(rows, 50);
    // A keyword without a row in the table is refused.
    EXPECT_FALSE(StoreExtValue(XML_NAME, 1));
}

// The last indexes taken are 31 for inputs, 14 for outputs and 7 for tampers. The answer also
// holds input 32, output 15 and an index that is no number, which must leave the arrays as they
// are.
TEST_F(DiagnosticsAnswers, IndexedElementsFillTheirArraysWithinBounds)
{
    Module(3, 13);
    ShowOn(VYN_CLASS_MODULE, 3);
    Feed("<DIAGNOSTICS><MBUS id=\"3\">"
         "<INPUT id=\"0\"><ID_NUMBER>7</ID_NUMBER><RESISTANCE>2200</RESISTANCE><RSSI>300</RSSI>"
         "<LEARNT>true</LEARNT><VALID>false</VALID></INPUT>"
         "<INPUT id=\"31\"><RESISTOR>4700</RESISTOR></INPUT>"
         "<INPUT id=\"32\"><RESISTOR>1</RESISTOR></INPUT>"
         "<INPUT id=\"x\"><RESISTOR>2</RESISTOR></INPUT>"
         "<OUTPUT id=\"14\"><STATE>24</STATE><VOLTAGE>12000</VOLTAGE></OUTPUT>"
         "<OUTPUT id=\"15\"><STATE>1</STATE></OUTPUT>"
         "<TAMPER id=\"7\"><CONFIG>254</CONFIG><RESISTANCE>900</RESISTANCE><STATE>65</STATE></TAMPER>"
         "</MBUS></DIAGNOSTICS>");
    // A reference to the global record, not a copy, so the checks after the reset below see the
    // new values.
    const T_ExtDiagnostics& r = ExtDiagnostics;
    EXPECT_EQ(r.inputIds[0], 7u);
    EXPECT_EQ(r.inputResistances[0], 2200u);
    // The signal strength keeps only its low byte: 300 is stored as 44.
    EXPECT_EQ(r.inputRssi[0], 300 & 0xFF);
    EXPECT_EQ(r.inputLearnt[0], 1);
    EXPECT_EQ(r.inputValid[0], 0);
    EXPECT_EQ(r.inputResistances[31], 4700u);
    EXPECT_EQ(r.inputResistances[1], 0u) << "an index that is not a number is ignored";
    EXPECT_EQ(r.outputStates[14], 24);
    EXPECT_EQ(r.tamperConfigs[7], 254);
    EXPECT_EQ(r.tamperResistances[7], 900u);
    EXPECT_EQ(r.tamperStates[7], 65);
    // With the message read to its end no INPUT element is open, which the index shows as -1.
    EXPECT_EQ(form->CurrentIndex(XML_INPUT), -1);
    // A reset forgets the numbers and configurations.
    form->ResetExtDiagnostics();
    // The cleared record uses marks that differ from a real zero: noNumber for an input, 255 for a
    // tamper configuration and -32768 for the temperature.
    EXPECT_EQ(r.inputIds[0], T_ExtDiagnostics::noNumber);
    EXPECT_EQ(r.tamperConfigs[7], 255);
    EXPECT_EQ(r.temperature, -32768);
    EXPECT_FALSE(r.received);
}

// Module 1 exists but is not selected, and module 9 does not exist. Both stand before module 2 in
// the message, so passing over them must end at their own closing tag, and neither their voltage
// nor their text may show.
TEST_F(DiagnosticsAnswers, AnAnswerAboutAnotherModuleIsPassedOverAndTheRestIsRead)
{
    Module(1, 4);
    Module(2, 4);
    ShowOn(VYN_CLASS_MODULE, 2);
    Feed("<DIAGNOSTICS><MBUS id=\"1\"><REFERENCE>11000</REFERENCE><TEXT>module 1</TEXT></MBUS>"
         "<MBUS id=\"9\"><REFERENCE>9000</REFERENCE></MBUS>"
         "<MBUS id=\"2\"><REFERENCE>13500</REFERENCE><TEXT>module 2</TEXT></MBUS></DIAGNOSTICS>");
    EXPECT_EQ(ExtDiagnostics.referenceVoltage, 13500u);
    EXPECT_TRUE(ExtDiagnostics.received);
    EXPECT_EQ(form->memoDiagn->toPlainText().toStdString(), "module 2");
    EXPECT_EQ(form->BoundEntity(), location->Configuration()->FindEntity(VYN_CLASS_MODULE, 2));
}

// The test empties the module's version by hand between two equal answers. If the second were
// handed on, the text would be back; it stays empty because the version equals the one already
// received.
TEST_F(DiagnosticsAnswers, TheSameSoftwareVersionIsTakenOnce)
{
    TVynDevice* module = Module(2, 4);
    ShowOn(VYN_CLASS_MODULE, 2);
    Feed("<DIAGNOSTICS><MBUS id=\"2\"><SW_VERSION>02.10</SW_VERSION></MBUS></DIAGNOSTICS>");
    EXPECT_STREQ(module->Version, "02.10");
    module->Version[0] = '\0';
    Feed("<DIAGNOSTICS><MBUS id=\"2\"><SW_VERSION>02.10</SW_VERSION></MBUS></DIAGNOSTICS>");
    EXPECT_STREQ(module->Version, "") << "an unchanged version is not handed on again";
    Feed("<DIAGNOSTICS><MBUS id=\"2\"><SW_VERSION>NC</SW_VERSION></MBUS></DIAGNOSTICS>");
    // NC is kept in the record as the version text, and that alone brings the row count down to
    // one.
    EXPECT_EQ(ExtDiagnostics.softwareVersion, "NC");
    EXPECT_EQ(form->ModuleRowCount(), 1);
}

TEST_F(DiagnosticsAnswers, TheMemoJoinsPiecesAndDropsEmptyLines)
{
    ShowOn(VYN_CLASS_MODULE);
    form->AddDiagnosticsText("A\r\nB");
    EXPECT_EQ(form->memoDiagn->toPlainText().toStdString(), "A\nB");
    // B came without a line end, so C continues its line and gives BC. The line end after C takes
    // effect with the next text: D starts a line of its own, while a piece of line ends alone adds
    // nothing.
    form->AddDiagnosticsText("C\n\n");
    EXPECT_EQ(form->memoDiagn->toPlainText().toStdString(), "A\nBC");
    form->AddDiagnosticsText("\n\n");
    EXPECT_EQ(form->memoDiagn->toPlainText().toStdString(), "A\nBC");
    form->AddDiagnosticsText("D\n");
    EXPECT_EQ(form->memoDiagn->toPlainText().toStdString(), "A\nBC\nD");
}

// Each of the 310 pieces is a digit, 99 letters and a line end, 31310 characters in total. The
// digit makes neighbouring lines differ, so the start of the text shows whether the first lines
// are still there.
TEST_F(DiagnosticsAnswers, TheMemoLosesLinesFromTheTopPastItsLimit)
{
    ShowOn(VYN_CLASS_MODULE);
    const std::string line(99, 'x');
    for (int i = 0; i < 310; ++i)
        form->AddDiagnosticsText((std::to_string(i % 10) + line + "\n").c_str());
    form->AddDiagnosticsText("last\n");
    const QString text = form->memoDiagn->toPlainText();
    // The allowance of 200 characters is a little less than two of these lines.
    EXPECT_LE(text.size(), TDiagnForm::memoLimit + 200);
    EXPECT_TRUE(text.endsWith("last"));
    EXPECT_FALSE(text.startsWith("0" + QString::fromStdString(line) + "\n1"));
}

// The states come inside an answer about a card reader, so reader 5 is added and selected although
// the area and the schedule are what changes.
TEST_F(DiagnosticsAnswers, EventStatesChangeAreasAndDutySchedules)
{
    auto* area = Add<TVynArea>(VYN_CLASS_AREA, 1);
    auto* schedule = Add<TVynDutySchedule>(VYN_CLASS_DUTY_SCHEDULE, 3);
    Add(VYN_CLASS_CARD_READER, 5);
    ShowOn(VYN_CLASS_CARD_READER, 5);
    Feed("<DIAGNOSTICS><CARD_READER id=\"5\"><DIAGN_EVENT><AREA id=\"1\" state=\"66\"/>"
         "<DUTY_SCHEDULE id=\"3\" active=\"1\"/><AREA id=\"9\" state=\"2\"/><AREA id=\"1\" state=\"x\"/>"
         "</DIAGN_EVENT></CARD_READER></DIAGNOSTICS>");
    // The later elements of the answer leave 66 in place: area 9 is not in the configuration, and
    // the state x is no number.
    EXPECT_EQ(area->State(), 66);
    EXPECT_EQ(schedule->Active, 1);
    Feed("<DIAGNOSTICS><CARD_READER id=\"5\"><DIAGN_EVENT><DUTY_SCHEDULE id=\"3\" active=\"0\"/>"
         "</DIAGN_EVENT></CARD_READER></DIAGNOSTICS>");
    EXPECT_EQ(schedule->Active, 0);
}
} // namespace
