#pragma once

#include "kov/runtime/XmlParser.h"

#include <cstdint>
#include <string>

// The extended diagnostics of the diagnosed module, as the panel last sent them: values are
// stored as received times their multiplier (thousandths of volts, amperes and degrees;
// resistances in ohms). Reset by TDiagnForm::ResetExtDiagnostics.
struct T_ExtDiagnostics
{
    static constexpr std::uint32_t noNumber = 4294967295u;
    static constexpr int inputs = 32;
    static constexpr int outputs = 15;
    static constexpr int tampers = 8;

    bool received{false};
    std::string softwareVersion;
    std::uint32_t version{0};
    std::uint32_t batteryStatus{0};
    std::uint32_t referenceVoltage{0};
    std::uint32_t auxiliaryVoltage{0};
    std::int32_t temperature{-32768};
    std::uint32_t acDetectVoltage{0};
    std::uint32_t acPowerVoltage{0};
    std::uint32_t backupPowerVoltage{0};
    std::uint32_t voltage13V3{0};
    std::uint32_t voltage3V3{0};
    std::uint32_t chargeVoltage24V{0};
    std::uint32_t fuseDetectVoltage{0};
    std::uint32_t statusBits1{0};
    std::uint32_t statusBits2{0};
    std::uint32_t shiftRegister{0};
    std::uint32_t batteryVoltage{0};
    std::int32_t batteryCurrent{0};
    std::uint32_t blockTemperature{0};
    std::uint32_t fanSpeed{0};
    std::uint32_t heaterPwm{0};
    std::uint32_t fluidLevel{0};
    std::uint32_t boardTemperature{0};
    std::uint32_t inputIds[inputs]{};
    std::uint32_t outputIds[32]{};
    std::uint32_t tamperIds[tampers]{};
    std::uint32_t inputVoltages[inputs]{};
    std::uint32_t inputResistances[inputs]{};
    std::uint8_t inputRssi[inputs]{};
    std::uint8_t inputBattery[inputs]{};
    std::uint8_t inputLearnt[inputs]{};
    std::uint8_t inputValid[inputs]{};
    std::uint8_t outputRssi[outputs]{};
    std::uint8_t outputBattery[outputs]{};
    std::uint8_t outputLearnt[outputs]{};
    std::uint8_t outputStates[outputs]{};
    std::uint8_t outputValid[outputs]{};
    std::uint8_t tamperStates[tampers]{};
    std::uint8_t tamperConfigs[tampers]{};
    std::uint32_t tamperResistances[tampers]{};
    std::uint32_t tamperLoopResistors[5]{};
    std::uint32_t diagnosticVoltages[5]{};
    std::uint32_t diagnosticCurrents[5]{};
};
extern T_ExtDiagnostics ExtDiagnostics;

// The value fields that MBUS value elements fill.
enum E_ExtField : std::uint8_t
{
    EXT_NONE,
    EXT_VERSION,
    EXT_BATTERY_STATUS,
    EXT_REFERENCE,
    EXT_AUXILIARY,
    EXT_TEMPERATURE,
    EXT_AC_DETECT,
    EXT_AC_POWER,
    EXT_BACKUP_POWER,
    EXT_13V3,
    EXT_3V3,
    EXT_24V_CHARGE,
    EXT_FUSE_DETECT,
    EXT_STATUS_BITS1,
    EXT_STATUS_BITS2,
    EXT_SHIFT_REGISTER,
    EXT_BATTERY_VOLTAGE,
    EXT_BATTERY_CURRENT,
    EXT_BLOCK_TEMPERATURE,
    EXT_FAN_SPEED,
    EXT_HEATER_PWM,
    EXT_FLUID_LEVEL,
    EXT_BOARD_TEMPERATURE,
    EXT_TAMPER_LOOP_1,                                       // to 5
    EXT_DIAGNOSTIC_VOLTAGE_1 = EXT_TAMPER_LOOP_1 + 5,        // to 5
    EXT_DIAGNOSTIC_CURRENT_1 = EXT_DIAGNOSTIC_VOLTAGE_1 + 5, // to 5
    EXT_FIELD_END = EXT_DIAGNOSTIC_CURRENT_1 + 5,
};

struct T_ExtValueRow
{
    std::uint16_t token;
    E_ExtField field;
    std::int32_t multiplier;
};
// The 50 MBUS value elements, ended by a row without a field.
extern const T_ExtValueRow ExtValueTable[];
// The field's value as signed (the two signed fields) or unsigned number.
std::int64_t ExtFieldValue(const T_ExtDiagnostics& record, E_ExtField field);
// Stores value × multiplier through the first row of the token; false when it has none.
bool StoreExtValue(std::uint16_t token, std::int64_t value);

// The children of the answers' DIAGNOSTICS element: MBUS and CARD_READER with their values
// and events. Its handlers write into the global diagnostics window and do nothing without one.
const KovLibrary::_xmlFnc* DiagnosticsAnswerGrammar();

std::uint16_t OnDiagnosedElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                 bool subBranch, bool final);
std::uint16_t OnDiagnosticsText(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                bool subBranch, bool final);
std::uint16_t OnModuleValue(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                            bool subBranch, bool final);
std::uint16_t OnInputValue(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                           bool subBranch, bool final);
std::uint16_t OnOutputValue(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                            bool subBranch, bool final);
std::uint16_t OnTamperValue(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                            bool subBranch, bool final);
std::uint16_t OnDiagnEventState(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                bool subBranch, bool final);
