/*
 * Shows the live data of the selected module in a two-column grid, with a strip below it for the
 * age of the data and a panel that sends a dialler test. The device type picks a table of rows,
 * and TModuleCell turns one row and column into text, pictures and graphs, reading the shared
 * ExtDiagnostics record. The same cell code runs with a canvas to paint and without one to yield
 * the text or the width. Cells keep no copy of the data, so after a change the row count has to be
 * set again and the grid repainted.
 */
#include "winvyn/views/DiagnModuleTab.h"

#include "kov/runtime/Clock.h"
#include "platform/forms/Text.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/views/DiagnForm.h"
#include "winvyn/views/DiagnPaintBox.h"
#include "winvyn/views/DiagnosticsGraphs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// The room between two named flags of a row.
constexpr int flagGap = 14;

// Cuts the result at 255 bytes. The values go straight to a C format, so a string must be passed
// as const char* and a number must match its specifier.
std::string Format(const char* format, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// One cell of the module grid: the text it shows, drawn when there is a canvas.
class TModuleCell
{
public:
    TModuleCell(TDiagnForm& form, QPainter* canvas, int column, const QRect& rect)
        : m_form(form), m_canvas(canvas), m_column(column), m_rect(rect)
    {
    }

    void Row(const T_ModuleRow& row);
    void Text(const std::string& text)
    {
        // Replaces the text of the cell, while FlagText adds to it. The extent is different: it
        // only grows, so it survives a later change of the text.
        m_text = text;
        Reach(2 + QFontMetrics(Font()).horizontalAdvance(Forms::FromBytes(text)));
        if (m_canvas)
        {
            // drawText takes the baseline, not the top. In a row 28 high, a font with height 16
            // and ascent 13 gets its baseline at 6 + 13 = 19 below the top of the row.
            const QFontMetrics metrics(m_canvas->font());
            const int height = metrics.height();
            m_canvas->drawText(
                QPoint(m_rect.left() + 2, m_rect.top() + (m_rect.height() - height) / 2 + metrics.ascent()),
                Forms::FromBytes(text));
        }
    }
    const std::string& Result() const { return m_text; }
    // How far from the cell's left what it shows reaches.
    int Extent() const { return m_extent; }

private:
    // The system locale decides the decimal sign, so the text is for display and not for parsing.
    std::string Number(double value) const { return QLocale::system().toString(value, 'f', 2).toStdString(); }
    QRect GraphRect() const
    {
        // The first 50 pixels are left for the value text. The corners are inclusive: a cell 400
        // wide at x = 0 has its graph from 50 to 389.
        return {QPoint(m_rect.left() + 50, m_rect.top() + 1),
                QPoint(m_rect.right() - 10, m_rect.bottom() - 1)};
    }
    // Measuring without a canvas uses the font of the form, so the extent fits the painted cell as
    // long as the grid paints in that same font.
    QFont Font() const { return m_canvas ? m_canvas->font() : m_form.font(); }
    void Reach(int x) { m_extent = std::max(m_extent, x); }
    void Image(TDiagnForm::T_ImageList list, int index, int x, int y)
    {
        // Here x is a canvas coordinate, while the extent counts from the left of the cell, so the
        // left is taken off. In FlagText x is already relative to the cell.
        Reach(x - m_rect.left() + m_form.Picture(list, index).width());
        if (m_canvas)
            m_canvas->drawPixmap(x, y, m_form.Picture(list, index));
    }
    // Named flags from x = 50: bold black when set, regular silver when clear.
    void Flags(const T_FlagBit* flags, int count, std::uint32_t bits, int x = 50);
    void FlagText(const std::string& text, bool set, int& x);
    std::string EntityName(std::uint8_t kind, std::uint32_t id) const
    {
        const TVynEntity* entity = m_form.Main().LookupEntity(kind, id);
        // An unknown id gives an empty name, which callers take as the sign to show the number
        // alone.
        return entity ? entity->Name() : std::string();
    }
    void Resistance(std::uint8_t config, std::uint32_t ohms);
    void Wireless(bool input, int i);

    TDiagnForm& m_form;
    QPainter* m_canvas;
    int m_column;
    QRect m_rect;
    std::string m_text;
    int m_extent{0};
};

// Draws one flag at x and moves x past it for the next one. Clear flags take up room too, so a
// flag's place does not jump when others switch, apart from the wider bold letters. Only set flags
// enter the text of the cell.
void TModuleCell::FlagText(const std::string& text, bool set, int& x)
{
    QFont font = Font();
    // The weight is set before measuring, because bold text is wider and the next flag would
    // otherwise overlap it.
    font.setBold(set);
    const QFontMetrics metrics(font);
    const int advance = metrics.horizontalAdvance(Forms::FromBytes(text));
    Reach(x + advance);
    if (m_canvas)
    {
        m_canvas->setFont(font);
        m_canvas->setPen(set ? QColor(Qt::black) : QColor(192, 192, 192));
        const int height = metrics.height();
        m_canvas->drawText(
            QPoint(m_rect.left() + x, m_rect.top() + (m_rect.height() - height) / 2 + metrics.ascent()),
            Forms::FromBytes(text));
        // The canvas is used again after this flag, so the regular weight and the black pen are
        // put back.
        font.setBold(false);
        m_canvas->setFont(font);
        m_canvas->setPen(Qt::black);
    }
    x += advance + flagGap;
    if (set)
        m_text += (m_text.empty() ? "" : " ") + text;
}

// Here bit is a bit number, not a mask: bit 3 is set in 0x08. Since x is passed by value, the
// caller does not learn where the flags ended.
void TModuleCell::Flags(const T_FlagBit* flags, int count, std::uint32_t bits, int x)
{
    for (int i = 0; i < count; ++i)
        FlagText(flags[i].text, (bits >> flags[i].bit) & 1, x);
}

void TModuleCell::Resistance(std::uint8_t config, std::uint32_t ohms)
{
    // Without ranges for this config the bar has nothing to scale by, so the measured value is not
    // shown either.
    if (!FindInputRanges(config))
    {
        Text("???");
        return;
    }
    Text(ResistanceText(ohms));
    if (m_canvas)
    {
        // The font is kept and put back, so that nothing DrawRangeBar sets reaches the text drawn
        // later.
        const QFont font = m_canvas->font();
        DrawRangeBar(*m_canvas, GraphRect(), config, ohms, &m_form.Picture(TDiagnForm::IMG_16X16, 0));
        m_canvas->setFont(font);
    }
}

// Serves wireless inputs and outputs alike by picking the matching arrays of the record. The
// checks go from learnt to valid, and battery and signal are shown only when both hold. The index
// counts from 0, the label from 1.
void TModuleCell::Wireless(bool input, int i)
{
    const T_ExtDiagnostics& r = ExtDiagnostics;
    const std::uint8_t kind = input ? VYN_CLASS_INPUT : VYN_CLASS_OUTPUT;
    const std::uint32_t id = input ? r.inputIds[i] : r.outputIds[i];
    if (m_column == 0)
    {
        const std::string name = EntityName(kind, id);
        const char* prefix = input ? "Sens." : "Uitg.";
        Text(name.empty() ? Format("%s%u", prefix, unsigned(i + 1))
                          : Format("%s%u (%s)", prefix, unsigned(i + 1), name.c_str()));
        return;
    }
    const std::uint8_t learnt = input ? r.inputLearnt[i] : r.outputLearnt[i];
    const std::uint8_t valid = input ? r.inputValid[i] : r.outputValid[i];
    if (!learnt)
    {
        Text(IndexedTexts[120]);
        return;
    }
    if (!valid)
    {
        Text(IndexedTexts[121]);
        return;
    }
    Text(IndexedTexts[122]);
    const std::uint8_t battery = input ? r.inputBattery[i] : r.outputBattery[i];
    // Only the value 31 gives the OK picture; any other value gives LOW.
    Image(TDiagnForm::IMG_80X27, battery == 31 ? 2 : 3, m_rect.left() + 50, m_rect.top() + 1);
    // The caption and the scale are not counted in the extent; the scale takes whatever width the
    // column leaves it.
    if (m_canvas)
    {
        const QFontMetrics metrics(m_canvas->font());
        m_canvas->drawText(QPoint(m_rect.left() + 150, m_rect.center().y() + metrics.ascent() / 2),
                           IndexedTexts[123]);
        const std::uint8_t rssi = input ? r.inputRssi[i] : r.outputRssi[i];
        // The scale works in thousandths, so an rssi of 100 is passed as 100000. The normal range
        // is 70 to 255 on a scale of 0 to 255, with ticks at every 25 and labels at every 50.
        DrawLinearScale(
            *m_canvas,
            {QPoint(m_rect.left() + 190, m_rect.top() + 1), QPoint(m_rect.right() - 10, m_rect.bottom() - 1)},
            rssi * 1000, &m_form.Picture(TDiagnForm::IMG_16X16, 0), 70000, 255000, 0, 255000, 25000, 50000);
    }
}

void TModuleCell::Row(const T_ModuleRow& row)
{
    const T_ExtDiagnostics& r = ExtDiagnostics;
    // What the parameter means depends on the kind of row: an index into the arrays of the record,
    // a key for FindValueRow or FindBitsRow, or a choice of source for the accu row.
    const int i = row.parameter;
    switch (row.kind)
    {
    case ROW_ACCU:
    {
        if (m_column == 0)
            return Text("Accu status");
        // Parameter 22 reads bits 2, 3 and 8 of statusBits1, and one of them is enough for a
        // fault; other parameters read bit 1 of batteryStatus. The cell paints only a picture, so
        // m_text is set by hand for ModuleCellText.
        const bool fault = i == 22 ? (r.statusBits1 & 0x10C) != 0 : (r.batteryStatus & 2) != 0;
        m_text = fault ? "fault" : "ok";
        return Image(TDiagnForm::IMG_80X27, fault ? 1 : 0, m_rect.left() + 50, m_rect.top() + 1);
    }
    case ROW_AC_FUSE:
    case ROW_PUMP_FUSE:
    {
        const bool ac = row.kind == ROW_AC_FUSE;
        if (m_column == 0)
            return Text(ac ? "AC fuse" : "Pump fuse");
        const std::uint32_t own = ac ? r.acPowerVoltage : r.fuseDetectVoltage;
        const std::uint32_t other = ac ? r.fuseDetectVoltage : r.acPowerVoltage;
        // The fuse's own voltage decides first. Own 24000 gives state 1, picture 5, OK. Own 0 with
        // one of the other two at 24000 gives state 2, picture 6, the fault. With none above 20000
        // nothing can be said of the fuse, so state 0 shows picture 4, the question marks.
        const int state = own > 20000 ? 1 : (r.acDetectVoltage > 20000 || other > 20000 ? 2 : 0);
        m_text = std::to_string(state);
        return Image(TDiagnForm::IMG_80X27, 4 + state, m_rect.left() + 50, m_rect.top() + 1);
    }
    case ROW_VALUE:
    {
        const T_ValueRow* value = FindValueRow(std::uint8_t(i));
        if (!value)
            return;
        if (m_column == 0)
            return Text(value->label);
        // The cast to a signed type lets readings below zero show as such. The record holds
        // thousandths, so 13800 reads 13.80 and -1500 reads -1.50, while the scale gets the raw
        // number because its limits are in thousandths too.
        const auto v = static_cast<std::int32_t>(ExtFieldValue(r, value->field));
        Text(Number(v * 0.001) + value->unit);
        if (m_canvas)
            DrawLinearScale(*m_canvas, GraphRect(), v, &m_form.Picture(TDiagnForm::IMG_16X16, 0),
                            value->normalLow, value->normalHigh, value->minimum, value->maximum,
                            value->tickStep, value->labelStep);
        return;
    }
    case ROW_INPUT_RESISTANCE:
    {
        // The cast gives null for an unknown id as well as for an entity of another class. Without
        // the input there is no config to judge the resistance by, so question marks stand in its
        // place.
        const auto* input =
            dynamic_cast<const TVynInput*>(m_form.Main().LookupEntity(VYN_CLASS_INPUT, r.inputIds[i]));
        if (m_column == 0)
            return Text(input ? Format("%s%u (%s)", "Ing.", unsigned(i + 1), input->Name())
                              : Format("%s%u", "Ing.", unsigned(i + 1)));
        if (!input)
            return Text("???");
        return Resistance(input->Config, r.inputResistances[i]);
    }
    case ROW_TAMPER_RESISTANCE:
    {
        if (m_column == 0)
            return Text(Format("%s%u R", "Sabot.", unsigned(i + 1)));
        // Config 254 is looked up as 0, so it is judged by the ranges of config 0.
        const std::uint8_t config = r.tamperConfigs[i] == 254 ? 0 : r.tamperConfigs[i];
        return Resistance(config, r.tamperResistances[i]);
    }
    case ROW_OUTPUT:
    {
        if (m_column == 0)
        {
            // The name of the configured output comes first, then the fixed name for this device
            // type, then the bare number.
            const std::string name = EntityName(VYN_CLASS_OUTPUT, r.outputIds[i]);
            if (!name.empty())
                return Text(Format("%s%u (%s)", "Uitg.", unsigned(i + 1), name.c_str()));
            const TVynDevice* module = m_form.SelectedModule();
            const char* fixed = OutputFixedName(module ? module->DeviceType() : 0, i);
            // The temporary string in brackets lives until the end of the whole expression, so its
            // c_str() is still valid inside Format.
            return Text(Format("%s%u %s", "Uitg.", unsigned(i + 1),
                               *fixed ? ("(" + std::string(fixed) + ")").c_str() : ""));
        }
        // The caption is painted and measured, then dropped from the text, so the result holds
        // only the set flags: a state of 0x0A gives "ACTIEF SABOTAGE".
        Text("State: ");
        m_text.clear();
        static constexpr T_FlagBit flags[] = {
            {"ACTIEF", 3}, {"VERTRAAGD", 4}, {"SABOTAGE", 1}, {"STORING", 2}, {"RESET", 0}};
        return Flags(flags, 5, r.outputStates[i]);
    }
    case ROW_TAMPER:
    {
        if (m_column == 0)
        {
            const std::string name = EntityName(VYN_CLASS_TAMPER, r.tamperIds[i]);
            return Text(name.empty() ? Format("%s%u", "Sabot.", unsigned(i + 1))
                                     : Format("%s%u (%s)", "Sabot.", unsigned(i + 1), name.c_str()));
        }
        Text(IndexedTexts[111]);
        m_text.clear();
        static constexpr T_FlagBit flags[] = {
            {"ALARM", 6}, {"WACHT OP", 5}, {"OVERBRUGGEN", 7}, {"RESET", 4}};
        // Loops here instead of calling Flags, because the current state goes after the last flag
        // and needs the x reached by then.
        int x = 50;
        for (const T_FlagBit& flag : flags)
            FlagText(flag.text, (r.tamperStates[i] >> flag.bit) & 1, x);
        const std::string current = Format("(Current: %s)", TamperStateName(r.tamperStates[i]));
        // Passed as set so that it is painted bold black and becomes part of the text of the cell.
        FlagText(current, true, x);
        return;
    }
    case ROW_WIRELESS_INPUT:
        return Wireless(true, i);
    case ROW_WIRELESS_OUTPUT:
        return Wireless(false, i);
    case ROW_BITS:
    case ROW_LEDS:
    case ROW_RELAYS:
    {
        // Only the lookup for ROW_BITS can fail, which leaves the cell blank. LEDs and relays have
        // one table each and both read shiftRegister, while ROW_BITS reads statusBits1.
        const T_BitsRow* bits =
            row.kind == ROW_BITS ? FindBitsRow(i) : (row.kind == ROW_LEDS ? &LedsRow : &RelaysRow);
        if (!bits)
            return;
        if (m_column == 0)
            return Text(bits->label);
        return Flags(bits->flags, bits->count, row.kind == ROW_BITS ? r.statusBits1 : r.shiftRegister);
    }
    }
}
} // namespace

void TDiagnForm::BuildModulesTab()
{
    auto* layout = new QVBoxLayout(tbshModules);
    grdModuleDiagn = new QTableWidget(1, 2, tbshModules);
    grdModuleDiagn->setObjectName("grdModuleDiagn");
    grdModuleDiagn->horizontalHeader()->hide();
    grdModuleDiagn->verticalHeader()->hide();
    grdModuleDiagn->verticalHeader()->setDefaultSectionSize(moduleRowHeight);
    grdModuleDiagn->setColumnWidth(0, 180);
    grdModuleDiagn->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdModuleDiagn->setSelectionMode(QAbstractItemView::NoSelection);
    // The cells get no items; the delegate hands their painting to grdModuleDiagnDrawCell, which
    // reads the live data.
    grdModuleDiagn->setItemDelegate(
        new TDiagnCellDelegate(this, [this](QPainter& canvas, int column, int row, const QRect& rect)
                               { grdModuleDiagnDrawCell(canvas, column, row, rect); }));
    layout->addWidget(grdModuleDiagn, 1);
    pbxTimeFromRefresh =
        new TDiagnPaintBox(tbshModules,
                           [this](QPainter& canvas)
                           {
                               // Runs when the strip is painted, by which time the member is set.
                               // The split is worked out afresh then, so a plain repaint is enough
                               // to show the time passing.
                               const int x = RefreshSplit(pbxTimeFromRefresh->width());
                               canvas.fillRect(0, 0, x, pbxTimeFromRefresh->height(), QColor(0, 128, 0));
                               canvas.fillRect(x, 0, pbxTimeFromRefresh->width() - x,
                                               pbxTimeFromRefresh->height(), QColor(255, 0, 0));
                           });
    pbxTimeFromRefresh->setObjectName("pbxTimeFromRefresh");
    pbxTimeFromRefresh->setFixedHeight(4);
    layout->addWidget(pbxTimeFromRefresh);
    pnlModuleTestCtrls = new QWidget(tbshModules);
    pnlModuleTestCtrls->setObjectName("pnlModuleTestCtrls");
    auto* test = new QHBoxLayout(pnlModuleTestCtrls);
    test->setContentsMargins(0, 0, 0, 0);
    edPhoneNr = new QLineEdit(pnlModuleTestCtrls);
    edPhoneNr->setObjectName("edPhoneNr");
    edAccountNr = new QLineEdit(pnlModuleTestCtrls);
    edAccountNr->setObjectName("edAccountNr");
    btnTestMbusDialer = new QPushButton("Test", pnlModuleTestCtrls);
    btnTestMbusDialer->setObjectName("btnTestMbusDialer");
    btnCancelTest = new QPushButton("Cancel", pnlModuleTestCtrls);
    btnCancelTest->setObjectName("btnCancelTest");
    // Both fields start empty and textChanged fires only on a change, so the disabled state has to
    // be set by hand here.
    btnTestMbusDialer->setEnabled(false);
    btnCancelTest->setEnabled(false);
    test->addWidget(new QLabel("Tel.", pnlModuleTestCtrls));
    test->addWidget(edPhoneNr);
    test->addWidget(new QLabel("Account", pnlModuleTestCtrls));
    test->addWidget(edAccountNr);
    test->addWidget(btnTestMbusDialer);
    test->addWidget(btnCancelTest);
    connect(edPhoneNr, &QLineEdit::textChanged, this, &TDiagnForm::edPhoneNrChange);
    connect(edAccountNr, &QLineEdit::textChanged, this, &TDiagnForm::edPhoneNrChange);
    connect(btnTestMbusDialer, &QPushButton::clicked, this, &TDiagnForm::btnTestMbusDialerClick);
    connect(btnCancelTest, &QPushButton::clicked, this, &TDiagnForm::btnCancelTestClick);
    pnlModuleTestCtrls->hide();
    layout->addWidget(pnlModuleTestCtrls);
}

// With no module selected or none connected one row remains, which gives DrawModuleCell a place
// for its message.
int TDiagnForm::ModuleRowCount() const
{
    const TVynDevice* module = SelectedModule();
    if (!module)
        return 1;
    if (ExtDiagnostics.softwareVersion == IndexedTexts[124])
        return 1;
    return FindModuleLayout(module->DeviceType()).count;
}

void TDiagnForm::SetModuleRowCount()
{
    grdModuleDiagn->setRowCount(ModuleRowCount());
    for (int row = 0; row < grdModuleDiagn->rowCount(); ++row)
        grdModuleDiagn->setRowHeight(row, moduleRowHeight);
    // The contents come from ExtDiagnostics and not from items, so the table cannot notice new
    // data; without this an unchanged row count would leave old values on screen.
    grdModuleDiagn->viewport()->update();
}

// Returns the start of the table, not the row asked for; the index is only checked, and callers
// apply it themselves. Null also stands for no module or a type without rows.
const T_ModuleRow* TDiagnForm::ModuleRows(int index) const
{
    const TVynDevice* module = SelectedModule();
    if (!module)
        return nullptr;
    const T_ModuleLayout& layout = FindModuleLayout(module->DeviceType());
    return layout.rows && index >= 0 && index < layout.count ? layout.rows : nullptr;
}

namespace
{
std::string DrawModuleCell(TDiagnForm& form, QPainter* canvas, int column, int row, const QRect& rect,
                           int* extent = nullptr)
{
    if (canvas)
        canvas->fillRect(rect, Qt::white);
    TModuleCell cell(form, canvas, column, rect);
    // Called at each way out, after the drawing, since text and extent are complete only then.
    const auto result = [&]
    {
        if (extent)
            *extent = cell.Extent();
        return cell.Result();
    };
    const bool notConnected = ExtDiagnostics.softwareVersion == IndexedTexts[124];
    if (row == 0 && notConnected)
    {
        if (column == 0)
            cell.Text(IndexedTexts[104]);
        return result();
    }
    const T_ModuleRow* rows = form.ModuleRows(row);
    if (rows && column <= 1)
    {
        // Until data has arrived both columns show a question mark, as many labels in column 0
        // need ids from the record too.
        if (ExtDiagnostics.received)
            cell.Row(rows[row]);
        else
            cell.Text("?");
    }
    else if (!rows && column == 0)
    {
        cell.Text("No info");
    }
    return result();
}
} // namespace

void TDiagnForm::grdModuleDiagnDrawCell(QPainter& canvas, int column, int row, const QRect& rect)
{
    DrawModuleCell(*this, &canvas, column, row, rect);
}

std::string TDiagnForm::ModuleCellText(int column, int row) const
{
    // The cast is needed because DrawModuleCell takes a form it may change; the cell calls only
    // const methods on it. The width of 400 has no effect on the text.
    return DrawModuleCell(const_cast<TDiagnForm&>(*this), nullptr, column, row,
                          QRect(0, 0, 400, moduleRowHeight));
}

int TDiagnForm::ModuleCellExtent(int column, int row) const
{
    int extent = 0;
    DrawModuleCell(const_cast<TDiagnForm&>(*this), nullptr, column, row,
                   QRect(0, 0, grdModuleDiagn->columnWidth(column), moduleRowHeight), &extent);
    return extent;
}

// Green shrinks from the full width to nothing over 10000 ticks: at 2500 ticks and a width of 400
// the split is at 300. Before the first data it is 0, so the strip is all red.
int TDiagnForm::RefreshSplit(int width) const
{
    if (!ExtDiagnostics.received)
        return 0;
    const std::uint64_t now = KovLibrary::TClock::Current().Tick();
    // The tick is unsigned, so a clock behind the last answer would wrap to a huge age; it counts
    // as 0 instead.
    const std::uint64_t elapsed = now > m_lastModuleTick ? now - m_lastModuleTick : 0;
    return static_cast<int>((1.0 - double(std::min<std::uint64_t>(10000, elapsed)) * 0.0001) * width);
}

void TDiagnForm::DrawRefreshIndicator()
{
    // Only asks for a repaint; RefreshSplit is called when the strip is painted.
    pbxTimeFromRefresh->update();
}

// Serves both edit fields. The test text joins the two, so one filled field is not enough, and the
// cancel button follows the same rule.
void TDiagnForm::edPhoneNrChange()
{
    const bool both = !edPhoneNr->text().isEmpty() && !edAccountNr->text().isEmpty();
    btnTestMbusDialer->setEnabled(both);
    btnCancelTest->setEnabled(both);
}

void TDiagnForm::btnTestMbusDialerClick()
{
    // The account goes first: account 12 and phone 345 are sent as "12@345".
    m_main.SendModuleTest(Forms::ToBytes(edAccountNr->text()) + "@" + Forms::ToBytes(edPhoneNr->text()));
}

void TDiagnForm::btnCancelTestClick()
{
    // Goes through the same call as a test; having no "@", it cannot equal a text built from the
    // two fields.
    m_main.SendModuleTest("CANCEL_TEST");
}
