/*
 * Edits one output of the panel: its function, switch time, trigger sources, options, X10
 * settings, LED colours and identifier. The constructor builds and fills the controls and connects
 * their signals last. ShowEntity copies the working entity into the controls and StoreEntity
 * copies them back. The function combo steers the rest: its items carry row numbers of
 * FunctionTable(), and ComboOutputTypeChange rebuilds the source list for the chosen function. The
 * identifier dialog can change several outputs at once; it commits the others through copies and
 * puts the shown output's value in its edit before saving.
 */
#include "winvyn/dialogs/OutputConfigForm.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/DialogControls.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/dialogs/LedColorForm.h"
#include "winvyn/dialogs/OutputUidForm.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/shell/CheckListItems.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/ShellPrompter.h"
#include "winvyn/shell/TranslateForm.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <cctype>

namespace
{
constexpr std::uint32_t optionInverted = 0x1;
constexpr std::uint32_t optionManual = 0x10;
constexpr std::uint32_t optionSupervised = 0x20;
constexpr std::uint8_t functionResetDetector = 3;
constexpr std::uint8_t functionExternalAlarm = 21;
constexpr std::uint8_t x10Dimmer = 2;
// Both colours are used when no output is shown, so the shapes do not keep those of the previous
// output.
constexpr std::uint32_t defaultColourOn = 255;
constexpr std::uint32_t defaultColourOff = 0x8000;

// Whether the module's terminal can report its output's wiring.
bool SupervisedTerminal(std::uint8_t moduleType, std::uint8_t terminal)
{
    // Terminals count from 0 while the form shows them from 1: type 128 allows terminals 2 and 3,
    // shown as pins 3 and 4, and type 4 allows everything from shown pin 3 up.
    switch (moduleType)
    {
    case 4:
        return terminal > 1;
    case 128:
        return terminal == 2 || terminal == 3;
    case 137:
        return terminal == 3 || terminal == 4;
    default:
        return false;
    }
}

QGroupBox* AddBox(QGridLayout* grid, QWidget* parent, const char* name, int row, int column)
{
    QGroupBox* box = NewGroupBox(parent, name, "");
    grid->addWidget(box, row, column);
    return box;
}
} // namespace

TOutputConfigForm::TOutputConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TOutputConfigForm");
    // Has to be set before the function combo is filled below, because FunctionTable() depends on
    // it. Without a location the form uses OutputFunctions.
    m_newer = location && location->InModelSet(ModelSetA);

    int at = TopPanel()->layout()->indexOf(EditName()) + 1;
    m_deviceName = AddTopPanelEdit(TopPanel(), at, "LabDeviceName", "", "EditDeviceName", 160);
    m_pinNr = AddTopPanelEdit(TopPanel(), at, "LabPinNr", "", "EditPinNr", 50);
    // Outputs are only edited here, so the base form's New and Delete buttons are hidden.
    BtnNew()->hide();
    BtnDelete()->hide();

    QGridLayout* grid = AddFieldsGrid(TabSheetConfiguration());
    QWidget* fields = grid->parentWidget();

    QGroupBox* functionBox = AddBox(grid, fields, "GroupBoxFunction", 0, 0);
    m_function = NewCombo(functionBox, "ComboOutputType");
    GridOf(functionBox)->addWidget(m_function, 0, 0);
    m_switchTimeBox = AddBox(grid, fields, "GroupBoxSwitchTime", 1, 0);
    m_switchTime = NewSpinEdit(m_switchTimeBox, "EditSwitchTime", 0, 3600);
    GridOf(m_switchTimeBox)->addWidget(m_switchTime, 0, 0);
    GridOf(m_switchTimeBox)->addWidget(NewLabel(m_switchTimeBox, "LabSeconds", ""), 0, 1);
    m_x10TypeBox = AddBox(grid, fields, "GroupBoxX10Type", 2, 0);
    m_x10Type = NewCombo(m_x10TypeBox, "ComboX10Type");
    GridOf(m_x10TypeBox)->addWidget(m_x10Type, 0, 0);
    m_x10CodeBox = AddBox(grid, fields, "GroupBoxX10Code", 3, 0);
    m_houseCode = NewCombo(m_x10CodeBox, "ComboX10HouseCode");
    m_deviceCode = NewCombo(m_x10CodeBox, "ComboX10DeviceCode");
    m_houseCode->setMinimumWidth(80);
    m_deviceCode->setMinimumWidth(80);
    GridOf(m_x10CodeBox)->addWidget(m_houseCode, 0, 0);
    GridOf(m_x10CodeBox)->addWidget(m_deviceCode, 0, 1);
    m_dimBox = AddBox(grid, fields, "GroupBoxDimValue", 4, 0);
    m_dimValue = new QSlider(Qt::Horizontal, m_dimBox);
    m_dimValue->setObjectName("TrackBarDimValue");
    m_dimValue->setRange(0, 22);
    m_dimLabel = NewLabel(m_dimBox, "LabContrast", "0");
    m_dimLabel->setMinimumWidth(30);
    GridOf(m_dimBox)->addWidget(m_dimValue, 0, 0);
    GridOf(m_dimBox)->addWidget(m_dimLabel, 0, 1);
    m_extCmdBox = AddBox(grid, fields, "gpbExtCmdId", 5, 0);
    // The identifier is a byte: the edit takes no more than the field holds.
    m_extCmdId = NewSpinEdit(m_extCmdBox, "edExtCmdId", 0, 255);
    GridOf(m_extCmdBox)->addWidget(m_extCmdId, 0, 0);
    QGroupBox* uidBox = AddBox(grid, fields, "gpbUid", 6, 0);
    m_uid = NewSpinEdit(uidBox, "edUid", 0, 255);
    auto* uidButton = new QPushButton(uidBox);
    uidButton->setObjectName("bsSkinSpeedButton1");
    GridOf(uidBox)->addWidget(m_uid, 0, 0);
    GridOf(uidBox)->addWidget(uidButton, 0, 1);
    m_sourcePanel = new QWidget(fields);
    m_sourcePanel->setObjectName("PanelConnections");
    auto* sourceLayout = new QGridLayout(m_sourcePanel);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    m_sources = NewReportList(m_sourcePanel, "ListViewConnections", 150);
    m_sources->setHeaderLabels({"Nr", Forms::FromBytes(Text(1))});
    m_sources->setMinimumWidth(260);
    sourceLayout->addWidget(m_sources, 0, 0);
    // The source panel spans rows 0 to 7 beside the boxes. Row 7 has no box and takes all the
    // stretch, which keeps the boxes packed at the top.
    grid->addWidget(m_sourcePanel, 0, 1, 8, 1);
    grid->setRowStretch(7, 1);

    QWidget* optionsPage = NewPage(PageControl(), "TabSheetOptions", "Opties");
    m_options = new QListWidget(optionsPage);
    m_options->setObjectName("chlbOutputOptions");
    GridOf(optionsPage)->addWidget(m_options, 0, 0);
    SetWallpaper(optionsPage, main.ProgramFolder());

    m_coloursPage = NewPage(PageControl(), "tbshColors", "Kleuren");
    QGroupBox* onBox = AddBox(GridOf(m_coloursPage), m_coloursPage, "grpbColorOn", 0, 0);
    QGroupBox* offBox = AddBox(GridOf(m_coloursPage), m_coloursPage, "grpbColorOff", 1, 0);
    m_shapeOn = NewColourShape(onBox, "shColorOn");
    m_shapeOff = NewColourShape(offBox, "shColorOff");
    auto* btnOn = new QPushButton(onBox);
    btnOn->setObjectName("btnColorOn");
    btnOn->setFixedSize(30, 25);
    auto* btnOff = new QPushButton(offBox);
    btnOff->setObjectName("btnColorOff");
    btnOff->setFixedSize(30, 25);
    GridOf(onBox)->addWidget(m_shapeOn, 0, 0);
    GridOf(onBox)->addWidget(btnOn, 0, 1);
    GridOf(offBox)->addWidget(m_shapeOff, 0, 0);
    GridOf(offBox)->addWidget(btnOff, 0, 1);
    GridOf(m_coloursPage)->addWidget(NewLabel(m_coloursPage, "labTransitionTime", ""), 2, 0);
    m_transitionTime = NewSpinEdit(m_coloursPage, "edTransitionTime", 0, 5000);
    GridOf(m_coloursPage)->addWidget(m_transitionTime, 3, 0);
    GridOf(m_coloursPage)->setRowStretch(4, 1);
    GridOf(m_coloursPage)->setColumnStretch(1, 1);

    // Each item stores its row number, not the function key. Rows without text are skipped, so the
    // position in the combo can differ from the row: with no text in row 2, the third item stands
    // for row 3.
    const T_KeyedText* functions = FunctionTable();
    for (const T_KeyedText* row = functions; row->key != -1; ++row)
        if (row->text)
            AddComboItem(m_function, row->text, row - functions);
    ShowAreaList(true);
    TranslateForm(this, OutputConfigFormCaptions);
    FillComboFromTable(m_x10Type, X10OutputTypeTexts);
    FillComboFromTable(m_houseCode, X10HouseCodes, -1);
    FillComboFromTable(m_deviceCode, X10DeviceCodes, -1);
    // m_optionMask receives the option bits on offer; StoreEntity changes no bits outside it.
    FillCheckListFromTable(m_options, OutputOptionTexts, &m_optionMask);
    // Hidden only for a location whose product code is 0; without a location the box stays
    // visible.
    m_switchTimeBox->setVisible(!location || location->ProductCode() != 0);
    m_sourcePanel->hide();
    // The handlers connected below read the working entity, so one is in place before any signal
    // can reach them.
    SetWorkingEntity(new TVynOutput(0, 0));

    connect(m_function, &QComboBox::currentIndexChanged, this, [this] { ComboOutputTypeChange(); });
    connect(m_dimValue, &QSlider::valueChanged, this, [this] { TrackBarDimValueChange(); });
    connect(m_x10Type, &QComboBox::currentIndexChanged, this, [this] { ComboX10TypeChange(); });
    connect(btnOn, &QPushButton::clicked, this, [this] { btnColorOnClick(); });
    connect(btnOff, &QPushButton::clicked, this, [this] { btnColorOffClick(); });
    connect(uidButton, &QPushButton::clicked, this, [this] { bsSkinSpeedButton1Click(); });
}

TOutputConfigForm::~TOutputConfigForm() = default;

const T_KeyedText* TOutputConfigForm::FunctionTable() const
{
    // Both tables must end with key -1, where the loops over them stop. The combo's row numbers
    // index this table, so the choice may not change while the combo is filled.
    return m_newer ? OutputFunctionsA : OutputFunctions;
}

std::uint8_t TOutputConfigForm::SelectedFunction(int fallback) const
{
    // Goes from combo position to table row to function key. With nothing selected the row is -1
    // and the caller's fallback is returned; StoreEntity passes the stored function.
    const int row = int(ObjectAtOrDefault(m_function, m_function->currentIndex(), -1));
    return std::uint8_t(row < 0 ? fallback : FunctionTable()[row].key);
}

std::uint8_t TOutputConfigForm::SourceKind(std::uint8_t function)
{
    // Gives the class of entity that can trigger the function, or 0 when it takes no sources.
    // Function 13 lists inputs, for example, and function 20 lists keypads.
    switch (function)
    {
    case 10:
        return VYN_CLASS_MODULE;
    case 13:
    case 14:
    case 15:
    case 16:
    case 29:
        return VYN_CLASS_INPUT;
    case 19:
    case 21:
        return VYN_CLASS_DUTY_SCHEDULE;
    case 20:
        return VYN_CLASS_KEYPAD;
    default:
        return 0;
    }
}

// Runs on a user's choice through the signal and is called directly by ShowEntity, which blocks
// that signal. A selected row of -1 becomes function -1, which matches no case below.
void TOutputConfigForm::ComboOutputTypeChange()
{
    m_sources->clear();
    MaskToCheckList(m_options, 0);
    const int row = int(ObjectAtOrDefault(m_function, m_function->currentIndex(), -1));
    const int function = row < 0 ? -1 : FunctionTable()[row].key;
    m_extCmdBox->setVisible(function == functionExternalAlarm);
    if (function == functionResetDetector)
    {
        // A detector reset starts with inverted and manual ticked, 0x1 | 0x10 = 0x11. When an
        // existing output is shown, ShowEntity replaces this with its stored options.
        MaskToCheckList(m_options, optionInverted | optionManual);
        return;
    }
    const std::uint8_t kind = function < 0 ? 0 : SourceKind(std::uint8_t(function));
    // Stays null without a location or configuration; a function that takes sources then shows an
    // empty list.
    const TVynList* candidates = kind && Location() && Location()->Configuration()
                                     ? Location()->Configuration()->GetList(static_cast<T_VynClass>(kind))
                                     : nullptr;
    if (!kind)
    {
        m_sourcePanel->hide();
        return;
    }
    TVynEntity* working = WorkingEntity();
    auto* output = dynamic_cast<TVynOutputData*>(working);
    const TVynElementList* sources =
        working ? working->Connections()->GetList(VYN_ROLE_OUTPUT_TRIGGER) : nullptr;
    // A missing trigger list and an empty one count the same.
    const bool noSources = !sources || !sources->First();
    QList<QTreeWidgetItem*> items;
    for (TVynEntity* entity = candidates ? candidates->First() : nullptr; entity; entity = entity->Next())
    {
        auto* item = new QTreeWidgetItem(
            QStringList{QString::number(entity->Index()), Forms::FromBytes(entity->Name())});
        // The item carries the entity's address, which StoreEntity casts back to TVynEntity, so
        // the entity must outlive the item.
        item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(static_cast<void*>(entity))));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        bool ticked = sources && sources->Find(entity);
        // An older panel's single source becomes a ticked entry of the list.
        if (noSources && output && output->SourceId != 0 && entity->Index() == output->SourceId)
        {
            ticked = true;
            output->SourceId = 0;
        }
        item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
        items.append(item);
    }
    m_sources->addTopLevelItems(items);
    m_sourcePanel->show();
}

void TOutputConfigForm::ApplySupervisionRule(const TVynEntity* output)
{
    // Enables or disables the supervised option according to the module type and terminal. When
    // the output has no connected module, the item keeps the state it had.
    const auto* module = dynamic_cast<const TVynDeviceData*>(output->ConnectedEntity(VYN_CLASS_MODULE, 0));
    const auto* data = dynamic_cast<const TVynOutputData*>(output);
    if (module && data)
        EnableCheckListItem(m_options, std::int32_t(optionSupervised),
                            SupervisedTerminal(module->Type, data->TerminalNr));
}

void TOutputConfigForm::SetColours(std::uint32_t on, std::uint32_t off)
{
    // The members keep the colours as given, for StoreEntity; the shapes are painted with the
    // converted panel word, so a colour must never be read back from a shape.
    m_colourOn = on;
    m_colourOff = off;
    PaintShape(m_shapeOn, ColorToPanelWord(on));
    PaintShape(m_shapeOff, ColorToPanelWord(off));
}

void TOutputConfigForm::ShowEntity(TVynEntity* entity)
{
    TConfigForm::ShowEntity(entity);
    TVynEntity* working = WorkingEntity();
    // The working entity can exist while nothing is shown, so a null entity has to lead to the
    // defaults below whatever the working entity is.
    auto* output = entity ? dynamic_cast<TVynOutput*>(working) : nullptr;
    if (!output)
    {
        m_pinNr->setText("0");
        m_deviceName->clear();
        const QSignalBlocker quiet(m_function);
        m_function->setCurrentIndex(0);
        SetColours(defaultColourOn, defaultColourOff);
        m_uid->setValue(0);
        MaskToCheckList(m_options, 0);
        return;
    }
    // Clearing and refilling the combo changes its current index, which would run
    // ComboOutputTypeChange on a half-filled list. The block lasts until this method returns.
    const QSignalBlocker quiet(m_function);
    m_function->clear();
    const T_KeyedText* functions = FunctionTable();
    // Only functions this output allows are offered, but the items still carry row numbers of the
    // full table, so SelectedFunction works unchanged.
    for (const T_KeyedText* row = functions; row->key != -1; ++row)
        if (row->text && output->IsFunctionAllowed(std::uint8_t(row->key)))
            AddComboItem(m_function, row->text, row - functions);
    const TVynEntity* module = output->ConnectedEntity(VYN_CLASS_MODULE, 0);
    m_deviceName->setText(module ? Forms::FromBytes(module->Name()) : QString());
    m_pinNr->setText(QString::number(unsigned(output->TerminalNr) + 1));
    // A function that is missing from the table falls back to the row of key 0. If the row found
    // is not offered, the combo ends up with no selection and StoreEntity keeps the stored
    // function.
    int row = FindTextIndex(functions, output->Function, -1);
    if (row < 0)
        row = FindTextIndex(functions, 0, -1);
    m_function->setCurrentIndex(IndexOfObjectOrDefault(m_function, row, -1));
    // Called by hand because the signal is blocked, and before the options are ticked, because it
    // clears them.
    ComboOutputTypeChange();
    ApplySupervisionRule(output);
    MaskToCheckList(m_options, output->Options);
    m_switchTime->setValue(output->Time);
    m_extCmdId->setValue(output->ExtOutputCommandId);
    m_uid->setValue(output->Uid);

    const auto* led = dynamic_cast<const TVynLedOutputData*>(output);
    // The output's class decides what is visible: the colours page belongs to LED outputs, the two
    // X10 boxes further down to X10 outputs.
    PageControl()->setTabVisible(PageControl()->indexOf(m_coloursPage), led != nullptr);
    if (led)
    {
        SetColours(led->LedColorOn, led->LedColorOff);
        m_transitionTime->setValue(int(led->TransitionTime));
    }
    const auto* x10 = dynamic_cast<const TVynX10OutputData*>(output);
    m_x10TypeBox->setVisible(x10 != nullptr);
    m_x10CodeBox->setVisible(x10 != nullptr);
    if (x10)
    {
        m_x10Type->setCurrentIndex(IndexOfObjectOrDefault(m_x10Type, x10->OutputType, -1));
        m_houseCode->setCurrentIndex(IndexOfObjectOrDefault(m_houseCode, x10->HouseCode, -1));
        m_deviceCode->setCurrentIndex(IndexOfObjectOrDefault(m_deviceCode, x10->DeviceCode, -1));
        m_dimValue->setValue(x10->DimValue);
        // The slider sends no signal when it already stands at this value, so the label is
        // refreshed explicitly.
        TrackBarDimValueChange();
    }
    ComboX10TypeChange();
}

void TOutputConfigForm::StoreEntity()
{
    TConfigForm::StoreEntity();
    TVynEntity* working = WorkingEntity();
    auto* output = dynamic_cast<TVynOutputData*>(working);
    if (!output)
        return;
    // A function this output is not offered keeps what it was.
    output->Function = SelectedFunction(output->Function);
    // The edits' ranges make these casts lossless: at most 3600 for the 16-bit time and 255 for
    // the two bytes.
    output->Time = std::uint16_t(m_switchTime->value());
    output->ExtOutputCommandId = std::uint8_t(m_extCmdId->value());
    output->Uid = std::uint8_t(m_uid->value());
    // Bits the list does not offer survive. With a mask of 0x31, stored options 0x81 and only 0x10
    // ticked, 0x80 is kept and the result is 0x90.
    output->Options = (output->Options & ~m_optionMask) | (CheckListToMask(m_options) & m_optionMask);
    // Triggers the list does not offer stay while the list is as showing left it.
    if (ControlChanged(m_sources))
    {
        // The triggers are rebuilt from the ticks, so the old single source and all earlier
        // references go first. A function without sources has an empty list and ends up with no
        // triggers.
        output->SourceId = 0;
        working->ClearReferences(VYN_ROLE_OUTPUT_TRIGGER);
        for (int i = 0; i < m_sources->topLevelItemCount(); ++i)
        {
            QTreeWidgetItem* item = m_sources->topLevelItem(i);
            auto* source = reinterpret_cast<TVynEntity*>(item->data(0, Qt::UserRole).value<quintptr>());
            if (item->checkState(0) == Qt::Checked && source)
                working->Connections()->GetOrCreateList(VYN_ROLE_OUTPUT_TRIGGER)->Add(source);
        }
    }
    if (auto* led = dynamic_cast<TVynLedOutputData*>(working))
    {
        led->LedColorOn = m_colourOn;
        led->LedColorOff = m_colourOff;
        led->TransitionTime = std::uint32_t(m_transitionTime->value());
    }
    if (auto* x10 = dynamic_cast<TVynX10OutputData*>(working))
    {
        // In these three combos no selection keeps the stored value, so a code the table lacks is
        // not overwritten.
        x10->OutputType =
            std::uint8_t(ObjectAtOrDefault(m_x10Type, m_x10Type->currentIndex(), x10->OutputType));
        x10->HouseCode =
            std::uint8_t(ObjectAtOrDefault(m_houseCode, m_houseCode->currentIndex(), x10->HouseCode));
        x10->DeviceCode =
            std::uint8_t(ObjectAtOrDefault(m_deviceCode, m_deviceCode->currentIndex(), x10->DeviceCode));
        x10->DimValue = std::uint8_t(m_dimValue->value());
    }
}

void TOutputConfigForm::TrackBarDimValueChange()
{
    m_dimLabel->setText(QString::number(DimPercent(m_dimValue->value())));
}

void TOutputConfigForm::ComboX10TypeChange()
{
    // The working entity alone is not enough: the dim box also needs a shown entity and the dimmer
    // type, so it stays hidden for all other outputs.
    const bool x10 = dynamic_cast<const TVynX10OutputData*>(WorkingEntity()) && ShownEntity();
    m_dimBox->setVisible(x10 && ObjectAtOrDefault(m_x10Type, m_x10Type->currentIndex(), 0) == x10Dimmer);
}

// Starts the picker at the colour passed in and overwrites it only when the picker is accepted; on
// false the caller's value is untouched.
bool TOutputConfigForm::PickColour(std::uint32_t& colour)
{
    TledColorForm& picker = ColourPicker(Main(), this, m_ownPicker);
    picker.SetColor(colour);
    if (!picker.Execute(true, true, false))
        return false;
    colour = picker.GetRgb();
    return true;
}

void TOutputConfigForm::btnColorOnClick()
{
    // The picked colour goes to the members and shapes only; the entity gets it when StoreEntity
    // runs.
    std::uint32_t colour = m_colourOn;
    if (PickColour(colour))
        SetColours(colour, m_colourOff);
}

void TOutputConfigForm::btnColorOffClick()
{
    std::uint32_t colour = m_colourOff;
    if (PickColour(colour))
        SetColours(m_colourOn, colour);
}

void TOutputConfigForm::bsSkinSpeedButton1Click()
{
    TOutputUidForm form(this);
    for (int i = 0; i < EntityTree()->topLevelItemCount(); ++i)
        form.AddOutputRow(static_cast<TVynEntity*>(TreeNodeData(EntityTree()->topLevelItem(i))));
    TVynEntity* shown = SelectedEntity();
    form.SelectOutput(shown);
    Main().Prompter().ExecModal(form);

    // Each changed identifier is committed as a Save commits an edit: validated, with the
    // change right, sent to a connected panel. The shown output's goes with its pending edits.
    bool committed = false;
    // CommitEntity reports a missing change right through this flag, which ends the loop and also
    // holds back the shown output's identifier.
    bool notAllowed = false;
    // -1 means the shown output's identifier did not change; 0 cannot serve for that, as it is a
    // valid identifier.
    int shownUid = -1;
    for (const auto& [output, uid] : form.ChangedUids())
    {
        if (output == shown)
        {
            shownUid = uid;
            continue;
        }
        // The change is made on a copy of the same kind, type and index, so the original is not
        // edited directly. The copy is freed at the end of each round.
        std::unique_ptr<TVynEntity> copy(TVynEntity::Create(output->Kind(), output->Type(), output->Index()));
        if (!copy)
            continue;
        *copy = *output;
        if (auto* data = dynamic_cast<TVynOutputData*>(copy.get()))
            data->Uid = uid;
        // With |= the call runs in every round; a short-circuiting || would skip it after the
        // first success.
        committed |= CommitEntity(output, copy.get(), notAllowed);
        if (notAllowed)
        {
            // Outputs committed before the refusal stay committed, so SetModified below still runs
            // for them.
            Message(FindText(MainTexts, 75), MT_ERROR);
            break;
        }
    }
    if (committed)
        Main().SetModified(true);
    // The identifier goes into the edit only while the same output is still selected; otherwise it
    // would land on another one.
    if (shownUid >= 0 && !notAllowed && shown == SelectedEntity())
    {
        m_uid->setValue(shownUid);
        if (SaveEntity())
            ShowAndRemember(shown);
    }
}

void TOutputConfigForm::EditSubtypeKeyPress(char& key)
{
    DropNonDigit(key);
}
