/*
 * Edits a keypad: function keys, SIA codes, card reader, options, colours and sounds. ShowEntity
 * loads the controls from the working entity and StoreEntity writes them back; SaveEntity wraps
 * the base's commit and afterwards lets ApplyCardReaderRule create or remove the module's card
 * reader to match the choice. The keypad's areas decide what the buzzer, output and key area lists
 * offer, so a change in the area list refills them. Whether the panel is in model set A is settled
 * once in the constructor and selects the text tables and the function key fields that can be
 * used.
 */
#include "winvyn/dialogs/KeypadConfigForm.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/DialogControls.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/dialogs/LedColorForm.h"
#include "winvyn/dialogs/SoundSettingsPage.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynCardReader.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/shell/CheckListItems.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/SmallWindows.h"
#include "winvyn/shell/TranslateForm.h"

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

#include <cctype>
#include <string_view>

namespace
{
// The reader type that KeypadReader looks for and ApplyCardReaderRule gives to a reader it
// creates; the two have to agree, or each save would miss the reader made before.
constexpr std::uint8_t readerOnKeypad = 2;
// Outputs and areas numbered 8000 or higher are left out of the function key lists.
constexpr std::uint32_t entityNumberLimit = 8000;
// The highest pulse time for each function key, in key order. StoreEntity narrows the values to
// eight bits, so no limit here may pass 255.
constexpr int pulseLimits[] = {255, 255, 25};
// Shape and button names by colour index: active key, active ambient, inactive key, inactive
// ambient. Colours() and m_colours use the same order, so a row moved here alone would tie a
// button to another colour.
const char* const colourNames[][2] = {{"shColorKeyActive", "btnColorKeyActive"},
                                      {"shColorAmbientActive", "btnColorAmbientActive"},
                                      {"shColorKeyDeactive", "btnColorKeyDeactive"},
                                      {"shColorAmbientDeactive", "btnColorAmbientDeactive"}};

// One opener shared by all keypad dialogs, created empty on first use and filled by
// SetVirtualKeypad.
TKeypadConfigForm::T_VirtualKeypad& VirtualKeypad()
{
    static TKeypadConfigForm::T_VirtualKeypad open;
    return open;
}

// Stops at the first common area: an entity in areas 2 and 5 matches a list holding 5. If either
// list is missing the answer is false.
bool SharesAnArea(const TVynEntity* entity, const TVynElementList* areas)
{
    const TVynElementList* own = entity->Connections()->GetList(VYN_CLASS_AREA);
    for (TVynElement* area = own ? own->First() : nullptr; area && areas; area = area->Next())
        if (areas->Find(area->Entity()))
            return true;
    return false;
}

// Each row carries its entity's pointer as its object, which StoreReferenceList casts back, so the
// rows are usable only while those entities exist. A null ticked list leaves every row unticked.
void FillReferenceList(QListWidget* list, const std::vector<TVynEntity*>& entities,
                       const TVynElementList* ticked)
{
    list->clear();
    for (TVynEntity* entity : entities)
    {
        AddCheckListItem(list, entity->Name(), reinterpret_cast<std::intptr_t>(entity));
        SetItemChecked(list, list->count() - 1, ticked && ticked->Find(entity));
    }
}

// The references under this code are rebuilt from the rows, so an entity that is unticked, or no
// longer listed at all, loses its reference. With nothing ticked no new list is created.
void StoreReferenceList(TVynEntity* working, std::uint8_t code, const QListWidget* list)
{
    working->ClearReferences(code);
    for (int i = 0; i < list->count(); ++i)
        if (IsItemChecked(list, i))
            working->Connections()->GetOrCreateList(code)->Add(
                reinterpret_cast<TVynEntity*>(CheckListObject(list, i)));
}

// The local array holds only addresses, so the returned pointer refers to the keypad's own field
// and can be written through. The order is that of colourNames.
T_Rgb* Colours(TVynKeypadData& keypad, int index)
{
    T_Rgb* colours[] = {&keypad.ColorKeyActive, &keypad.ColorAmbActive, &keypad.ColorKeyDeactive,
                        &keypad.ColorAmbDeactive};
    return colours[index];
}

// Goes through the card readers linked to the module and returns the first of type readerOnKeypad.
// Readers of other types are passed over, so they neither satisfy the card reader rule nor get
// removed by it.
TVynCardReaderData* KeypadReader(const TVynEntity* module)
{
    const TVynElementList* readers = module->Connections()->GetList(VYN_CLASS_CARD_READER);
    for (TVynElement* reference = readers ? readers->First() : nullptr; reference;
         reference = reference->Next())
        if (auto* reader = dynamic_cast<TVynCardReaderData*>(reference->Entity());
            reader && reader->Type == readerOnKeypad)
            return reader;
    return nullptr;
}
} // namespace

TKeypadConfigForm::TKeypadConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TKeypadConfigForm");
    // Fixed for the life of the dialog; without a location the tables for panels outside set A are
    // used.
    m_newer = location && location->InModelSet(ModelSetA);
    BtnNew()->hide();
    BtnDelete()->hide();
    QGridLayout* grid = AddFieldsGrid(TabSheetConfiguration());
    QWidget* fields = grid->parentWidget();

    QGroupBox* keys = NewGroupBox(fields, "GroupBoxFunctionKeys", "");
    for (int key = 0; key < functionKeyCount; ++key)
    {
        const std::string n = std::to_string(key + 1);
        QGridLayout* keyGrid = GridOf(keys);
        const int row = key * 2;
        // The label keys are single bits, one for each function key: 32, 64 and 128.
        keyGrid->addWidget(NewLabel(keys, ("LabFncKey" + n).c_str(), FindText(KeypadLabels, 32 << key)), row,
                           0);
        m_functions[std::size_t(key)] = NewCombo(keys, ("ComboFncKey" + n).c_str());
        keyGrid->addWidget(m_functions[std::size_t(key)], row + 1, 0, Qt::AlignTop);
        QLabel* time = NewLabel(keys, ("labTime" + n).c_str(), "");
        m_pulseTimes[std::size_t(key)] =
            NewSpinEdit(keys, ("edF" + n + "KeyPulseTime").c_str(), 0, pulseLimits[key]);
        keyGrid->addWidget(time, row, 1);
        keyGrid->addWidget(m_pulseTimes[std::size_t(key)], row + 1, 1, Qt::AlignTop);
        QLabel* outputs = NewLabel(keys, ("labOutputs" + n).c_str(), "");
        m_keyOutputs[std::size_t(key)] = new QListWidget(keys);
        m_keyOutputs[std::size_t(key)]->setObjectName(("chcbFncKey" + n + "Outputs").c_str());
        QLabel* areas = NewLabel(keys, ("labAreas" + n).c_str(), "");
        m_keyAreas[std::size_t(key)] = new QListWidget(keys);
        m_keyAreas[std::size_t(key)]->setObjectName(("chcbFncKey" + n + "Areas").c_str());
        for (QListWidget* list : {m_keyOutputs[std::size_t(key)], m_keyAreas[std::size_t(key)]})
            list->setFixedSize(150, 52);
        keyGrid->addWidget(outputs, row, 2);
        keyGrid->addWidget(m_keyOutputs[std::size_t(key)], row + 1, 2);
        keyGrid->addWidget(areas, row, 3);
        keyGrid->addWidget(m_keyAreas[std::size_t(key)], row + 1, 3);
        // ComboFncKey1Change addresses these labels by position: 0 time, 1 outputs, 2 areas.
        m_keyLabels[std::size_t(key)] = {time, outputs, areas};
        connect(m_functions[std::size_t(key)], &QComboBox::currentIndexChanged, this,
                [this, key] { ComboFncKey1Change(key); });
    }
    grid->addWidget(keys, 0, 0, 1, 3);

    QGroupBox* sia = NewGroupBox(fields, "GroupBoxSiaCodes", "");
    const char* const siaNames[] = {"EditSiaFire", "EditSiaFireRestore", "EditSiaMedical",
                                    "EditSiaMedicalRestore"};
    GridOf(sia)->addWidget(NewLabel(sia, "LabKeyFireRestore", FindText(KeypadLabels, 4)), 0, 0);
    GridOf(sia)->addWidget(NewLabel(sia, "LabKeyPanicRestore", FindText(KeypadLabels, 16)), 1, 0);
    for (int i = 0; i < 4; ++i)
    {
        m_siaEdits[std::size_t(i)] = NewCodeEdit(sia, siaNames[i]);
        // Code and restore code share a row: edit 3 lands in row 1, column 2, beside edit 2.
        GridOf(sia)->addWidget(m_siaEdits[std::size_t(i)], i / 2, 1 + i % 2);
    }
    grid->addWidget(sia, 1, 0);

    QGroupBox* reader = NewGroupBox(fields, "GroupBoxCardReader", FindText(KeypadLabels, 4096));
    m_cardReader = NewCombo(reader, "ComboCardReader");
    m_cardReader->setMinimumWidth(120);
    for (const char* type : {"Geen", "Type1", "Type2"})
        m_cardReader->addItem(type);
    GridOf(reader)->addWidget(m_cardReader, 0, 0);
    grid->addWidget(reader, 1, 1);

    QGroupBox* blank = NewGroupBox(fields, "GroupBoxBlankDelay", FindText(KeypadLabels, 0x8000));
    m_blankDelay = NewSpinEdit(blank, "EditBlankDelay", 0, 240);
    GridOf(blank)->addWidget(m_blankDelay, 0, 0);
    GridOf(blank)->addWidget(NewLabel(blank, "LabSeconds", FindText(KeypadDialogTexts, 2)), 0, 1);
    QGroupBox* blocking = NewGroupBox(fields, "grpbKeyBlockingDelay", "");
    m_blockingDelay = NewSpinEdit(blocking, "edKeyBlockingDelay", 0, 240);
    GridOf(blocking)->addWidget(m_blockingDelay, 0, 0);
    GridOf(blocking)->addWidget(NewLabel(blocking, "labSecBlok", ""), 0, 1);
    blank->setVisible(m_newer);
    blocking->setVisible(m_newer);
    grid->addWidget(blank, 2, 0);
    grid->addWidget(blocking, 2, 1);

    grid->addWidget(NewLabel(fields, "labBuzzerAreas", FindText(KeypadLabels, 8192)), 1, 2, Qt::AlignBottom);
    m_buzzerAreas = new QListWidget(fields);
    m_buzzerAreas->setObjectName("chlbBuzzerAreas");
    m_buzzerAreas->setFixedSize(180, 110);
    grid->addWidget(m_buzzerAreas, 2, 2, 2, 1, Qt::AlignTop);
    // The button keypad's button stays hidden; the picture keypad's shows once the keypad
    // windows are there to open.
    for (const char* name : {"BtnVirtualKeypad", "BtnVirtualKeypadNew"})
    {
        auto* button = new QPushButton(fields);
        button->setObjectName(name);
        const bool buttonKeypad = std::string_view(name) == "BtnVirtualKeypad";
        // Decided once, while the dialog is built, so an opener set later does not reveal the
        // button in a dialog that already exists.
        button->setVisible(!buttonKeypad && VirtualKeypad());
        connect(button, &QPushButton::clicked, this,
                [this, buttonKeypad] { BtnVirtualKeypadClick(buttonKeypad); });
        grid->addWidget(button, 3, 0);
    }

    QWidget* optionsPage = NewPage(PageControl(), "TabSheetOptions", FindText(KeypadLabels, 2));
    SetWallpaper(optionsPage, main.ProgramFolder());
    m_installerOptions = new QListWidget(optionsPage);
    m_installerOptions->setObjectName("chlbInstallerOptions");
    m_userOptions = new QListWidget(optionsPage);
    m_userOptions->setObjectName("chlbUserOptions");
    GridOf(optionsPage)->addWidget(NewLabel(optionsPage, "labInstallerOptions", ""), 0, 0);
    GridOf(optionsPage)->addWidget(m_installerOptions, 1, 0);
    GridOf(optionsPage)->addWidget(NewLabel(optionsPage, "labUserOptions", ""), 0, 1);
    GridOf(optionsPage)->addWidget(m_userOptions, 1, 1);

    QWidget* colours =
        NewPage(PageControl(), "tbshColors", CaptionOf(KeypadConfigFormCaptions, "tbshColors"));
    m_contrast = new QSlider(Qt::Horizontal, colours);
    m_contrast->setObjectName("TrackBarContrast");
    m_contrast->setRange(0, 10);
    m_contrast->setFixedWidth(200);
    m_contrastLabel = NewLabel(colours, "LabContrast", "0");
    m_contrastLabel->setMinimumWidth(30);
    GridOf(colours)->addWidget(NewLabel(colours, "LabContrastCaption", FindText(KeypadLabels, 1024)), 0, 0);
    GridOf(colours)->addWidget(m_contrast, 0, 1);
    GridOf(colours)->addWidget(m_contrastLabel, 0, 2);
    for (int group = 0; group < 2; ++group)
    {
        QGroupBox* box =
            NewGroupBox(colours, group == 0 ? "GroupBoxColorActive" : "GroupBoxColorDeactive", "");
        for (int half = 0; half < 2; ++half)
        {
            // The index into colourNames and m_colours: group 1 with half 0 gives 2, the inactive
            // key colour.
            const int index = group * 2 + half;
            m_shapes[std::size_t(index)] = NewColourShape(box, colourNames[index][0]);
            auto* button = new QPushButton(box);
            button->setObjectName(colourNames[index][1]);
            GridOf(box)->addWidget(m_shapes[std::size_t(index)], half, 0);
            GridOf(box)->addWidget(button, half, 1);
            connect(button, &QPushButton::clicked, this, [this, index] { btnColorClick(index); });
        }
        GridOf(colours)->addWidget(box, 1 + group, 0, 1, 3, Qt::AlignLeft);
    }
    GridOf(colours)->setRowStretch(3, 1);
    GridOf(colours)->setColumnStretch(3, 1);

    m_sounds = new TSoundSettingsPage(
        {{"grpbSndComFail", "labFreqCommFail", "edSndComFailFreq", "SND_COMM_FAIL_FREQ", 1000},
         {"grpbSndBeepCmd", "labFreqBeepCmd", "edSndBeepCmdFreq", "SND_BEEP_CMD_FREQ", 1050},
         {"grpbSndKey", "labFreqKey", "edSndKeyFreq", "SND_KEY_FREQ", 950},
         {"grpbSndCard", "labFreqCard", "edSndCardFreq", "SND_CARD_FREQ", 577}},
        main.Prompter());
    PageControl()->addTab(m_sounds, Forms::FromBytes(CaptionOf(KeypadConfigFormCaptions, "tbshSounds")));

    const T_KeyedText* functions = FunctionTable();
    for (QComboBox* combo : m_functions)
    {
        // Adding items changes the current index, which would run ComboFncKey1Change while the
        // dialog is still being built; the last loop of the constructor does that work once.
        const QSignalBlocker quiet(combo);
        FillComboFromTable(combo, functions, -1);
    }
    ShowAreaList(true);
    TranslateForm(this, KeypadConfigFormCaptions);
    std::uint32_t userMask = 0;
    FillCheckListFromTable(m_installerOptions, m_newer ? KeypadOptionTextsA : KeypadInstallerOptions,
                           &m_optionMask);
    FillCheckListFromTable(m_userOptions, m_newer ? KeypadMoreOptionTextsA : KeypadMoreOptionTexts,
                           &userMask);
    // m_optionMask ends up with the option bits of both lists. StoreEntity changes only these
    // bits, so both tables have to be counted in.
    m_optionMask |= userMask;
    // The casts in ShowEntity and StoreEntity need a working entity of the keypad kind.
    SetWorkingEntity(new TVynKeypad(0, 0));

    connect(m_contrast, &QSlider::valueChanged, this, [this] { TrackBarContrastChange(); });
    // itemChanged also fires when code sets a tick, not just for the user, which is why
    // ShowAreaLinks and InitAreaList raise m_fillingAreas.
    connect(AreaList(), &QListWidget::itemChanged, this, [this] { chlbAreasClickCheck(); });
    for (int key = 0; key < functionKeyCount; ++key)
        ComboFncKey1Change(key);
}

TKeypadConfigForm::~TKeypadConfigForm() = default;

const T_KeyedText* TKeypadConfigForm::FunctionTable() const
{
    return m_newer ? KeypadFunctionsA : KeypadFunctions;
}

// m_colours is what StoreEntity saves, while the shape only displays it. Changing colours through
// this method keeps the two in step.
void TKeypadConfigForm::SetColour(int index, const T_Rgb& colour)
{
    m_colours[std::size_t(index)] = colour;
    PaintShape(m_shapes[std::size_t(index)], PanelColorWord(colour.Red, colour.Green, colour.Blue));
}

void TKeypadConfigForm::ShowEntity(TVynEntity* entity)
{
    TConfigForm::ShowEntity(entity);
    // A null entity leads to the empty state even when there is a working entity.
    auto* keypad = entity ? dynamic_cast<TVynKeypad*>(WorkingEntity()) : nullptr;
    const TVynKeypadData blank;
    if (keypad)
    {
        // The slider runs from 0 to 10 and the field holds ten times that. A stored 75 shows as 7
        // and is saved as 70.
        m_contrast->setValue(keypad->Contrast / 10);
        for (int i = 0; i < colourCount; ++i)
            SetColour(i, *Colours(*keypad, i));
        const E_FncKeys codes[] = {keypad->Key1Fnc, keypad->Key2Fnc, keypad->Key3Fnc};
        for (int key = 0; key < functionKeyCount; ++key)
        {
            // The dependent fields are brought up to date for all keys at the end, so the signals
            // are held back here. A function code missing from the table shows as the first entry,
            // whose code is then what StoreEntity writes.
            const QSignalBlocker quiet(m_functions[std::size_t(key)]);
            const int item = IndexOfObjectOrDefault(m_functions[std::size_t(key)], codes[key], -1);
            m_functions[std::size_t(key)]->setCurrentIndex(item < 0 ? 0 : item);
        }
        m_siaEdits[0]->setText(Forms::FromBytes(keypad->Key1Sia.Code));
        m_siaEdits[1]->setText(Forms::FromBytes(keypad->Key1Sia.Restore));
        m_siaEdits[2]->setText(Forms::FromBytes(keypad->Key3Sia.Code));
        m_siaEdits[3]->setText(Forms::FromBytes(keypad->Key3Sia.Restore));
        m_blankDelay->setValue(keypad->BlankDelay);
        m_blockingDelay->setValue(keypad->AutoBlockTime);
        // A value of 3 or more has no entry and selects nothing; StoreEntity turns that into 0.
        m_cardReader->setCurrentIndex(keypad->Cardreader < 3 ? keypad->Cardreader : -1);
        // Both lists read the same option word, each showing the bits of its own rows.
        MaskToCheckList(m_installerOptions, keypad->Options);
        MaskToCheckList(m_userOptions, keypad->Options);
        m_pulseTimes[0]->setValue(keypad->F1KeyPulseTime);
        m_pulseTimes[1]->setValue(keypad->F2KeyPulseTime);
        m_pulseTimes[2]->setValue(keypad->F3KeyPulseTime);
        m_sounds->SetValue(0, keypad->SndCommFail);
        m_sounds->SetValue(1, keypad->SndBeepCmd);
        m_sounds->SetValue(2, keypad->SndKey);
        m_sounds->SetValue(3, keypad->SndCard);
        const auto* module = dynamic_cast<const TVynDevice*>(keypad->ConnectedEntity(VYN_CLASS_MODULE, 0));
        // The versions are compared only with a module, a live connection and a location. Then
        // both module and panel must be recent enough, or the page is disabled and the warning
        // shown. In the other case the warning shows and the page's enabled state is left alone.
        if (module && Main().Connected() && Location())
        {
            const bool supported = module->VersionAtLeast(4, 0x30) && Location()->VersionAtLeast(2, 0x40);
            m_sounds->VersionWarning()->setVisible(!supported);
            m_sounds->setEnabled(supported);
        }
        else
            m_sounds->VersionWarning()->show();
    }
    else
    {
        m_contrast->setValue(0);
        for (QComboBox* combo : m_functions)
        {
            const QSignalBlocker quiet(combo);
            combo->setCurrentIndex(IndexOfObjectOrDefault(combo, 0, -1));
        }
        for (QLineEdit* edit : m_siaEdits)
            edit->clear();
        m_cardReader->setCurrentIndex(0);
        for (int i = 0; i < colourCount; ++i)
            SetColour(i, {});
        MaskToCheckList(m_installerOptions, 0);
        MaskToCheckList(m_userOptions, 0);
        for (QSpinBox* pulse : m_pulseTimes)
            pulse->setValue(0);
        m_sounds->btnDefaultSndsClick();
    }
    // Called directly because a slider set to the value it already has sends no signal, and the
    // combos were silenced above.
    TrackBarContrastChange();
    for (int key = 0; key < functionKeyCount; ++key)
        ComboFncKey1Change(key);
}

void TKeypadConfigForm::StoreEntity()
{
    TVynEntity* working = WorkingEntity();
    // Taken before the base stores anything, so it tells whether the keypad had an area list
    // beforehand. Without one, the buzzer references further down are left untouched.
    const bool hadAreas = working && working->Connections()->GetList(VYN_CLASS_AREA);
    TConfigForm::StoreEntity();
    auto* keypad = dynamic_cast<TVynKeypad*>(working);
    if (!keypad)
        return;
    E_FncKeys* codes[] = {&keypad->Key1Fnc, &keypad->Key2Fnc, &keypad->Key3Fnc};
    for (int key = 0; key < functionKeyCount; ++key)
        *codes[key] = E_FncKeys(ObjectAtOrDefault(m_functions[std::size_t(key)],
                                                  m_functions[std::size_t(key)]->currentIndex(), 0));
    // SIA codes are cut to two characters, with a third byte for the terminator: "ABC" is stored
    // as "AB".
    CopyText(keypad->Key1Sia.Code, EditText(m_siaEdits[0]).substr(0, 2).c_str(), 3);
    CopyText(keypad->Key1Sia.Restore, EditText(m_siaEdits[1]).substr(0, 2).c_str(), 3);
    CopyText(keypad->Key3Sia.Code, EditText(m_siaEdits[2]).substr(0, 2).c_str(), 3);
    CopyText(keypad->Key3Sia.Restore, EditText(m_siaEdits[3]).substr(0, 2).c_str(), 3);
    keypad->Contrast = std::uint8_t(m_contrast->value() * 10);
    for (int i = 0; i < colourCount; ++i)
        *Colours(*keypad, i) = m_colours[std::size_t(i)];

    // The card reader rule: decided here, carried out once the keypad is committed.
    keypad->Cardreader = std::uint8_t(std::max(0, m_cardReader->currentIndex()));
    const TVynEntity* module = keypad->ConnectedEntity(VYN_CLASS_MODULE, 0);
    // Only a keypad on a module can have a reader made or removed, so without one nothing is left
    // for SaveEntity to carry out.
    m_readerRulePending = module != nullptr;
    // A reader already on the module needs no free place, so the count matters only when one has
    // to be created. If none is free, both the field and the combo go back to 0 before the commit,
    // and the rule then finds nothing to create.
    if (module && keypad->Cardreader != 0 && !KeypadReader(module) && Location() &&
        Location()->FreeEntityCount(Location()->ProductCode(), VYN_CLASS_CARD_READER) <= 0)
    {
        keypad->Cardreader = 0;
        m_cardReader->setCurrentIndex(0);
        Message(FindText(KeypadDialogTexts, 1), MT_WARNING);
    }

    // Bits outside the mask keep their value. With mask 0x0F, options 0xF3 and ticks giving 0x05,
    // the result is 0xF0 | 0x05 = 0xF5.
    keypad->Options = (keypad->Options & ~m_optionMask) |
                      ((CheckListToMask(m_installerOptions) | CheckListToMask(m_userOptions)) & m_optionMask);
    keypad->BlankDelay = std::uint8_t(m_blankDelay->value());
    keypad->AutoBlockTime = std::uint8_t(m_blockingDelay->value());
    if (hadAreas)
        StoreReferenceList(keypad, VYN_ROLE_BUZZER_AREAS, m_buzzerAreas);
    keypad->F1KeyPulseTime = std::uint8_t(m_pulseTimes[0]->value());
    keypad->F2KeyPulseTime = std::uint8_t(m_pulseTimes[1]->value());
    keypad->F3KeyPulseTime = std::uint8_t(m_pulseTimes[2]->value());
    keypad->SndCommFail = m_sounds->Value(0);
    keypad->SndBeepCmd = m_sounds->Value(1);
    keypad->SndKey = m_sounds->Value(2);
    keypad->SndCard = m_sounds->Value(3);
    for (int key = 0; key < functionKeyCount; ++key)
    {
        // The role codes of the three keys are used as consecutive numbers, here and in
        // FillKeyLists. The lists are stored whatever the key's function is, even while they are
        // disabled.
        StoreReferenceList(keypad, std::uint8_t(VYN_ROLE_F1KEY_DRIVEN_ENT + key),
                           m_keyOutputs[std::size_t(key)]);
        StoreReferenceList(keypad, std::uint8_t(VYN_ROLE_FNC_KEY1_AREAS + key), m_keyAreas[std::size_t(key)]);
    }
}

// The flag is cleared first so that an earlier StoreEntity cannot set off the rule, and again at
// the end so that nothing carries over to the next save. A failed commit leaves the card readers
// as they are.
bool TKeypadConfigForm::SaveEntity()
{
    m_readerRulePending = false;
    const bool committed = TConfigForm::SaveEntity();
    if (committed && m_readerRulePending)
        ApplyCardReaderRule();
    m_readerRulePending = false;
    return committed;
}

// Works from the shown entity, not the working one. A chosen type without a reader creates one, 0
// with a reader present removes it, and the other two combinations change nothing. Switching
// between Type1 and Type2 therefore keeps the existing reader.
void TKeypadConfigForm::ApplyCardReaderRule()
{
    const auto* keypad = dynamic_cast<const TVynKeypad*>(ShownEntity());
    TVynEntity* module = keypad ? keypad->ConnectedEntity(VYN_CLASS_MODULE, 0) : nullptr;
    if (!module)
        return;
    TVynCardReaderData* present = KeypadReader(module);
    if (keypad->Cardreader != 0 && !present)
    {
        if (TProgressBarFM* progress = Main().ProgressForm())
            progress->SetTag(1);
        TVynEntity* reader = Main().GetOrCreateEntity(VYN_CLASS_CARD_READER, 0, 0);
        auto* data = dynamic_cast<TVynCardReaderData*>(reader);
        // A class list means the entity is already part of the configuration, so it is not turned
        // into a keypad reader. A null result or another kind of entity ends the rule here as
        // well.
        if (!reader || reader->ClassList() || !data)
            return;
        data->Type = readerOnKeypad;
        reader->Connect(module);
        reader->SetSynced(0);
        Main().CommitEntity(reader);
        // The class list shows whether the commit took the reader in. If it is still missing,
        // nothing else owns the reader, so it is deleted here, before the module gets a link to
        // it.
        if (!reader->ClassList())
        {
            delete reader;
            return;
        }
        // Made before the reader was in the configuration, the link was one-sided.
        module->Connect(reader);
        Main().SetModified(true);
    }
    else if (keypad->Cardreader == 0 && present)
    {
        // KeypadReader returns the data part of the object; the cast goes across to the entity
        // part, which has the index.
        const auto* reader = dynamic_cast<const TVynEntity*>(present);
        Main().DropEntity(VYN_CLASS_CARD_READER, reader->Index());
        Main().SetModified(true);
    }
}

void TKeypadConfigForm::ShowAreaLinks()
{
    // Ticking the rows one by one would refill the dependent lists for each changed row. The flag
    // holds that back, and one refill follows once the links are complete.
    m_fillingAreas = true;
    TConfigForm::ShowAreaLinks();
    m_fillingAreas = false;
    FillBuzzerAreas();
    FillKeyLists();
}

void TKeypadConfigForm::InitAreaList()
{
    m_fillingAreas = true;
    TConfigForm::InitAreaList();
    m_fillingAreas = false;
    // Called by the base's constructor, before this dialog's lists exist.
    if (m_buzzerAreas)
    {
        FillBuzzerAreas();
        FillKeyLists();
    }
}

void TKeypadConfigForm::chlbAreasClickCheck()
{
    // Changes made by code are skipped, as their callers refill afterwards. The refill takes its
    // ticks from the working entity's references, not from what the lists showed before.
    if (m_fillingAreas || !m_buzzerAreas)
        return;
    FillBuzzerAreas();
    FillKeyLists();
}

void TKeypadConfigForm::FillBuzzerAreas()
{
    if (!m_buzzerAreas)
        return;
    // Offers just the areas the keypad is linked to, in the order of the area list. An area that
    // loses its link disappears here along with its tick, so the next store drops it from the
    // buzzer references. Without a working entity the list becomes empty.
    const TVynEntity* working = WorkingEntity();
    const TVynElementList* areas = working ? working->Connections()->GetList(VYN_CLASS_AREA) : nullptr;
    const TVynElementList* buzzer =
        working ? working->Connections()->GetList(VYN_ROLE_BUZZER_AREAS) : nullptr;
    std::vector<TVynEntity*> referenced;
    for (int i = 0; i < AreaList()->count(); ++i)
    {
        auto* area = reinterpret_cast<TVynEntity*>(CheckListObject(AreaList(), i));
        if (area && areas && areas->Find(area))
            referenced.push_back(area);
    }
    FillReferenceList(m_buzzerAreas, referenced, buzzer);
}

void TKeypadConfigForm::FillKeyLists()
{
    const TVynEntity* working = WorkingEntity();
    // The first area list stands for the whole set, since the constructor creates them in one
    // loop. Without a working entity the lists keep their rows.
    if (!working || !m_keyAreas[0])
        return;
    const TVynElementList* areas = working->Connections()->GetList(VYN_CLASS_AREA);
    std::vector<TVynEntity*> outputs;
    const TVynList* allOutputs = Location() && Location()->Configuration()
                                     ? Location()->Configuration()->GetList(VYN_CLASS_OUTPUT)
                                     : nullptr;
    // An output is offered only if it shares an area with the keypad, so a keypad without areas
    // gets no outputs to choose from.
    for (TVynEntity* output = allOutputs ? allOutputs->First() : nullptr; output; output = output->Next())
        if (output->Index() < entityNumberLimit && SharesAnArea(output, areas))
            outputs.push_back(output);
    std::vector<TVynEntity*> keypadAreas;
    for (TVynElement* area = areas ? areas->First() : nullptr; area; area = area->Next())
        if (area->Entity() && area->Entity()->Index() < entityNumberLimit)
            keypadAreas.push_back(area->Entity());
    // The three keys offer the same outputs and areas; only the ticks differ, each taken from the
    // key's own role list.
    for (int key = 0; key < functionKeyCount; ++key)
    {
        const auto code = std::uint8_t(key);
        FillReferenceList(m_keyOutputs[std::size_t(key)], outputs,
                          working->Connections()->GetList(std::uint8_t(VYN_ROLE_F1KEY_DRIVEN_ENT + code)));
        FillReferenceList(m_keyAreas[std::size_t(key)], keypadAreas,
                          working->Connections()->GetList(std::uint8_t(VYN_ROLE_FNC_KEY1_AREAS + code)));
    }
}

// Enables what the chosen function uses: 22 the pulse time and outputs, 21 the outputs alone, and
// 1, 2, 3 and 7 the areas. Outside model set A, or with nothing selected, the code is -1 and all
// three are disabled. Disabling does not clear them, so their contents are still stored.
void TKeypadConfigForm::ComboFncKey1Change(int key)
{
    QComboBox* combo = m_functions[std::size_t(key)];
    const bool selected = m_newer && combo->currentIndex() >= 0;
    const auto code = selected ? int(ObjectAtOrDefault(combo, combo->currentIndex(), 0)) : -1;
    const bool pulse = code == 22;
    const bool outputs = code == 21 || code == 22;
    const bool areas = code == 1 || code == 2 || code == 3 || code == 7;
    m_pulseTimes[std::size_t(key)]->setEnabled(pulse);
    m_keyLabels[std::size_t(key)][0]->setEnabled(pulse);
    m_keyOutputs[std::size_t(key)]->setEnabled(outputs);
    m_keyLabels[std::size_t(key)][1]->setEnabled(outputs);
    m_keyAreas[std::size_t(key)]->setEnabled(areas);
    m_keyLabels[std::size_t(key)][2]->setEnabled(areas);
}

void TKeypadConfigForm::EditSiaKeyPress(char& key)
{
    DropNonLetter(key);
}

// Shows the value StoreEntity will save, not the slider position: position 7 reads 70.
void TKeypadConfigForm::TrackBarContrastChange()
{
    m_contrastLabel->setText(QString::number(m_contrast->value() * 10));
}

void TKeypadConfigForm::btnColorClick(int colour)
{
    TledColorForm& picker = ColourPicker(Main(), this, m_ownPicker);
    const T_Rgb& current = m_colours.at(std::size_t(colour));
    picker.SetRgb(PackRgb(current.Red, current.Green, current.Blue));
    // When the picker is not accepted the old colour stays. An accepted colour goes to m_colours
    // and the shape, and reaches the keypad with the next StoreEntity.
    if (!picker.Execute(true, true, true))
        return;
    T_LedColor picked;
    picker.GetLedColor(picked);
    SetColour(colour, {picked.red, picked.green, picked.blue});
}

// Replaces the shared opener, so it affects all keypad dialogs; an empty one makes the button
// clicks do nothing.
void TKeypadConfigForm::SetVirtualKeypad(T_VirtualKeypad open)
{
    VirtualKeypad() = std::move(open);
}

void TKeypadConfigForm::BtnVirtualKeypadClick(bool buttonKeypad)
{
    // Opens for the entity selected in the dialog, so without a selection a click has no effect.
    // The flag passes on which of the two buttons was pressed.
    if (VirtualKeypad() && SelectedEntity())
        VirtualKeypad()(Main(), SelectedEntity(), buttonKeypad);
}
