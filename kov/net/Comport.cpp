/*
 * Runs a serial port on Linux termios with a polling thread of its own. The setters store small
 * codes, Setup turns the codes into a device-control record, and Apply turns the record into
 * terminal settings for the open handle. Each pass of ExecuteThread reads what has arrived, hands
 * it to the owner's queue as messages and writes one queued block. The object's lock guards the
 * handle and is taken again by nested calls, so it must be re-entrant. A handle of -1 means
 * closed, and the thread's passes then do nothing.
 */
#include "kov/net/Comport.h"

#include "kov/console/Console.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace KovLibrary
{
namespace
{
std::mutex devicePathLock;
// Callers hold devicePathLock for as long as they use the returned map.
std::map<std::uint8_t, std::string>& DevicePaths()
{
    // Never destroyed, so that a port closed by a static at exit still finds its device.
    static auto* const paths = new std::map<std::uint8_t, std::string>;
    return *paths;
}

const char* TrueFalse(bool on)
{
    return on ? "true" : "false";
}

} // namespace

TClassStatics TComport::statics(TComport::className);

// Neither opens a device nor starts the thread; the first successful Open does both. The owner may
// be null: received bytes and errors are then not posted.
TComport::TComport(TMessageQueue* owner) : TBaseClass(className), m_owner(owner)
{
    statics.Enter();
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    Setup();
}

TComport::~TComport()
{
    // Requested before Stop because the pause in ExecuteThread watches this token. The handle is
    // closed only after Stop.
    m_stop.request_stop();
    Stop();
    CloseHandle();
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    statics.Leave();
}

// An open port answers true whatever number is asked for and stays on its present device; moving
// to another port takes a Close first.
bool TComport::Open(std::uint8_t port)
{
    if (IsOpen())
        return true;
    m_portNumber = port;
    Setup();
    return Initialize();
}

bool TComport::IsOpen()
{
    // The answer can be out of date once the lock is released, which is why WriteDirect tests the
    // handle again under its own lock.
    TLockGuard lock(*this);
    return m_handle >= 0;
}

void TComport::CloseHandle()
{
    TLockGuard lock(*this);
    if (m_handle >= 0)
        ::close(m_handle);
    // The -1 makes a second call harmless, for example Close after PortError has already closed
    // the port.
    m_handle = -1;
}

bool TComport::Close()
{
    if (IsOpen())
        statics.Print(1, "Comport close\n");
    CloseHandle();
    return true;
}

// Changes only the record in memory; the device sees nothing of it until Apply.
void TComport::Setup()
{
    T_DeviceControl& d = m_deviceControl;
    // The index is not checked here: SetSpeed refuses codes beyond the table.
    d.baudRate = baudRates[m_speed];
    d.binary = true;
    d.parityCheck = true;
    // Flow code 1 uses the handshake lines chosen by m_rtsCts and m_dtrDsr, code 2 uses XON/XOFF
    // both ways, and other codes use neither. The line choices may thus be set beforehand and lie
    // idle until code 1 is chosen.
    d.outxCtsFlow = m_flowControl == 1 && m_rtsCts;
    d.outxDsrFlow = m_flowControl == 1 && m_dtrDsr;
    d.dtrEnabled = true;
    d.dsrSensitivity = false;
    d.txContinueOnXoff = m_flowControl == 2;
    d.outX = m_flowControl == 2;
    d.inX = m_flowControl == 2;
    d.errorChar = false;
    d.stripNull = false;
    d.rtsEnabled = true;
    d.abortOnError = false;
    d.byteSize = m_dataBits == 0 ? 7 : m_dataBits == 2 ? 9 : 8;
    d.parity = m_parity;
    d.stopBits = m_stopBits;
}

// The device-control record as terminal settings; false for what this system cannot do.
bool TComport::Apply()
{
    const T_DeviceControl& d = m_deviceControl;
    termios t{};
    if (m_handle < 0 || ::tcgetattr(m_handle, &t) != 0)
        return false;
    // Termios has no 9-bit characters and no DSR handshake. The parity test also keeps the index
    // into parityFlags within its five entries.
    if (d.byteSize == 9 || d.stopBits == 1 || d.parity > 4 || d.stopBits > 2 || d.outxDsrFlow)
        return false;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // The settings were read from the device, so bits left by an earlier user must be cleared
    // before the new ones are added.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= d.byteSize == 7 ? CS7 : CS8;
    // Indexed by parity code: none, odd, even, mark, space. With CMSPAR the parity bit is
    // constant, and PARODD makes it 1.
    static constexpr tcflag_t parityFlags[5] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                                PARENB | CMSPAR};
    t.c_cflag |= parityFlags[d.parity];
    if (d.parity != 0 && d.parityCheck)
        t.c_iflag |= INPCK;
    if (d.stopBits == 2)
        t.c_cflag |= CSTOPB;
    if (d.outxCtsFlow)
        t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (d.outX)
        t.c_iflag |= IXON;
    if (d.inX)
        t.c_iflag |= IXOFF;
    // With both at zero a read returns at once with whatever is there, so the thread never waits
    // in it while holding the lock.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return ::tcsetattr(m_handle, TCSANOW, &t) == 0 && SetLineSpeed(m_handle, d.baudRate);
}

bool TComport::Initialize()
{
    {
        TLockGuard lock(*this);
        const std::string path = DevicePath(m_portNumber);
        // O_NONBLOCK keeps the open from waiting for a carrier and later writes from stalling the
        // thread; O_NOCTTY keeps the device from becoming the process's controlling terminal.
        const int handle =
            path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (handle < 0)
            return false;
        // Not shared: a port that another port object holds is in use.
        if (::flock(handle, LOCK_EX | LOCK_NB) != 0)
        {
            ::close(handle);
            return false;
        }
        // Stored before Apply and SetSignal, which both work on m_handle.
        m_handle = handle;
        // A port that cannot take its settings is not left open half-configured: a later
        // Open would report it open while nothing reads it.
        if (!Apply())
        {
            CloseHandle();
            return false;
        }
        // Puts back the line states last set, so they survive a close and reopen. The results are
        // ignored: a device without these lines still opens.
        SetSignal(0, m_rtsState);
        SetSignal(2, m_dtrState);
        m_transmitted = true;
    }
    // The thread is started once in the object's life. It outlives Close, and a later Open simply
    // gives its passes a handle again.
    if (!m_threadStarted)
    {
        m_threadStarted = true;
        Start();
    }
    return true;
}

const char* TComport::PortName(std::uint8_t number)
{
    // One buffer serves all ports, so the next call overwrites the text. The longest name, for
    // 255, takes 10 characters and the terminator.
    static char name[16];
    std::snprintf(name, sizeof name, "\\\\.\\COM%u", number);
    return name;
}

// Takes effect at the next Open; an empty path brings back the default of DevicePath.
void TComport::SetDevicePath(std::uint8_t number, const std::string& path)
{
    std::lock_guard guard(devicePathLock);
    if (path.empty())
        DevicePaths().erase(number);
    else
        DevicePaths()[number] = path;
}

std::string TComport::DevicePath(std::uint8_t number)
{
    std::lock_guard guard(devicePathLock);
    const auto found = DevicePaths().find(number);
    if (found != DevicePaths().end())
        return found->second;
    // Port 1 is /dev/ttyS0 and port 4 is /dev/ttyS3. Port 0 has no default, and the empty path
    // makes Initialize fail.
    return number == 0 ? std::string() : "/dev/ttyS" + std::to_string(number - 1);
}

// True means queued, not sent: CheckTxBuffer writes the block on a later pass.
bool TComport::Write(const unsigned char* bytes, std::uint16_t length)
{
    if (!IsOpen())
        return false;
    statics.Print(2, "Comport data-req : %u bytes\n", length);
    m_transmitBuffer.Append(bytes, length);
    m_transmitted = false;
    return true;
}

// Bypasses the queue, so these bytes may overtake blocks still waiting there. The handle does not
// block: when the driver takes only part, the result is false although that part is on its way.
bool TComport::WriteDirect(const unsigned char* bytes, std::uint16_t length)
{
    if (!IsOpen())
        return false;
    statics.Print(2, "Comport data-req : %u bytes\n", length);
    TLockGuard lock(*this);
    return m_handle >= 0 && ::write(m_handle, bytes, length) == static_cast<ssize_t>(length);
}

bool TComport::SetSpeed(T_ComSpeed speed)
{
    statics.Print(1, "Comport set speed : %u\n", speed);
    if (speed >= std::size(baudRates))
        return false;
    return Change(m_speed, speed);
}

bool TComport::SetParity(T_Parity parity)
{
    statics.Print(1, "Comport set parity : %u\n", parity);
    return Change(m_parity, parity);
}

bool TComport::SetStopbits(T_StopBits stopBits)
{
    statics.Print(1, "Comport set stopbits : %u\n", stopBits);
    return Change(m_stopBits, stopBits);
}

bool TComport::SetDataBits(T_DataBits dataBits)
{
    statics.Print(1, "Comport set databits : %u\n", dataBits);
    return Change(m_dataBits, dataBits);
}

bool TComport::SetFlowControl(T_FlowControl flow)
{
    statics.Print(1, "Comport set flowcontrol : %u\n", flow);
    return Change(m_flowControl, flow);
}

bool TComport::SetRtsCts(bool on)
{
    statics.Print(1, "Comport set rtcCts : %s\n", TrueFalse(on));
    return Change(m_rtsCts, on);
}

bool TComport::SetDtrDsr(bool on)
{
    statics.Print(1, "Comport set dtrDsr : %s\n", TrueFalse(on));
    return Change(m_dtrDsr, on);
}

// On a closed port the new code is kept for the next Open, yet the result is false. On an open
// port false means refused: data bits code 2 gives 9 bits, Apply rejects it, and the old code is
// restored and applied again.
template <typename T> bool TComport::Change(T& code, T value)
{
    TLockGuard lock(*this);
    const T old = code;
    code = value;
    Setup();
    if (m_handle < 0)
        return false;
    if (Apply())
        return true;
    // A refused setting leaves the port as it was.
    code = old;
    Setup();
    Apply();
    return false;
}

// The caller holds the lock. The set and clear requests touch only the given bits, so the other
// line keeps its state.
bool TComport::ModemLine(int request, int bits)
{
    return m_handle >= 0 && ::ioctl(m_handle, request, &bits) == 0;
}

bool TComport::SetSignal(T_Signal signal, bool on)
{
    statics.Print(1, "Comport set signal %u : %s\n", signal, TrueFalse(on));
    // Only 0 (RTS) and 2 (DTR) are outputs; the other codes of GetSignal are inputs.
    if (signal != 0 && signal != 2)
        return false;
    TLockGuard lock(*this);
    if (!ModemLine(on ? TIOCMBIS : TIOCMBIC, signal == 0 ? TIOCM_RTS : TIOCM_DTR))
        return false;
    (signal == 0 ? m_rtsState : m_dtrState) = on;
    return true;
}

bool TComport::GetSignal(T_Signal signal)
{
    TLockGuard lock(*this);
    // The outputs are answered from the remembered state, even on a closed port; the inputs are
    // read from the device.
    if (signal == 0)
        return m_rtsState;
    if (signal == 2)
        return m_dtrState;
    int bit = 0;
    switch (signal)
    {
    case 1:
        bit = TIOCM_CTS;
        break;
    case 3:
        bit = TIOCM_DSR;
        break;
    case 5:
        bit = TIOCM_RI;
        break;
    default:
        return false;
    }
    int lines = 0;
    if (m_handle < 0 || ::ioctl(m_handle, TIOCMGET, &lines) != 0)
        return false;
    return (lines & bit) != 0;
}

std::uint16_t TComport::BytesAvailable()
{
    TLockGuard lock(*this);
    int waiting = 0;
    if (m_handle < 0 || ::ioctl(m_handle, FIONREAD, &waiting) != 0 || waiting < 0)
        return 0;
    // Capped rather than cut: 70000 waiting bytes give 65535, where a plain cast would give 4464.
    return static_cast<std::uint16_t>(std::min(waiting, 0xFFFF));
}

bool TComport::SetReceiveBuffer(TBuffer* buffer)
{
    // Deliver runs under the same lock, so once this returns the thread no longer touches the
    // previous buffer. Null returns to sending the bytes inside the messages.
    TLockGuard lock(*this);
    m_externalBuffer = buffer;
    return true;
}

void TComport::SetFrameTimeout(std::uint16_t milliseconds)
{
    statics.Print(1, "Set frame timeout %u\n", milliseconds);
    TLockGuard lock(*this);
    m_frameTimeout.Set(milliseconds);
}

void TComport::ExecuteThread()
{
    {
        TLockGuard lock(*this);
        ReadThread();
        CheckTxBuffer();
    }
    ++m_passes;
    // Slept outside the lock, so that other threads can get at the port between passes.
    TClock::Sleep(10, m_stop.get_token());
}

void TComport::Deliver(const unsigned char* bytes, std::uint32_t length)
{
    if (!m_owner)
        return;
    if (m_externalBuffer)
    {
        // Appended before the message is posted, so that the owner finds the bytes when it reads
        // the length.
        m_externalBuffer->Append(bytes, length);
        m_owner->PostMessageA(messageData, length, nullptr, 0, this);
    }
    else
        m_owner->PostMessageA(messageData, length, bytes, static_cast<std::uint16_t>(length), this);
}

void TComport::PortError(int error)
{
    statics.Print(1, "Comport error %d\n", error);
    // Closed before the owner is told, so that it can reopen in answer to the message. Later
    // passes find no handle, and the error is reported once.
    CloseHandle();
    if (m_owner)
        m_owner->PostMessageA(messageError, static_cast<std::uint32_t>(error), nullptr, 0, this);
}

void TComport::ReadThread()
{
    TLockGuard lock(*this);
    if (m_handle < 0)
        return;
    const bool framing = m_frameTimeout.On();
    if (BytesAvailable() == 0)
    {
        // A hung-up line is told once its last bytes have been read.
        pollfd line{m_handle, POLLIN, 0};
        if (::poll(&line, 1, 0) > 0 && (line.revents & (POLLERR | POLLHUP | POLLNVAL)))
        {
            // Poll gives flags but no error code, so EIO stands in for a hang-up.
            PortError(EIO);
            return;
        }
    }
    else
    {
        const ssize_t n = ::read(m_handle, m_receiveArea, sizeof m_receiveArea);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
        {
            PortError(errno);
            return;
        }
        if (n > 0)
        {
            const auto length = static_cast<std::uint32_t>(n);
            if (framing)
            {
                // Restarted with every piece, so the time-out measures the silence after the last
                // bytes, not the length of the frame.
                m_frameTimeout.Restart();
                m_frameBuffer.Append(m_receiveArea, length);
            }
            else
                Deliver(m_receiveArea, length);
            statics.Print(2, "Comport data-ind : %u bytes\n", length);
            if (TConsole* console = statics.pConsole(); console && console->Admits(3))
                console->HexOut(3, m_receiveArea, static_cast<std::uint16_t>(length));
        }
    }
    // Reached in passes without new bytes too, which is how the silence is noticed. A frame beyond
    // maxFrame is delivered without waiting for it.
    if (framing && m_frameBuffer.Count() > 0 && (m_frameTimeout.Passed() || m_frameBuffer.Total() > maxFrame))
    {
        m_frameBuffer.Collect();
        Deliver(m_frameBuffer.Data(), m_frameBuffer.Len());
        m_frameBuffer.Remove();
    }
}

void TComport::CheckTxBuffer()
{
    TLockGuard lock(*this);
    if (m_handle < 0)
        return;
    if (m_transmitBuffer.Count() == 0)
    {
        int queued = 0;
        // Only with the queue empty and at most one byte left in the driver does the output count
        // as transmitted.
        if (::ioctl(m_handle, TIOCOUTQ, &queued) == 0 && queued < 2)
            m_transmitted = true;
        return;
    }
    const std::uint32_t length = m_transmitBuffer.Len();
    if (length == 0)
    {
        m_transmitBuffer.Remove();
        return;
    }
    // One block at most goes out per pass. If the driver takes 60 of 100 bytes, the other 40 stay
    // at the front for the next pass, which keeps the order.
    const ssize_t n = ::write(m_handle, m_transmitBuffer.Data(), length);
    if (n < 0)
    {
        // Output held back by the handshake: the block waits for the next pass.
        if (errno != EAGAIN && errno != EINTR)
            PortError(errno);
        return;
    }
    statics.Print(2, "Comport %u bytes written\n", static_cast<unsigned>(n));
    if (static_cast<std::uint32_t>(n) == length)
        m_transmitBuffer.Remove();
    else
        m_transmitBuffer.RemoveBytes(static_cast<std::uint32_t>(n));
}

} // namespace KovLibrary
