#pragma once

#include "kov/device/bus/BusDevice.h"
#include "kov/runtime/Timer.h"

#include <array>
#include <memory>
#include <mutex>

namespace KovLibrary
{

enum : std::uint16_t
{
    MSG_BANDIT_ACTIVATION_TIMEOUT = 1236,
};

enum : std::int16_t
{
    EV_BANDIT_CONNECTED = 1680,
    EV_BANDIT_DISCONNECTED = 1681,
    EV_BANDIT_TEST_MODE_ON = 1683,
    EV_BANDIT_TEST_MODE_OFF = 1684,
    EV_BANDIT_FOG_STARTED = 1686,
    EV_BANDIT_FOG_STARTED_IN_TEST = 1687,
};

// The arm state the driver keeps the fog generator in.
enum BANDIT_STATE : std::uint8_t
{
    BANDIT_DISARMED = 0,
    BANDIT_ARMING = 1,
    BANDIT_ARMED = 2,
};

// A Bandit fog generator (type 0). Keeps it armed or disarmed as the owner wants, checking
// every 5 s; starts fog emission (2 to 18 s) and re-sends the start up to three times, 3 s
// apart, until the device confirms it; programs the heater set point derived from the
// emission time and the test mode, and programs them again when the device reads them back
// otherwise; reports the device's 41 event codes to the owner and the event agent, the first
// status after a start or restart as its full initial state.
//
// Its two timers run on a timer list of its own ("Bandit timers", 1 s), their callbacks on
// threads of that list; the bus, the report queue's owner and the owner call it on theirs.
// Its state is guarded by its own lock, never held while it sends or reports.
class TMbusBandit : public TBusDevice
{
public:
    static constexpr const char* className = "TMbusBandit";
    static constexpr unsigned eventCodes = 41;
    static constexpr std::uint8_t minEmissionTime = 2;
    static constexpr std::uint8_t maxEmissionTime = 18;
    static constexpr std::uint32_t maxActivationRetries = 3;
    static constexpr std::uint32_t statusCheckTicks = 5;
    static constexpr std::uint32_t activateCheckTicks = 3;

    struct T_BanditEvent
    {
        const char* name;
        std::uint16_t message; // 0: a tamper contact's code
        std::int16_t event;
    };
    static const T_BanditEvent banditEvents[eventCodes];
    static const std::int8_t initialStateCodes[16][2];

    TMbusBandit(unsigned long serial, TMessageQueue* reportQueue);
    ~TMbusBandit() override;

    void SetConnected(bool connected) override;
    // PROGRAM [2][set point], the test-mode command and its event, while connected.
    void Program() override;
    void HandleData(const unsigned char* data, int length) override;
    // Contacts 0 (the device's tamper) and 1 (the HY3 door); reports the stored state at once
    // while connected.
    bool AssignTamper(unsigned char index, TBaseClass* entity) override;
    unsigned char GetTamperState(unsigned char index) override;
    void Diagnostics(TBuffer* out) override;

    void Arm(bool arm);
    void SendArmCmd(bool arm);
    // Starts fog emission; outside test mode the start is checked and re-sent until confirmed.
    void Activate();
    void SendActivateCmd();
    void AudioTest();
    void FanTest(bool on);
    void SetFogEmissionTime(std::uint8_t seconds);
    void SetInTest(bool on);
    void VerifySettings();
    void SetSendInitialState(bool on);
    void SetState(BANDIT_STATE state);
    // Posts to the owner's queue when it and the sender are set.
    void PostMsg(std::uint16_t id, std::uint32_t param, const T_MessageData* data, TBaseClass* sender);

    static std::uint16_t CalculateHeaterSetPoint(std::uint8_t seconds);
    // The heater scale of a raw reading: 50 a step of the table, 0 to 399; -1 from 1913 on.
    static int HeaterConversion(std::uint16_t raw);

    // Getters of the last reports.
    std::uint16_t GetDiagnVal(unsigned i);
    unsigned GetHy3Temp() { return GetDiagnVal(0) * 244u / 100u; }
    unsigned GetHy3Level() { return GetDiagnVal(1) * 49u / 1000u; }
    unsigned GetBatTemp() { return GetDiagnVal(3) * 244u / 100u; }
    unsigned GetBatLdV() { return GetDiagnVal(4) * 87u / 1000u; }
    unsigned GetBatTstV() { return GetDiagnVal(5) * 87u / 1000u; }
    unsigned GetPowerV() { return GetDiagnVal(7) * 290u / 1000u; }
    unsigned GetFanCount() { return GetDiagnVal(8); }
    int GetHeaterTemp() { return HeaterConversion(GetDiagnVal(9)); }
    int GetHeaterSetPoint() { return HeaterConversion(GetDiagnVal(10)); }
    unsigned GetHeaterState();
    unsigned GetFanSpeed();
    bool GetArmed() { return TestStatus(0x01); }
    bool GetInServiceHy3() { return TestStatus(0x08); }
    bool GetDemoHy3() { return TestStatus(0x10); }
    bool GetHy3TypeInvalid() { return TestFails(0x0040); }
    bool TestStatus(std::uint8_t mask);
    bool TestFails(std::uint16_t mask);
    BANDIT_STATE State();
    std::uint8_t FogEmissionTime();
    std::uint16_t HeaterSetPoint();
    std::uint32_t ActivationRetries();
    bool InTest();
    std::array<unsigned char, 30> DiagnosticsRecord();
    TTimerList* Timers() const { return m_timers.get(); }
    TKovTimer* StatusCheckTimer() const { return m_statusTimer; }
    TKovTimer* ActivateCheckTimer() const { return m_activateTimer; }

    static void StatusCheckTimerExpired(TKovTimer* timer);
    static void ActivateCheckTimerExpired(TKovTimer* timer);

private:
    void SendStatus(std::uint16_t fails, std::uint8_t status);
    void HandleEvent(const unsigned char* codes, int count);
    void HandleTamper(unsigned contact, bool open);
    void ReportTamper(unsigned contact, std::uint8_t state, TBaseClass* object);
    void StatusCheck();
    void ActivateCheck();
    bool SendCommand(std::initializer_list<unsigned char> bytes);
    // In test mode as the device reports it (fail bit 13).
    bool DeviceInTest();

    std::recursive_mutex m_lock;
    std::uint16_t m_fails{0};
    std::uint8_t m_status{0};
    std::array<unsigned char, 30> m_diagnostics{};
    std::uint8_t m_inTest{0};
    std::uint8_t m_emissionTime{maxEmissionTime};
    std::uint16_t m_heaterSetPoint{0};
    std::uint32_t m_retries{0};
    std::uint32_t m_diagnosticsCount{0};
    bool m_sendInitialState{true};
    TBaseClass* m_tamperObject[2]{};
    std::uint8_t m_tamperState[2]{};
    BANDIT_STATE m_state{BANDIT_DISARMED};
    std::unique_ptr<TTimerList> m_timers;
    TKovTimer* m_statusTimer{nullptr};
    TKovTimer* m_activateTimer{nullptr};
};

} // namespace KovLibrary
