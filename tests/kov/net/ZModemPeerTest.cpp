// ZMODEM transfers against lrzsz's sz and rz, and between two of our engines, over socketpairs.

#include "TransferTestSupport.h"
#include "kov/net/ZModemTransfer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace KovLibrary;

namespace
{
// Step as fast as the peer confirms, so that a test is not paced by the default 50 ms.
const T_ZModemSettings fast{0};

// One file to send; the same bytes are written as the source and later compared with what arrived.
struct T_Case
{
    const char* name;
    std::string bytes;
};

// Tests pick cases by position: the parameterised ones by index 0 to 6, others by back(), which
// must stay the escape-heavy file. A case added here also needs the ranges below widened. Some
// tests call this twice and compare the results, so the fixed seeds must give the same bytes on
// each call.
std::vector<T_Case> Cases()
{
    // The sizes sit on and beside the sender's 1024-byte blocks: 1023 leaves a short block, while
    // 2048 ends exactly on a boundary. The single byte 0x18 is ZMODEM's own escape character, so
    // even a one-byte file has to be escaped.
    return {{"empty.bin", ""},
            {"one.bin", std::string(1, '\x18')},
            {"k1023.bin", RandomBytes(1023, 1)},
            {"k1024.bin", RandomBytes(1024, 2)},
            {"k2048.bin", RandomBytes(2048, 3)},
            {"k100000.bin", RandomBytes(100000, 4)},
            {"escapes.bin", EscapeHeavyBytes(20000, 5)}};
}

// Owns both ends of a local stream that stands in for the serial line. Tests declare it before the
// transfers and the peer program, so it is destroyed after them and the descriptors stay open
// while those still exist.
class SocketPair
{
public:
    // SOCK_CLOEXEC closes these descriptors in a program started by exec, so a peer does not keep
    // an extra copy of our end open and hide a hang-up.
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd); }
    ~SocketPair()
    {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    int fd[2]{-1, -1};
};
} // namespace

// Sends all the cases in a single sz run, so the receiver has to go from one file to the next,
// including past the empty one, within one session.
TEST(ZModemPeer, SzSendsEveryFileToOurReceiverByteExact)
{
    const std::string sz = TPeerProgram::Find("sz");
    if (sz.empty())
        GTEST_SKIP() << "lrzsz's sz is not installed";
    TTempFolder source, target;
    std::vector<std::string> names;
    for (const T_Case& c : Cases())
    {
        WriteFile(source / c.name, c.bytes);
        names.push_back(c.name);
    }
    SocketPair line;
    TZModemReceive receiver(target.Path().c_str());
    TPeerProgram peer(sz, names, source.Path(), line.fd[1]);
    // A failed ASSERT leaves the test here, so the exit status and the files are looked at only
    // after the transfer has finished.
    ASSERT_TRUE(Pump(receiver, line.fd[0]));
    EXPECT_TRUE(receiver.Succeeded());
    EXPECT_EQ(peer.Wait(), 0);
    for (const T_Case& c : Cases())
        EXPECT_EQ(ReadFile(target / c.name), c.bytes) << c.name;
}

// Options of sz that make it speak differently: escaping every control character (with a
// ZSINIT first), 8 KB subpackets (too long for us: it falls back after our ZRPOS) and a
// window of acknowledged subpackets.
class SzOptions : public ::testing::TestWithParam<const char*>
{
};

TEST_P(SzOptions, OurReceiverStillGetsTheFileByteExact)
{
    const std::string sz = TPeerProgram::Find("sz");
    if (sz.empty())
        GTEST_SKIP() << "lrzsz's sz is not installed";
    TTempFolder source, target;
    // The last case is the escape-heavy file of 20000 bytes, long enough to need many subpackets
    // under each option.
    const T_Case c = Cases().back();
    WriteFile(source / c.name, c.bytes);
    SocketPair line;
    TZModemReceive receiver(target.Path().c_str());
    TPeerProgram peer(sz, {GetParam(), c.name}, source.Path(), line.fd[1]);
    ASSERT_TRUE(Pump(receiver, line.fd[0]));
    EXPECT_TRUE(receiver.Succeeded());
    EXPECT_EQ(peer.Wait(), 0);
    EXPECT_EQ(ReadFile(target / c.name), c.bytes);
}

// Each value is one separate run of sz, with the option placed before the file name.
INSTANTIATE_TEST_SUITE_P(Sz, SzOptions, ::testing::Values("-e", "-8", "-w1024"));

class ZModemToRz : public ::testing::TestWithParam<std::size_t>
{
};

// The parameter is an index into Cases(), so each file gets its own rz process and its own
// session.
TEST_P(ZModemToRz, OurSenderDeliversTheFileByteExact)
{
    const std::string rz = TPeerProgram::Find("rz");
    if (rz.empty())
        GTEST_SKIP() << "lrzsz's rz is not installed";
    const T_Case c = Cases()[GetParam()];
    TTempFolder source, target;
    WriteFile(source / c.name, c.bytes);
    SocketPair line;
    TZmodemTransfer sender((source / c.name).c_str(), fast);
    TPeerProgram peer(rz, {}, target.Path(), line.fd[1]);
    ASSERT_TRUE(Pump(sender, line.fd[0]));
    EXPECT_TRUE(sender.Succeeded());
    EXPECT_EQ(peer.Wait(), 0);
    EXPECT_EQ(ReadFile(target / c.name), c.bytes);
}

// Range leaves out its end, so 0 to 7 gives the indexes 0 to 6, one for each of the seven cases.
INSTANTIATE_TEST_SUITE_P(Files, ZModemToRz, ::testing::Range<std::size_t>(0, 7));

// rz asking for every control character escaped (ESCCTL in its ZRINIT) drops those that are not.
TEST(ZModemPeer, RzThatWantsControlCharactersEscapedGetsThemEscaped)
{
    const std::string rz = TPeerProgram::Find("rz");
    if (rz.empty())
        GTEST_SKIP() << "lrzsz's rz is not installed";
    const T_Case c = Cases().back();
    TTempFolder source, target;
    WriteFile(source / c.name, c.bytes);
    SocketPair line;
    TZmodemTransfer sender((source / c.name).c_str(), fast);
    TPeerProgram peer(rz, {"-e"}, target.Path(), line.fd[1]);
    ASSERT_TRUE(Pump(sender, line.fd[0]));
    EXPECT_TRUE(sender.Succeeded());
    EXPECT_EQ(peer.Wait(), 0);
    EXPECT_EQ(ReadFile(target / c.name), c.bytes);
}

class ZModemEngineToEngine : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P(ZModemEngineToEngine, FileArrivesByteExact)
{
    const T_Case c = Cases()[GetParam()];
    TTempFolder source, target;
    WriteFile(source / c.name, c.bytes);
    SocketPair line;
    TZmodemTransfer sender((source / c.name).c_str(), fast);
    TZModemReceive receiver(target.Path().c_str(), fast);

    bool received = false;
    // Each side waits for the other's answers, so the two pumps must run at the same time: the
    // receiver on this thread, the sender on the test's own.
    std::thread far([&] { received = Pump(receiver, line.fd[1]); });
    const bool sent = Pump(sender, line.fd[0]);
    // The join comes before the assertions for two reasons: received is a plain bool that may be
    // read only once its writer has ended, and an ASSERT that returned with the thread still
    // joinable would terminate the program.
    far.join();
    ASSERT_TRUE(sent);
    ASSERT_TRUE(received);
    EXPECT_TRUE(sender.Succeeded());
    EXPECT_TRUE(receiver.Succeeded());
    EXPECT_EQ(ReadFile(target / c.name), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Files, ZModemEngineToEngine, ::testing::Range<std::size_t>(0, 7));

// A line that damages one byte of the sender's data on its way: the receiver asks for the data
// again from its last good block, the sender goes back there, and the file still arrives whole.
TEST(ZModemEngineToEngine, ADamagedSubpacketIsSentAgain)
{
    const std::string bytes = RandomBytes(20000, 41);
    TTempFolder source, target;
    WriteFile(source / "hurt.bin", bytes);
    // The sender writes to near.fd[0] and the receiver reads from far.fd[1]; the relay joins
    // near.fd[1] to far.fd[0], so every byte passes through it.
    SocketPair near, far;
    std::atomic<bool> stop{false};
    std::string answers;
    std::thread relay(
        [&]
        {
            std::size_t forwarded = 0;
            char chunk[4096];
            while (!stop)
            {
                // The time-out of 1 ms lets the loop look at the stop flag again when neither side
                // is sending.
                pollfd p[2] = {{near.fd[1], POLLIN, 0}, {far.fd[0], POLLIN, 0}};
                if (::poll(p, 2, 1) <= 0)
                    continue;
                if (p[0].revents & POLLIN)
                {
                    const ssize_t n = ::read(near.fd[1], chunk, sizeof chunk);
                    // The count runs on across reads, so exactly one byte of the whole stream is
                    // changed. If the first read brings 4096 bytes, it is chunk[904] of the
                    // second. Data sent again has later offsets and passes unharmed, which lets
                    // the transfer recover.
                    for (ssize_t i = 0; i < n; ++i, ++forwarded)
                        if (forwarded == 5000)
                            chunk[i] ^= 0x04;
                    if (n > 0)
                        WriteAll(far.fd[0], reinterpret_cast<unsigned char*>(chunk), std::size_t(n));
                }
                if (p[1].revents & POLLIN)
                {
                    const ssize_t n = ::read(far.fd[0], chunk, sizeof chunk);
                    if (n > 0)
                    {
                        answers.append(chunk, std::size_t(n));
                        WriteAll(near.fd[1], reinterpret_cast<unsigned char*>(chunk), std::size_t(n));
                    }
                }
            }
        });
    TZmodemTransfer sender((source / "hurt.bin").c_str(), fast);
    TZModemReceive receiver(target.Path().c_str(), fast);
    bool received = false;
    std::thread farEnd([&] { received = Pump(receiver, far.fd[1]); });
    const bool sent = Pump(sender, near.fd[0]);
    farEnd.join();
    // The relay is stopped only after both pumps have returned, because the closing exchange still
    // needs it. Joining it also makes answers complete and free to read here.
    stop = true;
    relay.join();
    ASSERT_TRUE(sent);
    ASSERT_TRUE(received);
    EXPECT_TRUE(receiver.Succeeded());
    EXPECT_EQ(ReadFile(target / "hurt.bin"), bytes);
    std::size_t resumes = 0;
    // Counts hex headers of type 09, ZRPOS, in the receiver's direction. The literal is split
    // because a hex escape takes in all hex digits that follow, and B09 would become part of it.
    for (std::size_t at = answers.find("**\x18"
                                       "B09");
         at != std::string::npos; at = answers.find("**\x18"
                                                    "B09",
                                                    at + 1))
        ++resumes;
    EXPECT_EQ(resumes, 2u) << "the ZRPOS that accepts the file and the one that asks again";
}
