#pragma once

#include "winvyn/views/VKGenericFm.h"

#include <map>

class QLabel;
class QLineEdit;
class QPushButton;
class TKeypadShape;

// The button keypad: a small tool window of push buttons, three LEDs and the two display
// lines. A button sends its key when pressed and the release when let go.
class TVirtualKeypadFM final : public TVKGenericFm
{
    Q_OBJECT
public:
    explicit TVirtualKeypadFM(QWidget* parent = nullptr);

    void ButtonMouseDown(QPushButton* button);
    void ButtonMouseUp(QPushButton* button);
    // The button of a key code; null when none.
    QPushButton* Button(std::uint8_t keyCode) const;
    // Fill colours of Led, LedArmed, LedAlarm and LedTrouble, by name.
    QColor ShapeFill(const char* name) const;

protected:
    void ShowLinkStatus(std::uint32_t colour) override;
    void ShowDisplayLine(int line, const std::string& text) override;
    void ShowLeds(std::uint8_t bits) override;
    void ShowBuzzer(bool on) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    TKeypadShape* m_led{nullptr};
    TKeypadShape* m_ledArmed{nullptr};
    TKeypadShape* m_ledAlarm{nullptr};
    TKeypadShape* m_ledTrouble{nullptr};
    QLineEdit* m_line1{nullptr};
    QLineEdit* m_line2{nullptr};
    QLabel* m_buzzer{nullptr};
    std::map<std::uint8_t, QPushButton*> m_buttons;
};
