/*
 * Checks the keypad driver from its connection to the decoding of keys, cards and tamper. The
 * driver posts into the queue of TKeypadOwner, whose handler copies each message; Posts() flushes
 * the queue and returns the copies. KeypadTest puts one keypad on a simulated bus, where Deliver()
 * hands payloads to the driver and Sent() returns what went out and empties that record. The
 * driver keeps one message in flight, so a test has to confirm it, with 3 for a PROGRAM or 8 for
 * the others, before the next one appears.
 */
#include "kov/device/drivers/MbusKeypad.h"
#include "kov/device/drivers/MbusModule.h"
#include "kov/device/drivers/RemoteSpy.h"

#include "../BusTestSupport.h"
#include "../EventAgentSupport.h"

using namespace KovLibrary;

namespace
{
// Appends byte by byte, so zeros count like other bytes: Block({7, 0x40, 0}) has size 3, where a
// string built from a plain literal would end at the zero.
std::string Block(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// The keypad's owner: every report with its data, read after a flush.
class TKeypadOwner : public TBaseClass
{
public:
    struct T_Post
    {
        std::uint16_t id;
        std::uint32_t param;
        TBaseClass* sender;
        std::string data;
    };
    TKeypadOwner() : TBaseClass("TKeypadOwner"), m_scheduler("KeypadOwner")
    {
        m_queue = m_scheduler.AddMessageQueue(&Handler);
        // Handler() is static and finds its object through the queue's owner, so this has to be
        // set before a message arrives.
        m_queue->SetOwner(this);
    }
    // The queue goes first, while the lock and the list used by its handler still exist; declared
    // after the scheduler, they are destroyed before it.
    ~TKeypadOwner() override { m_scheduler.DeleteMessageQueue(m_queue); }
    TMessageQueue* Queue() const { return m_queue; }
    // The driver's own reports, not the bus's.
    std::vector<T_Post> Posts()
    {
        // Flushed before the lock is taken: the handler takes the same non-recursive mutex, so
        // flushing with it held would block for good.
        m_queue->FlushMessages(nullptr);
        std::lock_guard guard(m_lock);
        std::vector<T_Post> own;
        for (const T_Post& p : m_posts)
            if (p.id < 430 || p.id > 439)
                own.push_back(p);
        return own;
    }

private:
    static void Handler(TMessage* message)
    {
        auto* self = static_cast<TKeypadOwner*>(message->Owner());
        std::lock_guard guard(self->m_lock);
        // A message without data becomes an empty string. The length is passed along because the
        // data may contain zero bytes.
        self->m_posts.push_back(
            {message->id, message->param, message->sender,
             message->data ? std::string(reinterpret_cast<const char*>(message->data.get()), message->length)
                           : std::string()});
    }
    TMessageScheduler m_scheduler;
    TMessageQueue* m_queue;
    std::mutex m_lock;
    std::vector<T_Post> m_posts;
};

// A keypad on a bus of the tests, connected, with a tamper contact and both readers.
class KeypadTest : public EventAgentTest
{
protected:
    void SetUp() override { Configure(false); }
    void TearDown() override
    {
        // The bus holds a bare pointer to the keypad, so the keypad leaves the bus before it is
        // destroyed.
        bus.Remove(keypad->Index());
        keypad.reset();
    }
    // Connects and answers the messages of the connection (PROGRAM, LEDs, Mifare switch).
    void Connect(std::uint16_t version = 0)
    {
        keypad->AssignTamper(0, &tamper);
        keypad->AssignCardReader(0, &reader0);
        keypad->AssignCardReader(1, &reader1);
        bus.Add(keypad.get(), 3);
        bus.Answer(serial);
        // With version 0 no type answer is delivered. Otherwise the version goes as two bytes,
        // 0x0310 as 3 and 0x10.
        if (version != 0)
            Deliver(Block({1, version >> 8, version & 0xFF, 0}));
        // Each 8 confirms the message in flight and lets the next one go. It has to end a PROGRAM
        // too, since no 3 is delivered here; otherwise the loop would not stop.
        while (!keypad->Idle())
            Deliver(Block({8}));
        bus.Sent(serial);
    }
    void Deliver(const std::string& payload)
    {
        keypad->HandleData(reinterpret_cast<const unsigned char*>(payload.data()),
                           static_cast<int>(payload.size()));
    }
    std::vector<std::string> Sent() { return bus.Sent(serial); }

    static constexpr std::uint32_t serial = 0x03000042;
    TKeypadOwner owner;
    TSimulatedBus bus{BUS_RS485, owner.Queue(), 1, nullptr};
    std::unique_ptr<TMbusKeypad> keypad = std::make_unique<TMbusKeypad>(serial, owner.Queue());
    TBaseClass tamper{"Tamper"};
    TBaseClass reader0{"Reader0"};
    TBaseClass reader1{"Reader1"};
};
} // namespace

TEST(MbusKeypadFactory, TypeThreeMakesTheKeypadDriver)
{
    RegisterModuleBus();
    std::unique_ptr<TBusDevice> device(TBusDevice::Create(0x03000001, nullptr));
    EXPECT_NE(dynamic_cast<TMbusKeypad*>(device.get()), nullptr);
}

TEST_F(KeypadTest, ConnectionProgramsThenSendsLedsAndMifareOneAtATime)
{
    bus.Add(keypad.get(), 3);
    bus.Answer(serial);
    EXPECT_EQ(Sent(), std::vector<std::string>{Block({2, 0, 100, 0})}) << "older keypad: 4-byte PROGRAM";
    Deliver(Block({3}));
    EXPECT_EQ(Sent(), std::vector<std::string>{Block({7, 0x40, 0})});
    Deliver(Block({8}));
    EXPECT_EQ(Sent(), std::vector<std::string>{Block({7, 4, 0x82, 0x85})});
    Deliver(Block({8}));
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(keypad->Idle());
}

TEST_F(KeypadTest, VersionChoosesLineLengthProgramAndLedLayout)
{
    struct T_Case
    {
        std::uint16_t version;
        unsigned maxText;
        std::size_t program;
        std::size_t leds;
    };
    for (const T_Case& c : {T_Case{0x0210, 16, 4, 3}, T_Case{0x0310, 20, 10, 4}})
    {
        // Each round starts from a new connection. Its messages are confirmed and drained first,
        // so that the PROGRAM caused by the type answer stands alone in the record.
        keypad->SetConnected(false);
        bus.Remove(serial);
        bus.Add(keypad.get(), 3);
        bus.Answer(serial);
        Deliver(Block({8}));
        while (!keypad->Idle())
            Deliver(Block({8}));
        Sent();
        Deliver(Block({1, c.version >> 8, c.version & 0xFF, 0}));
        EXPECT_EQ(keypad->MaxTextLen(), c.maxText);
        const auto program = Sent();
        ASSERT_EQ(program.size(), 1u);
        EXPECT_EQ(program[0].size(), c.program) << std::hex << c.version;
        Deliver(Block({3}));
        const auto leds = Sent();
        ASSERT_EQ(leds.size(), 1u);
        EXPECT_EQ(leds[0].size(), c.leds);
    }
    EXPECT_EQ(keypad->RemoteSpy()->Version(), 0x0310);
}

// FIRST goes out at once, SECOND waits and is replaced by THIRD, so it is never sent. 0x10 selects
// the first line and 5 is the length of its text; nullptr leaves the second line alone.
TEST_F(KeypadTest, OnlyTheNewestDisplayWaitsForTheAnswer)
{
    Connect(0x0310);
    keypad->UpdateDisplay("FIRST", nullptr, -1, -1);
    keypad->UpdateDisplay("SECOND", nullptr, -1, -1);
    keypad->UpdateDisplay("THIRD", nullptr, -1, -1);
    EXPECT_EQ(Sent(), std::vector<std::string>{Block({7, 0x10, 5}) + "FIRST"});
    Deliver(Block({8}));
    EXPECT_EQ(Sent(), std::vector<std::string>{Block({7, 0x10, 5}) + "THIRD"});
    Deliver(Block({8}));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(KeypadTest, RepeatedLinesAreSkippedUnlessADisplayMessageWaits)
{
    Connect(0x0310);
    keypad->UpdateDisplay("ALARM", "READY", -1, -1);
    EXPECT_EQ(Sent().size(), 1u);
    keypad->UpdateDisplay("ALARM", "SET", -1, -1);
    EXPECT_TRUE(Sent().empty()) << "in flight";
    // ALARM equals the line already sent, so only the second line waits: 0x20 with length 3. Once
    // both lines have to go, the selector is 0x10 | 0x20 = 0x30.
    EXPECT_EQ(keypad->Pending(KEYPAD_MSG_DISPLAY), std::vector<unsigned char>({7, 0x20, 3, 'S', 'E', 'T'}));
    keypad->UpdateDisplay("ALARM", "SET", -1, -1);
    const std::string both = Block({7, 0x30, 5}) + "ALARM" + Block({3}) + "SET";
    EXPECT_EQ(keypad->Pending(KEYPAD_MSG_DISPLAY), std::vector<unsigned char>(both.begin(), both.end()))
        << "with a display message pending, the repeated line goes again";
    Deliver(Block({8}));
    EXPECT_EQ(Sent(), std::vector<std::string>{both});
    Deliver(Block({8}));
    keypad->UpdateDisplay("ALARM", "SET", -1, -1);
    EXPECT_TRUE(Sent().empty()) << "nothing changed";
}

TEST_F(KeypadTest, FullLinesHaveNoLengthByteAndACursorMarksAndForgetsTheLine)
{
    Connect(0x0310);
    // The text is cut to the 20 characters of this version. A full line goes without a length
    // byte, while the empty second line still has its 0. The last two arguments follow in reverse,
    // 1 then 4. 0xB2 is 0x30 for both lines plus 0x82, which the full line and the cursor add
    // between them.
    keypad->UpdateDisplay("12345678901234567890XYZ", "", 4, 1);
    EXPECT_EQ(Sent(), std::vector<std::string>{Block({7, 0xB2}) + "12345678901234567890" + Block({0, 1, 4})});
    Deliver(Block({8}));
    keypad->UpdateDisplay("12345678901234567890", nullptr, -1, -1);
    EXPECT_EQ(Sent().size(), 1u) << "the cursor forgot the line";
}

TEST_F(KeypadTest, LedBitsMapToTheKeypadsLayout)
{
    Connect(0x0310);
    // The three lowest bits stay where they are and give 0x07; 0x0800 | 0x1000 moves to the second
    // byte as 0x1800 >> 6 = 0x60. The backlight call further down adds 0x10 to the first byte and
    // keeps the LEDs.
    keypad->UpdateLedStatus(0x0001 | 0x0002 | 0x0004 | 0x0800 | 0x1000);
    EXPECT_EQ(Sent(), std::vector<std::string>{Block({7, 0x40, 0x07, 0x60})});
    Deliver(Block({8}));
    keypad->SetBacklight(false, true);
    EXPECT_EQ(Sent(), std::vector<std::string>{Block({7, 0x40, 0x17, 0x60})});
}

TEST_F(KeypadTest, BuzzerPulsesByVersion)
{
    struct T_Case
    {
        std::uint16_t version;
        std::string sent;
    };
    // Version 0x0102 gets pattern 2 as 5 and loses the third argument; 0x0103 gets all three
    // arguments as passed.
    for (const T_Case& c : {T_Case{0x0102, Block({7, 4, 5, 10})}, T_Case{0x0103, Block({7, 4, 2, 10, 3})}})
    {
        Connect(c.version);
        keypad->UpdateBuzzer(2, 10, 3);
        EXPECT_EQ(Sent(), std::vector<std::string>{c.sent}) << std::hex << c.version;
        Deliver(Block({8}));
        keypad->SetConnected(false);
        bus.Remove(serial);
    }
    Connect(0x0103);
    EXPECT_TRUE(keypad->SetOutput(0, 9, 1, 1));
    EXPECT_EQ(Sent(), std::vector<std::string>{Block({7, 4, 0, 1, 1})}) << "an unknown pattern is off";
    EXPECT_FALSE(keypad->SetOutput(1, 1, 0, 0));
}

TEST_F(KeypadTest, KeysTranslateByMajorVersion)
{
    struct T_Case
    {
        std::uint8_t code;
        std::uint8_t major;
        std::uint8_t key;
    };
    // The same key has different codes by version: key 1 is 0x45 on major 0 but 0x49 on 3 and 4.
    // The result 0 means no key, for an unknown code (0x5A) as well as for an unknown major
    // version (5).
    for (const T_Case& c : {T_Case{0x21, 3, 16}, T_Case{0x45, 0, 1}, T_Case{0x49, 3, 1}, T_Case{0x49, 4, 1},
                            T_Case{0x51, 4, 20}, T_Case{0x5A, 3, 0}, T_Case{0x45, 5, 0}})
        EXPECT_EQ(TMbusKeypad::TranslateKey(c.code, c.major), c.key) << int(c.code) << " on " << int(c.major);
    EXPECT_STREQ(TMbusKeypad::KeyName(16), "F6");

    Connect(0x0310);
    Deliver(Block({11, 0x21, 0x46, 0x47}));
    const auto posts = owner.Posts();
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].id, MSG_KEYPAD_KEY);
    EXPECT_EQ(posts[0].param, 16u);
    EXPECT_EQ(posts[1].param, 26u) << "ESCAPE goes as #";
    EXPECT_EQ(posts[2].param, 27u) << "ENTER goes as *";
    EXPECT_EQ(posts[0].sender, keypad.get());
}

TEST_F(KeypadTest, CardNumbersAndErrors)
{
    Connect(0x0310);
    // Read in sequence: 7 with length 3 is a number, least significant byte first, posted as
    // decimal digits; its third byte, 0x99, does not enter the result. 9 with length 2 is passed
    // on as received. 8 is an error whose data keeps its first byte and its length. 5 with length
    // 1 makes the last report, with param 2 and the keypad itself as sender.
    Deliver(Block({11, 7, 3, 0x39, 0x30, 0x99, 9, 2, 0x12, 0x34, 8, 1, 1, 0xEE, 5, 1, 0x77}));
    const auto posts = owner.Posts();
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].id, MSG_KEYPAD_CARD_NUMBER);
    EXPECT_EQ(posts[0].param, 1u);
    EXPECT_EQ(posts[0].data, Block({0x01, 0x23, 0x45})) << "0x3039 = 12345";
    EXPECT_EQ(posts[0].sender, &reader0);
    EXPECT_EQ(posts[1].data, Block({0x12, 0x34}));
    EXPECT_EQ(posts[2].id, MSG_KEYPAD_CARD_ERROR);
    EXPECT_EQ(posts[2].data, Block({1, 1, 0xEE}));
    EXPECT_EQ(posts[3].param, 2u);
    EXPECT_EQ(posts[3].sender, keypad.get());
}

TEST_F(KeypadTest, LengthsBeyondTheReportAreNotRead)
{
    Connect(0x0310);
    // Each of these ends before the bytes it announces or needs: {11, 7, 9, 1, 2} promises nine
    // bytes and brings two, and {1} has no version. They have to be dropped without a post.
    for (const std::string& cut : {Block({11, 7, 9, 1, 2}), Block({11, 8, 1}), Block({11, 8, 1, 4, 0}),
                                   Block({11, 5}), Block({12, 9, 200}), Block({1}), Block({6})})
        Deliver(cut);
    // Length 25 is followed by the bytes 0 to 24, all present, so the number can be skipped as a
    // whole and 0x49 is found behind it.
    Deliver(Block({11, 7,  25, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,
                   12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 0x49}));
    const auto posts = owner.Posts();
    ASSERT_EQ(posts.size(), 1u) << "an over-long card number is dropped, the key behind it read";
    EXPECT_EQ(posts[0].id, MSG_KEYPAD_KEY);
}

TEST_F(KeypadTest, TamperReportsOnChange)
{
    Connect(0x0310);
    Deliver(Block({6, 0x02}));
    Deliver(Block({6, 0x02}));
    EXPECT_EQ(keypad->GetTamperState(0), 1u);
    Deliver(Block({6, 0x00}));
    const auto posts = owner.Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].id, MSG_TAMPER_ALARM);
    EXPECT_EQ(posts[0].sender, &tamper);
    EXPECT_EQ(posts[1].id, MSG_TAMPER_RESTORE);
    TBuffer diagnostics(128);
    keypad->Diagnostics(&diagnostics);
    std::string xml;
    while (diagnostics.Count())
    {
        xml.append(reinterpret_cast<const char*>(diagnostics.Data()), diagnostics.Len());
        diagnostics.Remove();
    }
    // The id is the serial 0x03000042 in decimal, and the version prints each byte in decimal, so
    // 0x10 shows as 16. Contact 0 is listed as id 1, with state 0 after the restore.
    EXPECT_EQ(xml,
              "<DEVICE id=\"50331714\"><VERSION>03.16</VERSION><STATE>1</STATE><TAMPER id=\"1\"><STATE>0</"
              "STATE></TAMPER></DEVICE>");
}

// The keypad is never put on the bus here. Display and LED updates are then dropped instead of
// being kept for a later connection.
TEST_F(KeypadTest, NothingGoesToTheBusWhileDisconnected)
{
    keypad->UpdateDisplay("HELLO", nullptr, -1, -1);
    keypad->UpdateLedStatus(1);
    EXPECT_TRUE(keypad->Pending(KEYPAD_MSG_DISPLAY).empty());
    EXPECT_TRUE(keypad->Idle());
}
