/*
 * Edits one alarm input: zone type and mode, options, SIA codes, video server codes and the
 * keypads it blocks. The location's model set fixes m_newer once, and that picks the text tables
 * and the controls on view. ShowEntity loads the working entity and StoreEntity writes it back. A
 * change of zone type fills in default codes and options, so ShowEntity runs that step before it
 * puts the stored values over them. The tree delegate asks the form for the font and colour of
 * each top-level node, which depend on the open page.
 */
#include "winvyn/dialogs/InputConfigForm.h"

#include "kov/device/drivers/InputMode.h"
#include "platform/forms/RadioGroup.h"
#include "platform/forms/Text.h"
#include "winvyn/dialogs/DialogControls.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/dialogs/SiaCodes.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/shell/CheckListItems.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/TranslateForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeWidget>

#include <cctype>

namespace
{
// Option bit that ComboZoneTypeChange sets and locks for zone types 9 to 23.
constexpr std::uint32_t powerSavingOff = 0x40000;
// Option bits whose items are disabled when the location is not in model set A.
constexpr std::uint32_t olderAntimaskOptions = 0x80000 | 0x100000;
// The zone type that brings up the page with keypads to block.
constexpr std::uint8_t zoneTypeBlockKeypad = 25;
// Stored as the mode when the mode combo has no current item.
constexpr std::uint8_t noZoneMode = 4;
// Stored when no radio button is chosen.
constexpr std::uint8_t defaultUvsMode = 2;
constexpr int keypadNumberWidth = 150;

// Code and restore alternate: edit i belongs to pair i / 2 and is the restore half when i is odd.
// The order has to agree with codeLabels, SiaPairs and UvsPairs, since all of them are used with
// the same index.
const char* const siaEditNames[] = {
    "Alarm",         "AlarmRestore",         "Tamper",           "TamperRestore",
    "Trouble",       "TroubleRestore",       "Bypass",           "BypassRestore",
    "ArmedAntiMask", "ArmedAntiMaskRestore", "DisarmedAntiMask", "DisarmedAntiMaskRestore"};
// Label name suffix and caption key of each code pair.
const struct
{
    const char* name;
    // Key of the label text in InputLabels. The rows follow the pair order and not the key order,
    // which is why 1024 stands before 512.
    int key;
} codeLabels[] = {{"ZoneAlarmRestore", 32},   {"ZoneTamperRestore", 64},   {"ZoneTroubleRestore", 128},
                  {"ZoneBypassRestore", 256}, {"ZoneArmedAntiMask", 1024}, {"ZoneDisarmedAntiMask", 512}};

bool InRange(int value, int first, int last)
{
    return value >= first && value <= last;
}

// The pairs of the record in the order of the code edits.
std::array<T_SiaCodes*, 6> SiaPairs(TVynInputData& input)
{
    // The pointers lead into the record itself, so writing through them changes the input, and
    // they last no longer than it does.
    return {&input.SiaAlarm,  &input.SiaTamper,        &input.SiaTrouble,
            &input.SiaBypass, &input.SiaArmedAntimask, &input.SiaDisarmedAntimask};
}

// The same pair order as SiaPairs, for the video server codes.
std::array<T_SiaCodes*, 6> UvsPairs(TVynInputData& input)
{
    return {&input.UvsAlarm,  &input.UvsTamper,        &input.UvsTrouble,
            &input.UvsBypass, &input.UvsArmedAntimask, &input.UvsDisarmedAntimask};
}

void StoreCode(char (&code)[3], const QLineEdit* edit)
{
    // Two characters at most, which leaves the third byte of the field for the terminator.
    CopyText(code, EditText(edit).substr(0, 2).c_str(), sizeof code);
}

// Draws the top-level nodes in the colour of their input's video server mode.
class TInputNodeDelegate final : public QStyledItemDelegate
{
public:
    TInputNodeDelegate(TInputConfigForm& form, QObject* parent) : QStyledItemDelegate(parent), m_form(form) {}

protected:
    // The base fills the option first; font and colours are then replaced, so the selection state
    // is already known when the colour is asked for.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.parent().isValid())
            return;
        // Relies on the tree keeping the entity's address in the user data of its top-level nodes.
        // A null address gets the plain font and colours.
        const auto* input = reinterpret_cast<const TVynEntity*>(index.data(Qt::UserRole).value<quintptr>());
        const bool selected = option->state & QStyle::State_Selected;
        option->font.setBold(m_form.NodeBold(input));
        const QColor colour = m_form.NodeColour(input, selected);
        option->palette.setColor(QPalette::Text, colour);
        // Selected text is painted with this role, so without it the selected node would lose its
        // mode colour.
        option->palette.setColor(QPalette::HighlightedText, colour);
    }

private:
    TInputConfigForm& m_form;
};
} // namespace

TInputConfigForm::TInputConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TInputConfigForm");
    // Without a location the form behaves as for the older models.
    m_newer = location && location->InModelSet(ModelSetA);

    int at = TopPanel()->layout()->indexOf(EditName()) + 1;
    m_deviceName =
        AddTopPanelEdit(TopPanel(), at, "LabDeviceName", FindText(InputFormTexts, 1), "EditDeviceName", 160);
    m_pinNr = AddTopPanelEdit(TopPanel(), at, "LabPinNr", FindText(InputLabels, 4), "EditPinNr", 50);
    BtnNew()->hide();
    BtnDelete()->hide();

    QGridLayout* grid = AddFieldsGrid(TabSheetConfiguration());
    QWidget* fields = grid->parentWidget();
    m_zoneTypeBox = NewGroupBox(fields, "GroupBoxZoneType", FindText(InputLabels, 8));
    m_zoneType = NewCombo(m_zoneTypeBox, "ComboZoneType");
    GridOf(m_zoneTypeBox)->addWidget(m_zoneType, 0, 0);
    m_zoneCfgBox = NewGroupBox(fields, "GroupBoxZoneCfg", FindText(InputLabels, 16));
    m_zoneMode = NewCombo(m_zoneCfgBox, "ComboZoneMode");
    GridOf(m_zoneCfgBox)->addWidget(m_zoneMode, 0, 0);
    QGroupBox* bypassBox = NewGroupBox(fields, "GroupBoxBypassed", "");
    m_bypassed = new QCheckBox(Forms::FromBytes(FindText(InputFormTexts, 2)), bypassBox);
    m_bypassed->setObjectName("CheckBoxBypassed");
    GridOf(bypassBox)->addWidget(m_bypassed, 0, 0);
    QGroupBox* siaBox = NewGroupBox(fields, "GroupBoxSiaCodes", FindText(InputFormTexts, 3));
    BuildCodeEdits(siaBox, m_siaEdits, "EditSia", "Lab");
    auto* siaPanel = new QWidget(fields);
    siaPanel->setObjectName("PanelSiaCodes");
    auto* siaPanelGrid = new QGridLayout(siaPanel);
    siaPanelGrid->setContentsMargins(0, 0, 0, 0);
    m_siaList = NewReportList(siaPanel, "ListViewSiaCodes", 230);
    siaPanelGrid->addWidget(m_siaList, 0, 0);
    grid->addWidget(m_zoneTypeBox, 0, 0);
    grid->addWidget(m_zoneCfgBox, 1, 0);
    grid->addWidget(bypassBox, 2, 0);
    grid->addWidget(siaBox, 3, 0);
    grid->addWidget(siaPanel, 0, 1, 5, 1);
    grid->setRowStretch(4, 1);
    // Found by the names BuildCodeEdits has just put together, so this must come after that call.
    m_antimaskLabels = {siaBox->findChild<QWidget*>("LabZoneArmedAntiMask"),
                        siaBox->findChild<QWidget*>("LabZoneDisarmedAntiMask")};

    QWidget* optionsPage = NewPage(PageControl(), "TabSheetOptions", FindText(InputLabels, 2));
    m_options = new QListWidget(optionsPage);
    m_options->setObjectName("chlbInputOptions");
    GridOf(optionsPage)->addWidget(m_options, 0, 0);
    SetWallpaper(optionsPage, main.ProgramFolder());

    m_uvsPage = NewPage(PageControl(), "tbshUvs", "Urmol Video Server");
    QGroupBox* uvsBox = NewGroupBox(m_uvsPage, "GroupBoxUvsSiaCodes", FindText(InputFormTexts, 3));
    BuildCodeEdits(uvsBox, m_uvsEdits, "EditUvsSia", "LabUvs");
    m_uvsList = NewReportList(m_uvsPage, "lvUvsSiaCodes", 230);
    m_uvsMode = new Forms::TRadioGroup(m_uvsPage);
    m_uvsMode->setObjectName("rgUvsInputMode");
    m_uvsMode->setTitle(Forms::FromBytes(FindText(InputLabels, 0x80000)));
    GridOf(m_uvsPage)->addWidget(uvsBox, 0, 0);
    GridOf(m_uvsPage)->addWidget(m_uvsMode, 1, 0, Qt::AlignTop);
    GridOf(m_uvsPage)->addWidget(m_uvsList, 0, 1, 3, 1);
    GridOf(m_uvsPage)->setRowStretch(2, 1);

    m_keypadsPage = NewPage(PageControl(), "tbshKeypadsToBlock", FindText(InputLabels, 0x100000));
    m_keypads = NewReportList(m_keypadsPage, "lvKeypadsToBlock", keypadNumberWidth);
    GridOf(m_keypadsPage)->addWidget(m_keypads, 0, 0);

    // The code lists, one item per row of the SIA table; both are sources to drag from.
    const QStringList headers{"SIA", Forms::FromBytes(FindText(InputFormTexts, 3))};
    for (QTreeWidget* list : {m_siaList, m_uvsList})
    {
        list->setHeaderLabels(headers);
        QList<QTreeWidgetItem*> items;
        // The SIA table ends at the row with a null code.
        for (std::size_t row = 0; SiaCodeTable[row].code; ++row)
            items.append(new QTreeWidgetItem(
                QStringList{SiaCodeTable[row].code, Forms::FromBytes(SiaCodeTable[row].description)}));
        list->addTopLevelItems(items);
        // Sorting is turned on after the items are in, so the list is not kept in order during the
        // filling.
        list->setSortingEnabled(true);
        list->sortByColumn(0, Qt::AscendingOrder);
        list->setDragEnabled(true);
        list->setDragDropMode(QAbstractItemView::DragOnly);
    }
    m_keypads->setHeaderLabels({"Nr", Forms::FromBytes(ClassNames[VYN_CLASS_KEYPAD])});

    // Each item carries its row number in the table, not the zone type. Rows without a text get no
    // item, so item index and row can differ; readers go from item to row to key.
    for (const T_KeyedText* row = ZoneTypeTable(); row->key != -1; ++row)
        if (row->text)
            AddComboItem(m_zoneType, row->text, row - ZoneTypeTable());
    // This table ends at key 0xFFFF. Items carry row numbers here as well, and the anti-mask modes
    // are left out for the older models.
    const T_KeyedText* modes = ZoneModeTable();
    for (const T_KeyedText* row = modes; row->key != 0xFFFF; ++row)
        if (row->text && (m_newer || !IsAntimaskInputMode(std::uint8_t(row->key))))
            AddComboItem(m_zoneMode, row->text, row - modes);
    ShowAreaList(true);

    // Edits 8 to 11 are the armed and disarmed anti-mask pairs. They are hidden but still exist,
    // so ShowEntity and StoreEntity carry their codes for the older models too.
    for (QWidget* hidden : {static_cast<QWidget*>(m_siaEdits[8]), static_cast<QWidget*>(m_siaEdits[9]),
                            static_cast<QWidget*>(m_siaEdits[10]), static_cast<QWidget*>(m_siaEdits[11]),
                            m_antimaskLabels[0], m_antimaskLabels[1]})
        hidden->setVisible(m_newer);
    PageControl()->setTabVisible(PageControl()->indexOf(m_uvsPage), m_newer);

    FillCheckListFromTable(m_options, m_newer ? InputOptionTextsA : InputOptionTexts, &m_optionMask);
    if (!m_newer)
        EnableCheckListItems(m_options, olderAntimaskOptions, false);

    // The position is also the stored mode value, attached to the button as its object. The
    // colours of modes 1 and 2 are those NodeColour gives unselected nodes.
    const char* const modeTexts[] = {"UIT", "INSCHAKELEN", "ALTIJD"};
    const QColor modeColours[] = {Qt::black, Qt::red, Qt::blue};
    for (int mode = 0; mode < 3; ++mode)
    {
        m_uvsMode->AddItem(modeTexts[mode], mode);
        QRadioButton* button = m_uvsMode->Item(mode);
        QFont font = button->font();
        font.setBold(mode != 0);
        button->setFont(font);
        QPalette colours = button->palette();
        colours.setColor(QPalette::WindowText, modeColours[mode]);
        button->setPalette(colours);
    }
    TranslateForm(this, InputConfigFormCaptions);

    SetWorkingEntity(new TVynInput(0, 0));
    EntityTree()->setItemDelegate(new TInputNodeDelegate(*this, EntityTree()));
    // Connected after the combos are filled: adding the first item changes the current index,
    // which would otherwise already run the zone type handler.
    connect(m_zoneType, &QComboBox::currentIndexChanged, this, [this] { ComboZoneTypeChange(); });
    connect(PageControl(), &QTabWidget::currentChanged, this, [this] { PageControlChange(); });
    connect(EntityTree(), &QTreeWidget::itemSelectionChanged, this, [this] { EntityTreeChange(); });
}

// Lays out one row per pair: the label, the code edit in column 1 and the restore edit in column
// 2. Pair 1, half 1 gives index 3, so with the prefix EditSia the edit is named
// EditSiaTamperRestore.
void TInputConfigForm::BuildCodeEdits(QGroupBox* box, std::array<QLineEdit*, codeEditCount>& edits,
                                      const char* prefix, const char* labelPrefix)
{
    QGridLayout* grid = GridOf(box);
    for (int pair = 0; pair < codeEditCount / 2; ++pair)
    {
        const std::string labelName = std::string(labelPrefix) + codeLabels[pair].name;
        grid->addWidget(NewLabel(box, labelName.c_str(), FindText(InputLabels, codeLabels[pair].key)), pair,
                        0);
        for (int half = 0; half < 2; ++half)
        {
            const int index = pair * 2 + half;
            const std::string name = std::string(prefix) + siaEditNames[index];
            QLineEdit* edit = NewCodeEdit(box, name.c_str());
            // Sends drags, drops and key presses of the edit through eventFilter of this form
            // first.
            edit->installEventFilter(this);
            edit->setAcceptDrops(true);
            edits[std::size_t(index)] = edit;
            grid->addWidget(edit, pair, 1 + half);
        }
    }
}

// Combo items hold row numbers of this table, so filling, selecting and storing must all go
// through the same choice.
const T_KeyedText* TInputConfigForm::ZoneTypeTable() const
{
    return m_newer ? ZoneTypeTextsA : ZoneTypeTexts;
}

const T_KeyedText* TInputConfigForm::ZoneModeTable() const
{
    return m_newer ? InputModeTextsA : InputModeTexts;
}

// Goes from code to table row to combo item. An unknown code selects the first item; a known row
// that has no item leaves the combo without a selection.
void TInputConfigForm::SelectZoneType(std::uint8_t code)
{
    const int row = FindTextIndex(ZoneTypeTable(), code, -1);
    // Keeps the change handler from replacing codes and options; ShowEntity calls the handler
    // itself at the right moment.
    const QSignalBlocker quiet(m_zoneType);
    m_zoneType->setCurrentIndex(row < 0 ? 0 : IndexOfObjectOrDefault(m_zoneType, row, -1));
}

// Works like SelectZoneType, with 0xFFFF as the end of the table. No signal is blocked because
// this form connects none of this combo's.
void TInputConfigForm::SelectZoneMode(std::uint8_t code)
{
    const int row = FindTextIndex(ZoneModeTable(), code, 0xFFFF);
    m_zoneMode->setCurrentIndex(row < 0 ? 0 : IndexOfObjectOrDefault(m_zoneMode, row, -1));
}

// Applies the consequences of the selected zone type: the keypad list and its page, the default
// SIA codes and the default options. It overwrites what the edits hold, so stored values have to
// be loaded after it. The video server edits are not touched.
void TInputConfigForm::ComboZoneTypeChange()
{
    FillKeypadsToBlock();
    const int row = int(ObjectAtOrDefault(m_zoneType, m_zoneType->currentIndex(), -1));
    // Turns the item's row back into the zone type; -1 stands for no selection and hides the
    // keypad page below.
    const int type = row < 0 ? -1 : ZoneTypeTable()[row].key;
    PageControl()->setTabVisible(PageControl()->indexOf(m_keypadsPage), type == zoneTypeBlockKeypad);
    // A stored type that has no item leaves the codes and options as they were.
    if (row < 0)
        return;
    const T_ZoneTypeDefaults defaults = ZoneTypeDefaults(type);
    const char family = defaults.family;
    // The third byte of each entry is zero and ends the string. With family 'B' the alarm pair
    // becomes BA and BH, while the tamper pair is TA and TR for each family.
    const char codes[codeEditCount][3] = {{family, 'A'}, {family, 'H'}, {'T', 'A'},    {'T', 'R'},
                                          {family, 'T'}, {family, 'J'}, {family, 'B'}, {family, 'U'},
                                          {family, 'A'}, {family, 'H'}, {family, 'T'}, {family, 'J'}};
    for (int i = 0; i < codeEditCount; ++i)
        m_siaEdits[std::size_t(i)]->setText(codes[i]);
    std::uint32_t options = defaults.options;
    // Both ends count, so types 9 and 23 are included. For these the option bit is added to the
    // defaults and its item is locked; for other types the item is enabled.
    const bool powerFixed = InRange(type, 9, 23);
    if (powerFixed)
        options |= powerSavingOff;
    EnableCheckListItem(m_options, std::int32_t(powerSavingOff), !powerFixed);
    MaskToCheckList(m_options, options);
}

// Rebuilds the list from the keypads of the location's configuration and ticks those in the
// working input's blocked list. Without a location or configuration it stays empty; without a
// blocked list nothing is ticked.
void TInputConfigForm::FillKeypadsToBlock()
{
    m_keypads->clear();
    const TVynList* keypads = Location() && Location()->Configuration()
                                  ? Location()->Configuration()->GetList(VYN_CLASS_KEYPAD)
                                  : nullptr;
    const TVynElementList* blocked =
        WorkingEntity() ? WorkingEntity()->Connections()->GetList(VYN_ROLE_BLOCKED_KEYPAD) : nullptr;
    QList<QTreeWidgetItem*> items;
    for (TVynEntity* keypad = keypads ? keypads->First() : nullptr; keypad; keypad = keypad->Next())
    {
        auto* item = new QTreeWidgetItem(
            QStringList{QString::number(keypad->Index()), Forms::FromBytes(keypad->Name())});
        // The address of the keypad itself, not of a copy; StoreEntity reads it back to connect
        // the ticked ones.
        item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(static_cast<void*>(keypad))));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, blocked && blocked->Find(keypad) ? Qt::Checked : Qt::Unchecked);
        items.append(item);
    }
    m_keypads->addTopLevelItems(items);
}

// Loads the working copy once the base has set it up. The order matters: the zone type handler
// writes defaults, so the stored options and codes follow it. A null entity, or a working entity
// of another class, takes the branch that empties the form.
void TInputConfigForm::ShowEntity(TVynEntity* entity)
{
    TConfigForm::ShowEntity(entity);
    m_bypassed->setEnabled(false);
    m_bypassed->setChecked(false);
    auto* input = entity ? dynamic_cast<TVynInput*>(WorkingEntity()) : nullptr;
    if (input)
    {
        const TVynEntity* module = input->ConnectedEntity(VYN_CLASS_MODULE, 0);
        m_deviceName->setText(module ? Forms::FromBytes(module->Name()) : QString());
        // Terminals are stored from 0 and shown from 1, so a stored 0 reads as 1.
        m_pinNr->setText(QString::number(unsigned(input->TerminalNr) + 1));
        SelectZoneMode(input->Config);
        SelectZoneType(input->ZoneType());
        // SelectZoneType kept the signal quiet, so the handler is called here for the keypad list
        // and its page. The defaults it fills in are replaced just below.
        ComboZoneTypeChange();
        MaskToCheckList(m_options, input->Options);
        const auto sia = SiaPairs(*input);
        for (int i = 0; i < codeEditCount; ++i)
        {
            // For example, i = 5 gives pair 2, trouble, and its restore half.
            const T_SiaCodes& pair = *sia[std::size_t(i / 2)];
            m_siaEdits[std::size_t(i)]->setText(Forms::FromBytes(i % 2 ? pair.Restore : pair.Code));
        }
        if (m_newer)
        {
            const auto uvs = UvsPairs(*input);
            for (int i = 0; i < codeEditCount; ++i)
            {
                const T_SiaCodes& pair = *uvs[std::size_t(i / 2)];
                m_uvsEdits[std::size_t(i)]->setText(Forms::FromBytes(i % 2 ? pair.Restore : pair.Code));
            }
            // A stored mode without a button falls back to the first one.
            const int item = m_uvsMode->IndexOfObject(input->UvsInputMode);
            m_uvsMode->SetItemIndex(item < 0 ? 0 : item);
        }
        m_bypassed->setChecked(input->State() & TVynInput::bypassedBit);
        const auto* device = dynamic_cast<const TVynDeviceData*>(module);
        // Tighter than the rule in ComboZoneTypeChange, and applied after it: the module must also
        // be of type 136 or 13. Without a module the item is disabled.
        const bool powerChoice =
            device && (device->Type == 136 || device->Type == 13) && !InRange(input->ZoneType(), 9, 23);
        EnableCheckListItem(m_options, std::int32_t(powerSavingOff), powerChoice);
    }
    else
    {
        m_deviceName->clear();
        m_pinNr->clear();
        m_zoneMode->setCurrentIndex(0);
        {
            // The signal is held back so that the explicit call below is the one run of the
            // handler, even when index 0 was current already and no signal would have come.
            const QSignalBlocker quiet(m_zoneType);
            m_zoneType->setCurrentIndex(0);
        }
        ComboZoneTypeChange();
        // Takes away the default options the handler has just ticked.
        MaskToCheckList(m_options, 0);
        for (int i = 0; i < 8; ++i)
        {
            m_siaEdits[std::size_t(i)]->clear();
            m_uvsEdits[std::size_t(i)]->clear();
        }
        EnableCheckListItems(m_options, 0xFFFFFFFFu, true);
    }
    m_bypassed->setEnabled(true);
    // Shows or hides the zone type and mode boxes to suit the input selected in the tree.
    EntityTreeChange();
}

// Writes the controls into the working input after the base has stored its part. Another class of
// entity, or none, ends here.
void TInputConfigForm::StoreEntity()
{
    TConfigForm::StoreEntity();
    auto* input = dynamic_cast<TVynInput*>(WorkingEntity());
    if (!input)
        return;
    // The item gives a table row and the row gives the key to store; without a current item the
    // type becomes 0.
    const int typeRow = int(ObjectAtOrDefault(m_zoneType, m_zoneType->currentIndex(), -1));
    input->TVynInputData::Type = std::uint8_t(typeRow < 0 ? 0 : ZoneTypeTable()[typeRow].key);
    const int modeRow = int(ObjectAtOrDefault(m_zoneMode, m_zoneMode->currentIndex(), -1));
    input->Config = std::uint8_t(modeRow < 0 ? noZoneMode : ZoneModeTable()[modeRow].key);
    const auto sia = SiaPairs(*input);
    for (int i = 0; i < codeEditCount; ++i)
    {
        T_SiaCodes& pair = *sia[std::size_t(i / 2)];
        StoreCode(i % 2 ? pair.Restore : pair.Code, m_siaEdits[std::size_t(i)]);
    }
    // For the older models the video server codes and mode keep their stored values, since
    // ShowEntity did not load them into the controls.
    if (m_newer)
    {
        const auto uvs = UvsPairs(*input);
        for (int i = 0; i < codeEditCount; ++i)
        {
            T_SiaCodes& pair = *uvs[std::size_t(i / 2)];
            StoreCode(i % 2 ? pair.Restore : pair.Code, m_uvsEdits[std::size_t(i)]);
        }
        const int mode = m_uvsMode->ItemIndex();
        input->UvsInputMode = mode < 0 ? defaultUvsMode : std::uint8_t(m_uvsMode->ItemObject(mode));
    }
    // Changes the bypass bit alone and keeps the other state bits.
    input->SetState(std::uint8_t(m_bypassed->isChecked() ? input->State() | TVynInput::bypassedBit
                                                         : input->State() & ~TVynInput::bypassedBit));
    // Bits outside m_optionMask keep their stored value. With mask 0x3, stored options 0x10002 and
    // a list result of 0x1, the outcome is 0x10000 | 0x1 = 0x10001.
    input->Options = (input->Options & ~m_optionMask) | (CheckListToMask(m_options) & m_optionMask);
    // An empty list is made only when there was one: a list of its own would count as a change.
    input->ClearReferences(VYN_ROLE_BLOCKED_KEYPAD);
    for (int i = 0; i < m_keypads->topLevelItemCount(); ++i)
    {
        QTreeWidgetItem* item = m_keypads->topLevelItem(i);
        auto* keypad = reinterpret_cast<TVynEntity*>(item->data(0, Qt::UserRole).value<quintptr>());
        if (item->checkState(0) == Qt::Checked && keypad)
            input->Connections()->GetOrCreateList(VYN_ROLE_BLOCKED_KEYPAD)->Add(keypad);
    }
}

// A refused key comes back as 0, which is what eventFilter tests for.
void TInputConfigForm::EditSiaKeyPress(char& key)
{
    DropNonLetter(key);
}

// Accepts the two code lists, told apart from other trees by object name, so renaming either list
// must be followed here. A drag from another application has no source object and is refused.
bool TInputConfigForm::EditSiaAlarmDragOver(const QObject* source)
{
    return source && qobject_cast<const QTreeWidget*>(source) &&
           (source->objectName() == "ListViewSiaCodes" || source->objectName() == "lvUvsSiaCodes");
}

// Puts the code from column 0 of the list's current item into the edit. The source is checked
// again because eventFilter passes a drop on without a check of its own, and the cast below
// depends on it.
void TInputConfigForm::EditSiaAlarmDragDrop(QLineEdit* target, const QObject* source)
{
    if (!target || !EditSiaAlarmDragOver(source))
        return;
    const QTreeWidgetItem* item = static_cast<const QTreeWidget*>(source)->currentItem();
    if (item)
        target->setText(item->text(0));
}

// Handles drags and key presses for the code edits. Returning true keeps the event from the edit,
// which would otherwise apply its own drop handling as well; other events go on to the base.
bool TInputConfigForm::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove))
    {
        // Drag enter and drag move events both derive from the drop event class, so one cast
        // serves both.
        auto* drag = static_cast<QDropEvent*>(event);
        if (EditSiaAlarmDragOver(drag->source()))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    if (edit && event->type() == QEvent::Drop)
    {
        auto* drop = static_cast<QDropEvent*>(event);
        EditSiaAlarmDragDrop(edit, drop->source());
        drop->acceptProposedAction();
        return true;
    }
    if (edit && event->type() == QEvent::KeyPress)
    {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // A text that is not exactly one character gives 0, and so does a character outside
        // Latin-1.
        char key = text.size() == 1 ? char(text.at(0).toLatin1()) : 0;
        // The comma runs the key check first and then tests its result. Printable input whose key
        // is 0 is swallowed; Backspace and other keys without printable text pass through.
        if (!text.isEmpty() && text.at(0).isPrint() && (EditSiaKeyPress(key), key == 0))
            return true;
    }
    return TConfigForm::eventFilter(watched, event);
}

// With no input selected both boxes are shown; otherwise the input itself tells whether it has a
// zone type and a zone mode.
void TInputConfigForm::EntityTreeChange()
{
    const auto* input = dynamic_cast<const TVynInput*>(SelectedEntity());
    m_zoneTypeBox->setVisible(!input || input->HasZoneType());
    m_zoneCfgBox->setVisible(!input || input->HasZoneConfig());
}

// Bold marks modes 1 and 2, and only while the video server page is open. A null pointer or
// another class gives false.
bool TInputConfigForm::NodeBold(const TVynEntity* input) const
{
    const auto* data = dynamic_cast<const TVynInputData*>(input);
    return PageControl()->currentWidget() == m_uvsPage && data &&
           (data->UvsInputMode == 1 || data->UvsInputMode == 2);
}

// On the video server page modes 1 and 2 get red and blue, or orange and light blue when selected.
// Mode 0, and nodes on other pages, use white when selected and black otherwise.
QColor TInputConfigForm::NodeColour(const TVynEntity* input, bool selected) const
{
    const auto* data = dynamic_cast<const TVynInputData*>(input);
    if (PageControl()->currentWidget() == m_uvsPage && data)
    {
        // Windows colour values are 0x00BBGGRR.
        if (data->UvsInputMode == 1)
            return selected ? QColor(0xFF, 0x80, 0x00) : QColor(Qt::red);
        if (data->UvsInputMode == 2)
            return selected ? QColor(0x40, 0xC0, 0xFF) : QColor(Qt::blue);
    }
    return selected ? QColor(Qt::white) : QColor(Qt::black);
}

// Node fonts and colours depend on the open page, so a page change must repaint the tree. The
// items are drawn on the viewport, hence the update there.
void TInputConfigForm::PageControlChange()
{
    EntityTree()->viewport()->update();
}
