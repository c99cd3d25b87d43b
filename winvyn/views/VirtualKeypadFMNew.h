#pragma once

#include "winvyn/views/VKGenericFm.h"

#include <QPixmap>

#include <array>

class QLabel;

// The picture keypad: a borderless window showing a keypad picture of our own, with hot spots
// on its keys. A click sends the key (no release); items 21 to 23 are the picture's LEDs.
class TVirtualKeypadFMNew final : public TVKGenericFm
{
    Q_OBJECT
public:
    static constexpr int keys = 29;
    static constexpr int keySide = 20;
    static constexpr int dragHeight = 30;

    explicit TVirtualKeypadFMNew(QWidget* parent = nullptr);

    // The key code under a point of the picture; 0 for none.
    static std::uint8_t KeyAt(int x, int y);
    // The centre of a key code's square; false for a code the picture lacks.
    static bool KeyCentre(std::uint8_t code, int& x, int& y);
    static bool Pressable(std::uint8_t code);

    void Image1MouseMove(int x, int y);
    void Image1MouseDown(int x, int y);
    void Image1MouseUp();
    void Panel2MouseDown();

    std::uint8_t HoveredKey() const { return m_hovered; }
    bool Highlighted(std::uint8_t code) const { return code >= 1 && code <= keys && m_highlighted[code - 1]; }
    bool Held(std::uint8_t code) const { return code >= 1 && code <= keys && m_held[code - 1]; }
    // Whether the last mouse down above the keys started a window move.
    bool DragStarted() const { return m_dragStarted; }
    const QPixmap& Canvas() const { return m_canvas; }

protected:
    void ShowLinkStatus(std::uint32_t colour) override;
    void ShowDisplayLine(int line, const std::string& text) override;
    void ShowLeds(std::uint8_t bits) override;
    void ShowBuzzer(bool on) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TImage;

    void FormShow();
    void DrawKey(std::uint8_t code);

    TImage* m_image{nullptr};
    QLabel* m_line1{nullptr};
    QLabel* m_line2{nullptr};
    QLabel* m_buzzer{nullptr};
    QPixmap m_normal;
    QPixmap m_highlight;
    QPixmap m_canvas;
    std::array<bool, keys> m_highlighted{};
    std::array<bool, keys> m_held{};
    std::uint8_t m_hovered{0};
    std::uint8_t m_heldKey{0};
    bool m_mouseDown{false};
    bool m_dragStarted{false};
};
