/*
 * Turns what a key module sends into messages on the report queue and keeps one LED colour
 * programmed in it. A type response brings the version, whose high byte later selects the key
 * translation, and the status, which helps decide whether the colour is programmed. All other
 * frames go to TMbusModule, whose hooks for status, events and the rest are overridden here. The
 * colour and status are read and written under m_lock.
 */
#include "kov/device/drivers/MbusMegaKeypadKey.h"

#include "kov/console/Console.h"

#include <iterator>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TMbusMegaKeypadKey::className);

constexpr const char* eventNames[] = {"RESTART",        "POWER_LOW",   "POWER_RESTORE", "TAMPER",
                                      "TAMPER_RESTORE", "CARD_NUMBER", "OVERFLOW",      "KEY"};
} // namespace

TMbusMegaKeypadKey::TMbusMegaKeypadKey(unsigned long serial, TMessageQueue* reportQueue)
    : TBaseClass(className), TMbusModule(serial, reportQueue, 0, 0, 0)
{
    statics.Enter();
}

TMbusMegaKeypadKey::~TMbusMegaKeypadKey()
{
    StopMessages();
    statics.Leave();
}

T_KeypadLedColor TMbusMegaKeypadKey::Color()
{
    std::lock_guard guard(m_lock);
    return m_colour;
}

std::uint8_t TMbusMegaKeypadKey::StatusByte()
{
    std::lock_guard guard(m_lock);
    return m_status;
}

void TMbusMegaKeypadKey::SetConnected(bool connected)
{
    if (!connected)
        ResetHandshake();
    // Names TBusDevice rather than the direct base TMbusModule, so no connection handling of the
    // module level runs.
    TBusDevice::SetConnected(connected);
}

std::vector<unsigned char> TMbusMegaKeypadKey::BuildProgram()
{
    std::lock_guard guard(m_lock);
    return {MB_PROGRAM, m_colour.red, m_colour.green, m_colour.blue};
}

void TMbusMegaKeypadKey::SetColor(const T_KeypadLedColor* colour)
{
    if (!colour)
        return;
    {
        std::lock_guard guard(m_lock);
        if (*colour == m_colour)
            return;
        m_colour = *colour;
    }
    // The lock has ended with the block above, because BuildProgram takes m_lock itself and
    // sending should not happen under it.
    Program();
}

void TMbusMegaKeypadKey::HandleData(const unsigned char* data, int length)
{
    if (!data || length < 1)
        return;
    if (data[0] != MB_TYPE_RESPONSE)
    {
        // The confirmation is only logged here; TMbusModule::HandleData still gets it below.
        if (data[0] == MB_PROGRAM_CNF)
            statics.Print(2, "[%u] Program confirm\n", Index());
        TMbusModule::HandleData(data, length);
        return;
    }
    if (length < 4 || data[1] != Type())
        return;
    // High byte first: bytes 01 and 20 (hex) give 0x0120, logged as 01.20.
    SetVersion(static_cast<std::uint16_t>((data[2] << 8) | data[3]));
    statics.Print(1, "[%u] Software version : %02X.%02X\n", Index(), data[2], data[3]);
    bool programmed;
    {
        std::lock_guard guard(m_lock);
        // A four-byte response has no status, so the programmed bit is then taken from the last
        // status stored.
        if (length >= 5)
            m_status = data[4];
        programmed = m_status & 0x01;
    }
    if (!Ready() || !programmed)
        Program();
}

void TMbusMegaKeypadKey::HandleStatus(const unsigned char*, int)
{
    statics.Print(3, "[%u] Status\n", Index());
}

void TMbusMegaKeypadKey::HandleOther(const unsigned char* data, int)
{
    if (data[0] == MB_DIAG)
        statics.Print(2, "[%u] Diagnostics\n", Index());
}

void TMbusMegaKeypadKey::HandleEvent(const unsigned char* codes, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const unsigned char code = codes[k];
        if (code < std::size(eventNames))
            statics.Print(2, "[%u] Event : %s\n", Index(), eventNames[code]);
        switch (code)
        {
        case 0:
            Post(MSG_MODULE_RESTART, 0, this);
            break;
        case 1:
            Post(MSG_POWER_LOW, 0, this);
            break;
        case 2:
            Post(MSG_POWER_LOW_RESTORE, 0, this);
            break;
        case 6:
            Post(MSG_MODULE_OVERFLOW, 0, this);
            break;
        // Codes without a case of their own, 3 to 5 and 7 included, are posted as keys.
        default:
        {
            // Version 0x0120 gives major 1. The log names the key through KeypadTableKey, while
            // the message carries the result of TranslateKeypadKey.
            const auto major = static_cast<std::uint8_t>(VersionNr() >> 8);
            statics.Print(2, "[%u] KEY %s\n", Index(), KeypadKeyName(KeypadTableKey(code, major)));
            Post(MSG_KEYPAD_KEY, TranslateKeypadKey(code, major), this);
            break;
        }
        }
    }
}

} // namespace KovLibrary
