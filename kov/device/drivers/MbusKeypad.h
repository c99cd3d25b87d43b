#pragma once

#include "kov/device/bus/BusDevice.h"
#include "kov/device/drivers/KeypadKeys.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KovLibrary
{

class TRemoteSpy;

// What the keypad driver reports besides the module drivers' messages (and MSG_KEYPAD_KEY, the
// key, param 1-29).
enum : std::uint16_t
{
    MSG_KEYPAD_CARD_NUMBER = 620, // param 1 built-in reader, 2 the other; data the number
    MSG_KEYPAD_CARD_ERROR = 621,  // param 1; data [error][n][n bytes]
};

// The message kinds of the keypad, one wait queue each.
enum T_KeypadMsgType : std::uint8_t
{
    KEYPAD_MSG_DISPLAY = 0,
    KEYPAD_MSG_LED = 1,
    KEYPAD_MSG_BUZZER = 2,
    KEYPAD_MSG_UNUSED = 3,
    KEYPAD_MSG_MIFARE = 4,
    KEYPAD_MSG_BLOCK_KEYS = 5,
    KEYPAD_MSG_PROGRAM = 6,
};

using T_KeypadLeds = std::uint16_t;
using T_CardReader = std::uint8_t;

// The driver of a keypad on the module bus (serial type 3): a two-line display, LEDs, a
// buzzer, keys, a tamper contact and up to two card readers. At most one message is in flight
// to the keypad; of each kind only the newest waits. Every message is mirrored to the
// keypad's remote view, which feeds the viewer's keys back into HandleData.
//
// The owner's, the bus's and the remote view's threads meet in the driver; its state is
// guarded by its own lock, which is never held while it sends, posts with delivery or calls
// the remote view (sending takes the bus lock, and the bus holds that lock while it tells the
// driver of a connection).
class TMbusKeypad : public TBusDevice
{
public:
    static constexpr const char* className = "TMbusKeypad";
    static constexpr std::size_t waitQueues = 7;
    static constexpr std::size_t maxLine = 20;
    // Card number bytes MF_CARD_NUMBER converts; longer numbers are dropped.
    static constexpr std::size_t maxCardBytes = 18;

    TMbusKeypad(unsigned long serial, TMessageQueue* reportQueue);
    ~TMbusKeypad() override;

    // Texts may be null (that line unchanged); pos and line both 0 or more show a cursor.
    void UpdateDisplay(const char* line1, const char* line2, int pos, int line);
    void UpdateLedStatus(T_KeypadLeds leds);
    // mode a T_OutputMode buzzer pattern (0 off, 1 on, 2 pulse, 3 flash, 4 odd, 5 two pulses).
    void UpdateBuzzer(T_OutputMode mode, unsigned char time, unsigned char count);
    void SwitchMifare(bool on, unsigned char restoreTime);
    void AutoBlockKeys(bool block);
    // Null colours stay; a change programs the keypad.
    void SetColor(const T_KeypadLedColor* a1, const T_KeypadLedColor* b1, const T_KeypadLedColor* a2,
                  const T_KeypadLedColor* b2);
    void SetContrast(std::uint8_t value);
    void SetCardReader(T_CardReader setting);
    void SetBacklight(bool keys, bool display);
    void SetBuzzer(bool option1, bool option2);
    unsigned MaxTextLen();

    void SetConnected(bool connected) override;
    void Program() override;
    void HandleData(const unsigned char* data, int length) override;
    bool AssignInput(unsigned char index, TBaseClass* entity) override;
    bool AssignOutput(unsigned char index, TBaseClass* entity) override;
    bool AssignTamper(unsigned char index, TBaseClass* entity) override;
    bool AssignCardReader(unsigned char index, TBaseClass* entity) override;
    bool SetCardReaderType(unsigned char index, E_CardReaderType type) override;
    // Output 0 is the buzzer: UpdateBuzzer(mode, a, b).
    bool SetOutput(unsigned char index, T_OutputMode mode, unsigned char a, unsigned char b) override;
    unsigned char GetTamperState(unsigned char index) override;
    void Diagnostics(TBuffer* out) override;
    void OpenRemoteSpy(const unsigned char* address, unsigned short port) override;

    // The key of a raw key code for the keypad's major version (24 and 25 still unmapped).
    static std::uint8_t TranslateKey(std::uint8_t code, std::uint8_t major);
    static const char* KeyName(std::uint8_t key);

    TRemoteSpy* RemoteSpy() const { return m_spy.get(); }
    bool Idle();
    T_KeypadLeds LedState();
    // The message waiting in a kind's queue; empty when none.
    std::vector<unsigned char> Pending(std::uint8_t kind);

private:
    struct T_WaitQueue
    {
        std::vector<unsigned char> message;
        bool turn{false};
    };

    // Mirrors the message, then sends it now when idle or keeps it as the kind's pending one.
    void TxMessage(std::uint8_t kind, const std::vector<unsigned char>& message);
    // After the keypad's answer: the next pending message, or idle.
    void TxNextMessage();
    // Under the lock: the queue whose message goes next, or -1.
    int NextWaitQueue();
    std::vector<unsigned char> LedMessage(T_KeypadLeds leds);
    std::vector<unsigned char> MifareMessage(bool on, unsigned char restoreTime);
    void HandleEvent(const unsigned char* codes, int count);
    void TamperChanged(bool open, bool always);
    void Post(std::uint16_t id, std::uint32_t param, const unsigned char* data, std::uint16_t length,
              TBaseClass* sender);
    std::uint8_t Major() { return static_cast<std::uint8_t>(VersionNr() >> 8); }

    std::recursive_mutex m_lock;
    std::uint8_t m_status{0};
    std::array<std::string, 2> m_lines;
    unsigned m_maxTextLen{16};
    std::array<T_WaitQueue, waitQueues> m_queues;
    int m_current{0};
    std::unique_ptr<TRemoteSpy> m_spy;
    T_CardReader m_cardReader{0};
    std::uint8_t m_contrast{100};
    std::array<T_KeypadLedColor, 4> m_colors{{{0, 0, 254}, {0, 0, 254}, {0, 0, 40}, {0, 0, 40}}};
    std::array<TBaseClass*, 3> m_inputs{};
    TBaseClass* m_output{nullptr};
    TBaseClass* m_tamper{nullptr};
    std::uint8_t m_tamperState{0};
    std::array<TBaseClass*, 2> m_readers{};
    std::array<E_CardReaderType, 2> m_readerTypes{};
    bool m_idle{true};
    bool m_displayBacklight{false};
    bool m_keyBacklight{false};
    bool m_buzzerOption1{false};
    bool m_buzzerOption2{false};
    T_KeypadLeds m_leds{0};
};

} // namespace KovLibrary
