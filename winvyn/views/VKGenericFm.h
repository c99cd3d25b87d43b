#pragma once

#include "platform/win/WindowMessages.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace KovLibrary
{
class TMessage;
class TMessageQueue;
class TMessageScheduler;
class TServerSocket;
class TSocket;
} // namespace KovLibrary

// Key codes of the keypad windows.
enum : std::uint8_t
{
    VK_KEY_0 = 1,
    VK_KEY_F1 = 11,
    VK_KEY_PANIC = 18,
    VK_KEY_MEDICAL = 19,
    VK_KEY_FIRE = 20,
    VK_KEY_POUND = 24,
    VK_KEY_STAR = 25,
    VK_KEY_LEFT = 28,
    VK_KEY_RIGHT = 29,
};

// The base of the two virtual keypad windows: the panel connects to its listening socket and
// sends the keypad's display lines, LEDs and buzzer pattern; the keys pressed go back to it.
// It knows the wire format and the indicators; the windows draw them.
//
// One panel at a time, and only from an address Listen admits: a keypad's keys carry user
// codes. Socket events arrive on the GUI thread as WM_FORM_QUEUE through the window's own
// scheduler "TVKGenericFm"; everything runs on the GUI thread.
class TVKGenericFm : public QWidget, public Platform::TWindowProc
{
    Q_OBJECT
public:
    // Windows colour values (blue in the high byte) of the link status.
    static constexpr std::uint32_t colourConnected = 0x008000;
    static constexpr std::uint32_t colourClosed = 0x000080;
    static constexpr std::uint32_t colourTraffic = 0xFF0000;
    static constexpr int indicators = 4;
    static constexpr int buzzerIndicator = 3;

    struct T_Indicator
    {
        std::uint8_t mode{0};
        std::uint8_t period{0};
        std::uint8_t countdown{0};
        std::uint8_t repeats{255};
    };

    TVKGenericFm(QWidget* parent, Qt::WindowFlags flags);
    ~TVKGenericFm() override;
    TVKGenericFm(const TVKGenericFm&) = delete;
    TVKGenericFm& operator=(const TVKGenericFm&) = delete;

    // Listens on every local address; port 0 takes a free one. Only a peer from one of the
    // admitted dotted addresses is taken. False when the port cannot be opened.
    bool Listen(std::uint16_t port, const std::vector<std::string>& admitted);
    std::uint16_t ListenPort() const { return m_port; }
    // A key press to the panel; nothing without one.
    void VkSendKey(std::uint8_t keyCode);
    // The button keypad's key release.
    void VkSendRelease();
    // The index a key code goes out as for the keypad version, the one the keypad driver reads
    // as that key (0 when its table lacks it).
    static std::uint8_t KeyIndex(std::uint8_t keyCode, std::uint16_t version);
    // The date and time text of a 7-byte field, 19 characters.
    static std::string DateTimeText(const std::uint8_t* b);

    Platform::HWND Handle() const { return m_handle; }
    Platform::LRESULT WndProc(Platform::UINT message, Platform::WPARAM wParam,
                              Platform::LPARAM lParam) override;
    void OnSocketEvent(KovLibrary::TMessage* message);
    void OutputTimerTimer();
    // Applies one unescaped message of the panel.
    void VkHandleMessage(const std::uint8_t* payload, std::size_t length);

    bool PanelConnected() const { return m_peer != nullptr; }
    std::uint32_t LinkStatus() const { return m_linkStatus; }
    const std::string& Line(int line) const { return m_lines[line == 2 ? 1 : 0]; }
    std::uint8_t StateBits() const { return m_stateBits; }
    bool BuzzerOn() const { return m_buzzer; }
    std::uint8_t LineLength() const { return m_lineLength; }
    std::uint16_t KeypadVersion() const { return m_version; }
    const T_Indicator& Indicator(int i) const { return m_indicators[static_cast<std::size_t>(i)]; }
    // Messages of the panel applied, and keys sent, so far.
    std::uint64_t MessagesHandled() const { return m_messagesHandled; }
    std::uint64_t KeysSent() const { return m_keysSent; }
    // Received bytes kept for a frame not complete yet.
    std::size_t Unframed() const { return m_received.size(); }

protected:
    virtual void ShowLinkStatus(std::uint32_t colour) = 0;
    virtual void ShowDisplayLine(int line, const std::string& text) = 0;
    virtual void ShowLeds(std::uint8_t bits) = 0;
    virtual void ShowBuzzer(bool on) = 0;

    void SetLineLength(std::uint8_t length) { m_lineLength = length; }
    void SetDisplayLine(int line, const std::string& text);
    // Closing ends the panel's connection.
    void closeEvent(class QCloseEvent* event) override;
    void DoClose();

private:
    void SetLinkStatus(std::uint32_t colour);
    void SendPayload(const std::uint8_t* payload, std::size_t length);
    void SetIndicator(int i, std::uint8_t mode, std::uint8_t period, std::uint8_t repeats);
    void VkIndicatorTick(int i);
    void VkRefreshIndicators();
    // A text field at data (count bytes left); the bytes it took, 0 when it is cut short.
    std::size_t TextField(int line, const std::uint8_t* data, std::size_t count);
    void PutCharacter(int line, std::uint8_t column, char character);

    Platform::HWND m_handle{nullptr};
    std::unique_ptr<KovLibrary::TMessageScheduler> m_scheduler;
    KovLibrary::TMessageQueue* m_queue{nullptr};
    std::unique_ptr<KovLibrary::TServerSocket> m_server;
    KovLibrary::TSocket* m_peer{nullptr};
    std::vector<std::string> m_admitted;
    std::uint16_t m_port{0};
    std::vector<std::uint8_t> m_received;
    std::uint32_t m_linkStatus{0};
    std::array<std::string, 2> m_lines;
    bool m_buzzer{false};
    std::uint8_t m_lineLength{16};
    std::array<T_Indicator, indicators> m_indicators{};
    std::uint8_t m_stateBits{0};
    std::uint16_t m_version{0};
    std::uint64_t m_messagesHandled{0};
    std::uint64_t m_keysSent{0};
    QTimer* m_outputTimer{nullptr};
};
