/*
 * Drives the RS-485 bus master from a test with no serial line behind it. Frames the master builds
 * are taken from its codec and read back by a second codec standing for the devices. That same
 * codec builds the answers, which go into the bus as received bytes, while a silent line is played
 * by calling the timeout handlers directly. Most tests first bring a driver through address
 * assignment and start, then check the next frame, the connection's flags and the indications
 * posted to the report queue. Two tests add a second thread, to check removal during sending and
 * the lifetime of the shared timer list.
 */
#include "kov/device/bus/MbusRs485.h"
#include "kov/device/bus/BusRegistration.h"
#include "kov/net/Comport.h"

#include "../BusTestSupport.h"
#include "../EventAgentSupport.h"
#include "../MbusTestSupport.h"

#include <atomic>
#include <future>
#include <map>
#include <thread>

using namespace KovLibrary;

namespace
{
constexpr unsigned char noPort = 231;

// The bus with its port closed and its clock still: the test hands it what the line would
// (ReceiveBytes, ResponseTimeout) and reads what it would have sent from its codec.
class Rs485Test : public EventAgentTest
{
protected:
    void SetUp() override
    {
        Configure(false);
        RegisterModuleBus();
        // The path belongs to the port class and not to a bus object, so it has to be in place
        // before the bus is made and taken back in TearDown, or it would outlive the test.
        TComport::SetDevicePath(noPort, "/nonexistent/bus");
        bus = std::make_unique<TMbusRs485>(reports.Queue(), noPort);
    }
    void TearDown() override
    {
        // The bus goes before the drivers, which the fixture still owns at this point. Left to
        // member destruction, the drivers, declared last, would be deleted while the bus still had
        // connections to them.
        bus.reset();
        TComport::SetDevicePath(noPort, "");
    }

    // The master's last frame as a device reads it (deciphered).
    T_MbusFrameInfo Sent()
    {
        TBuffer bytes(128);
        bus->Codec()->GetTxMessage(&bytes);
        const unsigned char* p = bytes.Data();
        unsigned short n = static_cast<unsigned short>(bytes.Len());
        // The frame found is copied out on return, so callers hold their own copy when the codec
        // is used again. When nothing valid was sent, the check fails but an empty frame comes
        // back, so the test runs on instead of following a null pointer.
        const T_MbusFrameInfo* frame = device.Analyse(p, n);
        EXPECT_TRUE(frame && device.Error() == 0);
        return frame ? *frame : T_MbusFrameInfo{};
    }
    std::string Data(const T_MbusFrameInfo& frame, std::size_t count)
    {
        return std::string(reinterpret_cast<const char*>(frame.data()), count);
    }
    void Answer(unsigned char id, unsigned char type, const std::string& data = {})
    {
        // The codec has no address of its own: the id given here decides which device is speaking,
        // so one object can play them all.
        device.CreateStartOfFrame(id, type);
        device.AddData2Frame(reinterpret_cast<const unsigned char*>(data.data()),
                             static_cast<unsigned char>(data.size()));
        device.CreateEndOfFrame();
        TBuffer bytes(128);
        device.GetTxMessage(&bytes);
        bus->ReceiveBytes(bytes.Data(), static_cast<unsigned short>(bytes.Len()));
    }
    std::size_t Count(std::uint16_t id)
    {
        // Indications wait in the queue until it is flushed; without this the count would miss
        // those just posted.
        reports.Queue()->FlushMessages(nullptr);
        return reports.Count(id);
    }
    // A driver of the tests on the bus, addressed and started.
    TTestDriver* Started(std::uint32_t serial)
    {
        auto* driver = new TTestDriver(serial, reports.Queue());
        drivers.emplace_back(driver);
        bus->Add(driver, 3);
        // Other connections may come first in the schedule, so the bus is turned until this one is
        // current. The limit of 50 turns makes a connection that is never reached fail the type
        // check below instead of hanging the test.
        for (int turn = 0; turn < 50 && bus->Current() != bus->Connection(serial); ++turn)
            bus->PollNextDevice();
        const T_MbusFrameInfo assign = Sent();
        EXPECT_EQ(assign.type(), 0x22);
        // The assignment carries the serial number in its first four bytes and the new address in
        // the fifth, and the device starts by answering from that address.
        Answer(assign.data()[4], MBUS_START);
        return driver;
    }

    TReportDispatcher reports;
    TMbusMessage device;
    std::unique_ptr<TMbusRs485> bus;
    // Owns the drivers; the bus is only given plain pointers to them.
    std::vector<std::unique_ptr<TTestDriver>> drivers;
};
} // namespace

TEST(PriorityList, WalksTheWeightedScheduleAndNeverPollsLevelSeven)
{
    EXPECT_EQ(std::vector<int>(TPriorityList::schedule.begin(), TPriorityList::schedule.end()),
              (std::vector<int>{1, 2, 1, 3, 1, 2, 4, 1, 3, 5, 1, 2, 4, 6, 1, 3, 5, 1, 2, 4, 1, 3, 1, 2, 1}));
    TPriorityList list;
    std::vector<std::unique_ptr<TMbusRs485Device>> connections;
    for (unsigned level = 1; level <= 7; ++level)
    {
        connections.push_back(std::make_unique<TMbusRs485Device>(0x01000000ul + level, level));
        list.Join(connections.back().get(), static_cast<std::uint8_t>(level));
    }
    std::map<unsigned, int> polls;
    // The schedule has 25 steps, so 250 turns are ten rounds. Level 1 stands in it ten times and
    // gets 100 polls, level 6 once and gets 10; level 7 is not in it and so has no entry in the
    // map.
    for (int turn = 0; turn < 250; ++turn)
        ++polls[list.NextPolled()->Priority()];
    EXPECT_EQ(polls, (std::map<unsigned, int>{{1, 100}, {2, 50}, {3, 40}, {4, 30}, {5, 20}, {6, 10}}));
}

TEST_F(Rs485Test, DiscoverySlotSendsIdCheckWithItsTypeToEveryDevice)
{
    EXPECT_EQ(bus->Size(), 13u) << "a slot for each type 0 to 12";
    bus->PollNextDevice();
    EXPECT_EQ(bus->Current(), nullptr) << "the slots are disabled until enabled";
    // A slot's serial number is its type in the high byte followed by FF FF FF, so this enables
    // the slot of type 1 alone.
    bus->Enable(0x01FFFFFF);
    bus->PollNextDevice();
    const T_MbusFrameInfo check = Sent();
    EXPECT_EQ(check.id(), 255);
    EXPECT_EQ(check.type(), 0x23);
    EXPECT_EQ(Data(check, 4), MbusTest::Bytes({0x01, 0xFF, 0xFF, 0xFF}));

    Answer(0, MBUS_ID_CHECK_RESPONSE, MbusTest::Bytes({0x02, 0, 0, 1}));
    EXPECT_EQ(Count(MSG_ASSIGN_INDICATION), 0u) << "a serial of another type is ignored";
    // The serial travels high byte first: 01 00 00 01 is reported as 0x01000001, and its first
    // byte matches the type that was asked for.
    Answer(0, MBUS_ID_CHECK_RESPONSE, MbusTest::Bytes({0x01, 0, 0, 1}));
    EXPECT_EQ(Count(MSG_ASSIGN_INDICATION), 1u);
    EXPECT_EQ(reports.Reports().back().param, 0x01000001u);
    EXPECT_EQ(reports.Reports().back().sender, bus.get());
}

TEST_F(Rs485Test, FreeAddressSearchFindsTheLastOneAndEndsWhenNoneIsLeft)
{
    std::vector<TMbusRs485Device*> taken;
    for (unsigned address = 16; address <= 249; ++address)
    {
        if (address == 200)
            continue;
        auto* c = new TMbusRs485Device(0x01000000ul + address, 3);
        c->address = static_cast<std::uint8_t>(address);
        // Calling the base list's Add keeps the address set above, where the bus's own Add would
        // start the connection's activation.
        bus->TElementList::Add(c);
    }
    // Addresses 16 to 249 are 234 in number and 233 are held, so the search has to pass over all
    // the others to find 200.
    EXPECT_EQ(bus->GetFreeId(), 200);
    auto* last = new TMbusRs485Device(0x01000000ul + 200, 3);
    last->address = 200;
    bus->TElementList::Add(last);
    EXPECT_EQ(bus->GetFreeId(), 0) << "every address taken";
    auto* driver = new TTestDriver(0x01100000, reports.Queue());
    drivers.emplace_back(driver);
    bus->Add(driver, 3);
    EXPECT_FALSE(bus->Connection(0x01100000)->flags & TMbusRs485Device::ACTIVATED) << "activation refused";
}

TEST_F(Rs485Test, ConnectedDeviceIsProgrammedThenAskedItsTypeAndBlocksWaitForAcknowledgement)
{
    TTestDriver* driver = Started(0x02000001);
    EXPECT_EQ(Count(MSG_CONNECT_INDICATION), 1u);
    EXPECT_EQ(bus->ActiveCount(), 1);
    EXPECT_EQ(driver->programmed, 1);
    const std::uint8_t address = bus->Connection(0x02000001)->address;
    EXPECT_GE(address, 16);

    bus->PollNextDevice();
    T_MbusFrameInfo data = Sent();
    EXPECT_EQ(data.type(), 0x28);
    EXPECT_EQ(Data(data, data.len()), MbusTest::Bytes({1, 2, 2})) << "the driver's PROGRAM first";
    // Without the 0x40 bit the answer acknowledges nothing, so the block stays pending and goes
    // out again unchanged.
    Answer(address, MBUS_RR);
    data = Sent();
    EXPECT_EQ(Data(data, data.len()), MbusTest::Bytes({1, 2, 2})) << "not acknowledged: sent again";
    // Here 0x40 acknowledges the block and 0x80 makes a request of the device's own. The master's
    // next frame answers both: it moves on to the next block, and its type is 0x28 with 0x40
    // added.
    Answer(address, MBUS_RR | 0x40 | 0x80, {});
    data = Sent();
    EXPECT_EQ(data.type(), 0x68) << "acknowledges the device's request";
    EXPECT_EQ(Data(data, data.len()), MbusTest::Bytes({1, 0})) << "then TYPE_CHECK";
    Answer(address, MBUS_DATA | 0x40, MbusTest::Bytes({1, 2, 1, 4, 0}));
    EXPECT_EQ(Count(MSG_DATA_INDICATION), 1u);
    EXPECT_EQ(driver->Data(), std::vector<std::string>{MbusTest::Bytes({1, 2, 1, 4, 0})});
    EXPECT_EQ(Sent().type(), 0x25) << "nothing pending: a poll";
}

TEST_F(Rs485Test, ASerialNumberAnotherConnectionHoldsIsRefusedAndNothingChanges)
{
    TTestDriver* first = Started(0x02000003);
    TTestDriver* second = Started(0x02000004);
    EXPECT_FALSE(bus->SetSerialNumber(first, 0x02000004));
    EXPECT_FALSE(bus->SetSerialNumber(first, 0x02FFFFFF)) << "a discovery slot's";
    EXPECT_EQ(bus->Connection(0x02000003)->Device(), first);
    EXPECT_EQ(bus->Connection(0x02000004)->Device(), second);
    EXPECT_EQ(bus->Connection(0x02FFFFFF)->Device(), nullptr);
    EXPECT_TRUE(first->Connected()) << "left in the schedule";
    // Flushing and counting over the whole test shows that the two refused changes posted no
    // disconnection.
    EXPECT_EQ(Count(MSG_DISCONNECT_INDICATION), 2u) << "one each on joining, none since";
    EXPECT_TRUE(bus->SetSerialNumber(first, 0x02000003)) << "unchanged";
    EXPECT_TRUE(bus->SetSerialNumber(first, 0x02000005));
    EXPECT_EQ(bus->Connection(0x02000005)->Device(), first);
}

// A driver's thread sends while the owner's drops the device from its bus: the send either
// reaches the connection or finds none, never one being deleted.
TEST_F(Rs485Test, ADriverSendingWhileItsDeviceIsRemovedNeverTouchesTheRemovedConnection)
{
    TTestDriver* driver = Started(0x02000006);
    std::atomic<int> sent{0};
    std::atomic<bool> stop{false};
    std::thread sender(
        [&]
        {
            const unsigned char command[] = {7, 1, 0};
            while (!stop)
            {
                driver->Send(command, sizeof command);
                ++sent;
            }
        });
    // Waits until sending is well under way, so that the removal falls among running sends.
    while (sent < 100)
        std::this_thread::yield();
    EXPECT_TRUE(bus->Remove(0x02000006));
    // Counted from after the removal returned, so nearly all of these hundred sends run against a
    // driver with no connection.
    const int after = sent + 100;
    while (sent < after)
        std::this_thread::yield();
    stop = true;
    sender.join();
    const unsigned char command[] = {7, 1, 0};
    EXPECT_FALSE(driver->Send(command, sizeof command));
    EXPECT_EQ(driver->Bus(), nullptr);
    EXPECT_FALSE(driver->Connected());
}

TEST_F(Rs485Test, SixMissesGiveOneDisconnectionAndOneRemovalThenThePollTimerBringsItBack)
{
    Started(0x02000002);
    Started(0x02000003);
    TMbusRs485Device* lost = bus->Connection(0x02000002);
    const std::uint8_t address = lost->address;
    // Joining already posts disconnections, so only the difference from here on belongs to the
    // lost device.
    const std::size_t before = Count(MSG_DISCONNECT_INDICATION);
    int removals = 0;
    for (int round = 0; round < 40; ++round)
    {
        // The second device acknowledges whenever it is current, so only the first one gathers
        // misses. Both share a level and take turns, which gives the first far more than six polls
        // in 40 rounds.
        if (bus->Current() == bus->Connection(0x02000003))
            Answer(bus->Connection(0x02000003)->address, MBUS_RR | 0x40);
        else
            bus->ResponseTimeout();
        const T_MbusFrameInfo frame = Sent();
        // Counts the removal frames sent to the address the device held before it was lost; the
        // comparison adds 1 or 0.
        removals += frame.type() == 0x21 && frame.id() == address;
    }
    EXPECT_EQ(Count(MSG_DISCONNECT_INDICATION) - before, 1u);
    EXPECT_EQ(removals, 1);
    EXPECT_FALSE(lost->Connected());
    EXPECT_FALSE(lost->flags & TMbusRs485Device::ACTIVATED);
    EXPECT_EQ(bus->ActiveCount(), 1);

    // The poll timer only activates the connection again. The device must still be reached in the
    // schedule, be given an address and start, just as when it first joined.
    bus->PollTimeout();
    EXPECT_TRUE(lost->flags & TMbusRs485Device::ACTIVATED);
    for (int turn = 0; turn < 50 && bus->Current() != lost; ++turn)
        bus->PollNextDevice();
    const T_MbusFrameInfo assign = Sent();
    ASSERT_EQ(assign.type(), 0x22);
    Answer(assign.data()[4], MBUS_START);
    EXPECT_TRUE(lost->Connected());
    // Two for the devices' first starts and one for the return.
    EXPECT_EQ(Count(MSG_CONNECT_INDICATION), 3u);
}

TEST_F(Rs485Test, GarbledAnswerDoesNotCountAsAMiss)
{
    Started(0x02000004);
    TMbusRs485Device* c = bus->Connection(0x02000004);
    bus->PollNextDevice();
    const std::string garbled = MbusTest::Frame(MbusTest::Bytes({0, c->address, 5}), false);
    bus->ReceiveBytes(reinterpret_cast<const unsigned char*>(garbled.data()),
                      static_cast<unsigned short>(garbled.size()));
    EXPECT_TRUE(c->flags & TMbusRs485Device::REPLY_ON_WAY);
    // The garbled bytes showed that something was answering, so the first timeout after them is
    // excused. The second finds no such sign and counts.
    bus->ResponseTimeout();
    EXPECT_EQ(c->missed, 0);
    bus->ResponseTimeout();
    EXPECT_EQ(c->missed, 1);
}

TEST_F(Rs485Test, ScheduleOfConnectionsThatSendNothingDoesNotHoldTheBus)
{
    auto* driver = new TTestDriver(0x02000005, reports.Queue());
    drivers.emplace_back(driver);
    bus->Add(driver, 3);
    bus->Disable(0x02000005);
    bus->SetPriority(driver, 1); // in the schedule, neither activated nor started
    // Passing means that this call returns at all: a search for a connection with something to
    // send must give up after finding none.
    bus->PollNextDevice();
    EXPECT_EQ(bus->Connection(0x02000005)->Priority(), 1);
}

TEST_F(Rs485Test, LevelSevenIsNeverPolled)
{
    auto* driver = new TTestDriver(0x02000006, reports.Queue());
    drivers.emplace_back(driver);
    bus->Add(driver, 7);
    // Gives the bus one slot it can poll, so that the turns below do pick connections and level 7
    // is passed over among real choices.
    bus->Enable(0x01FFFFFF);
    for (int turn = 0; turn < 100; ++turn)
    {
        bus->PollNextDevice();
        EXPECT_NE(bus->Current(), bus->Connection(0x02000006));
    }
}

TEST_F(Rs485Test, ShortFramesAreRefusedWithoutReadingPastThem)
{
    bus->Enable(0x01FFFFFF);
    bus->PollNextDevice();
    // Length 1, address 0, type 4 and a single data byte, where a complete serial number takes
    // four.
    const std::string shortCheck = MbusTest::Frame(MbusTest::Bytes({1, 0, 4, 0x01}));
    bus->ReceiveBytes(reinterpret_cast<const unsigned char*>(shortCheck.data()),
                      static_cast<unsigned short>(shortCheck.size()));
    EXPECT_EQ(Count(MSG_ASSIGN_INDICATION), 0u);
}

// A watcher on another thread (the tests' clock pump, for one) takes the class timer list
// while the first bus makes it and holds it while the last bus goes: it never reads the list
// half made or freed, the list ticks on for it, and it goes when the watcher lets it go.
TEST_F(Rs485Test, AWatcherOnAnotherThreadKeepsTheClassTimerListPastTheLastBus)
{
    bus.reset();
    // This assertion may leave the test early because the thread does not exist yet. Once it runs,
    // only EXPECT checks are used, since returning before the join would destroy a joinable thread
    // and end the program.
    ASSERT_EQ(TMbusRs485::Timers(), nullptr) << "no other bus is left";
    // These fix the order across the threads: the bus is not deleted until the watcher holds the
    // list, and the watcher does not tick it until the bus is gone.
    std::promise<void> taken, busGone;
    // A weak reference, so that the test can see the list's end without delaying it. The watcher
    // writes it and the test reads it only after the join.
    std::weak_ptr<TTimerList> seen;
    std::uint64_t passesAfter = 0;
    std::thread watcher(
        [&]
        {
            std::shared_ptr<TTimerList> timers;
            // The watcher may start before the bus is made, so it keeps asking while the list is
            // being created.
            while (!(timers = TMbusRs485::Timers()))
                std::this_thread::yield();
            seen = timers;
            taken.set_value();
            busGone.get_future().wait();
            const std::uint64_t before = timers->Passes();
            AdvanceTicks(*timers, 1);
            passesAfter = timers->Passes() - before;
        });
    bus = std::make_unique<TMbusRs485>(reports.Queue(), noPort);
    taken.get_future().wait();
    bus.reset();
    // The watcher still holds its share here, so the class must have let go of the list rather
    // than hand out the old one.
    EXPECT_EQ(TMbusRs485::Timers(), nullptr) << "the next bus makes a new list";
    busGone.set_value();
    watcher.join();
    EXPECT_GE(passesAfter, 1u);
    EXPECT_TRUE(seen.expired()) << "deleted with the watcher's share";
}
