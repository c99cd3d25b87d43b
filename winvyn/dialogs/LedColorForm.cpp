/*
 * Lets the user mix a colour from three sliders and previews it in a swatch. The sliders are the
 * only store of the chosen colour: SetRgb writes them, the getters read them back, and each change
 * repaints the swatch through tbedRChange. Callers set the colour, run Execute and read the result
 * when it returns true. The first picker alive is also kept as the shared instance.
 */
#include "winvyn/dialogs/LedColorForm.h"

#include "winvyn/shell/ShellPrompter.h"
#include "winvyn/shell/TranslateForm.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace
{
// Not owned here; the constructor and destructor of the picker maintain it.
TledColorForm* instance = nullptr;

constexpr const char* labelNames[3] = {"labR", "labG", "labB"};
constexpr const char* sliderNames[3] = {"tbedR", "tbedG", "tbedB"};

} // namespace

TledColorForm::TledColorForm(TShellPrompter* prompter, QWidget* parent)
    : QDialog(parent), m_prompter(prompter)
{
    setObjectName("ledColorForm");
    setFixedSize(330, 160);
    for (int channel = 0; channel < 3; ++channel)
    {
        const int top = 12 + channel * 32;
        m_labels[channel] = new QLabel(this);
        m_labels[channel]->setObjectName(labelNames[channel]);
        m_labels[channel]->setGeometry(8, top, 48, 24);
        m_sliders[channel] = new QSlider(Qt::Horizontal, this);
        m_sliders[channel]->setObjectName(sliderNames[channel]);
        m_sliders[channel]->setRange(0, 255);
        m_sliders[channel]->setGeometry(60, top, 170, 24);
        // One slot serves the three sliders because it reads them all again. It uses m_shape, so
        // no slider value may change before the swatch is made below.
        connect(m_sliders[channel], &QSlider::valueChanged, this, &TledColorForm::tbedRChange);
    }
    m_shape = new QFrame(this);
    m_shape->setObjectName("Shape1");
    m_shape->setFrameShape(QFrame::Box);
    m_shape->setAutoFillBackground(true);
    m_shape->setGeometry(246, 12, 72, 88);
    auto* ok = new QPushButton(this);
    ok->setObjectName("btnOk");
    ok->setGeometry(158, 122, 75, 25);
    ok->setDefault(true);
    auto* cancel = new QPushButton(this);
    cancel->setObjectName("btnCancel");
    cancel->setGeometry(243, 122, 75, 25);
    connect(ok, &QPushButton::clicked, this, &TledColorForm::btnOkClick);
    connect(cancel, &QPushButton::clicked, this, &TledColorForm::btnCancelClick);
    TranslateForm(this, LedColorFormCaptions);
    // The sliders start at 0 and have sent no signal yet, so the swatch needs this first paint.
    tbedRChange();
    // A later picker does not displace the first. A dialog's own picker becomes the instance too
    // if none existed.
    if (!instance)
        instance = this;
}

TledColorForm::~TledColorForm()
{
    // Only the registered picker clears the pointer, so Instance() gives null afterwards and not a
    // dangling pointer.
    if (instance == this)
        instance = nullptr;
}

TledColorForm* TledColorForm::Instance()
{
    return instance;
}

void TledColorForm::SetRgb(std::uint32_t word)
{
    // Shifts by 0, 8 and 16 bits: 0x204060 sets red 96, green 64 and blue 32.
    for (int channel = 0; channel < 3; ++channel)
        m_sliders[channel]->setValue(int((word >> (8 * channel)) & 0xFF));
}

std::uint32_t TledColorForm::GetRgb() const
{
    return std::uint32_t(m_sliders[0]->value()) | std::uint32_t(m_sliders[1]->value()) << 8 |
           std::uint32_t(m_sliders[2]->value()) << 16;
}

void TledColorForm::GetLedColor(T_LedColor& record) const
{
    record.red = std::uint8_t(m_sliders[0]->value());
    record.green = std::uint8_t(m_sliders[1]->value());
    record.blue = std::uint8_t(m_sliders[2]->value());
}

std::uint32_t TledColorForm::PanelColor() const
{
    return PanelColorWord(std::uint8_t(m_sliders[0]->value()), std::uint8_t(m_sliders[1]->value()),
                          std::uint8_t(m_sliders[2]->value()));
}

bool TledColorForm::Execute(bool showRed, bool showGreen, bool showBlue)
{
    const bool shown[3] = {showRed, showGreen, showBlue};
    for (int channel = 0; channel < 3; ++channel)
    {
        m_labels[channel]->setVisible(shown[channel]);
        m_sliders[channel]->setVisible(shown[channel]);
        // Done after the caller has set the colour, so it overrides that value. The 0 stays in the
        // slider after Cancel as well.
        if (!shown[channel])
            m_sliders[channel]->setValue(0);
    }
    const int result = m_prompter ? m_prompter->ExecModal(*this) : exec();
    for (int channel = 0; channel < 3; ++channel)
    {
        m_labels[channel]->setVisible(true);
        m_sliders[channel]->setVisible(true);
    }
    return result == QDialog::Accepted;
}

void TledColorForm::tbedRChange()
{
    const std::uint32_t word = PanelColor();
    // The panel word is read with red in its low byte, in the order GetRgb uses.
    m_swatchColour = QColor(int(word & 0xFF), int((word >> 8) & 0xFF), int((word >> 16) & 0xFF));
    QPalette colours = m_shape->palette();
    // The Window role shows because the frame fills its own background.
    colours.setColor(QPalette::Window, m_swatchColour);
    m_shape->setPalette(colours);
}
