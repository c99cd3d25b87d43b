#include "kov/device/alarm/PacManager.h"

#include "kov/runtime/Clock.h"
#include "kov/runtime/MessageIds.h"
#include "kov/runtime/Timer.h"

#include "AlarmTestSupport.h"
#include "tests/kov/net/UdpTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

using namespace KovLibrary;

namespace
{
const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
constexpr int patience = 10000;

T_PacCfg Path()
{
    T_PacCfg cfg;
    cfg.ip[0] = 127;
    cfg.ip[3] = 1;
    cfg.account = 0x1234;
    cfg.active = {0, 10};
    cfg.standby = {0, 60};
    cfg.accountCodeSize = 4;
    cfg.connectionType = CONNECTION_AL2;
    cfg.lineStatusFormat = 1;
    return cfg;
}

// A dialer without the alarm key: every step of its state machine runs, nothing leaves the
// process. The test plays its account, posting what the account would, and the clock stands
// still so that no timer runs out by itself.
class PacDialerStateTest : public ::testing::Test
{
protected:
    PacDialerStateTest() { InstallTestKey(false); }
    ~PacDialerStateTest() override { InstallTestKey(); }

    static void Post(TPacDialer* dialer, std::uint16_t id, TBaseClass* sender = nullptr)
    {
        dialer->Queue()->PostMessageA(id, 0, static_cast<const T_MessageData*>(nullptr),
                                      sender ? sender : dialer->Account());
    }

    TFakeClock clock{T_TimeValue{1700000000, 0}, 1000};
    TScopedClock installed{clock};
    TRecorder application{"application"};
};
} // namespace

// A watcher on another thread follows the dialer through a poll: waiting for the answer,
// then idle once it came.
TEST_F(PacDialerStateTest, AWatcherOnAnotherThreadFollowsThePollsStates)
{
    const T_PacCfg cfg = Path();
    TPacDialer dialer(1, mac, &cfg);
    EXPECT_EQ(dialer.State(), PAC_IDLE);
    dialer.Reset();
    ASSERT_TRUE(WaitUntil([&] { return dialer.State() == PAC_WAIT_POLL_ACK; }, patience));
    Post(&dialer, MSG_ALARM_POLL_ACK);
    ASSERT_TRUE(WaitUntil([&] { return dialer.State() == PAC_IDLE; }, patience));
    EXPECT_EQ(dialer.PollDelayCount(), 1);
}
