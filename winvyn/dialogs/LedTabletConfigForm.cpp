/*
 * Edits the one colour of a LED tablet on top of the common configuration dialog. ShowEntity takes
 * the colour from the working entity into m_ambientColor, the button changes it through the
 * picker, and StoreEntity writes it back. The member holds the screen colour, while the swatch
 * shows the converted panel colour.
 */
#include "winvyn/dialogs/LedTabletConfigForm.h"

#include "kov/runtime/Convert.h"
#include "platform/forms/Text.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/dialogs/LedColorForm.h"
#include "winvyn/model/kinds/VynLedTablet.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/TranslateForm.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>

TLedTabletConfigForm::TLedTabletConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TLedTabletConfigForm");
    BtnNew()->hide();
    BtnDelete()->hide();
    ShowAreaList(false);
    m_group = new QGroupBox(Forms::FromBytes(FindText(LedTabletFormTexts, 2)), TabSheetConfiguration());
    m_group->setObjectName("grpColorAmbientActive");
    m_group->setFixedSize(220, 64);
    auto* row = new QHBoxLayout(m_group);
    m_swatch = new QFrame(m_group);
    m_swatch->setObjectName("shColorAmbient");
    m_swatch->setFrameShape(QFrame::Box);
    m_swatch->setAutoFillBackground(true);
    m_swatch->setFixedSize(60, 25);
    m_button = new QPushButton(m_group);
    m_button->setObjectName("btnColorAmbient");
    m_button->setFixedSize(80, 25);
    row->addWidget(m_swatch);
    row->addWidget(m_button);
    row->addStretch(1);
    connect(m_button, &QPushButton::clicked, this, &TLedTabletConfigForm::btnColorAmbientClick);
    // The cast is unchecked, so the configuration tab must have a grid layout.
    static_cast<QGridLayout*>(TabSheetConfiguration()->layout())
        ->addWidget(m_group, 0, 1, 2, 1, Qt::AlignTop);
    TranslateForm(this, LedTabletConfigFormCaptions);
    m_button->setText("Verander");
    SetWorkingEntity(new TVynLedTablet(0, 0));
    SetAmbientColor(defaultAmbientColor);
}

// Defined here, where TledColorForm is complete, because the unique_ptr member must be able to
// delete it.
TLedTabletConfigForm::~TLedTabletConfigForm() = default;

void TLedTabletConfigForm::SetAmbientColor(std::uint32_t colour)
{
    m_ambientColor = colour;
    // Converted for display alone; m_ambientColor keeps the unconverted word. The low byte is red,
    // so it goes first into QColor.
    const std::uint32_t panel = ColorToPanelWord(colour);
    m_swatchColour = QColor(int(panel & 0xFF), int((panel >> 8) & 0xFF), int((panel >> 16) & 0xFF));
    QPalette colours = m_swatch->palette();
    colours.setColor(QPalette::Window, m_swatchColour);
    m_swatch->setPalette(colours);
}

void TLedTabletConfigForm::ShowEntity(TVynEntity* entity)
{
    TConfigForm::ShowEntity(entity);
    // Tests the given entity too, so showing nothing falls back to the default colour whatever the
    // working entity holds.
    const auto* tablet = entity ? dynamic_cast<const TVynLedTablet*>(WorkingEntity()) : nullptr;
    SetAmbientColor(tablet ? tablet->ColorAmbActive : defaultAmbientColor);
}

void TLedTabletConfigForm::StoreEntity()
{
    TConfigForm::StoreEntity();
    if (auto* tablet = dynamic_cast<TVynLedTablet*>(WorkingEntity()))
        tablet->ColorAmbActive = m_ambientColor;
}

TledColorForm& TLedTabletConfigForm::ColorPicker()
{
    if (TledColorForm* shared = TledColorForm::Instance())
        return *shared;
    // Made on first use and kept. The unique_ptr deletes it before the QWidget base deletes its
    // children, so the parent link causes no second delete.
    if (!m_ownPicker)
        m_ownPicker = std::make_unique<TledColorForm>(&Main().Prompter(), this);
    return *m_ownPicker;
}

void TLedTabletConfigForm::btnColorAmbientClick()
{
    TledColorForm& picker = ColorPicker();
    picker.SetColor(m_ambientColor);
    // Cancel leaves the colour and swatch as they were.
    if (!picker.Execute(true, true, true))
        return;
    T_LedColor colour;
    picker.GetLedColor(colour);
    // Takes the raw slider values and not PanelColor(), since SetAmbientColor does the panel
    // conversion itself. Converting twice would show and store another colour.
    SetAmbientColor(std::uint32_t(KovLibrary::RGB2Color(colour.red, colour.green, colour.blue)));
}
