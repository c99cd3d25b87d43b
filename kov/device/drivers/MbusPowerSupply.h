#pragma once

#include "kov/device/drivers/MbusModule.h"

#include <array>

namespace KovLibrary
{

// Messages of the power supply besides those of every module.
enum : std::uint16_t
{
    MSG_VOLTAGE_TAMPER = 417,  // param the switched output (2 or 3), sender its object
    MSG_VOLTAGE_TROUBLE = 418, // likewise
    MSG_VOLTAGE_RESTORE = 419, // likewise
    MSG_CURRENT_TROUBLE = 420, // param the output (0 to 3), sender its object
    MSG_CURRENT_RESTORE = 421, // likewise
    MSG_PSU_REBOOT = 440,      // these with the serial number as param, the device as sender
    MSG_PSU_OVERFLOW = 441,
    MSG_PSU_VCC_LOW = 442,
    MSG_AC_FAIL = 445,
    MSG_AC_RESTORE = 446,
    MSG_OUTPUT_LOW = 450,
    MSG_OUTPUT_RESTORE = 451,
    MSG_BATTERY_CURRENT_HIGH = 452,
    MSG_BATTERY_CURRENT_RESTORE = 453,
    MSG_BATTERY_TEST_FAIL = 454,
    MSG_BATTERY_TEST_RESTORE = 455,
    MSG_BATTERY_TEMP_HIGH = 456,
    MSG_BATTERY_TEMP_RESTORE = 457,
};

enum : std::int16_t
{
    EV_220V_FAIL = 1708,
    EV_220V_RESTORE = 1709,
    EV_BATTERY_TEST_FAIL = 1716,
    EV_BATTERY_TEST_RESTORE = 1717,
};

using T_MaxChargeCurrent = std::uint8_t;
using T_PsuGrade = std::uint8_t;

// The power supply module (type 4): mains and battery, 8 inputs, 4 outputs (external outputs
// 1 and 2, switched outputs 1 and 2), three tamper contacts and its own measurements. Programs
// input modes, outputs, charge current and grade; reports zones, tampers, supply, battery and
// output troubles and the battery test with the last measurements of its DIAG report.
class TMbusPowerSupply : public TMbusModule
{
public:
    static constexpr const char* className = "TMbusPowerSupply";
    static constexpr unsigned inputs = 8;
    static constexpr unsigned outputs = 4;
    static constexpr unsigned tampers = 3;
    static constexpr unsigned diagnosticsSize = 30;
    static constexpr unsigned eventCodes = 91;
    static const char* const eventNames[eventCodes];

    // The DIAG record, its ten words at offsets 8 to 26 in host order.
    using T_PsuDiagnostics = std::array<unsigned char, diagnosticsSize>;
    // Record offsets of the named measurements.
    enum : unsigned
    {
        DIAG_VSWITCH = 10,
        DIAG_IEXT1 = 14,
        DIAG_IEXT2 = 16,
        DIAG_ISW1 = 18,
        DIAG_ISW2 = 20,
    };

    TMbusPowerSupply(unsigned long serial, TMessageQueue* reportQueue);
    ~TMbusPowerSupply() override;

    void Program() override { ProgramModule(); }
    void HandleData(const unsigned char* data, int length) override;
    // Stores the object and, while connected, reports the input's known state at once.
    bool AssignInput(unsigned char index, TBaseClass* entity) override;
    // The 14-byte PROGRAM.
    std::vector<unsigned char> BuildProgram() override;

    // Sends [7][index << 4 | 0x0F]; false for an output past 3 or when it did not go out.
    bool ResetOutput(unsigned char index);
    void SetChargeCurrent(T_MaxChargeCurrent current);
    void SetGrade(T_PsuGrade grade);
    // Watches the voltage of switched output 2 or 3 as a tamper; other outputs are ignored.
    void EnableOutputTamper(unsigned char output, bool enable);
    // A copy of the last DIAG record, taken under the driver's lock.
    T_PsuDiagnostics PsuDiagnostics();
    // A 16-bit word of the record, in host order.
    std::uint16_t DiagnosticsWord(unsigned offset);
    std::uint8_t StatusByte(unsigned index);
    std::uint16_t StatusWord();

protected:
    void HandleStatus(const unsigned char* data, int length) override;
    void HandleEvent(const unsigned char* codes, int count) override;
    void HandleOther(const unsigned char* data, int length) override;
    // Input reports carry no value, and states past 5 raise nothing.
    void ReportInputTo(TBaseClass* object, unsigned input, std::uint8_t state, bool fromEvent,
                       bool printLine) override;

private:
    void PostDevice(std::uint16_t id);
    void PostOutput(std::uint16_t id, unsigned output);
    void BatteryTest(bool failed);

    T_MaxChargeCurrent m_chargeCurrent{3};
    T_PsuGrade m_grade{2};
    std::uint8_t m_outputTamper[2]{1, 1};
    // Status bytes A to D of the last STATUS (C also from TYPE_RESPONSE) and word E.
    std::uint8_t m_status[4]{};
    std::uint16_t m_statusWord{0};
    T_PsuDiagnostics m_diagnostics{};
    std::array<unsigned char, 28> m_measurements{};
};

} // namespace KovLibrary
