// The serial port over a pseudo-terminal pair: the test holds the master end, the port the
// other. The port's thread sleeps on a fake clock, so the test runs each step itself.

#include "kov/net/Comport.h"
#include "SocketTestSupport.h"
#include "TransferTestSupport.h"
#include "kov/runtime/Clock.h"

#include <gtest/gtest.h>
#include <termios.h>

using namespace KovLibrary;

namespace
{
// Owns the master end of one pseudo-terminal and the path of its other end. The descriptor is
// either open or -1, so CloseMaster can run in mid-test and again from the destructor without
// closing some other descriptor that has since taken the number.
class TPty
{
public:
    TPty()
    {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        // The calls to grantpt and unlockpt have to come before anything opens the other end.
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(master);
        ::unlockpt(master);
        // ptsname returns storage that its next call may overwrite, so the path is copied into the
        // string.
        slave = ::ptsname(master);
    }
    ~TPty() { CloseMaster(); }
    void CloseMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    void Send(const std::string& bytes)
    {
        // A failed assertion returns from this helper only; the calling test runs on with the
        // failure recorded.
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // What the port wrote, read until n bytes came.
    std::string Take(std::size_t n)
    {
        std::string got;
        char chunk[512];
        // The terminal is a byte stream and may hand over one write in pieces. Each read asks for
        // no more than is still wanted, so bytes beyond n stay queued for the next Take.
        while (got.size() < n)
        {
            pollfd p{master, POLLIN, 0};
            // Each wait lasts at most five seconds. On a timeout the shorter string is returned,
            // and the caller's comparison fails instead of the test hanging.
            if (::poll(&p, 1, 5000) <= 0)
                break;
            const ssize_t r = ::read(master, chunk, std::min(sizeof chunk, n - got.size()));
            if (r <= 0)
                break;
            got.append(chunk, std::size_t(r));
        }
        return got;
    }
    // The line settings as the system holds them.
    termios Settings() const
    {
        termios t{};
        // Line settings belong to the terminal, not to a descriptor, so a second open of the same
        // path sees what the port has set.
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ::tcgetattr(fd, &t);
        ::close(fd);
        return t;
    }

    int master{-1};
    std::string slave;
};

constexpr std::uint8_t portNumber = 7;
// Seconds at which the fake clock begins; At counts its milliseconds from here.
constexpr std::int64_t start = 1000000;

class ComportOverPty : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The path is kept per port number outside any port object, so it must be set before Open
        // and cleared again in TearDown, or it would carry over into later tests.
        TComport::SetDevicePath(portNumber, pty.slave);
        port = std::make_unique<TComport>(recorder.Queue());
        ASSERT_TRUE(port->Open(portNumber));
        // After its first pass the thread sleeps on the fake clock, which the tests never move on.
        ASSERT_TRUE(WaitUntil([&] { return port->Passes() >= 1; }));
    }
    void TearDown() override
    {
        // Destroys the port while its path, terminal and queue still exist.
        port.reset();
        TComport::SetDevicePath(portNumber, "");
    }
    void Arrive(const std::string& bytes)
    {
        // Waits until the port reports at least this many bytes, so that the following ReadThread
        // does not run too early. Bytes left unread from an earlier chunk would satisfy the wait
        // too soon, so read each chunk before sending the next.
        pty.Send(bytes);
        ASSERT_TRUE(WaitUntil([&] { return port->BytesAvailable() >= bytes.size(); }));
    }
    // The messages 150 delivered so far.
    std::vector<T_Event> Received()
    {
        // Flushing first makes messages posted by the last pass count. The recorder is not emptied
        // here, so a second call returns the earlier messages again.
        recorder.Queue()->FlushMessages(nullptr);
        std::vector<T_Event> found;
        for (const T_Event& e : recorder.Events())
            if (e.id == TComport::messageData)
                found.push_back(e);
        return found;
    }
    void At(std::int32_t milliseconds)
    {
        // Sets an absolute time, not a step forward: At(89) gives start seconds and 89000
        // microseconds, At(1234) would give start + 1 and 234000.
        clock.Set(start + milliseconds / 1000, (milliseconds % 1000) * 1000);
    }

    // Members are destroyed in reverse order, so the port goes before the recorder, the terminal
    // and the clock that it uses.
    TFakeClock clock{T_TimeValue{start, 0}};
    TScopedClock scoped{clock};
    TPty pty;
    TRecorder recorder{"comport"};
    std::unique_ptr<TComport> port;
};
} // namespace

TEST_F(ComportOverPty, OpensAt115200EightBitsNoParityOneStopBitWithRtsCts)
{
    const T_DeviceControl& d = port->DeviceControl();
    EXPECT_EQ(d.baudRate, 115200u);
    EXPECT_EQ(d.byteSize, 8);
    EXPECT_EQ(d.parity, 0);
    // Stop bits are a code, not a count: 0 is one stop bit, 1 is one and a half, and 2 is two.
    EXPECT_EQ(d.stopBits, 0);
    EXPECT_TRUE(d.outxCtsFlow);
    EXPECT_FALSE(d.outxDsrFlow);
    EXPECT_FALSE(d.outX);
    const termios t = pty.Settings();
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B115200));
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB));
    EXPECT_TRUE(port->GetSignal(0)) << "RTS raised";
    EXPECT_TRUE(port->GetSignal(2)) << "DTR raised";
    EXPECT_EQ(port->Nr(), portNumber);
}

TEST(Comport, SettingsMadeBeforeOpenAreStoredAndUsed)
{
    TPty pty;
    TRecorder recorder{"comport"};
    TComport::SetDevicePath(portNumber, pty.slave);
    {
        TComport port(recorder.Queue());
        // The call returns false because no line is there to set, yet the code is stored: 10 means
        // 38400 baud, and Open applies it below.
        EXPECT_FALSE(port.SetSpeed(10)) << "closed";
        EXPECT_EQ(port.DeviceControl().baudRate, 38400u);
        ASSERT_TRUE(port.Open(portNumber));
        termios t = pty.Settings();
        EXPECT_EQ(::cfgetospeed(&t), speed_t(B38400));
        EXPECT_TRUE(port.SetSpeed(12));
        t = pty.Settings();
        EXPECT_EQ(::cfgetospeed(&t), speed_t(B57600));
        EXPECT_TRUE(port.SetSpeed(8)) << "14,400 baud has no constant of its own but is set all the same";
        // An unknown code changes nothing, so the 14400 baud of code 8 remains.
        EXPECT_FALSE(port.SetSpeed(14));
        EXPECT_EQ(port.DeviceControl().baudRate, 14400u);
    }
    {
        TComport port(recorder.Queue());
        // Code 2 is stored although the port is closed, which makes the next Open fail. Code 1,
        // eight bits, replaces it while the port is still closed, and the same object then opens.
        EXPECT_FALSE(port.SetDataBits(2));
        EXPECT_FALSE(port.Open(portNumber)) << "nine data bits";
        EXPECT_FALSE(port.IsOpen());
        EXPECT_FALSE(port.SetDataBits(1)) << "closed";
        EXPECT_TRUE(port.Open(portNumber));
        EXPECT_EQ(port.DeviceControl().byteSize, 8);
    }
    TComport::SetDevicePath(portNumber, "");
}

TEST_F(ComportOverPty, SettingsTheLineCannotMakeAreRefusedAndLeaveItAsItWas)
{
    const struct
    {
        const char* what;
        bool (TComport::*set)(std::uint8_t);
        std::uint8_t code;
    } refused[] = {{"nine data bits", &TComport::SetDataBits, 2},
                   {"one and a half stop bits", &TComport::SetStopbits, 1}};
    for (const auto& row : refused)
    {
        // unique_ptr has no ->* operator, so the member pointer is applied to the raw pointer.
        EXPECT_FALSE((port.get()->*row.set)(row.code)) << row.what;
        EXPECT_EQ(port->DeviceControl().byteSize, 8) << row.what;
        EXPECT_EQ(port->DeviceControl().parity, 0) << row.what;
        EXPECT_EQ(port->DeviceControl().stopBits, 0) << row.what;
    }
    EXPECT_TRUE(port->SetStopbits(2));
    EXPECT_TRUE(pty.Settings().c_cflag & CSTOPB);
    EXPECT_EQ(port->DeviceControl().stopBits, 2);
    // Code 2 selects XON/XOFF in both directions and drops RTS/CTS; code 1 brings RTS/CTS back.
    EXPECT_TRUE(port->SetFlowControl(2));
    termios t = pty.Settings();
    EXPECT_TRUE((t.c_iflag & IXON) && (t.c_iflag & IXOFF));
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE(port->SetFlowControl(1));
    EXPECT_TRUE(pty.Settings().c_cflag & CRTSCTS);
    EXPECT_FALSE(port->SetDtrDsr(true)) << "no DSR handshake here";
    EXPECT_TRUE(port->SetRtsCts(false));
    t = pty.Settings();
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_iflag & IXON);
}

TEST_F(ComportOverPty, ChunksWithinTheQuietTimeMakeOneFrame)
{
    port->SetFrameTimeout(50);
    const std::pair<std::int32_t, const char*> chunks[] = {{0, "abc"}, {20, "def"}, {40, "ghi"}};
    for (const auto& [at, bytes] : chunks)
    {
        At(at);
        Arrive(bytes);
        port->ReadThread();
    }
    // The quiet time runs from the last chunk, not the first: 40 + 50 = 90, so 89 is still too
    // early.
    At(89);
    port->ReadThread();
    EXPECT_TRUE(Received().empty()) << "49 ms after the last chunk";
    At(90);
    port->ReadThread();
    const auto frames = Received();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data, "abcdefghi");
    EXPECT_EQ(frames[0].param, 9u);
    // The event holds a base class pointer, so the port is converted before the addresses are
    // compared.
    EXPECT_EQ(frames[0].sender, static_cast<TBaseClass*>(port.get()));
}

TEST_F(ComportOverPty, AFrameEndsOnceMoreThan256BytesAreGathered)
{
    port->SetFrameTimeout(50);
    // The first pass gathers 256 bytes and the second the other 44. Now 300 is over the limit and
    // the whole frame goes out undivided. The clock stands still, so the quiet time plays no part.
    const std::string bytes = RandomBytes(300, 21);
    Arrive(bytes);
    port->ReadThread();
    EXPECT_TRUE(Received().empty()) << "256 bytes are not yet more than 256";
    port->ReadThread();
    const auto frames = Received();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data, bytes);
}

TEST_F(ComportOverPty, WithoutFramingEachChunkIsDeliveredOrGoesToTheReceiveBuffer)
{
    // A quiet time of 0 turns framing off, and one pass delivers what it read.
    port->SetFrameTimeout(0);
    Arrive("one");
    port->ReadThread();
    TBuffer external;
    port->SetReceiveBuffer(&external);
    Arrive("two");
    port->ReadThread();
    const auto chunks = Received();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].data, "one");
    // With a receive buffer the message carries only the length, 3; the bytes themselves are in
    // the buffer.
    EXPECT_EQ(chunks[1].data, "");
    EXPECT_EQ(chunks[1].param, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(external.Data()), external.Len()), "two");
}

TEST_F(ComportOverPty, QueuedBytesGoOutInTheNextPassAndDirectOnesAtOnce)
{
    EXPECT_TRUE(port->Transmitted());
    const std::string hello = "hello";
    ASSERT_TRUE(port->Write(reinterpret_cast<const unsigned char*>(hello.data()), 5));
    // An empty write succeeds and adds nothing, even with a null pointer.
    ASSERT_TRUE(port->Write(nullptr, 0));
    EXPECT_FALSE(port->Transmitted());
    port->CheckTxBuffer();
    EXPECT_EQ(pty.Take(5), hello);
    // Transmitted may need further passes before it turns true, so each try runs one.
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            port->CheckTxBuffer();
            return port->Transmitted();
        }));
    // No CheckTxBuffer follows here: the bytes must come out without a pass.
    ASSERT_TRUE(port->WriteDirect(reinterpret_cast<const unsigned char*>("xyz"), 3));
    EXPECT_EQ(pty.Take(3), "xyz");
    port->Close();
    EXPECT_FALSE(port->Write(reinterpret_cast<const unsigned char*>("x"), 1));
    EXPECT_FALSE(port->WriteDirect(reinterpret_cast<const unsigned char*>("x"), 1));
}

// A pseudo-terminal has no modem lines: setting one is refused and keeps the last state, and
// the line states read false.
TEST_F(ComportOverPty, SignalsAsFarAsALineWithoutModemControlAllows)
{
    EXPECT_FALSE(port->SetSignal(0, false));
    EXPECT_TRUE(port->GetSignal(0));
    EXPECT_FALSE(port->SetSignal(2, false));
    EXPECT_TRUE(port->GetSignal(2));
    for (const T_Signal signal : {1, 3, 4, 5, 6})
    {
        EXPECT_FALSE(port->SetSignal(signal, true)) << int(signal);
        EXPECT_FALSE(port->GetSignal(signal)) << int(signal);
    }
}

TEST_F(ComportOverPty, AHungUpLineReachesTheOwnerAsPortError)
{
    port->SetFrameTimeout(0);
    Arrive("last");
    // Takes in the data before the hang-up, so both the data message and the error can be checked.
    port->ReadThread();
    pty.CloseMaster();
    port->ReadThread();
    recorder.Queue()->FlushMessages(nullptr);
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].data, "last");
    ASSERT_EQ(recorder.Count(TComport::messageError), 1u);
    EXPECT_EQ(recorder.Events().back().param, std::uint32_t(EIO));
    // The port closes itself on the error, without a call to Close.
    EXPECT_FALSE(port->IsOpen());
    EXPECT_FALSE(port->Write(reinterpret_cast<const unsigned char*>("x"), 1));
}

TEST_F(ComportOverPty, APortInUseOrWithoutDeviceDoesNotOpen)
{
    TComport second(recorder.Queue());
    // The fixture's port holds this number, so another object cannot open it; the holder's own
    // repeated Open below succeeds.
    EXPECT_FALSE(second.Open(portNumber));
    TComport::SetDevicePath(portNumber + 1, "/nonexistent/tty");
    EXPECT_FALSE(second.Open(portNumber + 1));
    TComport::SetDevicePath(portNumber + 1, "");
    EXPECT_TRUE(port->Open(portNumber)) << "already open";
    EXPECT_STREQ(TComport::PortName(12), "\\\\.\\COM12");
    // Without a path of its own, a port maps to the serial device numbered one lower.
    EXPECT_EQ(TComport::DevicePath(1), "/dev/ttyS0");
}
