/*
 * Tests TTftpServer and TUpdateServer from the peer's side with three kinds of client: the
 * installed tftp program, TTftpClient, and a bare socket that can send repeated, old or foreign
 * packets. TServed sets up a server on a free port over a temporary folder and records its
 * messages. The tests then compare files on both sides, packets on the wire and recorded events.
 * The server works on threads of its own, so its state is checked after waiting for an event or a
 * packet.
 */
#include "kov/net/TftpServer.h"
#include "kov/net/TftpClient.h"
#include "kov/net/UpdateServer.h"

#include "TftpTestSupport.h"
#include "UdpTestSupport.h"

#include <gtest/gtest.h>

using namespace KovLibrary;

namespace
{
// 0 and 512 end with an empty block, the others with a short one; 70000 takes 137 blocks.
const std::size_t sizes[] = {0, 511, 512, 1000, 1532, 70000};

std::string Word(std::uint16_t value)
{
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::uint16_t WordAt(const std::string& s, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) << 8 |
                                      static_cast<unsigned char>(s[at + 1]));
}

std::string Request(std::uint16_t opcode, const std::string& name)
{
    // A read or write request is the opcode, the name and the mode, each text closed by a zero.
    return Word(opcode) + name + std::string(1, '\0') + "octet" + std::string(1, '\0');
}

// A TFTP peer on a plain socket, for what the real client cannot be made to do.
class TRawTftpPeer
{
public:
    TRawTftpPeer() : m_handle(BoundSocket(SOCK_DGRAM)) {}
    ~TRawTftpPeer() { ::close(m_handle); }
    // Its address as a server's table knows it.
    T_IpInfo Info() const
    {
        // The server can be asked for this peer's connection with this value, as the timer tests
        // do through FindClient.
        T_IpInfo info;
        info.Address[0] = 127;
        info.Address[3] = 1;
        info.Port = LocalPort(m_handle);
        return info;
    }

    void SendTo(std::uint16_t port, const std::string& packet)
    {
        const sockaddr_in to = Loopback(port);
        ::sendto(m_handle, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
    }
    // The next packet and the port it came from; "" after the time-out.
    std::string Receive(std::uint16_t* port = nullptr)
    {
        sockaddr_in from{};
        std::string packet = ReceiveDatagram(m_handle, &from);
        // Converted to host order, so that it can be compared with Port() and handed back to
        // SendTo.
        if (port)
            *port = ntohs(from.sin_port);
        return packet;
    }

private:
    int m_handle;
};

template <typename Server> class TServed
{
public:
    // The server is built on the recorder's queue, so owner has to stay declared before server: it
    // is built first and destroyed last.
    TServed(const std::string& folder) : server(owner.Queue())
    {
        // Set before the port opens, so that the first request already finds its folder.
        server.SetDirectory(folder.c_str());
        // Another process may take a port between the look and the bind.
        for (int i = 0; i < 20 && !server.Open(ClosedPort(SOCK_DGRAM)); ++i)
        {
        }
    }
    std::uint16_t Port() { return server.Port(); }

    TRecorder owner;
    Server server;
};

class TftpServer : public ::testing::Test
{
protected:
    // Runs Debian's tftp client: "get" or "put" between the server and a local file.
    int Tftp(std::uint16_t port, const std::string& command, const std::string& a, const std::string& b)
    {
        // Binary mode keeps the bytes unchanged, which the comparisons with Pattern rely on. The
        // tests judge by the files and the server's messages, not by the returned value.
        return RunProgram({"tftp", "127.0.0.1", std::to_string(port), "-m", "binary", "-c", command, a, b});
    }
    void SetUp() override
    {
        // Holds for every test of this fixture, also for those that use a bare socket alone. The
        // timer tests at the end do without the fixture and run regardless.
        if (!ProgramExists("tftp"))
            GTEST_SKIP() << "tftp is not installed (package tftp-hpa)";
    }

    // The folder the server serves; the other one belongs to the client's side.
    TTempFolder served{true};
    TTempFolder local{true};
};
} // namespace

TEST_F(TftpServer, TftpHpaReadsAndWritesFilesOfEverySize)
{
    TServed<TTftpServer> tftp(served.Path());
    for (std::size_t size : sizes)
    {
        const std::string name = "file" + std::to_string(size);
        WriteFile(served.File(name), Pattern(size));
        // Each round adds two completions, one for the read and one for the write, so the waits
        // count from here.
        const std::size_t done = tftp.owner.Count(MSG_TFTP_COMPLETE);
        Tftp(tftp.Port(), "get", name, local.File(name));
        EXPECT_EQ(ReadFile(local.File(name)), Pattern(size)) << "read " << size;
        // The program may exit before the server has handled its last acknowledgement.
        ASSERT_TRUE(tftp.owner.WaitFor([&] { return tftp.owner.Count(MSG_TFTP_COMPLETE) == done + 1; }))
            << size;

        const std::string back = "back" + std::to_string(size);
        Tftp(tftp.Port(), "put", local.File(name), back);
        // The written file is compared after the server reports the end, since the program may be
        // done earlier than the server.
        ASSERT_TRUE(tftp.owner.WaitFor([&] { return tftp.owner.Count(MSG_TFTP_COMPLETE) == done + 2; }))
            << size;
        EXPECT_EQ(ReadFile(served.File(back)), Pattern(size)) << "write " << size;
    }
    std::vector<std::string> requests;
    for (const T_Event& e : tftp.owner.Events())
        if (e.id == MSG_TFTP_READ_REQUEST || e.id == MSG_TFTP_WRITE_REQUEST)
            requests.push_back(std::to_string(e.id) + ":" + e.data);
    // The message numbers are written out as 27 for a read and 28 for a write, so renumbering them
    // breaks this test. The lengths 9 and 13 include the closing zero of the name.
    EXPECT_EQ(requests.front(), std::string("27:file0\0", 9));
    EXPECT_EQ(requests.back(), std::string("28:back70000\0", 13));
    EXPECT_EQ(tftp.owner.Count(MSG_TFTP_ERROR), 0u);
    // Connections go away some time after their completion message, hence a wait and not a plain
    // comparison.
    EXPECT_TRUE(tftp.owner.WaitFor([&] { return tftp.server.Clients() == 0; }));
}

TEST_F(TftpServer, TftpHpaReadsAndWritesThroughTheUpdateServer)
{
    TServed<TUpdateServer> update(served.Path());
    // 1532 bytes are 512 + 512 + 508: the last block has to end the transfer although it is 508
    // bytes long.
    WriteFile(served.File("image"), Pattern(1532));
    Tftp(update.Port(), "get", "image", local.File("image"));
    EXPECT_EQ(ReadFile(local.File("image")), Pattern(1532));
    Tftp(update.Port(), "put", local.File("image"), "copy");
    ASSERT_TRUE(update.owner.WaitFor([&] { return update.owner.Count(MSG_TFTP_COMPLETE) == 2; }));
    EXPECT_EQ(ReadFile(served.File("copy")), Pattern(1532));
}

// A refused read looks like a missing file, code 1, even where the file exists, and a refused
// write gets code 0. Names with a folder part are refused also when they stay inside the served
// folder, as "sub/inner" does; the link has a plain name but leads outside.
TEST_F(TftpServer, NamesOutsideTheFolderAreRefused)
{
    TServed<TTftpServer> tftp(served.Path());
    TTempFolder outside{true};
    WriteFile(outside.File("secret"), "secret");
    // Climbs out of the served folder and into its neighbour: an outside folder /tmp/ab gives
    // "../ab/secret".
    const std::string up = "../" + outside.Path().substr(outside.Path().rfind('/') + 1) + "/secret";
    ::symlink(outside.File("secret").c_str(), served.File("link").c_str());
    ::mkdir(served.File("sub").c_str(), 0777);
    WriteFile(served.File("sub/inner"), "inner");
    struct T_Case
    {
        std::uint16_t opcode;
        std::string name;
        std::uint16_t code;
    };
    const T_Case cases[] = {
        {TFTP_RRQ, up, 1},           {TFTP_RRQ, outside.File("secret"), 1}, {TFTP_RRQ, "link", 1},
        {TFTP_RRQ, "sub/inner", 1},  {TFTP_RRQ, "sub\\inner", 1},           {TFTP_RRQ, "..", 1},
        {TFTP_WRQ, "../escaped", 0}, {TFTP_WRQ, outside.File("new"), 0},    {TFTP_WRQ, "sub/new", 0},
    };
    for (const T_Case& c : cases)
    {
        // A new peer for each name, so that a late answer to one case cannot be taken for the
        // answer to the next.
        TRawTftpPeer peer;
        peer.SendTo(tftp.Port(), Request(c.opcode, c.name));
        const std::string answer = peer.Receive();
        ASSERT_GE(answer.size(), 4u) << c.name;
        EXPECT_EQ(WordAt(answer, 0), TFTP_ERROR) << c.name;
        EXPECT_EQ(WordAt(answer, 2), c.code) << c.name;
    }
    // An error answer alone would not prove that no file was created.
    EXPECT_FALSE(Exists(served.Path() + "/../escaped"));
    EXPECT_FALSE(Exists(outside.File("new")));
    EXPECT_FALSE(Exists(served.File("sub/new")));
    // The real client gets nothing either.
    Tftp(tftp.Port(), "get", up, local.File("got"));
    // Compares the content, so it does not matter whether the program leaves an empty file behind.
    EXPECT_NE(ReadFile(local.File("got")), "secret");
}

TEST_F(TftpServer, ReadsEndWithTheAcknowledgementOfTheShortBlockOnATransferPortOfTheirOwn)
{
    TServed<TTftpServer> tftp(served.Path());
    // Two full blocks, so block 3 is empty and has to be sent and acknowledged before the read is
    // complete.
    WriteFile(served.File("k"), Pattern(1024));
    TRawTftpPeer first, second;
    first.SendTo(tftp.Port(), Request(TFTP_RRQ, "k"));
    second.SendTo(tftp.Port(), Request(TFTP_RRQ, "k"));
    std::uint16_t firstPort = 0, secondPort = 0;
    std::string a = first.Receive(&firstPort), b = second.Receive(&secondPort);
    // Each reader is served from a port of its own, which keeps two transfers of the same file
    // apart.
    EXPECT_NE(firstPort, tftp.Port());
    EXPECT_NE(secondPort, tftp.Port());
    EXPECT_NE(firstPort, secondPort);
    EXPECT_EQ(a, Word(TFTP_DATA) + Word(1) + Pattern(1024).substr(0, 512));
    // An older acknowledgement again sends nothing; the right one sends the next block.
    first.SendTo(firstPort, Word(TFTP_ACK) + Word(0));
    first.SendTo(firstPort, Word(TFTP_ACK) + Word(1));
    // Had the old acknowledgement caused a resend, block 1 would arrive here instead.
    EXPECT_EQ(first.Receive(), Word(TFTP_DATA) + Word(2) + Pattern(1024).substr(512));
    first.SendTo(firstPort, Word(TFTP_ACK) + Word(2));
    EXPECT_EQ(first.Receive(), Word(TFTP_DATA) + Word(3));
    EXPECT_EQ(tftp.owner.Count(MSG_TFTP_COMPLETE), 0u);
    first.SendTo(firstPort, Word(TFTP_ACK) + Word(3));
    ASSERT_TRUE(tftp.owner.WaitFor([&] { return tftp.owner.Count(MSG_TFTP_COMPLETE) == 1; }));
    // The second reader never acknowledged its first block, so its connection is still there.
    EXPECT_EQ(tftp.server.Clients(), 1u);
}

TEST_F(TftpServer, WritesRefuseExistingFilesAndTakeARepeatedBlockOnce)
{
    TServed<TTftpServer> tftp(served.Path());
    WriteFile(served.File("old"), "keep");
    TRawTftpPeer peer;
    peer.SendTo(tftp.Port(), Request(TFTP_WRQ, "old"));
    // The existing file is refused before a transfer starts: the answer is error 6 and not the
    // acknowledgement of block 0.
    EXPECT_EQ(peer.Receive(), Word(TFTP_ERROR) + Word(6) + std::string("File already exists\0", 20));
    EXPECT_EQ(ReadFile(served.File("old")), "keep");

    TRawTftpPeer writer;
    writer.SendTo(tftp.Port(), Request(TFTP_WRQ, "new"));
    std::uint16_t port = 0;
    EXPECT_EQ(writer.Receive(&port), Word(TFTP_ACK) + Word(0));
    const std::string block1 = Pattern(512);
    writer.SendTo(port, Word(TFTP_DATA) + Word(1) + block1);
    EXPECT_EQ(writer.Receive(), Word(TFTP_ACK) + Word(1));
    // The repeat stands for a writer that missed the acknowledgement. It must be acknowledged
    // again, or the writer would be stuck, but not written again, or the file would hold the block
    // twice.
    writer.SendTo(port, Word(TFTP_DATA) + Word(1) + block1);
    EXPECT_EQ(writer.Receive(), Word(TFTP_ACK) + Word(1));
    // A stranger on another port has no say in the transfer.
    TRawTftpPeer stranger;
    // Sent ahead of the real block 2 and also short, so taking it would end the file with "evil".
    stranger.SendTo(port, Word(TFTP_DATA) + Word(2) + "evil");
    writer.SendTo(port, Word(TFTP_DATA) + Word(2) + "end");
    EXPECT_EQ(writer.Receive(), Word(TFTP_ACK) + Word(2));
    ASSERT_TRUE(tftp.owner.WaitFor([&] { return tftp.owner.Count(MSG_TFTP_COMPLETE) == 1; }));
    EXPECT_EQ(ReadFile(served.File("new")), block1 + "end");
}

TEST_F(TftpServer, ASilentPeerIsGivenUpAfterFiveResendsAndItsPartialFileRemoved)
{
    // Installed before the server is made, so that its connections run on this clock from the
    // start.
    TFakeClock clock{T_TimeValue{1700000000, 0}, 1000};
    TScopedClock installed{clock};
    // Keeps the connections' class-wide timer list alive while the test ticks it.
    const T_IpInfo nobody;
    TClientTftp keeper(&nobody, nullptr);
    TServed<TTftpServer> tftp(served.Path());
    TRawTftpPeer writer;
    writer.SendTo(tftp.Port(), Request(TFTP_WRQ, "partial"));
    std::uint16_t port = 0;
    EXPECT_EQ(writer.Receive(&port), Word(TFTP_ACK) + Word(0));
    writer.SendTo(port, Word(TFTP_DATA) + Word(1) + Pattern(512));
    EXPECT_EQ(writer.Receive(), Word(TFTP_ACK) + Word(1));
    // Five time-outs repeat the last acknowledgement, the sixth ends the transfer. Receiving the
    // repeat in each round makes sure that one time-out is handled before the clock moves towards
    // the next.
    for (int resend = 1; resend <= 6; ++resend)
    {
        for (int i = 0; i < TDataClient::timeoutTicks; ++i)
            TickList(clock, TClientTftp::TimerList());
        if (resend <= 5)
        {
            EXPECT_EQ(writer.Receive(), Word(TFTP_ACK) + Word(1)) << resend;
        }
    }
    ASSERT_TRUE(tftp.owner.WaitFor([&] { return tftp.owner.Count(MSG_TFTP_ERROR) == 1; }));
    for (const T_Event& e : tftp.owner.Events())
        if (e.id == MSG_TFTP_ERROR)
        {
            EXPECT_EQ(e.param, static_cast<std::uint32_t>(-1));
            EXPECT_EQ(e.data, std::string("Tftp timeout\0", 13));
        }
    // The removal may follow the error message, so it is waited for.
    EXPECT_TRUE(tftp.owner.WaitFor([&] { return !Exists(served.File("partial")); }));
}

TEST_F(TftpServer, OurClientReadsFromOurServer)
{
    TServed<TUpdateServer> update(served.Path());
    WriteFile(served.File("f"), Pattern(1000));
    TRecorder owner;
    TTftpClient client(owner.Queue());
    const unsigned char loopback[4] = {127, 0, 0, 1};
    ASSERT_TRUE(client.Get("f", local.File("f").c_str(), loopback, update.Port()));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_TFTP_COMPLETE) == 1; }));
    EXPECT_EQ(ReadFile(local.File("f")), Pattern(1000));
    // The next request comes from the same port: the server must be done with the last one.
    ASSERT_TRUE(update.owner.WaitFor([&] { return update.owner.Count(MSG_TFTP_COMPLETE) == 1; }));
    WriteFile(local.File("g"), Pattern(1532));
    // Put is given a path, but the server stores the file under its last part, "g".
    ASSERT_TRUE(client.Put(local.File("g").c_str(), loopback, update.Port()));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.Count(MSG_TFTP_COMPLETE) == 2; }));
    ASSERT_TRUE(update.owner.WaitFor([&] { return update.owner.Count(MSG_TFTP_COMPLETE) == 2; }));
    EXPECT_EQ(ReadFile(served.File("g")), Pattern(1532));
    // 1532 bytes make three blocks, and the owner gets three acknowledgement messages for them.
    EXPECT_EQ(owner.Count(MSG_TFTP_ACK), 3u);
}

namespace
{
// The peer's acknowledgement comes as the connection's resend time runs out, and the expiry is
// handled after it: the next block goes out once. On a transfer port of its own the
// connection's queue holds both, the expiry behind; on the update server's port the server
// takes the acknowledgement while the expiry waits in the connection's queue.
template <typename Server> void AnAcknowledgementOvertakesTheResend(bool ownPort)
{
    TTempFolder served{true};
    TServed<Server> kind(served.Path());
    // Blocks of 512, 512 and 76 bytes: block 2 is the one that could go out twice, and block 3
    // ends the transfer.
    const std::string file = Pattern(1100);
    WriteFile(served.File("k"), file);
    TRawTftpPeer peer;
    peer.SendTo(kind.Port(), Request(TFTP_RRQ, "k"));
    std::uint16_t port = 0;
    // The port noted here is the one to acknowledge to: the connection's own, or the update
    // server's.
    ASSERT_EQ(peer.Receive(&port), Word(TFTP_DATA) + Word(1) + file.substr(0, 512));
    const T_IpInfo info = peer.Info();
    TDataClient* client = kind.server.FindClient(&info);
    ASSERT_NE(client, nullptr);
    {
        TMessageQueue* queue = client->Queue();
        // Holds back delivery in the connection's queue until the acknowledgement and the expiry
        // are both in place.
        TLockGuard held(queue->RunLock());
        if (ownPort)
        {
            const std::uint32_t before = queue->Pending();
            peer.SendTo(port, Word(TFTP_ACK) + Word(1));
            // The acknowledgement must be queued before the expiry is posted, or the two would
            // change places.
            ASSERT_TRUE(WaitUntil([&] { return queue->Pending() > before; }));
            client->Timer()->Expire();
        }
        else
        {
            client->Timer()->Expire();
            peer.SendTo(port, Word(TFTP_ACK) + Word(1));
            // Block 2 arrives while the connection's queue is still held, which shows that the
            // acknowledgement did not pass through it.
            ASSERT_EQ(peer.Receive(), Word(TFTP_DATA) + Word(2) + file.substr(512, 512));
        }
    }
    if (ownPort)
    {
        // Here the acknowledgement had to wait for the lock, so block 2 can come only after its
        // release.
        ASSERT_EQ(peer.Receive(), Word(TFTP_DATA) + Word(2) + file.substr(512, 512));
    }
    {
        // The expiry handled: whatever it sent went out before the answer to the next.
        ASSERT_TRUE(WaitUntil([&] { return client->Queue()->Pending() == 0; }));
        // An empty queue may still have its last message in work; getting the run lock means that
        // work is over.
        TLockGuard delivered(client->Queue()->RunLock());
    }
    peer.SendTo(port, Word(TFTP_ACK) + Word(2));
    // A second copy of block 2 would have been sent earlier and would be received here in place of
    // block 3.
    EXPECT_EQ(peer.Receive(), Word(TFTP_DATA) + Word(3) + file.substr(1024));
    peer.SendTo(port, Word(TFTP_ACK) + Word(3));
    ASSERT_TRUE(kind.owner.WaitFor([&] { return kind.owner.Count(MSG_TFTP_COMPLETE) == 1; }));
}
} // namespace

TEST(TftpServerTimer, AResendTimeOutOvertakenByTheAcknowledgementIsStale)
{
    AnAcknowledgementOvertakesTheResend<TTftpServer>(true);
}

TEST(TftpServerTimer, AnUpdateResendTimeOutOvertakenByTheAcknowledgementIsStale)
{
    AnAcknowledgementOvertakesTheResend<TUpdateServer>(false);
}
