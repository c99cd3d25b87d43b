#include "kov/device/alarm/PacManager.h"
#include "kov/device/alarm/PacDialerDiagnostics.h"

#include "kov/runtime/Clock.h"

#include "AlarmStoreFiles.h"
#include "AlarmTestSupport.h"
#include "tests/kov/device/ThreadTestSupport.h"
#include "tests/kov/net/SocketTestSupport.h"
#include "tests/kov/runtime/SyscallRefusal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include <sys/syscall.h>

using namespace KovLibrary;

namespace
{
const unsigned char mac[6] = {0, 1, 2, 3, 4, 5};

// Polls every five minutes while active and every hour on standby.
T_PacCfg ManagerPath(std::uint32_t account, bool primary, std::uint8_t format = 1)
{
    T_PacCfg cfg = AlarmPath(account, CONNECTION_AL1, primary, format);
    cfg.active = {1, 5};
    cfg.standby = {2, 1};
    return cfg;
}

// The dialer copies its configuration at once.
const T_PacCfg* Cfg(const T_PacCfg& cfg)
{
    static T_PacCfg copy;
    copy = cfg;
    return &copy;
}

std::vector<std::pair<int, int>> Records(TPacDialer* dialer)
{
    std::vector<std::pair<int, int>> records;
    for (TLineStatus* r = dialer->FirstLineStatus(); r; r = r->Next())
        records.emplace_back(r->trouble, r->path);
    return records;
}

bool HasLineStatus(TPacDialer* dialer)
{
    std::lock_guard guard(dialer->Lock());
    return dialer->FirstLineStatus() != nullptr;
}

// The receiver's list of accounts, as its answer to a prepoll brings it.
void SetAccountList(TPacDialer* dialer, const std::string& list)
{
    const T_MessageData data{reinterpret_cast<const unsigned char*>(list.data()),
                             static_cast<std::uint16_t>(list.size())};
    dialer->Queue()->PostMessageA(MSG_ALARM_POLL_ACK, 0, &data, dialer->Account());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !dialer->ValidAccountCode("none"); }));
}

class PacManagerTest : public ::testing::Test
{
protected:
    PacManagerTest() { InstallTestKey(); }
    // Nothing here runs a timer: the fake clock only keeps the dialers from polling.
    TFakeClock clock{T_TimeValue{1700000000, 0}, 1000};
    TScopedClock installed{clock};
    TAlarmFolder folder;
    TRecorder application{"application"};
};
} // namespace

TEST_F(PacManagerTest, TwoGroupsCountTheirReferencesApartAndTheCounterWrapsToOne)
{
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    TPacDialer* one = manager.AddDialer(1, mac, Cfg(ManagerPath(0x11, true)));
    TPacDialer* two = manager.AddDialer(2, mac, Cfg(ManagerPath(0x22, false)));
    TPacDialer* three = manager.AddDialer(3, mac, Cfg(ManagerPath(0x33, true)));
    T_PacCfg bad = ManagerPath(0x44, true);
    bad.connectionType = 6;
    EXPECT_EQ(manager.AddDialer(4, mac, &bad), nullptr);

    EXPECT_EQ(manager.CurrentPrimary(two), one);
    EXPECT_EQ(manager.CurrentBackup(one), two);
    EXPECT_EQ(manager.CurrentPrimary(one), nullptr);
    EXPECT_EQ(two->Active(), false);
    EXPECT_EQ(one->Active(), true);

    ASSERT_TRUE(manager.SendAlarm("a", 0x11, nullptr));
    ASSERT_TRUE(manager.SendAlarm("b", 0x11, nullptr));
    EXPECT_EQ(manager.AlarmBuffer()->List(1)->Size(), 2u);
    EXPECT_EQ(manager.AlarmBuffer()->List(3)->Size(), 2u);
    EXPECT_EQ(manager.AlarmBuffer()->List(2), nullptr);
    EXPECT_EQ(manager.QueueAlarm(two, "backup", 0x22, false, nullptr), 0);
    EXPECT_EQ(one->NextAlarmRef(), 3);
    EXPECT_EQ(manager.GetCurrentAlarmRef(two), 3);
    EXPECT_EQ(one->NextAlarmRef(), 4);

    three->SetNextAlarmRef(65535);
    EXPECT_EQ(manager.QueueAlarm(three, "wrap", 0x33, false, nullptr), 65535);
    EXPECT_EQ(three->NextAlarmRef(), 1);

    // A backup gets no alarm while its primary works.
    EXPECT_EQ(manager.GetPendingAlarm(two), nullptr);
}

TEST_F(PacManagerTest, AccountCodesAreRewrittenOnlyWhereTheFieldFits)
{
    struct
    {
        const char* text;
        unsigned long code;
        const char* result;
        bool changed;
    } const rows[] = {
        {"S000[#1234|NBA01]", 0x123456, "S000[#123456|NBA01]", true},
        {"S000[#123456|NBA01]", 0x654321, "S000[#654321|NBA01]", true},
        {"S000[#1234567|NBA01]", 0x654321, "S000[#1234567|NBA01]", false},
        {"S000[#1234", 0x654321, "S000[#1234", false},
        {"1000[#1234|E130]", 0xABCD, "1000[#ABCD|E130]", true},
        {"1000[#123|E130]", 0xABCD, "1000[#123|E130]", false},
        {"5000 181234E13001001", 0x9876, "5000 189876E13001001", true},
        {"5000 18", 0x9876, "5000 18", false},
        {"8000123456", 0x4321, "8000432156", true},
        {"800", 0x4321, "800", false},
        {"S000[NBA01]", 0x4321, "S000[NBA01]", false},
    };
    for (const auto& row : rows)
    {
        char text[80] = {};
        std::strcpy(text, row.text);
        EXPECT_EQ(TPacManager::OverwriteAccountCode(text, row.code), row.changed) << row.text;
        EXPECT_STREQ(text, row.result) << row.text;
    }
    // A widened field never runs past the 79 characters of the record.
    char text[80] = {};
    std::string longText = "S000[#1234|" + std::string(66, 'x') + "]";
    std::strcpy(text, longText.c_str());
    EXPECT_FALSE(TPacManager::OverwriteAccountCode(text, 0x123456));
    EXPECT_EQ(std::string(text), longText);
}

TEST_F(PacManagerTest, LineStatusReportsCancelOutAndTheTextsFollowTheFormat)
{
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    TPacDialer* sia = manager.AddDialer(1, mac, Cfg(ManagerPath(0x1234, true)));
    TPacDialer* cid = manager.AddDialer(2, mac, Cfg(ManagerPath(0x1234, true, 2)));
    TPacDialer* none = manager.AddDialer(3, mac, Cfg(ManagerPath(0x1234, true, 0)));
    std::lock_guard hold(sia->Lock());
    std::lock_guard hold2(cid->Lock());

    sia->SendLineTrouble(2);
    sia->SendLineRestore(2);
    sia->SendLineTrouble(2);
    EXPECT_EQ(Records(sia), (std::vector<std::pair<int, int>>{{1, 2}}));
    sia->SendLineTrouble(2);
    EXPECT_EQ(Records(sia), (std::vector<std::pair<int, int>>{{1, 2}, {1, 2}}));
    none->SendLineTrouble(2);
    EXPECT_EQ(none->FirstLineStatus(), nullptr);

    TLineStatus trouble(1, 12), restore(0, 3);
    std::unique_ptr<char[]> text(sia->CreateLineStatusAlarm(&trouble));
    EXPECT_STREQ(text.get(), "S000[#1234|NLT0082]\x14");
    text.reset(cid->CreateLineStatusAlarm(&restore));
    EXPECT_STREQ(text.get(), "5000 181234R35101083\x14");
}

TEST_F(PacManagerTest, TheTestMessageTextTheDiagnosticsAndTheConsolePage)
{
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    TPacDialer* dialer = manager.AddDialer(12, mac, Cfg(ManagerPath(0x1234, true)));
    std::lock_guard hold(dialer->Lock());
    dialer->CreateTestMessage(nullptr);
    ASSERT_NE(dialer->PendingTest(), nullptr);
    EXPECT_STREQ(dialer->PendingTest()->text, "S000[#1234|NTX0012]\x14");

    TBuffer xml;
    dialer->Diagnostics(&xml);
    std::string all;
    while (xml.Len() > 0)
    {
        all += std::string(reinterpret_cast<const char*>(xml.Data()), xml.Len());
        xml.Remove();
    }
    EXPECT_EQ(all, "<PAC id=\"12\"><STATE>1</STATE><FTC>1</FTC><POLL_DELAY_CUR>0</POLL_DELAY_CUR>"
                   "<POLL_DELAY_AVG>0</POLL_DELAY_AVG><POLL_DELAY_MIN>0</POLL_DELAY_MIN>"
                   "<POLL_DELAY_MAX>0</POLL_DELAY_MAX><POLL_DELAY_COUNT>0</POLL_DELAY_COUNT></PAC>");

    TBuffer page;
    page.AppendBytes("", 0);
    dialer->ShowDiagnostics(&page);
    const std::string text(reinterpret_cast<const char*>(page.Data()), page.Len());
    EXPECT_NE(text.find("Pac index         : 12\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Next poll         : 00:05:00\n"), std::string::npos) << text;
}

TEST_F(PacManagerTest, WithoutAVopServerNoDialerHasAVopClient)
{
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    TPacDialer* dialer = manager.AddDialer(1, mac, Cfg(ManagerPath(0x99, true)));
    EXPECT_EQ(dialer->VopClient(), nullptr);
    T_VopInfo info;
    info.account = 99;
    TVopClient client(&info);
    EXPECT_NE(TVopClient::Manager(), nullptr);
}

// After a restart the counter goes on from the stored references and the block reserved
// past them: across 65535 without 0, and a backup's older references do not set its primary
// back.
TEST_F(PacManagerTest, AfterARestartTheCounterGoesOnPastTheWrapWithoutZero)
{
    {
        TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
        TPacDialer* one = manager.AddDialer(1, mac, Cfg(ManagerPath(0x11, true)));
        ASSERT_TRUE(manager.AlarmBuffer()->StoreAckedAlarm(2, "backup report", 0x22, nullptr, 65530));
        one->SetNextAlarmRef(65534);
        EXPECT_EQ(manager.QueueAlarm(one, "a", 0x11, true, nullptr), 65534);
        EXPECT_EQ(manager.QueueAlarm(one, "b", 0x11, true, nullptr), 65535);
    }
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    TPacDialer* one = manager.AddDialer(1, mac, Cfg(ManagerPath(0x11, true)));
    // The block reserved at 65534 runs on past 65535 to 1 and on.
    const auto resumed = static_cast<unsigned short>(65534 + TPacAlarmDB::refBlock - 65535);
    EXPECT_EQ(one->NextAlarmRef(), resumed);
    EXPECT_EQ(manager.QueueAlarm(one, "c", 0x11, true, nullptr), resumed);
    manager.AddDialer(2, mac, Cfg(ManagerPath(0x22, false)));
    EXPECT_EQ(one->NextAlarmRef(), resumed + 1);
    std::vector<unsigned short> refs;
    for (TPacAlarm* a = manager.AlarmBuffer()->List(1)->GetFirst(); a; a = a->Next())
        refs.push_back(a->entry.ref);
    EXPECT_EQ(refs, (std::vector<unsigned short>{65534, 65535, resumed}));
}

// A reference counted out for a report (a test, a line status) is on the disk before the report
// leaves, though the report leaves no record before its acknowledgement: a restart before that
// gives the next alarm a reference after it, also past a whole block of them.
TEST_F(PacManagerTest, AReportsReferenceIsNotGivenAgainAfterARestartBeforeItsAcknowledgement)
{
    unsigned short report = 0, last = 0;
    {
        TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
        TPacDialer* one = manager.AddDialer(1, mac, Cfg(ManagerPath(0x11, true)));
        TPacDialer* two = manager.AddDialer(2, mac, Cfg(ManagerPath(0x22, false)));
        ASSERT_EQ(manager.QueueAlarm(one, "a", 0x11, true, nullptr), 1);
        report = manager.GetCurrentAlarmRef(one);
        ASSERT_EQ(report, 2);
        for (unsigned n = 0; n <= TPacAlarmDB::refBlock; ++n)
            last = manager.GetCurrentAlarmRef(two);
        ASSERT_EQ(last, 2 + TPacAlarmDB::refBlock + 1);
    }
    for (int start = 1; start <= 2; ++start)
    {
        TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
        TPacDialer* one = manager.AddDialer(1, mac, Cfg(ManagerPath(0x11, true)));
        manager.AddDialer(2, mac, Cfg(ManagerPath(0x22, false)));
        const unsigned short next = manager.QueueAlarm(one, "b", 0x11, true, nullptr);
        ASSERT_NE(next, 0);
        EXPECT_NE(next, report) << "start " << start;
        EXPECT_EQ(TPacAlarmDB::LaterRef(last, next), next) << "start " << start;
        last = next;
    }
}

// A mark that cannot be written (no room for it, or its sync fails) gives a report no
// reference: it is raised and the counter stays, and once the mark can be written again the
// report takes the reference it would have had.
TEST_F(PacManagerTest, AReferenceThatCannotBeReservedIsNotGivenAndIsRaised)
{
    struct T_Case
    {
        const char* what;
        long call;
        int error;
    };
    const T_Case cases[] = {{"a full disk", SYS_pwrite64, ENOSPC}, {"a failed sync", SYS_fdatasync, EIO}};
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TAlarmFolder own;
        TPacManager manager(application.Queue(), own.FlashFiles(), 10);
        TPacDialer* one = manager.AddDialer(1, mac, Cfg(ManagerPath(0x11, true)));
        // The first block is reserved and used up: the next reference needs a write.
        for (unsigned n = 1; n <= TPacAlarmDB::refBlock; ++n)
            ASSERT_EQ(manager.GetCurrentAlarmRef(one), n);
        const std::size_t raised = application.Count(MSG_PAC_STORE_EVENT);
        unsigned short refused = 1;
        if (!WithRefusedSyscalls({c.call}, c.error, [&] { refused = manager.GetCurrentAlarmRef(one); }))
            GTEST_SKIP() << "system call filters are not allowed here";
        EXPECT_EQ(refused, 0);
        ASSERT_TRUE(PassedOn(manager, application));
        ASSERT_EQ(application.Count(MSG_PAC_STORE_EVENT), raised + 1);
        std::uint32_t event = 0;
        for (const T_Event& e : application.Events())
            if (e.id == MSG_PAC_STORE_EVENT)
                event = e.param;
        EXPECT_EQ(event, static_cast<std::uint32_t>(T_FlashAlarmEvent::ReferenceNotReserved));
        EXPECT_EQ(manager.GetCurrentAlarmRef(one), TPacAlarmDB::refBlock + 1);
    }
}

// An alarm being sent when the run stopped has left the pending records for the transmitting
// ones of its dialer: with its flash copy in a damaged partition, it goes back to the head of
// its path's queue once the dialer is added, a backup's to its primary's, and the counter goes
// on past it.
TEST_F(PacManagerTest, AnAlarmBeingSentOutlivesADamagedPartition)
{
    struct T_Case
    {
        const char* name;
        unsigned short sending;
        std::vector<unsigned short> queued;
    };
    const T_Case cases[] = {
        {"sent by the primary", 1, {1, 2}},
        {"sent by the backup", 2, {1, 2}},
        {"the only alarm, sent by the backup", 2, {1}},
    };
    const unsigned char receiver[4] = {127, 0, 0, 1};
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder.Path());
        std::filesystem::create_directories(folder.Path());
        {
            TPacAlarmDB db(folder.FlashFiles(), 10);
            for (unsigned short ref : c.queued)
                ASSERT_NE(db.AddAlarm(1, ("alarm " + std::to_string(ref)).c_str(), 0x11, receiver, ref, true),
                          nullptr);
            TPacAlarm* first = db.GetPendingAlarm(1);
            ASSERT_NE(first, nullptr);
            first->status = TPacAlarm::transmitting;
            T_AlarmEntry copy = first->entry;
            ASSERT_TRUE(db.TransmittingAlarm(1, c.sending, &copy));
        }
        std::string bytes = TAlarmFolder::Contents(folder.FlashFiles()[0]);
        ASSERT_GT(bytes.size(), 1u);
        bytes[1] ^= 0x21;
        {
            std::ofstream out(folder.FlashFiles()[0], std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        const auto queue = []
        {
            std::vector<unsigned short> refs;
            if (TPacAlarmList* list = TPacManager::AlarmBuffer()->List(1))
                for (TPacAlarm* a = list->GetFirst(); a; a = a->Next())
                    refs.push_back(a->entry.ref);
            return refs;
        };
        const auto next = static_cast<unsigned short>(c.queued.back() + 1);
        for (int start = 0; start < 2; ++start)
        {
            SCOPED_TRACE(start == 0 ? "after the damage" : "at the start after");
            TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
            TPacDialer* one = manager.AddDialer(1, mac, Cfg(ManagerPath(0x11, true)));
            manager.AddDialer(2, mac, Cfg(ManagerPath(0x22, false)));
            EXPECT_EQ(queue(), c.queued);
            ASSERT_NE(manager.AlarmBuffer()->GetPendingAlarm(1), nullptr);
            EXPECT_STREQ(manager.AlarmBuffer()->GetPendingAlarm(1)->entry.text, "alarm 1");
            EXPECT_GE(manager.AlarmBuffer()->GetPendingAlarm(1)->flashSlot, 0);
            EXPECT_EQ(one->NextAlarmRef(), next);
            std::vector<T_AlarmEntry> pending;
            ASSERT_TRUE(TPacAlarmDB::ReadRecords(TPacAlarmDB::PendingFile(1), pending));
            EXPECT_EQ(pending.size(), c.queued.size());
            EXPECT_EQ(TAlarmFolder::Contents(TPacAlarmDB::TransmittingFile(c.sending)), "");
        }
    }
}

// A copy being sent that no pending record, flash entry or partition set aside queues was
// acknowledged, or its alarm's records are torn: it is never sent again, and the counter goes
// past its reference at every later start.
TEST_F(PacManagerTest, ACopyBeingSentWithoutAQueuedTwinIsDroppedAtTheStart)
{
    T_AlarmEntry record;
    record.StampBoth();
    record.ref = 7;
    record.SetText("handed on");
    ASSERT_TRUE(TPacAlarmDB::WriteRecords(TPacAlarmDB::TransmittingFile(2), {record}));
    for (int start = 0; start < 2; ++start)
    {
        TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
        TPacDialer* one = manager.AddDialer(1, mac, Cfg(ManagerPath(0x11, true)));
        manager.AddDialer(2, mac, Cfg(ManagerPath(0x22, false)));
        EXPECT_EQ(manager.AlarmBuffer()->GetPendingAlarm(1), nullptr) << "start " << start;
        EXPECT_EQ(TAlarmFolder::Contents(TPacAlarmDB::TransmittingFile(2)), "");
        EXPECT_EQ(one->NextAlarmRef(), 8) << "start " << start;
    }
}

// The VoP manager may be handling a session's end, which starts its transmit timer again,
// while its last client goes: the timer stays until that delivery is over.
TEST_F(PacManagerTest, ASessionEndHandledDuringTheVopTeardownStillFindsTheTimer)
{
    T_VopInfo info;
    info.account = 7;
    auto client = std::make_unique<TVopClient>(&info);
    TVopManager* vop = TVopClient::Manager();
    ASSERT_NE(vop, nullptr);
    // A record still to send: the end of the session starts the timer for the next one.
    vop->Records().Append("record", 6);
    EXPECT_TRUE(TestSupport::DeliverDuringTeardown(
        vop->Queue(), vop, std::make_unique<TMessage>(MSG_UDP_ENDED, 0, nullptr, nullptr),
        [&] { client.reset(); }));
    EXPECT_EQ(TVopClient::Manager(), nullptr);
}

// The manager tells the other paths of a failure after letting go of its lock: a path deleted
// meanwhile stays until the manager's handler is done with it.
TEST_F(PacManagerTest, APathDeletedWhileTheManagerReportsAFailureWaitsForTheReport)
{
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    TPacDialer* primary = manager.AddDialer(1, mac, Cfg(ManagerPath(0x11, true)));
    TPacDialer* first = manager.AddDialer(2, mac, Cfg(ManagerPath(0x22, false)));
    TPacDialer* failed = manager.AddDialer(3, mac, Cfg(ManagerPath(0x33, false)));
    TPacDialer* last = manager.AddDialer(4, mac, Cfg(ManagerPath(0x44, false)));
    // Declared first: on a failed assertion the lock goes before the call is waited for.
    std::optional<TestSupport::TBlockingCall<bool>> deleting;
    {
        // The paths before the failed one hear of it first, nearest first: the handler stops
        // at the primary, the path after the failed one already listed.
        std::unique_lock holdPrimary(primary->Lock());
        manager.Queue()->PostMessageA(MSG_PAC_FTC_SET, 0, static_cast<const T_MessageData*>(nullptr), failed);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return HasLineStatus(first); }));
        deleting.emplace(
            [&]
            {
                manager.DeleteDialer(last);
                return true;
            });
        ASSERT_TRUE(
            TestSupport::WaitUntil([&] { return manager.DeleteWaiters() == 1 && deleting->Blocked(); }));
        EXPECT_FALSE(deleting->Done()) << "the path went while the handler had it listed";
    }
    EXPECT_TRUE(deleting->Get());
    EXPECT_EQ(manager.CurrentBackup(failed), nullptr);
    EXPECT_TRUE(HasLineStatus(primary));
}

// A code is checked with each path after the manager has let go of its lock: a path deleted
// meanwhile stays until the check is done with it.
TEST_F(PacManagerTest, APathDeletedWhileACodeIsCheckedWaitsForTheCheck)
{
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    TPacDialer* primary = manager.AddDialer(1, mac, Cfg(ManagerPath(0x11, true)));
    TPacDialer* backup = manager.AddDialer(2, mac, Cfg(ManagerPath(0x22, false)));
    SetAccountList(primary, "1111");
    SetAccountList(backup, "2222");
    std::optional<TestSupport::TBlockingCall<bool>> checking, deleting;
    {
        std::unique_lock holdPrimary(primary->Lock());
        // Waits at the primary with both paths listed.
        checking.emplace([&] { return manager.ValidAccountCode("2222"); });
        ASSERT_TRUE(checking->Settled());
        ASSERT_FALSE(checking->Done());
        deleting.emplace(
            [&]
            {
                manager.DeleteDialer(backup);
                return true;
            });
        ASSERT_TRUE(
            TestSupport::WaitUntil([&] { return manager.DeleteWaiters() == 1 && deleting->Blocked(); }));
        EXPECT_FALSE(deleting->Done()) << "the path went while the check had it listed";
    }
    EXPECT_TRUE(checking->Get());
    EXPECT_TRUE(deleting->Get());
    EXPECT_FALSE(manager.ValidAccountCode("2222"));
}

// A damaged partition is set aside when the store opens, before any manager listens: the event
// reaches the application through the manager all the same, naming the copy kept, and a start
// on sound partitions raises none.
TEST_F(PacManagerTest, TheStoresEventsReachTheApplicationThroughTheManager)
{
    const unsigned char receiver[4] = {127, 0, 0, 1};
    {
        TPacAlarmDB db(folder.FlashFiles(), 10);
        for (unsigned short ref : {1, 2, 3})
            ASSERT_NE(db.AddAlarm(1, "alarm", 0x11, receiver, ref, true), nullptr);
    }
    std::string bytes = TAlarmFolder::Contents(folder.FlashFiles()[0]);
    ASSERT_GT(bytes.size(), 1u);
    bytes[1] ^= 0x21;
    {
        std::ofstream out(folder.FlashFiles()[0], std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    {
        TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
        ASSERT_TRUE(PassedOn(manager, application));
        // The set-aside, and the alarms it cost the flash written back from the records.
        std::vector<T_Event> setAside;
        for (const T_Event& e : application.Events())
            if (e.id == MSG_PAC_STORE_EVENT &&
                e.param == static_cast<std::uint32_t>(T_FlashAlarmEvent::PartitionSetAside))
                setAside.push_back(e);
        ASSERT_EQ(setAside.size(), 1u);
        const T_Event event = setAside.front();
        EXPECT_EQ(event.sender, static_cast<TBaseClass*>(&manager));
        ASSERT_FALSE(event.data.empty());
        EXPECT_EQ(event.data.back(), '\0');
        EXPECT_NE(event.data.find(std::string(folder.FlashFiles()[0]) + ".kept1"), std::string::npos)
            << event.data;
    }
    const std::size_t raised = application.Count(MSG_PAC_STORE_EVENT);
    TPacManager again(application.Queue(), folder.FlashFiles(), 10);
    ASSERT_TRUE(PassedOn(again, application));
    EXPECT_EQ(application.Count(MSG_PAC_STORE_EVENT), raised);
}

// A pending file a start could not read joins its alarms at the first call that reads it: a
// report's acknowledgement stored while the manager hands the head of that queue to a dialer
// joins under the manager's lock, so that the alarm being sent stays at the head and the join
// never reads its state while the manager writes it.
TEST_F(PacManagerTest, AJoinWhileTheManagerSendsWaitsForTheManager)
{
    namespace files = AlarmStoreFiles;
    // Alarm 2 queued on path 1 in the flash and its pending file, alarm 1 in the file alone;
    // alarm 5 of path 2 in its file alone. Both files are folders at the start.
    files::WriteFlash(folder.FlashFiles(), {files::Queued(2)});
    files::WritePending(1, {1, 2});
    files::WritePending(2, {5});
    const auto hide = [](unsigned short path)
    {
        std::filesystem::rename(TPacAlarmDB::PendingFile(path), TPacAlarmDB::PendingFile(path) + ".aside");
        std::filesystem::create_directory(TPacAlarmDB::PendingFile(path));
    };
    const auto show = [](unsigned short path)
    {
        std::filesystem::remove(TPacAlarmDB::PendingFile(path));
        std::filesystem::rename(TPacAlarmDB::PendingFile(path) + ".aside", TPacAlarmDB::PendingFile(path));
    };
    hide(1);
    hide(2);
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    TPacDialer* one = manager.AddDialer(1, mac, Cfg(ManagerPath(0x11, true)));
    show(2);
    // The report's thread waits for the sign without a lock of its own, as a dialer would not.
    std::atomic<bool> go{false}, joined{false}, armed{true};
    TestSupport::TBlockingCall<bool> report(
        [&]
        {
            while (!go.load(std::memory_order_relaxed))
                std::this_thread::yield();
            const bool stored = manager.StoreAckedAlarm(one, "report", 9, nullptr);
            joined.store(true, std::memory_order_relaxed);
            return stored;
        });
    // Path 2's file joins first, in the manager's own call: once the store lets go, that call
    // shows path 1's file and lets the report in before it marks its alarm as being sent.
    manager.AlarmBuffer()->SetEventHandler(
        [&](T_FlashAlarmEvent event, const std::string&)
        {
            if (event != T_FlashAlarmEvent::AlarmsRestored || !armed.exchange(false))
                return;
            show(1);
            go.store(true, std::memory_order_relaxed);
            EXPECT_TRUE(TestSupport::WaitUntil(
                [&] { return joined.load(std::memory_order_relaxed) || report.Blocked(); }));
        });
    std::unique_ptr<T_AlarmEntry> sent;
    {
        std::lock_guard hold(one->Lock());
        sent.reset(manager.GetPendingAlarm(one));
    }
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->ref, 2);
    EXPECT_TRUE(report.Get());
    EXPECT_FALSE(armed.load());
    std::vector<unsigned short> queue;
    for (TPacAlarm* a = manager.AlarmBuffer()->List(1)->GetFirst(); a; a = a->Next())
        queue.push_back(a->entry.ref);
    EXPECT_EQ(queue, (std::vector<unsigned short>{2, 1})) << "the alarm being sent stays at the head";
    EXPECT_EQ(manager.AlarmBuffer()->GetPendingAlarm(1)->status, TPacAlarm::transmitting);
    manager.AlarmBuffer()->SetEventHandler(nullptr);
}
