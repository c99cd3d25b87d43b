#pragma once

#include <QColor>
#include <QWidget>

// A filled circle with a coloured outline: the LEDs and the link status of the button keypad.
class TKeypadShape final : public QWidget
{
    Q_OBJECT
public:
    TKeypadShape(QWidget* parent, const char* name, QColor outline, QColor fill);
    void SetFill(QColor fill);
    QColor Fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_outline;
    QColor m_fill;
};

// A Windows colour value (red in the low byte) as a Qt colour.
QColor WindowsColour(std::uint32_t colour);

// The buzzer symbol of the keypad windows, side pixels square.
class QPixmap;
QPixmap BuzzerPicture(int side);
