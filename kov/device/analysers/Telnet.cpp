/*
 * Runs each received byte through a small state machine: 0 passes data on, 1 follows an IAC, 2
 * waits for the option of the command kept in m_command, and 3 collects a subnegotiation. State,
 * command and collected bytes are members, so a sequence may be split between two calls. Replies
 * gather in the transmit buffer, while data goes out through HandOn as it is met.
 */
#include "kov/device/analysers/Telnet.h"

#include <vector>

namespace KovLibrary
{
namespace
{
bool In(unsigned value, unsigned from, unsigned to)
{
    return value >= from && value <= to;
}

// Options we refuse outright when offered or asked for.
bool Refused(unsigned option)
{
    // 24 falls between the ranges because DO 24 is agreed to. 31 falls inside one, so Option has
    // to test for it before it asks here.
    return In(option, 4, 23) || In(option, 25, 49) || In(option, 138, 140) || option == 255;
}
} // namespace

TTelnet::TTelnet(TDisplay* display) : TBaseClass(className), TAnalyser(display) {}

void TTelnet::Answer(std::initializer_list<unsigned char> bytes)
{
    m_txBuffer.AppendBytes(bytes.begin(), static_cast<std::uint32_t>(bytes.size()));
}

void TTelnet::HandOn(const unsigned char* data, unsigned short length)
{
    if (length == 0)
        return;
    if (m_callback)
        m_callback(this, data, length);
    ShowBytes(data, length);
}

void TTelnet::Option(unsigned char option)
{
    switch (m_command)
    {
    case WILL:
        if (Refused(option))
            Answer({IAC, DONT, option});
        break;
    // DO 31 gets the window size in the same reply, high byte first: 0, 80 is 80 columns and 0, 25
    // is 25 rows. An option in no group, such as 200, gets no answer.
    case DO:
        if (option <= 3 || option == 24)
            Answer({IAC, WILL, option});
        else if (option == 31)
            Answer({IAC, WILL, 31, IAC, SB, 31, 0, 80, 0, 25, IAC, SE});
        else if (Refused(option))
            Answer({IAC, WONT, option});
        break;
    case DONT:
        Answer({IAC, WONT, option});
        break;
    default:
        break;
    }
}

void TTelnet::Interpret(const unsigned char* data, unsigned short& count)
{
    for (unsigned i = 0; i < count; ++i)
    {
        const unsigned char b = data[i];
        switch (m_state)
        {
        // Plain data is handed on byte by byte, so the callback sees a length of 1 here.
        case 0:
            if (b == IAC)
                m_state = 1;
            else
                HandOn(&b, 1);
            break;
        case 1:
            if (b == SB)
                m_state = 3;
            else if (b == WILL || b == WONT || b == DO || b == DONT)
            {
                m_command = b;
                m_state = 2;
            }
            else
                m_state = 0;
            break;
        case 2:
            Option(b);
            m_state = 0;
            break;
        default:
            if (b == SE)
            {
                if (m_subnegotiation.Len() && m_subnegotiation.Data()[0] == 24)
                    Answer({IAC, SB, 24, 0, 'A', 'N', 'S', 'I', IAC, SE});
                m_subnegotiation.Clear();
            }
            else if (b == IAC)
            {
                const std::vector<unsigned char> collected(m_subnegotiation.Data(),
                                                           m_subnegotiation.Data() + m_subnegotiation.Len());
                m_subnegotiation.Clear();
                HandOn(collected.data(), static_cast<unsigned short>(collected.size()));
                m_state = 1;
            }
            else if (m_subnegotiation.Len() < 65535)
                m_subnegotiation.AppendBytes(&b, 1);
            break;
        }
    }
    // Nothing is left for the caller to give again, since an unfinished sequence lives on in the
    // members.
    count = 0;
}

} // namespace KovLibrary
