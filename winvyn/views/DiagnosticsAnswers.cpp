/*
 * Reads diagnostics answers: a grammar of element rows names the handler for each XML element, and
 * the handlers store values in the shared ExtDiagnostics record or pass them to the form,
 * DiagnForm. OnDiagnosedElement comes first and lets an answer through only when it is about the
 * form's selected entity. Inside it, an INPUT, OUTPUT or TAMPER element sets the current index,
 * under which its child values are then stored. The end of an MBUS element marks the record as
 * received and tells the form. While DiagnForm is null, the handlers store nothing.
 */
#include "winvyn/views/DiagnosticsAnswers.h"

#include "kov/runtime/XmlGet.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynDutySchedule.h"
#include "winvyn/views/DiagnForm.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

using namespace KovLibrary;

// One record serves whichever module is selected. The handlers here overwrite single fields and
// clear none, so a field that an answer leaves out keeps what it held before.
T_ExtDiagnostics ExtDiagnostics;

// clang-format off
constinit const T_ExtValueRow ExtValueTable[] = {
    {XML_VERSION, EXT_VERSION, 1},
    {XML_BATTERY, EXT_BATTERY_STATUS, 1},
    {XML_REFERENCE, EXT_REFERENCE, 1},
    {XML_VAUX, EXT_AUXILIARY, 1},
    {XML_TEMPERATURE, EXT_TEMPERATURE, 500},
    {XML_AC_DETECT_VOL, EXT_AC_DETECT, 1},
    {XML_AC_POWER_VOL, EXT_AC_POWER, 1},
    {XML_BACKUP_POWER_VOL, EXT_BACKUP_POWER, 1},
    {XML_13V3_VOL, EXT_13V3, 1},
    {XML_3V3_VOL, EXT_3V3, 1},
    {XML_24V_CHARGE_VOL, EXT_24V_CHARGE, 1},
    {XML_FUSE_DETECT_VOL, EXT_FUSE_DETECT, 1},
    {XML_BATTERY_VOL, EXT_BATTERY_VOLTAGE, 1},
    {XML_VOL_AC_DETECT, EXT_AC_DETECT, 1},
    {XML_VOL_AC_POWER, EXT_AC_POWER, 1},
    {XML_VOL_BACKUP_POWER, EXT_BACKUP_POWER, 1},
    {XML_VOL_13V3, EXT_13V3, 1},
    {XML_VOL_3V3, EXT_3V3, 1},
    {XML_VOL_24V_CHARGE, EXT_24V_CHARGE, 1},
    {XML_VOL_FUSE_DETECT, EXT_FUSE_DETECT, 1},
    {XML_VOL_BATTERY, EXT_BATTERY_VOLTAGE, 1},
    {XML_SYSTEM_STATUS, EXT_STATUS_BITS1, 1},
    {XML_VOL_36V, EXT_DIAGNOSTIC_VOLTAGE_1, 1},
    {XML_VOL_19V, E_ExtField(EXT_DIAGNOSTIC_VOLTAGE_1 + 1), 1},
    {XML_VOL_12V, E_ExtField(EXT_DIAGNOSTIC_VOLTAGE_1 + 2), 1},
    {XML_VOL_BATTERY_SMPS, E_ExtField(EXT_DIAGNOSTIC_VOLTAGE_1 + 3), 1},
    {XML_VDIAGNN_1, EXT_DIAGNOSTIC_VOLTAGE_1, 1},
    {XML_VDIAGNN_2, E_ExtField(EXT_DIAGNOSTIC_VOLTAGE_1 + 1), 1},
    {XML_VDIAGNN_3, E_ExtField(EXT_DIAGNOSTIC_VOLTAGE_1 + 2), 1},
    {XML_VDIAGNN_4, E_ExtField(EXT_DIAGNOSTIC_VOLTAGE_1 + 3), 1},
    {XML_VDIAGNN_5, E_ExtField(EXT_DIAGNOSTIC_VOLTAGE_1 + 4), 1},
    {XML_IDIAGNN_1, EXT_DIAGNOSTIC_CURRENT_1, 1},
    {XML_IDIAGNN_2, E_ExtField(EXT_DIAGNOSTIC_CURRENT_1 + 1), 1},
    {XML_IDIAGNN_3, E_ExtField(EXT_DIAGNOSTIC_CURRENT_1 + 2), 1},
    {XML_IDIAGNN_4, E_ExtField(EXT_DIAGNOSTIC_CURRENT_1 + 3), 1},
    {XML_IDIAGNN_5, E_ExtField(EXT_DIAGNOSTIC_CURRENT_1 + 4), 1},
    {XML_TAMPER1_RESISTOR, EXT_TAMPER_LOOP_1, 1},
    {XML_TAMPER2_RESISTOR, E_ExtField(EXT_TAMPER_LOOP_1 + 1), 1},
    {XML_TAMPER3_RESISTOR, E_ExtField(EXT_TAMPER_LOOP_1 + 2), 1},
    {XML_TAMPER4_RESISTOR, E_ExtField(EXT_TAMPER_LOOP_1 + 3), 1},
    {XML_TAMPER_EXT_RESISTOR, E_ExtField(EXT_TAMPER_LOOP_1 + 4), 1},
    {XML_BITS1, EXT_STATUS_BITS1, 1},
    {XML_BITS2, EXT_STATUS_BITS2, 1},
    {XML_SHIFT_REGISTER, EXT_SHIFT_REGISTER, 1},
    {XML_BATTERY_CURR, EXT_BATTERY_CURRENT, 1},
    {XML_BLOCK_TEMP, EXT_BLOCK_TEMPERATURE, 1000},
    {XML_FAN_SPEED, EXT_FAN_SPEED, 1000},
    {XML_PWM_HEATER, EXT_HEATER_PWM, 1000},
    {XML_HY3_LEVEL, EXT_FLUID_LEVEL, 1000},
    {XML_BOARD_TEMP, EXT_BOARD_TEMPERATURE, 10},
    {0, EXT_NONE, 0},
};
// clang-format on

namespace
{
// The slot of an unsigned field; null for the two signed ones and for none.
std::uint32_t* UnsignedSlot(T_ExtDiagnostics& r, E_ExtField field)
{
    // The three range tests rely on the enum order: tamper loops, then diagnostic voltages, then
    // diagnostic currents, then EXT_FIELD_END, with consecutive numbers in each group.
    // EXT_DIAGNOSTIC_VOLTAGE_1 + 2 thus gives diagnosticVoltages[2]. A new enumerator put inside a
    // group would shift the slots or run past the array.
    if (field >= EXT_TAMPER_LOOP_1 && field < EXT_DIAGNOSTIC_VOLTAGE_1)
        return &r.tamperLoopResistors[field - EXT_TAMPER_LOOP_1];
    if (field >= EXT_DIAGNOSTIC_VOLTAGE_1 && field < EXT_DIAGNOSTIC_CURRENT_1)
        return &r.diagnosticVoltages[field - EXT_DIAGNOSTIC_VOLTAGE_1];
    if (field >= EXT_DIAGNOSTIC_CURRENT_1 && field < EXT_FIELD_END)
        return &r.diagnosticCurrents[field - EXT_DIAGNOSTIC_CURRENT_1];
    switch (field)
    {
    case EXT_VERSION:
        return &r.version;
    case EXT_BATTERY_STATUS:
        return &r.batteryStatus;
    case EXT_REFERENCE:
        return &r.referenceVoltage;
    case EXT_AUXILIARY:
        return &r.auxiliaryVoltage;
    case EXT_AC_DETECT:
        return &r.acDetectVoltage;
    case EXT_AC_POWER:
        return &r.acPowerVoltage;
    case EXT_BACKUP_POWER:
        return &r.backupPowerVoltage;
    case EXT_13V3:
        return &r.voltage13V3;
    case EXT_3V3:
        return &r.voltage3V3;
    case EXT_24V_CHARGE:
        return &r.chargeVoltage24V;
    case EXT_FUSE_DETECT:
        return &r.fuseDetectVoltage;
    case EXT_STATUS_BITS1:
        return &r.statusBits1;
    case EXT_STATUS_BITS2:
        return &r.statusBits2;
    case EXT_SHIFT_REGISTER:
        return &r.shiftRegister;
    case EXT_BATTERY_VOLTAGE:
        return &r.batteryVoltage;
    case EXT_BLOCK_TEMPERATURE:
        return &r.blockTemperature;
    case EXT_FAN_SPEED:
        return &r.fanSpeed;
    case EXT_HEATER_PWM:
        return &r.heaterPwm;
    case EXT_FLUID_LEVEL:
        return &r.fluidLevel;
    case EXT_BOARD_TEMPERATURE:
        return &r.boardTemperature;
    // Both callers deal with EXT_TEMPERATURE and EXT_BATTERY_CURRENT before they ask for a slot,
    // as those two are stored as signed numbers.
    default:
        return nullptr;
    }
}

// The element's value by its row's reader: a number, a flag as 1 or 0; none without one.
std::optional<std::int64_t> ElementValue(T_XmlInstance* instance, T_XmlElement* element)
{
    if (!instance || !instance->parser || !element)
        return std::nullopt;
    // The grammar row that matched the element tells which reader made the data, and so which type
    // the untyped pointer has.
    const _xmlFnc* row = instance->parser->GetElementRow(element);
    if (!row || !row->reader)
        return std::nullopt;
    void* value = instance->parser->GetElementData(element);
    if (!value)
        return std::nullopt;
    // Readers are compared by address, and each cast has to fit what that reader produces. Another
    // reader, such as Text, leaves the result empty.
    std::optional<std::int64_t> result;
    if (row->reader == TXmlGet::UnsignedDecimal)
        result = *static_cast<std::uint32_t*>(value);
    else if (row->reader == TXmlGet::SignedDecimal)
        result = *static_cast<std::int32_t*>(value);
    else if (row->reader == TXmlGet::Bool)
        result = *static_cast<bool*>(value) ? 1 : 0;
    // The number has been copied by now, so the data can be released. Each path with data comes
    // through here, including the one where no reader matched.
    TXmlGet::Delete(row->reader, value);
    return result;
}

// An attribute read as a whole decimal integer; none when absent or not a number.
std::optional<long> IntegerAttribute(T_XmlInstance* instance, const T_XmlElement* element,
                                     std::uint16_t attribute)
{
    const std::string text = XmlAttributeText(instance, element, attribute);
    long value = 0;
    const char* end = text.data() + text.size();
    // from_chars ignores the locale and takes no leading space or plus sign. It does accept a
    // minus sign, so callers that need an id test for negative numbers themselves.
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // The whole text must be used up: 12a stops after 12 and is refused. A number too large for a
    // long sets the error.
    if (text.empty() || error != std::errc{} || at != end)
        return std::nullopt;
    return value;
}

std::uint16_t OnCardEventElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch, bool final)
{
    // An element with a sub-branch is passed on only at its closing call, one without at its
    // single call, so the form gets each event once.
    if (DiagnForm && element && (final || !subBranch))
        DiagnForm->OnCardEvent(instance, element);
    return 0;
}

// Closes each row table below; its token 0 stands for no element.
constexpr _xmlFnc End{0, nullptr, nullptr, nullptr, true};

// Also the address that ElementValue compares against. A row with a new numeric reader needs a
// branch there, or its value is dropped.
constexpr auto U = TXmlGet::UnsignedDecimal;

// clang-format off
constinit const _xmlFnc inputRows[] = {
    {XML_ID_NUMBER, U, OnInputValue, nullptr, true},
    {XML_VOLTAGE, U, OnInputValue, nullptr, true},
    {XML_RESISTOR, U, OnInputValue, nullptr, true},
    {XML_RESISTANCE, U, OnInputValue, nullptr, true},
    {XML_RSSI, U, OnInputValue, nullptr, true},
    {XML_BATTERY, U, OnInputValue, nullptr, true},
    {XML_VALID, TXmlGet::Bool, OnInputValue, nullptr, true},
    {XML_LEARNT, TXmlGet::Bool, OnInputValue, nullptr, true},
    End,
};
// The input rows plus STATE. The rows name another handler because the same child tokens must go
// to the output arrays, under the index set by OUTPUT.
constinit const _xmlFnc outputRows[] = {
    {XML_ID_NUMBER, U, OnOutputValue, nullptr, true},
    {XML_VOLTAGE, U, OnOutputValue, nullptr, true},
    {XML_RESISTOR, U, OnOutputValue, nullptr, true},
    {XML_RESISTANCE, U, OnOutputValue, nullptr, true},
    {XML_RSSI, U, OnOutputValue, nullptr, true},
    {XML_BATTERY, U, OnOutputValue, nullptr, true},
    {XML_VALID, TXmlGet::Bool, OnOutputValue, nullptr, true},
    {XML_LEARNT, TXmlGet::Bool, OnOutputValue, nullptr, true},
    {XML_STATE, U, OnOutputValue, nullptr, true},
    End,
};
// ElementValue needs a numeric or flag reader on these rows; a Text reader here would make
// OnTamperValue ignore the element.
constinit const _xmlFnc tamperRows[] = {
    {XML_ID_NUMBER, U, OnTamperValue, nullptr, true},
    {XML_STATE, U, OnTamperValue, nullptr, true},
    {XML_CONFIG, U, OnTamperValue, nullptr, true},
    {XML_RESISTOR, U, OnTamperValue, nullptr, true},
    {XML_RESISTANCE, U, OnTamperValue, nullptr, true},
    {XML_VALID, TXmlGet::Bool, OnTamperValue, nullptr, true},
    End,
};
// Card events go to the form as they are, while AREA and DUTY_SCHEDULE change the state of the
// model's own entities.
constinit const _xmlFnc diagnEventRows[] = {
    {XML_CARD_LEARNING, TXmlGet::Text, OnCardEventElement, nullptr, true},
    {XML_CARD_NR_TOO_LONG, TXmlGet::Text, OnCardEventElement, nullptr, true},
    {XML_CARD_UNAUTHORIZED, TXmlGet::Text, OnCardEventElement, nullptr, true},
    {XML_CARD_ERROR, TXmlGet::Text, OnCardEventElement, nullptr, true},
    {XML_CARD_INSERTED, TXmlGet::Text, OnCardEventElement, nullptr, true},
    {XML_AREA, TXmlGet::Text, OnDiagnEventState, nullptr, true},
    {XML_DUTY_SCHEDULE, TXmlGet::Text, OnDiagnEventState, nullptr, true},
    End,
};
// DIAGN_EVENT has neither reader nor handler: it only leads to its child rows.
constinit const _xmlFnc cardReaderRows[] = {
    {XML_TEXT, TXmlGet::Text, OnDiagnosticsText, nullptr, true},
    {XML_DIAGN_EVENT, nullptr, nullptr, diagnEventRows, true},
    End,
};
// clang-format on

// The MBUS rows: TEXT, the value elements of the value table and the three indexed ones.
struct TMbusRows
{
    // The grammar keeps a pointer into this vector, so it must not grow once the constructor has
    // finished.
    std::vector<_xmlFnc> rows;
    TMbusRows()
    {
        rows.push_back({XML_TEXT, TXmlGet::Text, OnDiagnosticsText, nullptr, true});
        rows.push_back({XML_SW_VERSION, TXmlGet::Text, OnModuleValue, nullptr, true});
        // The child tables have handlers of their own, so a token can mean two things: BATTERY
        // directly under MBUS is the module's battery status, but inside INPUT it belongs to that
        // input.
        rows.push_back({XML_INPUT, U, OnModuleValue, inputRows, true});
        rows.push_back({XML_OUTPUT, U, OnModuleValue, outputRows, true});
        rows.push_back({XML_TAMPER, U, OnModuleValue, tamperRows, true});
        // The value elements come from ExtValueTable, so a row added there is both read from the
        // message and stored by StoreExtValue.
        for (const T_ExtValueRow* row = ExtValueTable; row->field != EXT_NONE; ++row)
        {
            // These two can be below zero. Another signed value needs its token here, and its own
            // branch in ExtFieldValue and StoreExtValue.
            const bool isSigned = row->token == XML_TEMPERATURE || row->token == XML_BATTERY_CURR;
            rows.push_back({row->token, isSigned ? TXmlGet::SignedDecimal : U, OnModuleValue, nullptr, true});
        }
        rows.push_back(End);
    }
};
} // namespace

// The 64-bit result holds both the signed and the full unsigned 32-bit range. A field without a
// slot gives 0, which a caller cannot tell from a measured zero.
std::int64_t ExtFieldValue(const T_ExtDiagnostics& record, E_ExtField field)
{
    if (field == EXT_TEMPERATURE)
        return record.temperature;
    if (field == EXT_BATTERY_CURRENT)
        return record.batteryCurrent;
    // The cast lets reading and storing share one slot lookup; the record is only read here.
    const std::uint32_t* slot = UnsignedSlot(const_cast<T_ExtDiagnostics&>(record), field);
    return slot ? *slot : 0;
}

// Uses the first row with the token and returns false when there is none. Several tokens can lead
// to one field, as BATTERY_VOL and VOL_BATTERY do, and then the last one received stays.
bool StoreExtValue(std::uint16_t token, std::int64_t value)
{
    for (const T_ExtValueRow* row = ExtValueTable; row->field != EXT_NONE; ++row)
    {
        if (row->token != token)
            continue;
        // The multiplier brings the value to the unit of the record: a TEMPERATURE of 43 times 500
        // is stored as 21500, or 21.5 degrees in thousandths. The product is made in 64 bits, but
        // only its low 32 bits are kept.
        const std::int64_t stored = value * row->multiplier;
        if (row->field == EXT_TEMPERATURE)
            ExtDiagnostics.temperature = static_cast<std::int32_t>(stored);
        else if (row->field == EXT_BATTERY_CURRENT)
            ExtDiagnostics.batteryCurrent = static_cast<std::int32_t>(stored);
        else if (std::uint32_t* slot = UnsignedSlot(ExtDiagnostics, row->field))
            *slot = static_cast<std::uint32_t>(stored);
        return true;
    }
    return false;
}

const _xmlFnc* DiagnosticsAnswerGrammar()
{
    // Must be built before the table below, which takes its data pointer. Both are static, so the
    // returned grammar stays valid after the call and is built once.
    static const TMbusRows mbus;
    static const _xmlFnc top[] = {
        {XML_MBUS, nullptr, OnDiagnosedElement, mbus.rows.data(), true},
        {XML_CARD_READER, nullptr, OnDiagnosedElement, cardReaderRows, true},
        End,
    };
    return top;
}

// Runs twice for an element with a sub-branch, at its start to bind the entity and at its end to
// complete the answer. An element without one does both in a single call.
std::uint16_t OnDiagnosedElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch, bool final)
{
    TDiagnForm* form = DiagnForm;
    if (!form || !instance || !element)
        return 0;
    if (!final || !subBranch)
    {
        // A missing, malformed or negative id is looked up as 0.
        std::uint32_t id = 0;
        if (const auto value = IntegerAttribute(instance, element, XML_ATTR_ID); value && *value >= 0)
            id = static_cast<std::uint32_t>(*value);
        TVynEntity* entity = form->FindEntity(ClassOfToken(element->token), id);
        // An answer about another entity is passed over on its own; what follows it in the
        // message is still read.
        if (!entity || entity != form->SelectedEntity())
        {
            // Clearing the binding matters for the closing call: with an earlier entity still
            // bound, it would report this skipped answer as received.
            form->SetBoundEntity(nullptr);
            if (subBranch && instance->parser)
                instance->parser->FindParser(0);
            return 0;
        }
        form->SetBoundEntity(entity);
        // Gives the child elements the selected entity's instance to work on, until the closing
        // call resets it.
        instance->childInstance = XmlInstance(entity);
        // The children are still to come, so completing the answer waits for the closing call.
        if (subBranch)
            return 0;
    }
    // The bound entity shows that the answer was let through. The received flag is set before the
    // form is told, so the form already finds it set. A CARD_READER element only resets the child
    // instance.
    if (element->token == XML_MBUS && form->BoundEntity())
    {
        ExtDiagnostics.received = true;
        form->ModuleDiagnosticsCompleted();
    }
    instance->childInstance = nullptr;
    return 0;
}

std::uint16_t OnDiagnosticsText(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    // The text is owned here and freed on return, so the form gets a pointer that is valid only
    // during the call.
    const std::unique_ptr<char[]> text = ElementText(instance, element);
    if (DiagnForm && text)
        DiagnForm->AddDiagnosticsText(text.get());
    return 0;
}

std::uint16_t OnModuleValue(T_XmlInstance* instance, T_XmlElement* element, bool subBranch, bool final)
{
    TDiagnForm* form = DiagnForm;
    if (!form || !element)
        return 0;
    // Asked for on each element that gets here, even if its value turns out not to be stored.
    form->RequestRepaint();
    switch (element->token)
    {
    case XML_INPUT:
    case XML_OUTPUT:
    case XML_TAMPER:
    {
        // Runs before the child values, whose handlers look up the index under the same token. A
        // missing or unreadable id, or one beyond 32 bits, becomes -1, which makes them skip the
        // children instead of writing to the previous element's place.
        const auto value = IntegerAttribute(instance, element, XML_ATTR_ID);
        form->CurrentIndex(element->token) =
            value && *value >= INT32_MIN && *value <= INT32_MAX ? static_cast<int>(*value) : -1;
        return 0;
    }
    case XML_SW_VERSION:
    {
        // With a sub-branch, the text is taken at the closing call only.
        if (subBranch && !final)
            return 0;
        const std::unique_ptr<char[]> text = ElementText(instance, element);
        if (!text)
            return 0;
        // At most 30 characters are used, and strnlen stops at the end of a shorter text.
        const std::string version(text.get(), strnlen(text.get(), 30));
        // An unchanged version ends here, so a repeated answer does not make the module read its
        // version again. The stored text is cut to 30 as well, so that equal lengths are compared.
        if (version == ExtDiagnostics.softwareVersion.substr(0, 30))
            return 0;
        ExtDiagnostics.softwareVersion = version;
        if (TVynDevice* module = form->SelectedModule())
            module->ReadModuleVersion(version.c_str());
        return 0;
    }
    default:
        // When no number can be read, the field keeps its old value.
        if (const auto value = ElementValue(instance, element))
            StoreExtValue(element->token, *value);
        return 0;
    }
}

std::uint16_t OnInputValue(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    if (!DiagnForm || !element)
        return 0;
    const int i = DiagnForm->CurrentIndex(XML_INPUT);
    const auto value = ElementValue(instance, element);
    // Guards all the array writes below: the index comes from the message, and may be -1 or larger
    // than the arrays.
    if (i < 0 || i >= T_ExtDiagnostics::inputs || !value)
        return 0;
    T_ExtDiagnostics& r = ExtDiagnostics;
    const auto u = static_cast<std::uint32_t>(*value);
    // Only the low eight bits are kept, so 300 would be stored as 44.
    const auto byte = static_cast<std::uint8_t>(*value);
    switch (element->token)
    {
    case XML_ID_NUMBER:
        r.inputIds[i] = u;
        break;
    case XML_VOLTAGE:
        r.inputVoltages[i] = u;
        break;
    // Two element names for the same measurement; if both arrive, the later one stays.
    case XML_RESISTOR:
    case XML_RESISTANCE:
        r.inputResistances[i] = u;
        break;
    case XML_RSSI:
        r.inputRssi[i] = byte;
        break;
    case XML_BATTERY:
        r.inputBattery[i] = byte;
        break;
    case XML_VALID:
        r.inputValid[i] = byte;
        break;
    case XML_LEARNT:
        r.inputLearnt[i] = byte;
        break;
    default:
        break;
    }
    return 0;
}

std::uint16_t OnOutputValue(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    if (!DiagnForm || !element)
        return 0;
    const int i = DiagnForm->CurrentIndex(XML_OUTPUT);
    const auto value = ElementValue(instance, element);
    // The limit is that of the output arrays, which need not be as long as those of the inputs.
    if (i < 0 || i >= T_ExtDiagnostics::outputs || !value)
        return 0;
    T_ExtDiagnostics& r = ExtDiagnostics;
    const auto byte = static_cast<std::uint8_t>(*value);
    switch (element->token)
    {
    case XML_ID_NUMBER:
        r.outputIds[i] = static_cast<std::uint32_t>(*value);
        break;
    case XML_RSSI:
        r.outputRssi[i] = byte;
        break;
    case XML_BATTERY:
        r.outputBattery[i] = byte;
        break;
    case XML_LEARNT:
        r.outputLearnt[i] = byte;
        break;
    case XML_STATE:
        r.outputStates[i] = byte;
        break;
    case XML_VALID:
        r.outputValid[i] = byte;
        break;
    default:
        break; // an output's voltage and resistance are not kept
    }
    return 0;
}

std::uint16_t OnTamperValue(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    if (!DiagnForm || !element)
        return 0;
    const int i = DiagnForm->CurrentIndex(XML_TAMPER);
    const auto value = ElementValue(instance, element);
    // As with inputs and outputs, an index outside the arrays or an unreadable value leaves the
    // record as it was.
    if (i < 0 || i >= T_ExtDiagnostics::tampers || !value)
        return 0;
    T_ExtDiagnostics& r = ExtDiagnostics;
    switch (element->token)
    {
    case XML_ID_NUMBER:
        r.tamperIds[i] = static_cast<std::uint32_t>(*value);
        break;
    // The whole byte is kept, including the upper four bits that TamperStateName leaves out.
    case XML_STATE:
        r.tamperStates[i] = static_cast<std::uint8_t>(*value);
        break;
    case XML_CONFIG:
        r.tamperConfigs[i] = static_cast<std::uint8_t>(*value);
        break;
    case XML_RESISTOR:
    case XML_RESISTANCE:
        r.tamperResistances[i] = static_cast<std::uint32_t>(*value);
        break;
    default:
        break;
    }
    return 0;
}

// Updates an area or duty schedule found by its id, which need not be the entity selected in the
// form. Nothing changes when the id or the state attribute is missing or malformed.
std::uint16_t OnDiagnEventState(T_XmlInstance* instance, T_XmlElement* element, bool subBranch, bool final)
{
    TDiagnForm* form = DiagnForm;
    if (!form || !element || (subBranch && !final))
        return 0;
    const auto id = IntegerAttribute(instance, element, XML_ATTR_ID);
    if (!id || *id < 0)
        return 0;
    // In the grammar, only AREA and DUTY_SCHEDULE lead to this handler, so the other branch is the
    // duty schedule.
    if (element->token == XML_AREA)
    {
        // The cast gives null both for an unknown id and for an entity of another class, so
        // SetState is called only on a real area. The state is cut to eight bits.
        const auto state = IntegerAttribute(instance, element, XML_ATTR_STATE);
        if (auto* area = state ? dynamic_cast<TVynArea*>(form->FindEntity(VYN_CLASS_AREA, std::uint32_t(*id)))
                               : nullptr)
            area->SetState(static_cast<std::uint8_t>(*state));
    }
    else
    {
        // Any number other than 0 counts as active, so 2 and -1 are both stored as 1.
        const auto active = IntegerAttribute(instance, element, XML_ATTR_ACTIVE);
        if (auto* schedule = active ? dynamic_cast<TVynDutySchedule*>(
                                          form->FindEntity(VYN_CLASS_DUTY_SCHEDULE, std::uint32_t(*id)))
                                    : nullptr)
            schedule->Active = *active != 0 ? 1 : 0;
    }
    return 0;
}
