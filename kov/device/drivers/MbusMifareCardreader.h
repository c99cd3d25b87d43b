#pragma once

#include "kov/device/bus/BusDevice.h"
#include "kov/device/drivers/CardMessages.h"
#include "kov/device/drivers/KeypadKeys.h"

#include <mutex>

// The stand-alone Mifare card reader (type 11): a tamper contact, a coloured LED and a
// buzzer. Reports cards, card errors, tamper, power and restarts, and programs its colour.
// Unlike the other drivers it lives outside the library's namespace.
//
// The bus, the report queue's owner and the owner each call it on their own thread; its
// state is guarded by its own lock, never held while it sends or reports.
class TMbusMifareCardreader : public KovLibrary::TBusDevice
{
public:
    static constexpr const char* className = "TMbusMifareCardreader";
    // Card numbers of more bytes than this are not converted (nor reported).
    static constexpr unsigned maxNumberBytes = 18;

    TMbusMifareCardreader(unsigned long serial, KovLibrary::TMessageQueue* reportQueue);
    ~TMbusMifareCardreader() override;

    void SetConnected(bool connected) override;
    // PROGRAM [2][0][0][0][colour][colour] while connected.
    void Program() override;
    void HandleData(const unsigned char* data, int length) override;
    bool AssignTamper(unsigned char index, KovLibrary::TBaseClass* entity) override;
    bool AssignCardReader(unsigned char index, KovLibrary::TBaseClass* entity) override;
    bool SetCardReaderType(unsigned char index, KovLibrary::E_CardReaderType type) override;
    unsigned char GetTamperState(unsigned char index) override;

    // A colour other than the stored one replaces it and is programmed; null changes nothing.
    void SetColor(const KovLibrary::T_KeypadLedColor* colour);
    bool UpdateLedsColor(unsigned char red, unsigned char green, unsigned char blue, unsigned char time,
                         unsigned char fastRising);
    // Modes 0 to 5 ("OFF" to "2_PULSES") as they are, any other as 0.
    bool UpdateBuzzer(unsigned char mode, unsigned char time, unsigned char count);

    KovLibrary::T_KeypadLedColor Color();
    KovLibrary::E_CardReaderType CardReaderType();
    bool Ready();
    bool CommandOutstanding();
    bool PowerLow();

private:
    void HandleEvent(const unsigned char* codes, int count);
    void Tamper(bool open, bool onlyChange);
    void SetPowerLow(bool low, bool onlyChange);
    void Post(std::uint16_t id, std::uint32_t param, KovLibrary::TBaseClass* sender);
    void PostCard(std::uint16_t id, const unsigned char* data, unsigned length);
    bool SendCommand(const unsigned char* command, unsigned short length);

    std::mutex m_lock;
    KovLibrary::TBaseClass* m_tamperObject{nullptr};
    std::uint8_t m_tamperState{0};
    KovLibrary::TBaseClass* m_readerObject{nullptr};
    KovLibrary::E_CardReaderType m_readerType{0};
    KovLibrary::T_KeypadLedColor m_colour{0, 0, 254};
    std::uint8_t m_powerLow{0};
    std::uint8_t m_status{0};
    bool m_ready{true};
    bool m_command{false};
};
