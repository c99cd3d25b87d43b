/*
 * Runs TTftpClient against a real tftpd and against scripted UDP servers, and checks both ends of
 * each transfer. The client reports to the queue of a TRecorder, whose events the tests count and
 * join, while the fake servers keep the requests they received. Packets arrive on other threads,
 * so a test waits for an event or a request count before it goes on. Resend time-outs come from
 * ticking a fake clock or from expiring the timer by hand, not from real waiting.
 */
#include "kov/net/TftpClient.h"

#include "TftpTestSupport.h"
#include "UdpTestSupport.h"

#include <gtest/gtest.h>

using namespace KovLibrary;

namespace
{
const unsigned char loopback[4] = {127, 0, 0, 1};

std::string Word(std::uint16_t value)
{
    // High byte first, as TFTP sends its numbers: 513 becomes 0x02, 0x01.
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::uint16_t WordAt(const std::string& s, std::size_t at)
{
    // The casts to unsigned char stop a byte of 0x80 or more from being sign-extended and spoiling
    // the other half.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) << 8 |
                                      static_cast<unsigned char>(s[at + 1]));
}

// A server that sends the file in blocks of its size, each after the acknowledgement of the last.
TFakeUdpServer::T_Answer BlockServer(const std::string& file, std::size_t block)
{
    return [file, block](const std::string& request, const sockaddr_in&) -> std::string
    {
        // The block to send, counted from 1: a read request asks for block 1, an acknowledgement
        // of n for block n + 1. Other packets get an empty answer, which stands for silence.
        std::size_t next;
        if (WordAt(request, 0) == TFTP_RRQ)
            next = 1;
        else if (WordAt(request, 0) == TFTP_ACK)
            next = WordAt(request, 2) + 1u;
        else
            return {};
        // With 700 bytes in blocks of 512, block 2 starts at 512 and holds 188 bytes; the
        // acknowledgement of it leads to 1024, past the end, and gets no answer. With 1016 bytes
        // in blocks of 508, block 3 starts exactly at the end and goes out empty, which ends the
        // transfer. The check also keeps substr from throwing.
        const std::size_t from = (next - 1) * block;
        if (from > file.size() || (from == file.size() && next > 1 && file.size() % block != 0))
            return {};
        return Word(TFTP_DATA) + Word(static_cast<std::uint16_t>(next)) + file.substr(from, block);
    };
}

class TftpClient : public ::testing::Test
{
protected:
    // One tick for the timers the clients share; timeoutTicks of them make a resend time-out.
    void Tick() { TickList(clock, TTftpClient::TimerList()); }
    std::string Received(TRecorder& owner)
    {
        std::string all;
        for (const T_Event& e : owner.Events())
            if (e.id == MSG_TFTP_DATA)
                all += e.data;
        return all;
    }

    // Declared before the object that installs it, so it is destroyed after it.
    TFakeClock clock{T_TimeValue{1700000000, 0}, 1000};
    TScopedClock installed{clock};
    TTempFolder folder{true};
};
} // namespace

TEST_F(TftpClient, ReadsFilesOfEverySizeFromTftpdHpa)
{
    TTftpd server(folder.Path());
    if (!server.Why().empty())
        GTEST_SKIP() << server.Why();
    // The sizes lie around the block borders: an empty file, one byte short of a block, exactly
    // one block, and several blocks. 1532 is 512 + 512 + 508, so its last block is as long as a
    // full one from a 508-byte server.
    for (std::size_t size : {0, 511, 512, 1000, 1532, 70000})
    {
        const std::string name = "file" + std::to_string(size);
        WriteFile(folder.File(name), Pattern(size));
        TRecorder owner;
        TTftpClient client(owner.Queue());
        const std::string local = folder.File("got" + std::to_string(size));
        ASSERT_TRUE(client.Get(name.c_str(), local.c_str(), loopback, server.Port()));
        ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_TFTP_COMPLETE) == 1; }, 10000)) << size;
        // The client must already be free when its owner learns of the end, so that the owner can
        // start the next transfer at once.
        EXPECT_FALSE(client.Busy());
        EXPECT_EQ(ReadFile(local), Pattern(size)) << size;
        EXPECT_EQ(Received(owner), Pattern(size)) << size;
        // Rounded up, 1000 bytes give two messages and 70000 give 137. 512 bytes give one: the
        // empty block that ends the transfer brings no data message.
        EXPECT_EQ(owner.Count(MSG_TFTP_DATA), (size + 511) / 512) << size;
        EXPECT_EQ(owner.Count(MSG_TFTP_ERROR), 0u);
    }
    TRecorder owner;
    TTftpClient client(owner.Queue());
    ASSERT_TRUE(client.Get("missing", nullptr, loopback, server.Port()));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_TFTP_ERROR) == 1; }));
    EXPECT_EQ(owner.Events()[0].param, 1u);
    // The length 15 counts the closing zero, which is part of the message data.
    EXPECT_EQ(owner.Events()[0].data, std::string("File not found\0", 15));
}

// A block shorter than a full one ends a transfer, so the client has to find out what full means.
// With the setting at 508, a first block of 508 is full and more is expected, while a first block
// of 512 shows a 512-byte server, after which 508 bytes are the end. A 512-byte server that sends
// a file of 508 bytes looks the same as a 508-byte one, so that case needs the setting at 512.
TEST_F(TftpClient, EndsOnTheLastBlockOfA508AndOfA512ByteServer)
{
    struct T_Case
    {
        std::size_t size;
        std::size_t block;
        std::vector<std::size_t> blocks; // the data messages' sizes
        std::uint16_t setting;           // the client's server block size
    };
    const T_Case cases[] = {
        {1000, 508, {508, 492}, 508}, {1016, 508, {508, 508}, 508}, {508, 508, {508}, 508},
        {200, 508, {200}, 508},       {510, 512, {510}, 508},       {1020, 512, {512, 508}, 508},
        {1023, 512, {512, 511}, 508}, {508, 512, {508}, 512},       {0, 512, {}, 508},
    };
    for (const T_Case& c : cases)
    {
        TFakeUdpServer server(BlockServer(Pattern(c.size), c.block));
        TRecorder owner;
        TTftpClient client(owner.Queue());
        client.SetServerBlockSize(c.setting);
        ASSERT_TRUE(client.Get("f", folder.File("f").c_str(), loopback, server.Port()));
        ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_TFTP_COMPLETE) == 1; })) << c.size;
        std::vector<std::size_t> sizes;
        for (const T_Event& e : owner.Events())
            if (e.id == MSG_TFTP_DATA)
                sizes.push_back(e.data.size());
        EXPECT_EQ(sizes, c.blocks) << c.size << "/" << c.block;
        // For 1016/508 the server gets four packets: the request and acknowledgements of blocks 1,
        // 2 and the empty 3. For 510/512 it gets two.
        EXPECT_EQ(ReadFile(folder.File("f")), Pattern(c.size)) << c.size << "/" << c.block;
        // Every block was acknowledged.
        ASSERT_TRUE(owner.WaitFor([&] { return server.Requests().size() == 1 + c.size / c.block + 1; }))
            << c.size << "/" << c.block;
        EXPECT_EQ(server.Requests().back(),
                  Word(TFTP_ACK) + Word(static_cast<std::uint16_t>(c.size / c.block + 1)));
    }
}

// One datagram lost after a first block of 508 bytes: the client sends its acknowledgement again
// when its timer runs out, and the file arrives whole.
TEST_F(TftpClient, ALostBlockAfterA508ByteOneIsAskedForAgain)
{
    const std::string file = Pattern(800);
    const auto blocks = BlockServer(file, 508);
    bool dropped = false;
    TFakeUdpServer server(
        [&](const std::string& request, const sockaddr_in& from)
        {
            std::string answer = blocks(request, from);
            // Block 2 is swallowed the first time it is due; the flag lets the repeat through. The
            // size check keeps WordAt inside an empty answer.
            if (answer.size() >= 4 && WordAt(answer, 2) == 2 && !dropped)
            {
                dropped = true;
                return std::string();
            }
            return answer;
        });
    TRecorder owner;
    TTftpClient client(owner.Queue());
    ASSERT_TRUE(client.Get("f", folder.File("f").c_str(), loopback, server.Port()));
    // The first acknowledgement must be out before the clock is ticked, or the time-out would hit
    // the request instead.
    ASSERT_TRUE(owner.WaitFor([&] { return server.Requests().size() == 2; }));
    EXPECT_TRUE(client.Busy());
    for (int i = 0; i < TTftpClient::timeoutTicks; ++i)
        Tick();
    // Waits for either outcome, so that a failed transfer shows at once and not as an expired
    // wait.
    ASSERT_TRUE(
        owner.WaitFor([&] { return owner.Count(MSG_TFTP_COMPLETE) + owner.Count(MSG_TFTP_ERROR) == 1; }));
    EXPECT_EQ(owner.Count(MSG_TFTP_COMPLETE), 1u);
    EXPECT_EQ(ReadFile(folder.File("f")), file);
    EXPECT_EQ(Received(owner), file);
    ASSERT_TRUE(owner.WaitFor([&] { return server.Requests().size() == 4; }));
    EXPECT_EQ(server.Requests()[1], Word(TFTP_ACK) + Word(1));
    EXPECT_EQ(server.Requests()[2], Word(TFTP_ACK) + Word(1));
    EXPECT_EQ(server.Requests()[3], Word(TFTP_ACK) + Word(2));
}

TEST_F(TftpClient, TakesDataOnlyFromTheServersTransferPort)
{
    const std::string file = Pattern(700);
    // Declared before the server, whose handler uses it by reference, so that it lives longer.
    TFakeUdpServer stranger([](const std::string&, const sockaddr_in&) { return std::string(); });
    const auto blocks = BlockServer(file, 512);
    TFakeUdpServer server(
        [&](const std::string& request, const sockaddr_in& from)
        {
            // The false block 2 is sent before the real one. Taken, its four bytes would end the
            // transfer and leave a file of 516 bytes instead of 700.
            if (WordAt(request, 0) == TFTP_ACK)
                stranger.SendTo(from, Word(TFTP_DATA) + Word(2) + "evil");
            return blocks(request, from);
        });
    TRecorder owner;
    TTftpClient client(owner.Queue());
    ASSERT_TRUE(client.Get("f", folder.File("f").c_str(), loopback, server.Port()));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_TFTP_COMPLETE) == 1; }));
    EXPECT_EQ(ReadFile(folder.File("f")), file);
    // The client does not answer the stranger either.
    EXPECT_TRUE(stranger.Requests().empty());
}

TEST_F(TftpClient, AnErrorWithoutTextTakesTheTextOfItsCode)
{
    TFakeUdpServer server([](const std::string&, const sockaddr_in&)
                          { return Word(TFTP_ERROR) + Word(1) + std::string(1, '\0'); });
    TRecorder owner;
    TTftpClient client(owner.Queue());
    ASSERT_TRUE(client.Get("f", nullptr, loopback, server.Port()));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_TFTP_ERROR) == 1; }));
    EXPECT_EQ(owner.Events()[0].param, 1u);
    EXPECT_EQ(owner.Events()[0].data, std::string("File not found\0", 15));
    EXPECT_FALSE(client.Busy());
    ASSERT_EQ(server.Requests().size(), 1u);
    // Opcode, name and mode, the latter two closed by a zero. The length is given because the
    // literal has a zero inside it.
    EXPECT_EQ(server.Requests()[0], Word(TFTP_RRQ) + std::string("f\0octet\0", 8));
}

TEST_F(TftpClient, FiveResendsThenTimeoutAndTheCountStartsAgainWithTheNextTransfer)
{
    TFakeUdpServer server([](const std::string&, const sockaddr_in&) { return std::string(); });
    TRecorder owner;
    TTftpClient client(owner.Queue());
    for (std::size_t transfer = 1; transfer <= 2; ++transfer)
    {
        // Each transfer sends six packets, so the second one counts from 6 to 12.
        const std::size_t before = (transfer - 1) * 6;
        ASSERT_TRUE(client.Get("f", nullptr, loopback, server.Port()));
        // A second transfer is refused while one runs; the check of the requests at the end shows
        // that nothing was sent for "g".
        EXPECT_FALSE(client.Get("g", nullptr, loopback, server.Port()));
        // The request, then a resend at each of five time-outs; the sixth gives up.
        for (std::size_t k = 1; k <= 6; ++k)
        {
            // Waiting for packet k before ticking again keeps the time-outs apart, so that each
            // one is handled before the next begins.
            ASSERT_TRUE(owner.WaitFor([&] { return server.Requests().size() == before + k; })) << k;
            for (int i = 0; i < TTftpClient::timeoutTicks; ++i)
                Tick();
        }
        ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_TFTP_ERROR) == transfer; }));
        EXPECT_EQ(server.Requests().size(), before + 6);
        EXPECT_FALSE(client.Busy());
    }
    for (const std::string& request : server.Requests())
        EXPECT_EQ(request, Word(TFTP_RRQ) + std::string("f\0octet\0", 8));
    for (const T_Event& e : owner.Events())
    {
        EXPECT_EQ(e.param, static_cast<std::uint32_t>(-1));
        EXPECT_EQ(e.data, std::string("Tftp timeout\0", 13));
    }
}

// The block comes as the resend time runs out: the expiry waits behind it. It is stale: the
// acknowledgement goes out once and the time-out is not counted.
TEST_F(TftpClient, AResendTimeOutPostedBehindTheBlockIsStale)
{
    const std::string file = Pattern(700);
    TFakeUdpServer server(BlockServer(file, 512));
    TRecorder owner;
    TTftpClient client(owner.Queue());
    {
        TMessageQueue* queue = client.Queue();
        // While the run lock is held the queue takes in messages but delivers none, which fixes
        // their order: first the block, then the expiry.
        TLockGuard held(queue->RunLock());
        const std::uint32_t before = queue->Pending();
        ASSERT_TRUE(client.Get("f", folder.File("f").c_str(), loopback, server.Port()));
        ASSERT_TRUE(WaitUntil([&] { return queue->Pending() > before; }));
        client.Timer()->Expire();
    }
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_TFTP_COMPLETE) == 1; }));
    EXPECT_EQ(ReadFile(folder.File("f")), file);
    // The last acknowledgement follows every copy of the first on the wire.
    ASSERT_TRUE(owner.WaitFor([&] { return server.Requests().size() >= 3; }));
    // A stale expiry that was obeyed would show as a second acknowledgement of block 1 between the
    // two.
    EXPECT_EQ(server.Requests(),
              (std::vector<std::string>{Word(TFTP_RRQ) + std::string("f\0octet\0", 8),
                                        Word(TFTP_ACK) + Word(1), Word(TFTP_ACK) + Word(2)}));
}
