#pragma once

#include "kov/device/bus/BusDevice.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace KovLibrary
{

// Messages the module drivers post to their owner, and the events they raise.
enum : std::uint16_t
{
    MSG_INPUT_STATE = 401, // + state (0 to 15), param the input index
    MSG_TAMPER_ALARM = 410,
    MSG_TAMPER_RESTORE = 411,
    MSG_MODULE_RESTART = 440,
    MSG_MODULE_OVERFLOW = 441,
    MSG_POWER_LOW = 443,
    MSG_POWER_LOW_RESTORE = 444,
};

enum : std::int16_t
{
    EV_ZONE_ALARM = 550,
    EV_ZONE_ALARM_RESTORE = 551,
    EV_ZONE_TROUBLE = 552,
    EV_ZONE_TROUBLE_RESTORE = 553,
    EV_ZONE_TAMPER = 554,
    EV_ZONE_TAMPER_RESTORE = 555,
    EV_TAMPER = 1706,
    EV_TAMPER_RESTORE = 1707,
    EV_DEVICE_DISCONNECTED = 1722,
    EV_DEVICE_CONNECTED = 1723,
};

// Module-bus data types, the first byte of a payload.
enum : std::uint8_t
{
    MB_TYPE_CHECK = 0,
    MB_TYPE_RESPONSE = 1,
    MB_PROGRAM = 2,
    MB_PROGRAM_CNF = 3,
    MB_STATUS = 6,
    MB_COMMAND = 7,
    MB_COMMAND_CNF = 8,
    MB_DIAG = 10,
    MB_EVENT = 11,
    MB_COMMAND_CNF_WITH_EVENT = 12,
    MB_PROGRAM_EXT = 13,
    MB_EXTENDED_DIAG = 14,
};

// What the input, 6/4 and output module drivers share: their inputs, outputs and tamper
// contact, the programming handshake (ready and reprogram flags), the command flag, the
// connection events, the reports of input states and the diagnostics XML.
//
// The bus calls SetConnected under its lock, the report queue's owner calls HandleData and
// the owner calls the assign, mode and output operations, each on its own thread. The driver's
// state is guarded by its own lock, which is never held while it sends (sending takes the bus
// lock, and the bus holds that lock while it tells the driver of a connection).
class TMbusModule : public TBusDevice
{
public:
    static constexpr const char* className = "TMbusModule";

    TMbusModule(unsigned long serial, TMessageQueue* reportQueue, unsigned inputs, unsigned outputs,
                unsigned tampers = 1);

    void SetConnected(bool connected) override;
    void HandleData(const unsigned char* data, int length) override;
    bool AssignInput(unsigned char index, TBaseClass* entity) override;
    bool AssignOutput(unsigned char index, TBaseClass* entity) override;
    bool AssignTamper(unsigned char index, TBaseClass* entity) override;
    // Stores mode and value (mode 1 with 0, 3 and 4 with the value, every other mode as 0
    // with 0) and sends COMMAND [7][index << 4 | mode][value] with the mode passed in.
    bool SetOutput(unsigned char index, T_OutputMode mode, unsigned char value, unsigned char extra) override;
    // Stores the mode and programs the module.
    bool SetInputMode(unsigned char index, T_InputMode mode) override;
    unsigned char GetInputState(unsigned char index) override;
    unsigned char GetTamperState(unsigned char index) override;
    void Diagnostics(TBuffer* out) override;
    // The programming block of the module, built under the lock; none by default.
    virtual std::vector<unsigned char> BuildProgram() { return {}; }

    // The event a state raises, 0 for none.
    static std::int16_t InputEvent(std::uint8_t state);

    bool Ready();
    bool Reprogram();
    bool CommandOutstanding();
    T_OutputMode OutputMode(unsigned char index);
    unsigned char OutputValue(unsigned char index);

protected:
    // Where the version's two bytes stand in TYPE_RESPONSE.
    virtual int VersionOffset() const { return 2; }
    // The module's output of an index of ours; past the outputs when there is none.
    virtual unsigned OutputOf(unsigned char index) const { return index; }
    virtual void HandleStatus(const unsigned char* data, int length) = 0;
    virtual void HandleEvent(const unsigned char* codes, int count) = 0;
    // Data types the module kind handles besides the common ones.
    virtual void HandleOther(const unsigned char*, int) {}

    // The programming rule: while connected, send the block when ready, and in any case
    // program once more after the confirmation. Callers on several threads are serialised by
    // the ready flag, taken before the block goes out: no lock is held while it is sent.
    void ProgramModule();
    void ProgramConfirmed();
    // Ready, with neither a reprogram nor a command outstanding: the state of a lost device.
    void ResetHandshake();
    // The input states of STATUS, two inputs a byte from the first, the lower in the low bits.
    void ReportStatusInputs(const unsigned char* bytes);
    // An input code of EVENT below the tamper codes, or from 0x3A on; false past the inputs.
    bool ReportInputCode(unsigned char code, bool printLine);
    // Stores the tamper state and reports a change (or every call when always); without an
    // assigned tamper object only when needObject is false.
    void Tamper(bool open, bool always, bool needObject = true)
    {
        TamperContact(0, open, always, needObject);
    }
    // The same for tamper contact n, reported with n as parameter.
    void TamperContact(unsigned n, bool open, bool always, bool needObject = true);
    // Tells the owner of an input's state (the owner's queue and the input's object are set):
    // posts 401 + state and raises the state's event with the input text; on the standard
    // output too when printLine.
    virtual void ReportInputTo(TBaseClass* object, unsigned input, std::uint8_t state, bool fromEvent,
                               bool printLine);
    // Posted, never sent: the reports of a payload are made inside the report queue's own
    // handler, where a send would deliver the messages behind that payload first.
    void Post(std::uint16_t id, std::uint32_t param, TBaseClass* sender);
    // Sends a COMMAND; when it went out the command flag is set and the answer is true.
    bool SendCommand(const unsigned char* command, unsigned short length);
    void RaiseEvent(std::int16_t event, int input);
    std::uint32_t Serial() const { return m_serial; }
    TBaseClass* InputObject(unsigned input);
    TBaseClass* OutputObject(unsigned output);
    unsigned Inputs() const { return static_cast<unsigned>(m_inputState.size()); }

    std::recursive_mutex m_lock;
    std::vector<T_InputMode> m_inputMode;
    std::vector<T_OutputMode> m_outputMode;
    std::vector<unsigned char> m_outputValue;

private:
    void ReportInput(unsigned input, std::uint8_t state, bool onlyChange, bool printLine);

    bool m_ready{true};
    bool m_reprogram{false};
    bool m_command{false};
    std::vector<TBaseClass*> m_tamperObject;
    std::vector<std::uint8_t> m_tamperState;
    std::vector<TBaseClass*> m_inputObject;
    std::vector<std::uint8_t> m_inputState;
    std::vector<TBaseClass*> m_outputObject;
    std::uint32_t m_serial;
};

} // namespace KovLibrary
