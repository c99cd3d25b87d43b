/*
 * Drives a fog emission module on the bus: it arms and activates the module, programs its heater
 * set point and test mode, and turns its reports into messages and events for the owner. Reports
 * enter through HandleData, which updates the stored status and passes event codes to HandleEvent;
 * commands leave through SendCommand. Two timers back this up: one repeats arming or disarming
 * when the wanted state and the reported status disagree, the other repeats an activation the
 * module has not confirmed. The shared state is guarded by m_lock, which is released before
 * calling methods that take it themselves.
 */
#include "kov/device/drivers/MbusBandit.h"

#include "kov/console/Console.h"
#include "kov/device/drivers/MbusModule.h"

#include <algorithm>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TMbusBandit::className);

// The codes HandleEvent treats specially; other codes below eventCodes just follow their row in
// banditEvents.
enum : unsigned char
{
    EV_START_FOG_EMISSION = 15,
    EV_HY3_DOOR_CLOSED = 22,
    EV_HY3_DOOR_NOT_CLOSED = 23,
    EV_BANDIT_TAMPER = 28,
    EV_BANDIT_TAMPER_RESTORE = 29,
    EV_REBOOT_BANDIT = 37,
};

// This bit of the fails word is the module's own report of test mode, unlike m_inTest, which is
// the mode wanted by the owner.
constexpr std::uint16_t failInTest = 0x2000;
constexpr std::uint8_t statusArmed = 0x01;
// Bytes 0 to 25 of the record are filled from a report; GetHeaterState reads the last of them.
constexpr unsigned recordUsed = 26;

// Raw readings at steps of 50 in the converted value, in rising order, which HeaterConversion
// relies on.
constexpr std::uint16_t heaterTable[9] = {0, 268, 527, 777, 1020, 1255, 1482, 1702, 1913};
} // namespace

TMbusBandit::TMbusBandit(unsigned long serial, TMessageQueue* reportQueue)
    : TBaseClass(className), TBusDevice(serial, reportQueue), m_heaterSetPoint(CalculateHeaterSetPoint(18))
{
    statics.Enter();
    m_timers = std::make_unique<TTimerList>("Bandit timers", 1000);
    m_statusTimer = m_timers->Add("Bandit status check timer", &StatusCheckTimerExpired);
    m_statusTimer->SetOwner(this);
    m_statusTimer->Set(statusCheckTicks);
    m_activateTimer = m_timers->Add("Bandit activate check timer", &ActivateCheckTimerExpired);
    m_activateTimer->SetOwner(this);
    m_activateTimer->Set(activateCheckTicks);
    // Only the status check runs from the start, and StatusCheck starts it again each time; the
    // activation timer waits for Activate.
    m_statusTimer->Start(false);
}

TMbusBandit::~TMbusBandit()
{
    StopMessages();
    // Deleting a timer waits for its running callback, which may still use the driver.
    m_timers->Delete(m_statusTimer);
    m_timers->Delete(m_activateTimer);
    m_timers.reset();
    statics.Leave();
}

std::uint16_t TMbusBandit::CalculateHeaterSetPoint(std::uint8_t seconds)
{
    // The remainder keeps t within 0 to 18, so the subtraction cannot go below zero. Times 0 to 6
    // give 1557, 7 gives 1570, 10 gives 1606 and 18 gives 1702, while 19 wraps round to 1557.
    const unsigned t = seconds % 19u;
    return static_cast<std::uint16_t>(t < 7 ? 1557 : 1702 - (18 - t) * 12);
}

int TMbusBandit::HeaterConversion(std::uint16_t raw)
{
    // Finds the first entry above the reading and interpolates linearly from the one before. For
    // 400, between 268 and 527, that is 132 * 50 / 259 = 25, plus 50 for the full step below, so
    // 75. A reading of 1913 or more has no upper entry and gives -1.
    for (unsigned i = 1; i < std::size(heaterTable); ++i)
        if (heaterTable[i] > raw)
            return static_cast<int>((raw - heaterTable[i - 1]) * 50u / (heaterTable[i] - heaterTable[i - 1]) +
                                    (i - 1) * 50u);
    return -1;
}

std::uint16_t TMbusBandit::GetDiagnVal(unsigned i)
{
    if (i > 10)
        return 0;
    std::lock_guard guard(m_lock);
    // The values are pairs of bytes, high byte first, behind the three bytes of fails and status.
    // Value 0 is bytes 3 and 4; value 10 is bytes 23 and 24, the heater set point VerifySettings
    // compares.
    return static_cast<std::uint16_t>((m_diagnostics[3 + 2 * i] << 8) + m_diagnostics[4 + 2 * i]);
}

unsigned TMbusBandit::GetHeaterState()
{
    std::lock_guard guard(m_lock);
    return static_cast<unsigned>(m_diagnostics[25]) << 2;
}

unsigned TMbusBandit::GetFanSpeed()
{
    // The 0x40 bit wins when both bits are set.
    return TestStatus(0x40) ? 100 : TestStatus(0x20) ? 50 : 0;
}

bool TMbusBandit::TestStatus(std::uint8_t mask)
{
    std::lock_guard guard(m_lock);
    return (m_status & mask) != 0;
}

bool TMbusBandit::TestFails(std::uint16_t mask)
{
    std::lock_guard guard(m_lock);
    return (m_fails & mask) != 0;
}

bool TMbusBandit::DeviceInTest()
{
    return TestFails(failInTest);
}

BANDIT_STATE TMbusBandit::State()
{
    std::lock_guard guard(m_lock);
    return m_state;
}

std::uint8_t TMbusBandit::FogEmissionTime()
{
    std::lock_guard guard(m_lock);
    return m_emissionTime;
}

std::uint16_t TMbusBandit::HeaterSetPoint()
{
    std::lock_guard guard(m_lock);
    return m_heaterSetPoint;
}

std::uint32_t TMbusBandit::ActivationRetries()
{
    std::lock_guard guard(m_lock);
    return m_retries;
}

bool TMbusBandit::InTest()
{
    std::lock_guard guard(m_lock);
    return m_inTest != 0;
}

std::array<unsigned char, 30> TMbusBandit::DiagnosticsRecord()
{
    std::lock_guard guard(m_lock);
    return m_diagnostics;
}

void TMbusBandit::SetState(BANDIT_STATE state)
{
    std::lock_guard guard(m_lock);
    statics.Print(2, "[%u] Bandit state change from %hu to %hu\n", Index(),
                  static_cast<unsigned short>(m_state), static_cast<unsigned short>(state));
    m_state = state;
}

void TMbusBandit::SetSendInitialState(bool on)
{
    std::lock_guard guard(m_lock);
    m_sendInitialState = on;
}

void TMbusBandit::PostMsg(std::uint16_t id, std::uint32_t param, const T_MessageData* data,
                          TBaseClass* sender)
{
    // Without a queue or a sender nothing is posted. That is how a tamper contact with no assigned
    // object stays silent here, although ReportTamper still raises its event.
    if (TMessageQueue* queue = ReportQueue(); queue && sender)
        queue->PostMessageA(id, param, data, sender);
}

bool TMbusBandit::SendCommand(std::initializer_list<unsigned char> bytes)
{
    if (!Connected())
        return false;
    const std::vector<unsigned char> command(bytes);
    return Send(command.data(), static_cast<unsigned short>(command.size()));
}

void TMbusBandit::Arm(bool arm)
{
    statics.Print(2, "[%u] Bandit %s", Index(), arm ? "arming\n" : "disarming\n");
    SendArmCmd(arm);
}

void TMbusBandit::SendArmCmd(bool arm)
{
    if (Connected())
    {
        if (arm)
        {
            // The command depends on the test mode the module has reported, not on the one
            // requested with SetInTest.
            const unsigned char command = DeviceInTest() ? 10 : 0;
            statics.Print(2, "{%u} Bandit - sending arm command (cmd=%uh)\n", Index(), command);
            SendCommand({MB_COMMAND, command, 10});
        }
        else
        {
            statics.Print(2, "{%u} Bandit - sending disarm command (cmd=%uh)\n", Index(), 1u);
            SendCommand({MB_COMMAND, 1});
        }
    }
    // The wanted state is set even while disconnected, so that StatusCheck can send the command
    // once the module is back. Arming stays provisional until a report carries the armed bit;
    // disarming takes effect here at once.
    SetState(arm ? BANDIT_ARMING : BANDIT_DISARMED);
}

void TMbusBandit::Activate()
{
    // An activation in test mode is sent once, without retries. Otherwise the count is cleared
    // before the timer starts, so that ActivateCheck has the full number of retries.
    if (!DeviceInTest())
    {
        {
            std::lock_guard guard(m_lock);
            m_retries = 0;
        }
        m_activateTimer->Start(false);
    }
    SendActivateCmd();
}

void TMbusBandit::SendActivateCmd()
{
    std::uint8_t seconds;
    {
        std::lock_guard guard(m_lock);
        // BANDIT_ARMING is not enough: the module must have reported itself armed. ActivateCheck
        // comes through here as well, so the state is tested again for each resend.
        if (m_state != BANDIT_ARMED)
            return;
        seconds = m_emissionTime;
    }
    if (!Connected())
        return;
    const bool inTest = DeviceInTest();
    const unsigned char command = inTest ? 11 : 2;
    statics.Print(2, "[%u] Starting fog emission, t=%us, command=%hu\n", Index(), seconds,
                  static_cast<unsigned short>(command));
    SendCommand({MB_COMMAND, command, seconds});
    // Raised for each attempt, repeats included. It does not mean that the module has begun; that
    // is what its EV_START_FOG_EMISSION event tells.
    Event(inTest ? EV_BANDIT_FOG_STARTED_IN_TEST : EV_BANDIT_FOG_STARTED, nullptr, 0);
}

void TMbusBandit::AudioTest()
{
    SendCommand({MB_COMMAND, 5});
}

void TMbusBandit::FanTest(bool on)
{
    SendCommand({MB_COMMAND, static_cast<unsigned char>(on ? 7 : 6)});
}

void TMbusBandit::SetFogEmissionTime(std::uint8_t seconds)
{
    // Kept as the device's own firmware does it: a time out of range becomes the shortest
    // emission, not the nearest limit.
    if (seconds < minEmissionTime || seconds > maxEmissionTime)
    {
        statics.Print(1, "[%u} Bandit - Wrong Fog Emission Time (%u)\n", Index(), seconds);
        seconds = minEmissionTime;
    }
    statics.Print(2, "[%u} Bandit - SetFogEmissionTime(%u)\n", Index(), seconds);
    const std::uint16_t setPoint = CalculateHeaterSetPoint(seconds);
    statics.Print(2, "[%u] Calc. heater set point, fogEmissionTime=%hu, heaterSetPoint=%u\n", Index(),
                  static_cast<unsigned short>(seconds), setPoint);
    // Both values change under one lock, so the set point fits the time. Only the driver's copy
    // changes; the module gets the set point with the next Program.
    std::lock_guard guard(m_lock);
    m_emissionTime = seconds;
    m_heaterSetPoint = setPoint;
}

void TMbusBandit::SetInTest(bool on)
{
    statics.Print(2, "[%u} Bandit - SetInTest(%u)\n", Index(), on ? 1u : 0u);
    // This records the wish only. Program sends it, and VerifySettings compares it with what the
    // module reports.
    std::lock_guard guard(m_lock);
    m_inTest = on ? 1 : 0;
}

void TMbusBandit::Program()
{
    if (!Connected())
        return;
    std::uint16_t setPoint;
    bool inTest;
    {
        // The settings are copied so that the lock is not held while sending.
        std::lock_guard guard(m_lock);
        setPoint = m_heaterSetPoint;
        inTest = m_inTest != 0;
    }
    statics.Print(2, "[%u] Bandit - sending Program data, Heater set point = %u\n", Index(), setPoint);
    // The set point goes out high byte first: 1702 is sent as 0x06, 0xA6.
    SendCommand(
        {MB_PROGRAM, static_cast<unsigned char>(setPoint >> 8), static_cast<unsigned char>(setPoint)});
    statics.Print(2, "[%u] Bandit - sending command for InTest, InTest = %u\n", Index(), inTest ? 1u : 0u);
    SendCommand({MB_COMMAND, static_cast<unsigned char>(inTest ? 8 : 9)});
    Event(inTest ? EV_BANDIT_TEST_MODE_ON : EV_BANDIT_TEST_MODE_OFF, nullptr, 0);
}

void TMbusBandit::VerifySettings()
{
    statics.Print(2, "[%u] Bandit - Veryfying settings.\n", Index());
    // Read before the lock is taken below, because GetDiagnVal takes the same lock.
    const std::uint16_t readBack = GetDiagnVal(10);
    bool again = false;
    {
        std::lock_guard guard(m_lock);
        if (readBack != m_heaterSetPoint)
        {
            statics.Print(1, "[%u] Bandit Heater set pt. read:%u, set:%u, reprogramming.\n", Index(),
                          readBack, m_heaterSetPoint);
            again = true;
        }
        // Reduced to 0 or 1 so that it can be compared with m_inTest, which holds just these
        // values.
        const unsigned deviceInTest = (m_fails & failInTest) ? 1 : 0;
        if (deviceInTest != m_inTest)
        {
            statics.Print(1, "[%u] Bandit InTest read:%uh, set:%uh, reprogramming.\n", Index(), deviceInTest,
                          static_cast<unsigned>(m_inTest));
            again = true;
        }
    }
    // One difference is enough to send both settings again. The call waits until the lock is
    // released, as Program takes it too.
    if (again)
        Program();
}

void TMbusBandit::SendStatus(std::uint16_t fails, std::uint8_t status)
{
    bool initial;
    {
        std::lock_guard guard(m_lock);
        if (fails != m_fails)
            statics.Print(2, "[%u] Bandit FAILS changed (%04X, %04X)\n", Index(), m_fails, fails);
        if (status != m_status)
            statics.Print(2, "[%u] Bandit STATUS changed (%02X, %02X)\n", Index(), m_status, status);
        // The request is read and cleared in one step, so a single report answers it.
        initial = m_sendInitialState;
        m_sendInitialState = false;
    }
    if (initial)
    {
        // Room for the worst case: the event byte, one code for each of the 16 bits, and the extra
        // code 5.
        unsigned char message[2 + 16] = {MB_EVENT};
        int length = 1;
        for (unsigned j = 0; j < 16; ++j)
        {
            // The row is the bit number and the column its value, so a clear bit can have a code
            // of its own. A negative entry means there is nothing to tell.
            const std::int8_t code = initialStateCodes[j][(fails >> j) & 1];
            if (code >= 0)
                message[length++] = static_cast<unsigned char>(code);
        }
        // Bits 1 and 2 share this code, which is added once even when both are set.
        if (fails & 0x0006)
            message[length++] = 5;
        statics.Print(2, "[%u] Bandit - sending initial state", Index());
        // The codes take the same path as events from the module, so the owner gets the usual
        // messages. The lock must be free here, and MB_EVENT does not lead back to SendStatus.
        HandleData(message, length);
    }
    std::lock_guard guard(m_lock);
    // Stored last, so while the initial state is being handled TestFails and TestStatus still
    // answer with the previous report.
    m_fails = fails;
    m_status = status;
}

void TMbusBandit::HandleData(const unsigned char* data, int length)
{
    if (!data || length < 1)
        return;
    statics.Print(3, "TMbusBandit::HandleData, pData[0]=%hu [%hu][%hu][%hu], len=%u\n",
                  static_cast<unsigned short>(data[0]), static_cast<unsigned short>(length > 1 ? data[1] : 0),
                  static_cast<unsigned short>(length > 2 ? data[2] : 0),
                  static_cast<unsigned short>(length > 3 ? data[3] : 0), length);
    switch (data[0])
    {
    case MB_TYPE_RESPONSE:
        // The fields read below end at byte 6: product type, two bytes of version, two of fails
        // and one of status.
        if (length < 7)
            return;
        if (data[1] != 0)
            statics.Print(1, "[%u] Invalid product type,\n", Index());
        SetVersion(static_cast<std::uint16_t>((data[2] << 8) | data[3]));
        statics.Print(1, "Software ver. = %04x,\n", VersionNr());
        SendStatus(static_cast<std::uint16_t>((data[4] << 8) | data[5]), data[6]);
        // A type response is answered with the settings, so the module gets the driver's values
        // without waiting for VerifySettings.
        Program();
        break;
    case MB_PROGRAM_CNF:
        statics.Print(2, "[%u] Bandit programming confirmation\n", Index());
        break;
    case MB_COMMAND_CNF:
        statics.Print(2, "[%u] COMMAND CNF\n", Index());
        break;
    case MB_STATUS:
    case MB_DIAG:
    {
        if (length < 4)
            return;
        SendStatus(static_cast<std::uint16_t>((data[1] << 8) | data[2]), data[3]);
        {
            std::lock_guard guard(m_lock);
            // Only a pending arming is completed here. If the bit is set while the wanted state is
            // disarmed, the state stays and StatusCheck sends the disarm command.
            if (m_state == BANDIT_ARMING && (data[3] & statusArmed))
            {
                statics.Print(2, "[%u] Bandit armed\n", Index());
                m_state = BANDIT_ARMED;
            }
        }
        if (data[0] == MB_STATUS)
            break;
        bool verify;
        {
            std::lock_guard guard(m_lock);
            // A report cut short keeps the last report's bytes past its end.
            const unsigned count = std::min<unsigned>(static_cast<unsigned>(length - 1), recordUsed);
            std::copy_n(data + 1, count, m_diagnostics.begin());
            // The record keeps these three bytes changed, while m_fails and m_status hold them as
            // received. The length check above guarantees that all three were just copied, so
            // bytes from an earlier report are not inverted a second time.
            m_diagnostics[0] = static_cast<unsigned char>(~m_diagnostics[0]);
            m_diagnostics[1] = static_cast<unsigned char>(~m_diagnostics[1]);
            m_diagnostics[2] ^= 0x02;
            statics.Print(2, "[%u} Bandit diagnostics = ", Index());
            for (unsigned k = 0; k < recordUsed; ++k)
                statics.Print(2, "[%.02x]", m_diagnostics[k]);
            statics.Print(2, "\n");
            // Counting from 0, the fifth diagnostics report triggers the check, and then the count
            // starts over.
            verify = ++m_diagnosticsCount > 4;
            if (verify)
                m_diagnosticsCount = 0;
        }
        // Called outside the block above because VerifySettings takes the lock.
        if (verify)
            VerifySettings();
        break;
    }
    case MB_EVENT:
        HandleEvent(data + 1, length - 1);
        break;
    default:
        break;
    }
}

void TMbusBandit::HandleEvent(const unsigned char* codes, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const unsigned char code = codes[k];
        // An unknown code is skipped, which keeps the table index in range and still lets the
        // codes after it be handled.
        if (code >= eventCodes)
            continue;
        const T_BanditEvent& row = banditEvents[code];
        statics.Print(2, "[%u] EVENT (%s)\n", Index(), row.name);
        switch (code)
        {
        case EV_HY3_DOOR_CLOSED:
        case EV_HY3_DOOR_NOT_CLOSED:
            // The door is contact 1 and the housing tamper contact 0. Both leave the switch with
            // continue, since HandleTamper reports them with the assigned object as sender instead
            // of the driver.
            HandleTamper(1, code == EV_HY3_DOOR_NOT_CLOSED);
            continue;
        case EV_BANDIT_TAMPER:
        case EV_BANDIT_TAMPER_RESTORE:
            HandleTamper(0, code == EV_BANDIT_TAMPER);
            continue;
        case EV_REBOOT_BANDIT:
            // After a restart the next status report is spelled out in full as events, and a
            // pending activation is no longer repeated.
            SetSendInitialState(true);
            m_activateTimer->Stop();
            break;
        case EV_START_FOG_EMISSION:
            // The module has confirmed the emission, so no retry is due.
            m_activateTimer->Stop();
            break;
        default:
            break;
        }
        PostMsg(row.message, 0, nullptr, this);
        Event(row.event, nullptr, 0);
    }
}

void TMbusBandit::HandleTamper(unsigned contact, bool open)
{
    TBaseClass* object;
    const std::uint8_t state = open ? 1 : 0;
    {
        std::lock_guard guard(m_lock);
        // The state is kept even when no object is assigned, so that AssignTamper can report it
        // later. The object is fetched under the same lock and used after its release.
        m_tamperState[contact] = state;
        object = m_tamperObject[contact];
    }
    ReportTamper(contact, state, object);
}

void TMbusBandit::ReportTamper(unsigned contact, std::uint8_t state, TBaseClass* object)
{
    PostMsg(state ? MSG_TAMPER_ALARM : MSG_TAMPER_RESTORE, contact, nullptr, object);
    Event(state ? EV_TAMPER : EV_TAMPER_RESTORE, nullptr, 0);
}

bool TMbusBandit::AssignTamper(unsigned char index, TBaseClass* entity)
{
    if (index > 1)
        return false;
    std::uint8_t state;
    {
        std::lock_guard guard(m_lock);
        m_tamperObject[index] = entity;
        state = m_tamperState[index];
    }
    // A newly assigned object learns the present state at once instead of waiting for the next
    // change. A null entity only clears the assignment.
    if (Connected() && ReportQueue() && entity)
        ReportTamper(index, state, entity);
    return true;
}

unsigned char TMbusBandit::GetTamperState(unsigned char index)
{
    std::lock_guard guard(m_lock);
    // An index above 1 gives 0, the same answer as a closed contact.
    return index <= 1 ? m_tamperState[index] : 0;
}

void TMbusBandit::SetConnected(bool connected)
{
    statics.Print(2, "[%u] Bandit SetConnected State=%u\n", Index(), connected ? 1u : 0u);
    TBusDevice::SetConnected(connected);
    Event(connected ? EV_BANDIT_CONNECTED : EV_BANDIT_DISCONNECTED, nullptr, 0);
}

void TMbusBandit::Diagnostics(TBuffer* out)
{
    if (!out)
        return;
    out->Printf("<DEVICE id=\"%u\">", Index());
    // Both halves are printed in decimal, so version 0x0110 appears as 01.16.
    out->Printf("<VERSION>%02u.%02u</VERSION>", VersionNr() >> 8, VersionNr() & 0xFFu);
    out->Printf("<STATE>%u</STATE>", Connected() ? 1u : 0u);
    std::lock_guard guard(m_lock);
    // Contacts without an assigned object are left out, and the ids count from 1 where the
    // driver's indices count from 0.
    for (unsigned n = 0; n < 2; ++n)
        if (m_tamperObject[n])
        {
            out->Printf("<TAMPER id=\"%u\">", n + 1);
            out->Printf("<STATE>%u</STATE>", m_tamperState[n]);
            out->Printf("</TAMPER>");
        }
    out->Printf("</DEVICE>");
}

void TMbusBandit::StatusCheck()
{
    statics.Print(3, "[%u] Bandit status check timer expired\n", Index());
    if (Connected())
    {
        const BANDIT_STATE state = State();
        const bool armed = TestStatus(statusArmed);
        // Compares the wanted state with the last reported status. When an armed module loses the
        // bit, Arm(true) puts the state back to BANDIT_ARMING, so no activation is sent until a
        // report shows the bit again.
        if (state == BANDIT_DISARMED && armed)
            Arm(false);
        else if (state != BANDIT_DISARMED && !armed)
            Arm(true);
    }
    // Restarted while disconnected too, so the check goes on after the module returns.
    m_statusTimer->Start(false);
}

void TMbusBandit::ActivateCheck()
{
    statics.Print(2, "[%u] Bandit Activate check timer expired\n", Index());
    bool resend = false;
    bool timedOut = false;
    {
        std::lock_guard guard(m_lock);
        // In any other state, such as after a disarm, the activation is dropped without a resend
        // or a timeout message.
        if (m_state == BANDIT_ARMED)
        {
            // The first command is not counted: after maxActivationRetries further sends, the next
            // expiry reports the timeout.
            if (m_retries < maxActivationRetries)
            {
                ++m_retries;
                resend = true;
            }
            else
                timedOut = true;
        }
    }
    if (resend)
    {
        statics.Print(1, "[%u] Bandit - resending activation command\n", Index());
        // Sent after the lock is released, since SendActivateCmd takes it; the timer is then
        // started for the next round.
        SendActivateCmd();
        m_activateTimer->Start(false);
        return;
    }
    m_activateTimer->Stop();
    if (timedOut)
    {
        statics.Print(1, "[%u] Bandit -  activation timeout\n", Index());
        PostMsg(MSG_BANDIT_ACTIVATION_TIMEOUT, 0, nullptr, this);
    }
}

void TMbusBandit::StatusCheckTimerExpired(TKovTimer* timer)
{
    // The owner was set in the constructor; the cast leads from the static callback back to the
    // driver.
    if (auto* bandit = timer ? dynamic_cast<TMbusBandit*>(timer->Owner()) : nullptr)
    {
        bandit->StatusCheck();
        return;
    }
    statics.Print(1, "Bandit status check timer - not assigned bandit device\n");
}

void TMbusBandit::ActivateCheckTimerExpired(TKovTimer* timer)
{
    if (auto* bandit = timer ? dynamic_cast<TMbusBandit*>(timer->Owner()) : nullptr)
    {
        bandit->ActivateCheck();
        return;
    }
    statics.Print(1, "Bandit activate check timer - not assigned bandit device\n");
    if (timer)
        timer->Stop();
}

} // namespace KovLibrary
