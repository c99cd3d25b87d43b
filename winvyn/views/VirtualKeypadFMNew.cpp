/*
 * Shows the keypad as one picture and treats regions of it as keys. Two full pictures are painted
 * once, normal and highlighted; m_canvas is what the screen shows, and DrawKey updates it by
 * copying one key's square from either picture. TImage paints the canvas and passes mouse events
 * to the form, where moving sets the hovered key and pressing sends it through VkSendKey. LED bits
 * from the panel change m_highlighted and go through the same DrawKey.
 */
#include "winvyn/views/VirtualKeypadFMNew.h"

#include "platform/forms/Text.h"
#include "winvyn/views/KeypadShape.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace
{
constexpr int columnX[5] = {29, 86, 116, 146, 203};
constexpr int rowY[9] = {38, 63, 101, 123, 133, 146, 162, 192, 194};
// The code at the crossing of a row and a column, 0 where there is none. grid[2][1] is 2, so the
// key labelled 1 has its centre at x 86, y 101.
constexpr std::uint8_t grid[9][5] = {
    {28, 0, 0, 0, 29}, {24, 0, 0, 0, 25}, {11, 2, 3, 4, 23}, {12, 0, 0, 0, 22}, {0, 5, 6, 7, 0},
    {13, 0, 0, 0, 21}, {0, 8, 9, 10, 0},  {0, 0, 1, 0, 0},   {18, 0, 0, 0, 20},
};
// The reach in pixels on each side of a centre. Columns are at least 30 apart and keys within one
// column at least 22, so a point can match no more than one key.
constexpr int nearby = 9;
constexpr int pictureWidth = 233;
constexpr int pictureHeight = 232;

const char* KeyLabel(std::uint8_t code)
{
    static constexpr const char* labels[30] = {"",  "0",  "1",  "2",  "3",  "4",  "5", "6", "7", "8",
                                               "9", "F1", "F2", "F3", "F4", "F5", "",  "",  "P", "M",
                                               "F", "",   "",   "",   "#",  "*",  "",  "",  "<", ">"};
    return code < 30 ? labels[code] : "";
}

// A code the picture lacks gives a square around 0,0, so callers check KeyCentre first. Code 2,
// centred on 86,101, gives a square starting at 76,91.
QRect KeyRect(std::uint8_t code)
{
    int x = 0;
    int y = 0;
    TVirtualKeypadFMNew::KeyCentre(code, x, y);
    return QRect(x - TVirtualKeypadFMNew::keySide / 2, y - TVirtualKeypadFMNew::keySide / 2,
                 TVirtualKeypadFMNew::keySide, TVirtualKeypadFMNew::keySide);
}

// The keypad picture of our own: a dark housing with a display window and round keys;
// highlighted, the keys light up and the three LEDs glow.
QPixmap DrawPicture(bool highlighted)
{
    QPixmap picture(pictureWidth, pictureHeight);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient body(0, 0, 0, pictureHeight);
    body.setColorAt(0, QColor(70, 74, 82));
    body.setColorAt(1, QColor(34, 36, 42));
    painter.setPen(QPen(QColor(20, 20, 24), 1));
    painter.setBrush(body);
    painter.drawRoundedRect(QRectF(0.5, 0.5, pictureWidth - 1, pictureHeight - 1), 14, 14);
    painter.setPen(QColor(170, 175, 185));
    QFont title = painter.font();
    title.setPixelSize(11);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(10, 6, 120, 18), Qt::AlignLeft | Qt::AlignVCenter, "VYN");
    painter.setPen(QPen(QColor(15, 15, 18), 2));
    painter.setBrush(QColor(24, 40, 56));
    painter.drawRoundedRect(QRectF(42, 28, 150, 50), 4, 4);
    const QColor ledColours[3] = {QColor(255, 210, 0), QColor(230, 30, 30), QColor(40, 200, 60)};
    QFont label = painter.font();
    label.setPixelSize(10);
    painter.setFont(label);
    for (std::uint8_t code = 1; code <= TVirtualKeypadFMNew::keys; ++code)
    {
        int x = 0;
        int y = 0;
        if (!TVirtualKeypadFMNew::KeyCentre(code, x, y))
            continue;
        // The inset keeps the outline inside the key's square, the part DrawKey copies; anything
        // painted outside would not change with the key.
        const QRectF square = QRectF(KeyRect(code)).adjusted(1.5, 1.5, -1.5, -1.5);
        if (code >= 21 && code <= 23)
        {
            // Item 21 is yellow, 22 red and 23 green, the order of the bits in ShowLeds.
            const QColor lit = ledColours[code - 21];
            painter.setPen(QPen(QColor(15, 15, 18), 1.5));
            painter.setBrush(highlighted ? lit : lit.darker(400));
            painter.drawEllipse(square.adjusted(3, 3, -3, -3));
            continue;
        }
        const bool alarmKey = code == 18 || code == 20;
        QColor face = highlighted ? QColor(235, 240, 250) : QColor(150, 156, 166);
        if (alarmKey)
            face = highlighted ? QColor(235, 60, 50) : QColor(120, 40, 36);
        painter.setPen(QPen(QColor(12, 12, 14), 1));
        painter.setBrush(face);
        painter.drawRoundedRect(square, 5, 5);
        painter.setPen(alarmKey ? Qt::white : QColor(20, 22, 26));
        painter.drawText(square, Qt::AlignCenter, KeyLabel(code));
    }
    return picture;
}
} // namespace

// The picture the keys are drawn on; it hands the mouse to the form.
class TVirtualKeypadFMNew::TImage final : public QWidget
{
public:
    explicit TImage(TVirtualKeypadFMNew& form) : QWidget(&form), m_form(form)
    {
        setObjectName("Image1");
        // Without tracking, Qt reports moves only while a button is down, and hovering would not
        // work.
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_form.m_canvas);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        m_form.Image1MouseMove(event->position().toPoint().x(), event->position().toPoint().y());
    }
    // Any mouse button counts. Qt's default double-click handler calls this too, so two quick
    // clicks on a digit send it twice.
    void mousePressEvent(QMouseEvent* event) override
    {
        m_form.Image1MouseDown(event->position().toPoint().x(), event->position().toPoint().y());
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_form.Image1MouseUp(); }
    // A point far from every key centre, so KeyAt gives 0 and the hover outline goes away.
    void leaveEvent(QEvent*) override { m_form.Image1MouseMove(-100, -100); }

private:
    TVirtualKeypadFMNew& m_form;
};

TVirtualKeypadFMNew::TVirtualKeypadFMNew(QWidget* parent)
    : TVKGenericFm(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("VirtualKeypadFMNew");
    setWindowTitle("Virtual keypad");
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(pictureWidth, pictureHeight);
    m_normal = DrawPicture(false);
    m_highlight = DrawPicture(true);
    // Painting on the canvas later detaches it from the shared pixmap data, so m_normal stays
    // unchanged as the source for restoring keys.
    m_canvas = m_normal;
    m_image = new TImage(*this);
    m_image->setGeometry(0, 0, pictureWidth, pictureHeight);

    auto* panel1 = new QWidget(this);
    panel1->setObjectName("Panel1");
    panel1->setGeometry(46, 32, 142, 42);
    // The display lies over the picture; this lets mouse events through to the image below.
    panel1->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(11);
    m_line1 = new QLabel(panel1);
    m_line2 = new QLabel(panel1);
    int top = 2;
    for (auto [label, name] : {std::pair{m_line1, "line1"}, std::pair{m_line2, "line2"}})
    {
        label->setObjectName(name);
        label->setFont(fixed);
        label->setStyleSheet("color: silver; background: transparent;");
        label->setGeometry(0, top, 142, 18);
        top += 20;
    }
    m_buzzer = new QLabel(this);
    m_buzzer->setObjectName("Buzzer");
    m_buzzer->setPixmap(BuzzerPicture(20));
    m_buzzer->setGeometry(4, 4, 20, 20);
    m_buzzer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_buzzer->hide();
    auto* panel2 = new QLabel("x", this);
    panel2->setObjectName("Panel2");
    panel2->setAlignment(Qt::AlignCenter);
    panel2->setGeometry(pictureWidth - 22, 6, 16, 16);
    panel2->setStyleSheet("color: white; background: rgb(90, 94, 102); border: 1px solid rgb(20, 20, 24);");
    panel2->installEventFilter(this);
    panel2->setCursor(Qt::PointingHandCursor);
    SetLineLength(20);
}

// Leaves x and y untouched when it returns false. Code 0 is ruled out because it marks the gaps in
// the grid and would match the first of them.
bool TVirtualKeypadFMNew::KeyCentre(std::uint8_t code, int& x, int& y)
{
    for (int row = 0; row < 9; ++row)
        for (int column = 0; column < 5; ++column)
            if (code != 0 && grid[row][column] == code)
            {
                x = columnX[column];
                y = rowY[row];
                return true;
            }
    return false;
}

std::uint8_t TVirtualKeypadFMNew::KeyAt(int x, int y)
{
    for (int column = 0; column < 5; ++column)
    {
        if (std::abs(x - columnX[column]) > nearby)
            continue;
        // The rows of the outer and middle columns interleave, so a near row may hold no key in
        // this column and the search must go on. At 88,128 row 123 is near but empty in column 86;
        // row 133 is near too and gives code 5.
        for (int row = 0; row < 9; ++row)
            if (std::abs(y - rowY[row]) <= nearby && grid[row][column] != 0)
                return grid[row][column];
        return 0;
    }
    return 0;
}

// Code 0 must stay out: a press uses the code less one as an index into m_held.
bool TVirtualKeypadFMNew::Pressable(std::uint8_t code)
{
    return code != 0 && code != 21 && code != 22;
}

void TVirtualKeypadFMNew::DrawKey(std::uint8_t code)
{
    int x = 0;
    int y = 0;
    if (code < 1 || code > keys || !KeyCentre(code, x, y))
        return;
    const QRect square = KeyRect(code);
    // Two pixels of margin cover both the one-pixel shift of a held key and the hover outline, so
    // restoring this area removes all traces of the last drawing.
    const QRect around = square.adjusted(-2, -2, 2, 2);
    QPainter painter(&m_canvas);
    // Source mode replaces pixels, transparency included; blending would let the soft edges build
    // up with each redraw.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(around, m_normal, around);
    const bool hovered = code == m_hovered;
    // A held key looks pushed in only while the pointer is on it; dragging off raises it, though
    // it stays held.
    const int shift = m_held[code - 1] && hovered ? 1 : 0;
    painter.drawPixmap(square.translated(shift, shift), m_highlighted[code - 1] ? m_highlight : m_normal,
                       square);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (hovered && Pressable(code))
    {
        painter.setPen(QColor(192, 192, 192));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(square.adjusted(-1, -1, 0, 0));
    }
    painter.end();
    m_image->update(around);
}

void TVirtualKeypadFMNew::Image1MouseMove(int x, int y)
{
    m_image->setCursor(y >= dragHeight ? Qt::PointingHandCursor : Qt::ArrowCursor);
    const std::uint8_t key = KeyAt(x, y);
    if (key == m_hovered)
        return;
    const std::uint8_t previous = m_hovered;
    // Set before drawing, because DrawKey compares against m_hovered: the old key then loses its
    // outline and the new one gains it.
    m_hovered = key;
    DrawKey(previous);
    DrawKey(key);
}

void TVirtualKeypadFMNew::Image1MouseDown(int x, int y)
{
    m_dragStarted = false;
    // The drag strip is tested before the keys, so y 29 moves the window although it is within
    // reach of the key row at 38. m_mouseDown stays false, and the release that follows does
    // nothing.
    if (y < dragHeight)
    {
        m_image->releaseMouse();
        if (QWindow* window = windowHandle())
            window->startSystemMove();
        m_dragStarted = true;
        return;
    }
    // A press without a move before it (a touch) hovers the key first.
    Image1MouseMove(x, y);
    // A second mouse button pressed while the first is down sends nothing.
    if (!m_mouseDown && Pressable(m_hovered))
    {
        m_held[m_hovered - 1] = true;
        m_heldKey = m_hovered;
        DrawKey(m_hovered);
        VkSendKey(m_hovered);
    }
    m_mouseDown = true;
}

void TVirtualKeypadFMNew::Image1MouseUp()
{
    if (!m_mouseDown)
        return;
    // The pointer may have left the key since the press, so the key to raise comes from m_heldKey,
    // not from m_hovered.
    if (m_heldKey != 0)
    {
        m_held[m_heldKey - 1] = false;
        DrawKey(m_heldKey);
        m_heldKey = 0;
    }
    DrawKey(m_hovered);
    m_mouseDown = false;
}

void TVirtualKeypadFMNew::Panel2MouseDown()
{
    // Qt defers the deletion that follows an accepted close, so the event filter that called this
    // can still return.
    close();
}

bool TVirtualKeypadFMNew::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->objectName() == "Panel2")
    {
        Panel2MouseDown();
        return true;
    }
    return TVKGenericFm::eventFilter(watched, event);
}

void TVirtualKeypadFMNew::ShowLinkStatus(std::uint32_t) {}

void TVirtualKeypadFMNew::ShowDisplayLine(int line, const std::string& text)
{
    QLabel* label = line == 1 ? m_line1 : line == 2 ? m_line2 : nullptr;
    if (label)
        label->setText(Forms::FromBytes(text));
}

void TVirtualKeypadFMNew::ShowLeds(std::uint8_t bits)
{
    for (std::uint8_t item = 21; item <= 23; ++item)
    {
        // Bits 0, 1 and 2 belong to items 21, 22 and 23: with 0x05, items 21 and 23 are lit. An
        // unchanged item is not redrawn.
        const bool lit = (bits & (1u << (item - 21))) != 0;
        if (m_highlighted[item - 1] == lit)
            continue;
        m_highlighted[item - 1] = lit;
        DrawKey(item);
    }
}

void TVirtualKeypadFMNew::ShowBuzzer(bool on)
{
    m_buzzer->setVisible(on);
}

void TVirtualKeypadFMNew::showEvent(QShowEvent* event)
{
    TVKGenericFm::showEvent(event);
    FormShow();
}

// Puts the highlights back to their start: the P and F keys lit, the LEDs dark until ShowLeds is
// called. DrawKey skips the codes the picture lacks.
void TVirtualKeypadFMNew::FormShow()
{
    m_line1->clear();
    m_line2->clear();
    for (std::uint8_t code = 1; code <= keys; ++code)
    {
        m_highlighted[code - 1] = code == VK_KEY_PANIC || code == VK_KEY_FIRE;
        DrawKey(code);
    }
}
