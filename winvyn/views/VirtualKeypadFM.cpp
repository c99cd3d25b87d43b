/*
 * Builds the button keypad from Qt widgets and joins them to the base form in both directions. A
 * press reads the key code stored on the button and passes it to VkSendKey, and letting go calls
 * VkSendRelease. What the panel reports comes back through the Show overrides, which change
 * widgets and store nothing else. Those widgets exist once the constructor has run, so the
 * overrides rely on it.
 */
#include "winvyn/views/VirtualKeypadFM.h"

#include "platform/forms/Text.h"
#include "winvyn/views/KeypadShape.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
struct T_ButtonRow
{
    const char* name;
    const char* caption;
    // The code handed to VkSendKey and the index into m_buttons, so a code used twice would hide
    // the earlier button from Button().
    std::uint8_t key;
    int row;
    int column;
};

// Digit d has code d + 1: the button captioned 7 carries 8, and 0 carries 1.
constexpr T_ButtonRow buttonRows[] = {
    {"ButtonLeft", "<-", VK_KEY_LEFT, 0, 0},
    {"ButtonRight", "->", VK_KEY_RIGHT, 0, 1},
    {"ButtonF1", "F1", 11, 0, 3},
    {"ButtonF2", "F2", 12, 1, 3},
    {"ButtonF3", "F3", 13, 2, 3},
    {"ButtonF4", "F4", 14, 3, 3},
    {"ButtonF5", "F5", 15, 4, 3},
    {"Button1", "1", 2, 1, 0},
    {"Button2", "2", 3, 1, 1},
    {"Button3", "3", 4, 1, 2},
    {"Button4", "4", 5, 2, 0},
    {"Button5", "5", 6, 2, 1},
    {"Button6", "6", 7, 2, 2},
    {"Button7", "7", 8, 3, 0},
    {"Button8", "8", 9, 3, 1},
    {"Button9", "9", 10, 3, 2},
    {"ButtonStar", "*", VK_KEY_STAR, 4, 0},
    {"Button0", "0", VK_KEY_0, 4, 1},
    {"ButtonPound", "#", VK_KEY_POUND, 4, 2},
    {"ButtonPanic", "Panic", VK_KEY_PANIC, 5, 0},
    {"ButtonMedical", "Medical", VK_KEY_MEDICAL, 5, 1},
    {"ButtonFire", "Fire", VK_KEY_FIRE, 5, 2},
};
} // namespace

TVirtualKeypadFM::TVirtualKeypadFM(QWidget* parent)
    : TVKGenericFm(parent,
                   Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName("VirtualKeypadFM");
    setWindowTitle("Virtual Keypad");
    // The window deletes itself on closing, so it must be created with new, and a plain pointer to
    // it dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* keypadPanel = new QWidget(this);
    keypadPanel->setObjectName("KeypadPanel");
    outer->addWidget(keypadPanel);
    auto* panelLayout = new QVBoxLayout(keypadPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);

    auto* display = new QGroupBox("Display", keypadPanel);
    display->setObjectName("Display");
    auto* displayLayout = new QGridLayout(display);
    // Starts in the closed colour because no panel is connected yet.
    m_led = new TKeypadShape(display, "Led", Qt::black, WindowsColour(colourClosed));
    m_led->setFixedSize(14, 14);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setBold(true);
    fixed.setPointSize(11);
    m_line1 = new QLineEdit(display);
    m_line2 = new QLineEdit(display);
    int row = 0;
    for (auto [edit, name] : {std::pair{m_line1, "line1"}, std::pair{m_line2, "line2"}})
    {
        edit->setObjectName(name);
        edit->setReadOnly(true);
        // The limit also cuts text set from code, so at most 20 characters show; the minimum width
        // has room for 21 wide letters.
        edit->setMaxLength(20);
        edit->setFont(fixed);
        edit->setMinimumWidth(QFontMetrics(fixed).horizontalAdvance(QString(21, 'W')));
        edit->setFocusPolicy(Qt::NoFocus);
        displayLayout->addWidget(edit, row++, 1);
    }
    displayLayout->addWidget(m_led, 0, 0, Qt::AlignTop);
    panelLayout->addWidget(display);

    auto* keys = new QGroupBox(keypadPanel);
    keys->setObjectName("Keys");
    auto* keysLayout = new QVBoxLayout(keys);
    auto* ledRow = new QHBoxLayout;
    m_ledArmed = new TKeypadShape(keys, "LedArmed", Qt::red, Qt::white);
    m_ledAlarm = new TKeypadShape(keys, "LedAlarm", Qt::green, Qt::white);
    m_ledTrouble = new TKeypadShape(keys, "LedTrouble", Qt::yellow, Qt::white);
    for (TKeypadShape* shape : {m_ledArmed, m_ledAlarm, m_ledTrouble})
    {
        shape->setFixedSize(18, 18);
        ledRow->addWidget(shape);
    }
    ledRow->addStretch();
    m_buzzer = new QLabel(keys);
    m_buzzer->setObjectName("Buzzer");
    m_buzzer->setPixmap(BuzzerPicture(20));
    m_buzzer->setFixedSize(20, 20);
    m_buzzer->hide();
    ledRow->addWidget(m_buzzer);
    keysLayout->addLayout(ledRow);
    auto* grid = new QGridLayout;
    grid->setSpacing(3);
    for (const T_ButtonRow& r : buttonRows)
    {
        auto* button = new QPushButton(r.caption, keys);
        button->setObjectName(r.name);
        // ButtonMouseDown reads the key code back from this property.
        button->setProperty("Tag", r.key);
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumSize(44, 28);
        // Qt also emits released when the pointer is dragged off a held button, and pressed again
        // when it comes back, so each crossing sends something.
        connect(button, &QPushButton::pressed, this, [this, button] { ButtonMouseDown(button); });
        connect(button, &QPushButton::released, this, [this, button] { ButtonMouseUp(button); });
        grid->addWidget(button, r.row, r.column);
        m_buttons[r.key] = button;
    }
    keysLayout->addLayout(grid);
    panelLayout->addWidget(keys);
    // The base starts with 16 as well; the picture keypad sets 20.
    SetLineLength(16);
}

QPushButton* TVirtualKeypadFM::Button(std::uint8_t keyCode) const
{
    const auto found = m_buttons.find(keyCode);
    return found == m_buttons.end() ? nullptr : found->second;
}

QColor TVirtualKeypadFM::ShapeFill(const char* name) const
{
    // The search goes by object name among the shapes of this window; an unknown name gives an
    // invalid colour.
    const auto* shape = findChild<TKeypadShape*>(name);
    return shape ? shape->Fill() : QColor();
}

void TVirtualKeypadFM::ButtonMouseDown(QPushButton* button)
{
    VkSendKey(static_cast<std::uint8_t>(button->property("Tag").toUInt()));
}

void TVirtualKeypadFM::ButtonMouseUp(QPushButton*)
{
    VkSendRelease();
}

void TVirtualKeypadFM::ShowLinkStatus(std::uint32_t colour)
{
    // The colour has blue in its high byte, so it must be converted: colourTraffic, 0xFF0000, is
    // blue and colourClosed, 0x000080, is dark red.
    m_led->SetFill(WindowsColour(colour));
}

void TVirtualKeypadFM::ShowDisplayLine(int line, const std::string& text)
{
    QLineEdit* edit = line == 1 ? m_line1 : line == 2 ? m_line2 : nullptr;
    if (edit)
        edit->setText(Forms::FromBytes(text));
}

void TVirtualKeypadFM::ShowLeds(std::uint8_t bits)
{
    // Each LED follows its own bit, and a clear bit gives white. Bits 0x05 light green and yellow
    // and leave the red one white.
    m_ledArmed->SetFill(bits & 0x02 ? Qt::red : Qt::white);
    m_ledAlarm->SetFill(bits & 0x04 ? Qt::green : Qt::white);
    m_ledTrouble->SetFill(bits & 0x01 ? Qt::yellow : Qt::white);
}

void TVirtualKeypadFM::ShowBuzzer(bool on)
{
    m_buzzer->setVisible(on);
}

void TVirtualKeypadFM::showEvent(QShowEvent* event)
{
    TVKGenericFm::showEvent(event);
    FormShow();
}

// Runs on every show event, so text set before the window is shown is lost from the screen. The
// base keeps its own copy of the lines, which this does not touch.
void TVirtualKeypadFM::FormShow()
{
    m_line1->clear();
    m_line2->clear();
}
