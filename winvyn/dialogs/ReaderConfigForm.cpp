/*
 * Builds the card reader dialog and moves a reader's settings between its controls and the working
 * entity. ShowEntity fills the controls and decides from the connected module which of them are
 * visible; StoreEntity writes them back, hidden ones included. The colour has no editable field of
 * its own: it lives in m_colour, which the picker and ShowEntity both set through SetColour. The
 * option rows found in the constructor are used later to grey out options that do not go together.
 */
#include "winvyn/dialogs/ReaderConfigForm.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/DialogControls.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/dialogs/LedColorForm.h"
#include "winvyn/dialogs/SoundSettingsPage.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/shell/CheckListItems.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/TranslateForm.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

namespace
{
constexpr std::uint8_t mifareReaderModule = 11;
// These two bits must equal the keys of their rows in ReaderOptionTexts, because the constructor
// finds the rows by them.
constexpr std::uint32_t optionCanDisable = 0x1;
constexpr std::uint32_t optionClassic = 0x2;
constexpr std::uint8_t defaultBlankDelay = 10;

// Searches by the number attached to each row, so the table can be reordered freely. Gives -1 when
// no row has the key.
int ItemOfKey(const QListWidget* list, std::uint32_t key)
{
    for (int i = 0; i < list->count(); ++i)
        if (CheckListObject(list, i) == std::intptr_t(key))
            return i;
    return -1;
}

// Accepts the -1 of ItemOfKey and then does nothing. Only the enabled flag changes; the check mark
// stays as it was.
void EnableItem(QListWidget* list, int item, bool enabled)
{
    if (item < 0)
        return;
    QListWidgetItem* entry = list->item(item);
    entry->setFlags(enabled ? entry->flags() | Qt::ItemIsEnabled : entry->flags() & ~Qt::ItemIsEnabled);
}
} // namespace

TReaderConfigForm::TReaderConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TReaderConfigForm");
    BtnNew()->hide();
    BtnDelete()->hide();
    QGridLayout* grid = AddFieldsGrid(TabSheetConfiguration());
    QWidget* fields = grid->parentWidget();
    grid->addWidget(NewLabel(fields, "labOptions", ""), 0, 0);
    m_options = new QListWidget(fields);
    m_options->setObjectName("chlbOptions");
    m_options->setMinimumWidth(320);
    m_options->setFixedHeight(110);
    grid->addWidget(m_options, 1, 0, 1, 2);
    m_shape = NewColourShape(fields, "shColorAmbientActive");
    auto* colourButton = new QPushButton(fields);
    colourButton->setObjectName("btnColorAmbientActive");
    m_colourButton = colourButton;
    grid->addWidget(m_shape, 2, 0);
    grid->addWidget(colourButton, 2, 1);
    m_blankDelayBox = NewGroupBox(fields, "gpbBlankDelay", "");
    m_blankDelay = NewSpinEdit(m_blankDelayBox, "edBlankDelay", 0, 240);
    GridOf(m_blankDelayBox)->addWidget(m_blankDelay, 0, 0);
    GridOf(m_blankDelayBox)->addWidget(NewLabel(m_blankDelayBox, "labSeconds", ""), 0, 1);
    grid->addWidget(m_blankDelayBox, 3, 0, 1, 2);
    auto* other = NewLabel(fields, "labOtherOptions", "");
    other->setWordWrap(true);
    other->setMaximumWidth(420);
    m_otherOptions = other;
    auto* gotoKeypad = new QPushButton(fields);
    gotoKeypad->setObjectName("btnGotoKeypad");
    m_gotoKeypad = gotoKeypad;
    m_versionWarning2 = NewLabel(fields, "labVersionWarning2", "");
    grid->addWidget(other, 4, 0, 1, 2);
    grid->addWidget(gotoKeypad, 5, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(m_versionWarning2, 6, 0, 1, 2);
    m_otherOptions->hide();
    m_gotoKeypad->hide();
    m_versionWarning2->hide();

    // The order of these three rows fixes the indexes 0, 1 and 2 by which ShowEntity and
    // StoreEntity address the sounds.
    m_sounds = new TSoundSettingsPage(
        {{"grpbSndComFail", "labFreqCommFail", "edSndComFailFreq", "SND_COMM_FAIL_FREQ", 1000},
         {"grpbSndBeepCmd", "labFreqBeepCmd", "edSndBeepCmdFreq", "SND_BEEP_CMD_FREQ", 1050},
         {"grpbSndCard", "labFreqCard", "edSndCardFreq", "SND_CARD_FREQ", 577}},
        main.Prompter());
    PageControl()->addTab(m_sounds, Forms::FromBytes(CaptionOf(ReaderConfigFormCaptions, "tbshSounds")));

    ShowAreaList(true);
    // ShowEntity and StoreEntity cast the working entity to card reader types, so it has to be a
    // TVynCardReader.
    SetWorkingEntity(new TVynCardReader(0, 0));
    FillCheckListFromTable(m_options, ReaderOptionTexts, &m_optionMask);
    // Must come after the list is filled; on an empty list both searches would give -1 and the
    // options would never be greyed.
    m_disableItem = ItemOfKey(m_options, optionCanDisable);
    m_classicItem = ItemOfKey(m_options, optionClassic);
    TranslateForm(this, ReaderConfigFormCaptions);

    // Connected after the list is filled, so that filling it does not run the handler.
    connect(m_options, &QListWidget::itemChanged, this, [this] { chlbOptionsClickCheck(); });
    connect(colourButton, &QPushButton::clicked, this, [this] { btnColorAmbientActiveClick(); });
    connect(gotoKeypad, &QPushButton::clicked, this, [this] { btnGotoKeypadClick(); });
}

// Defined here because the header only forward-declares TledColorForm, and the unique_ptr needs
// the complete type to delete the picker.
TReaderConfigForm::~TReaderConfigForm() = default;

// Keeps the stored colour and the painted shape in step. StoreEntity reads m_colour, so painting
// the shape alone would lose the change.
void TReaderConfigForm::SetColour(const TVynCardReaderData::T_Colour& colour)
{
    m_colour = colour;
    PaintShape(m_shape, PanelColorWord(colour.red, colour.green, colour.blue));
}

void TReaderConfigForm::ShowColourControls(bool shown)
{
    m_shape->setVisible(shown);
    m_colourButton->setVisible(shown);
    m_blankDelayBox->setVisible(shown);
    PageControl()->setTabVisible(PageControl()->indexOf(m_sounds), shown);
}

bool TReaderConfigForm::SoundsShown() const
{
    return PageControl()->isTabVisible(PageControl()->indexOf(m_sounds));
}

// After the base call the fields are read from the working entity; the argument itself only tells
// whether there is anything to show.
void TReaderConfigForm::ShowEntity(TVynEntity* entity)
{
    TConfigForm::ShowEntity(entity);
    auto* reader = entity ? dynamic_cast<TVynCardReader*>(WorkingEntity()) : nullptr;
    const auto* module =
        reader ? dynamic_cast<const TVynDevice*>(reader->ConnectedEntity(VYN_CLASS_MODULE, 0)) : nullptr;
    // Cleared first, so that the button cannot open the keypad of the reader shown before.
    m_keypad = nullptr;
    if (reader && module)
    {
        const bool mifare = module->DeviceType() == mifareReaderModule;
        ShowColourControls(mifare);
        // Classic mode can be chosen only on modules other than the Mifare reader module.
        EnableItem(m_options, m_classicItem, !mifare);
        if (!mifare)
            m_keypad = module->ConnectedEntity(VYN_CLASS_KEYPAD, 0);
        MaskToCheckList(m_options, reader->Options);
        SetColour(reader->ColorAmbActive);
        m_blankDelay->setValue(reader->BlankDelay);
    }
    else
    {
        // Without a module the colour and delay fall back to defaults, but a reader that exists
        // still shows its own options.
        ShowColourControls(false);
        SetColour({});
        m_blankDelay->setValue(defaultBlankDelay);
        if (reader)
            MaskToCheckList(m_options, reader->Options);
    }
    m_otherOptions->setVisible(m_keypad != nullptr);
    m_gotoKeypad->setVisible(m_keypad != nullptr);
    // Refers to the reader's own data when there is a reader, otherwise to a default object, so
    // the sound fields get a value in both cases.
    const TVynCardReaderData blank;
    const TVynCardReaderData& shown = reader ? *reader : blank;
    m_sounds->SetValue(0, shown.SndCommFail);
    m_sounds->SetValue(1, shown.SndBeepCmd);
    m_sounds->SetValue(2, shown.SndCard);

    // What the panel's firmware and the module's software take; only hides.
    if (reader && module && Main().Connected() && Location())
    {
        const bool sounds = module->VersionAtLeast(4, 0x31) && Location()->VersionAtLeast(2, 0x40);
        const bool blankDelay = Location()->VersionAtLeast(2, 0x64);
        if (!sounds)
            PageControl()->setTabVisible(PageControl()->indexOf(m_sounds), false);
        m_sounds->VersionWarning()->setVisible(!sounds);
        if (!blankDelay)
            m_blankDelayBox->hide();
        ShowAreaList(blankDelay);
        m_versionWarning2->setVisible(!blankDelay);
    }
    else
    {
        ShowAreaList(true);
        m_sounds->VersionWarning()->hide();
        m_versionWarning2->hide();
    }
    // Run explicitly because the check marks may be unchanged from the previous reader, in which
    // case no signal need have come.
    chlbOptionsClickCheck();
}

void TReaderConfigForm::StoreEntity()
{
    TConfigForm::StoreEntity();
    auto* reader = dynamic_cast<TVynCardReaderData*>(WorkingEntity());
    if (!reader)
        return;
    reader->ColorAmbActive = m_colour;
    // The spin box is limited to 0 to 240, so the value fits in a byte.
    reader->BlankDelay = std::uint8_t(m_blankDelay->value());
    reader->SndCommFail = m_sounds->Value(0);
    reader->SndBeepCmd = m_sounds->Value(1);
    reader->SndCard = m_sounds->Value(2);
    // Replaces only the bits the list offers and keeps the others. With a mask of 0x1F, old
    // options 0x65 and only 0x2 checked, the result is 0x2 | 0x60 = 0x62.
    reader->Options = (CheckListToMask(m_options) & m_optionMask) | (reader->Options & ~m_optionMask);
}

void TReaderConfigForm::chlbOptionsClickCheck()
{
    // Changing an item's flags emits itemChanged, which is connected to this method; without the
    // blocker it would call itself again.
    const QSignalBlocker quiet(m_options);
    EnableItem(m_options, m_disableItem, !(m_classicItem >= 0 && IsItemChecked(m_options, m_classicItem)));
}

// Changes only the dialog's colour; the reader gets it in StoreEntity. A cancelled picker leaves
// the colour as it was.
void TReaderConfigForm::btnColorAmbientActiveClick()
{
    TledColorForm& picker = ColourPicker(Main(), this, m_ownPicker);
    picker.SetRgb(PackRgb(m_colour.red, m_colour.green, m_colour.blue));
    if (!picker.Execute(true, true, true))
        return;
    T_LedColor picked;
    picker.GetLedColor(picked);
    SetColour({picked.red, picked.green, picked.blue});
}

void TReaderConfigForm::btnGotoKeypadClick()
{
    if (m_keypad)
        Main().OpenEntityForm(m_keypad);
}
