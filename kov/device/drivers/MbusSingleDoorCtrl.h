#pragma once

#include "kov/device/drivers/CardMessages.h"
#include "kov/device/drivers/MbusModule.h"

namespace KovLibrary
{

// The remote command of the event agent that asks the controller for extended diagnostics.
enum : std::uint32_t
{
    RMM_EXTENDED_DIAG = 15,
};

// The single-door access controller (type 12): 3 inputs, 9 outputs, a tamper contact and two
// Wiegand readers whose raw data goes to the owner. Programs inputs, outputs and readers;
// reports inputs, tamper, power and restarts; asks for extended diagnostics on the agent's
// remote command 15.
class TMbusSingleDoorCtrl : public TMbusModule
{
public:
    static constexpr const char* className = "TMbusSingleDoorCtrl";
    static constexpr unsigned inputs = 3;
    static constexpr unsigned outputs = 9;
    static constexpr unsigned readers = 2;

    // A reader's settings as PROGRAM carries them.
    struct T_ReaderSettings
    {
        std::uint8_t format;
        std::uint8_t option;
        std::uint8_t enable;
    };

    TMbusSingleDoorCtrl(unsigned long serial, TMessageQueue* reportQueue);
    ~TMbusSingleDoorCtrl() override;

    // Serialised by the ready flag, as every module's programming; no lock is held while the
    // block goes out, since the bus calls in here under its own lock.
    void Program() override;
    void HandleData(const unsigned char* data, int length) override;
    bool AssignCardReader(unsigned char index, TBaseClass* entity) override;
    bool SetCardReaderType(unsigned char index, E_CardReaderType type) override;
    // Stores mode 1 with 0, modes 2 to 6 with the time, any other as 0 with 0, and sends
    // [7][1][index << 4 | mode][v]: v the time, for mode 6 (time & 0x0F) | (extra << 4).
    bool SetOutput(unsigned char index, T_OutputMode mode, unsigned char time, unsigned char extra) override;
    // Remote command 15 sends EXTENDED_DIAG while connected and answers true; others false.
    bool ExecuteCommand(TRmmCommand* command) override;
    // The 26-byte PROGRAM.
    std::vector<unsigned char> BuildProgram() override;

    E_CardReaderType CardReaderType(unsigned char index);
    bool PowerLow();
    std::uint8_t StatusByte(unsigned index);

protected:
    void HandleStatus(const unsigned char* data, int length) override;
    void HandleEvent(const unsigned char* codes, int count) override;
    // No event; an EVENT's report is handed over at once.
    void ReportInputTo(TBaseClass* object, unsigned input, std::uint8_t state, bool fromEvent,
                       bool printLine) override;

private:
    void SetPowerLow(bool low, bool fromEvent);
    // The Wiegand block at codes[0] (its header first); its length, or 0 when cut off.
    int WiegandData(const unsigned char* block, int available);

    TBaseClass* m_readerObject[readers]{};
    E_CardReaderType m_readerType[readers]{};
    T_ReaderSettings m_readerSettings[readers]{{12, 0, 1}, {12, 0, 1}};
    std::uint8_t m_powerLow{0};
    std::uint8_t m_status[2]{};
};

} // namespace KovLibrary
