/*
 * Acts as the remote display and keys of a keypad over a TCP connection. Socket reports come
 * through a message queue to WndProc on the window's thread, where received bytes are collected,
 * cut into frames and applied to two text lines and a byte of indicator bits. Changes are shown
 * through the Show functions, and key presses go back to the same peer as encoded frames. One peer
 * is served at a time, and a 100 ms timer makes the indicators blink.
 */
#include "winvyn/views/VKGenericFm.h"

#include "kov/device/drivers/KeypadFrame.h"
#include "kov/device/drivers/KeypadKeys.h"
#include "kov/net/ServerSocket.h"
#include "kov/net/Socket.h"
#include "kov/runtime/MessageQueue.h"
#include "platform/forms/MessagePump.h"
#include "winvyn/shell/MainFM.h"

#include <QCloseEvent>
#include <QTimer>

#include <algorithm>

using namespace KovLibrary;

namespace
{
// Ids of the socket reports that OnSocketEvent acts on; other ids are ignored.
constexpr std::uint16_t msgAccepted = 101;
constexpr std::uint16_t msgClosed = 102;
constexpr std::uint16_t msgData = 103;

constexpr std::uint8_t msgVersion = 1;
constexpr std::uint8_t msgUpdate = 7;
constexpr std::uint8_t keyMessage = 0x0B;
constexpr std::uint8_t keyBase = 0x40;

enum : std::uint8_t
{
    flagClear = 0x01,
    flagCursor = 0x02,
    flagBuzzer = 0x04,
    flagCharacter = 0x08,
    flagLine1 = 0x10,
    flagLine2 = 0x20,
    flagLeds = 0x40,
    flagStar = 0x80,
};
} // namespace

// Each step needs the one before: the queue posts to the window handle, and the server socket
// reports to the queue.
TVKGenericFm::TVKGenericFm(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    Forms::TMessagePump::ForThisThread();
    m_handle = Platform::CreateWindowHandle(this);
    m_scheduler = std::make_unique<TMessageScheduler>("TVKGenericFm");
    m_queue = m_scheduler->AddMessageQueue(m_handle, WM_FORM_QUEUE);
    m_server = std::make_unique<TServerSocket>(m_queue, nullptr);
    m_outputTimer = new QTimer(this);
    m_outputTimer->setObjectName("OutputTimer");
    m_outputTimer->setInterval(100);
    connect(m_outputTimer, &QTimer::timeout, this, &TVKGenericFm::OutputTimerTimer);
    m_outputTimer->start();
}

TVKGenericFm::~TVKGenericFm()
{
    m_outputTimer->stop();
    // The socket's last reports, sent while this thread waits for the socket to go, find no
    // window and return at once.
    Platform::DestroyWindowHandle(m_handle);
    m_scheduler->Disable(m_queue);
    // The server goes before the queue and the queue before its scheduler, because each uses the
    // next until it is gone.
    m_peer = nullptr;
    m_server->Close();
    m_server.reset();
    m_scheduler->DeleteMessageQueue(m_queue);
    m_scheduler.reset();
}

// Stores the admitted addresses before opening, so that they are in place for the first
// connection. On success m_port holds the port the socket itself reports.
bool TVKGenericFm::Listen(std::uint16_t port, const std::vector<std::string>& admitted)
{
    m_admitted = admitted;
    if (!m_server->Open(nullptr, port))
        return false;
    unsigned char address[4];
    m_port = m_server->OwnAddress(address);
    return true;
}

// With the peer forgotten first, reports of it still waiting in the queue no longer match m_peer
// and are dropped, and key presses send nothing.
void TVKGenericFm::DoClose()
{
    m_peer = nullptr;
    m_server->Close();
}

void TVKGenericFm::closeEvent(QCloseEvent* event)
{
    DoClose();
    QWidget::closeEvent(event);
}

Platform::LRESULT TVKGenericFm::WndProc(Platform::UINT message, Platform::WPARAM, Platform::LPARAM lParam)
{
    if (message == WM_FORM_QUEUE)
        OnSocketEvent(reinterpret_cast<TMessage*>(lParam));
    return 0;
}

void TVKGenericFm::SetLinkStatus(std::uint32_t colour)
{
    m_linkStatus = colour;
    ShowLinkStatus(colour);
}

void TVKGenericFm::OnSocketEvent(TMessage* message)
{
    if (!message)
        return;
    switch (message->id)
    {
    case msgAccepted:
    {
        auto* peer = dynamic_cast<TSocket*>(message->sender);
        if (!peer)
            return;
        const char* address = peer->GetRemoteAddr(nullptr);
        // The addresses are compared as text, so an admitted entry must be written exactly as
        // GetRemoteAddr gives it.
        const bool admitted =
            address && std::find(m_admitted.begin(), m_admitted.end(), address) != m_admitted.end();
        // A second connection is refused while one is held. The later closed report of a refused
        // socket does not match m_peer and so leaves the link status alone.
        if (m_peer || !admitted)
        {
            peer->Close();
            return;
        }
        m_peer = peer;
        // Half a frame left by the previous peer would otherwise be joined to the first bytes of
        // this one.
        m_received.clear();
        SetLinkStatus(colourConnected);
        return;
    }
    case msgClosed:
        if (!m_peer || message->sender != m_peer)
            return;
        m_peer = nullptr;
        SetLinkStatus(colourClosed);
        return;
    case msgData:
        break;
    default:
        return;
    }
    if (!m_peer || message->sender != m_peer || !message->data)
        return;
    // TCP keeps no message borders: one report may hold part of a frame or several. Whole frames
    // are taken out below and the rest waits here for the next report.
    m_received.insert(m_received.end(), message->data.get(), message->data.get() + message->length);
    std::vector<std::uint8_t> payload;
    while (KeypadFrame::Extract(m_received, payload) == KeypadFrame::E_Extract::Frame)
    {
        // An empty frame carries nothing: dropped, and the frames behind it are read now, so
        // that nothing piles up behind it.
        if (payload.empty())
            continue;
        // Each frame that is not empty swaps the two colours, so traffic shows as flicker.
        SetLinkStatus(m_linkStatus == colourConnected ? colourTraffic : colourConnected);
        // Unescaping works in place and can shorten the payload, so only the returned length
        // counts from here on.
        const std::size_t length = KeypadFrame::Unescape(payload.data(), payload.size());
        VkHandleMessage(payload.data(), length);
    }
}

std::uint8_t TVKGenericFm::KeyIndex(std::uint8_t keyCode, std::uint16_t version)
{
    // The keypad's own "#" and "*" are its driver's 26 and 27.
    const std::uint8_t key = keyCode == VK_KEY_POUND ? 26 : keyCode == VK_KEY_STAR ? 27 : keyCode;
    // The high byte of the version is the byte that also sets the line length in VkHandleMessage;
    // a version of 0x0203 passes 2.
    return KeypadKeyIndex(key, static_cast<std::uint8_t>(version >> 8));
}

// Without a peer the payload is dropped and not counted. Releases count in m_keysSent as well as
// keys.
void TVKGenericFm::SendPayload(const std::uint8_t* payload, std::size_t length)
{
    if (!m_peer)
        return;
    const std::vector<std::uint8_t> frame = KeypadFrame::Encode(payload, length);
    m_peer->Write(frame.data(), static_cast<std::uint16_t>(frame.size()));
    ++m_keysSent;
}

// The key travels as 0x40 plus its index: index 5 gives the bytes 0B 45. Index 0 gives the same
// bytes as VkSendRelease.
void TVKGenericFm::VkSendKey(std::uint8_t keyCode)
{
    const std::uint8_t payload[2] = {keyMessage,
                                     static_cast<std::uint8_t>(keyBase + KeyIndex(keyCode, m_version))};
    SendPayload(payload, sizeof payload);
}

void TVKGenericFm::VkSendRelease()
{
    const std::uint8_t payload[2] = {keyMessage, keyBase};
    SendPayload(payload, sizeof payload);
}

void TVKGenericFm::SetDisplayLine(int line, const std::string& text)
{
    if (line != 1 && line != 2)
        return;
    m_lines[static_cast<std::size_t>(line - 1)] = text;
    ShowDisplayLine(line, text);
}

// Turns seven clock bytes in BCD into 19 characters, blank where nothing is written; b[2] is not
// used. For example A4 20 00 05 17 09 12 gives "09/12/2024 17:05" and three blanks. With 24 as the
// first byte its top bit is clear, and the time becomes "05:05 PM".
std::string TVKGenericFm::DateTimeText(const std::uint8_t* b)
{
    std::string text(19, ' ');
    // The remainder keeps the result a digit even for a nibble above 9: 0xC shows as 2.
    auto digit = [](unsigned value) { return static_cast<char>('0' + value % 10); };
    text[0] = digit((b[5] >> 4) & 0x03);
    text[1] = digit(b[5] & 0x0F);
    text[2] = '/';
    text[3] = digit((b[6] >> 4) & 0x01);
    text[4] = digit(b[6] & 0x0F);
    text[5] = '/';
    // The year as four BCD digits: the century in b1, the year in the low seven bits of b0.
    text[6] = digit(b[1] >> 4);
    text[7] = digit(b[1] & 0x0F);
    text[8] = digit((b[0] >> 4) & 0x07);
    text[9] = digit(b[0] & 0x0F);
    unsigned hour = ((b[4] >> 4) & 0x03) * 10u + (b[4] & 0x0Fu);
    const bool twentyFour = (b[0] & 0x80) != 0;
    if (!twentyFour)
    {
        // The half of the day is taken before the hour is reduced: 0 becomes 12 AM, 12 stays 12 PM
        // and 17 becomes 5 PM.
        const bool pm = hour >= 12;
        hour %= 12;
        if (hour == 0)
            hour = 12;
        text[17] = pm ? 'P' : 'A';
        text[18] = 'M';
    }
    text[11] = digit(hour / 10);
    text[12] = digit(hour % 10);
    text[13] = ':';
    text[14] = digit((b[3] >> 4) & 0x0F);
    text[15] = digit(b[3] & 0x0F);
    return text;
}

// Reads one line field and returns the bytes it used, or 0 when the data is too short. The first
// byte chooses the form. On a line of 16, a 3 means three characters follow (4 bytes used), 16
// means seven clock bytes follow (8 used), and anything higher, such as 'H', is itself the first
// of 16 characters without a count.
std::size_t TVKGenericFm::TextField(int line, const std::uint8_t* data, std::size_t count)
{
    if (count == 0)
        return 0;
    const std::size_t n = m_lineLength;
    const std::size_t length = data[0];
    std::string text;
    std::size_t taken;
    if (length < n)
    {
        taken = 1 + length;
        if (taken > count)
            return 0;
        text.assign(reinterpret_cast<const char*>(data + 1), length);
    }
    else if (length == n)
    {
        taken = 1 + 7;
        if (taken > count)
            return 0;
        text = DateTimeText(data + 1);
    }
    else
    {
        taken = n;
        if (taken > count)
            return 0;
        text.assign(reinterpret_cast<const char*>(data), n);
    }
    // Short text is padded, which wipes the rest of the old line, and a date longer than the line
    // is cut.
    text.resize(n, ' ');
    SetDisplayLine(line, text);
    return taken;
}

void TVKGenericFm::PutCharacter(int line, std::uint8_t column, char character)
{
    if (column >= m_lineLength)
        return;
    std::string text = Line(line);
    // A line may be empty or shorter than the column, so it is padded before the character is
    // written by index.
    text.resize(m_lineLength, ' ');
    text[column] = character;
    SetDisplayLine(line, text);
}

// Applies one unescaped payload. Every field checks the bytes left before reading; a message cut
// short stops there, and the fields already applied stay.
void TVKGenericFm::VkHandleMessage(const std::uint8_t* payload, std::size_t length)
{
    if (length == 0)
        return;
    ++m_messagesHandled;
    if (payload[0] == msgVersion)
    {
        if (length < 3)
            return;
        // The line length follows from the high byte, so this message decides how later text
        // fields are read.
        m_version = static_cast<std::uint16_t>((payload[1] << 8) | payload[2]);
        m_lineLength = static_cast<std::uint8_t>(KeypadLineLength(payload[1]));
        return;
    }
    if (payload[0] != msgUpdate || length < 2)
        return;
    const std::uint8_t flags = payload[1];
    std::size_t at = 2;
    auto left = [&] { return length - at; };
    if (flags & flagClear)
    {
        m_lines[0].clear();
        m_lines[1].clear();
    }
    for (const auto& [flag, line] : {std::pair{flagLine1, 1}, std::pair{flagLine2, 2}})
        if (flags & flag)
        {
            const std::size_t taken = TextField(line, payload + at, left());
            if (taken == 0)
                return;
            at += taken;
        }
    int cursorLine = 1;
    std::uint8_t cursorColumn = 0;
    if (flags & flagCursor)
    {
        if (left() < 2)
            return;
        cursorLine = payload[at] == 0 ? 1 : 2;
        cursorColumn = payload[at + 1];
        at += 2;
    }
    if (flags & flagCharacter)
    {
        if (left() < 1)
            return;
        PutCharacter(cursorLine, cursorColumn, static_cast<char>(payload[at++]));
    }
    if (flags & flagBuzzer)
    {
        if (left() < 1)
            return;
        const std::uint8_t mode = payload[at++];
        // With the top bit set, the mode stands alone: no period and repeats follow, and the
        // buzzer keeps its state.
        if (!(mode & 0x80))
        {
            if (left() < 2)
                return;
            SetIndicator(buzzerIndicator, mode, payload[at], payload[at + 1]);
            at += 2;
        }
    }
    if (flags & flagLeds)
    {
        if (left() < 1)
            return;
        const std::uint8_t bits = payload[at++];
        // Only the three LED bits are replaced, so the buzzer bit survives: state 0x0A with bits
        // 0x05 becomes 0x0D.
        m_stateBits = static_cast<std::uint8_t>((m_stateBits & ~0x07) | (bits & 0x07));
        ShowLeds(bits);
    }
    if (flags & flagStar)
        PutCharacter(cursorLine, cursorColumn, '*');
}

// Starts an indicator over in a new mode. Modes 0 and 1 are steady off and on, and their period of
// 0 keeps the timer away. Modes 2 and 3 begin lit, mode 4 begins dark, and an unknown mode changes
// nothing.
void TVKGenericFm::SetIndicator(int i, std::uint8_t mode, std::uint8_t period, std::uint8_t repeats)
{
    T_Indicator& indicator = m_indicators[static_cast<std::size_t>(i)];
    const auto bit = static_cast<std::uint8_t>(1u << i);
    bool lit;
    switch (mode)
    {
    case 0:
    case 1:
        period = 0;
        repeats = 0;
        lit = mode == 1;
        break;
    case 2:
    case 3:
        lit = true;
        break;
    case 4:
        lit = false;
        break;
    default:
        return;
    }
    indicator.mode = mode;
    indicator.period = period;
    indicator.repeats = repeats;
    indicator.countdown = period;
    m_stateBits = static_cast<std::uint8_t>(lit ? m_stateBits | bit : m_stateBits & ~bit);
    VkRefreshIndicators();
}

void TVKGenericFm::OutputTimerTimer()
{
    for (int i = 0; i < indicators; ++i)
    {
        T_Indicator& indicator = m_indicators[static_cast<std::size_t>(i)];
        // The period is tested first, so a stopped indicator's countdown is never taken below
        // zero. A period of 5 ticks every half second.
        if (indicator.period != 0 && --indicator.countdown == 0)
            VkIndicatorTick(i);
    }
}

// Moves a blinking indicator one step on. Mode 2 with period 5 and 2 repeats starts lit, goes dark
// after 0.5 s, lights at 1.0 s, and at 1.5 s goes dark and stops.
void TVKGenericFm::VkIndicatorTick(int i)
{
    T_Indicator& indicator = m_indicators[static_cast<std::size_t>(i)];
    const auto bit = static_cast<std::uint8_t>(1u << i);
    const bool lit = (m_stateBits & bit) != 0;
    auto repeatOnce = [&]
    {
        // A count of 255 is never lowered, so the indicator repeats until another mode is set.
        if (indicator.repeats != 255)
            --indicator.repeats;
        indicator.countdown = indicator.period;
    };
    if (indicator.mode == 2 || indicator.mode == 3)
    {
        if (indicator.repeats != 0)
        {
            repeatOnce();
            m_stateBits ^= bit;
        }
        else
        {
            m_stateBits = static_cast<std::uint8_t>(m_stateBits & ~bit);
            indicator.period = 0;
        }
    }
    else if (indicator.mode == 4)
    {
        if (!lit)
        {
            m_stateBits |= bit;
            // In mode 4 the lit phase lasts a single timer step, whatever the period; the period
            // sets only the dark time.
            indicator.countdown = 1;
        }
        else if (indicator.repeats != 0)
        {
            repeatOnce();
            m_stateBits = static_cast<std::uint8_t>(m_stateBits & ~bit);
        }
        else
            indicator.period = 0;
    }
    VkRefreshIndicators();
}

// Shows the whole state byte again; bit 3 is the buzzer.
void TVKGenericFm::VkRefreshIndicators()
{
    ShowLeds(m_stateBits);
    m_buzzer = (m_stateBits & 0x08) != 0;
    ShowBuzzer(m_buzzer);
}
