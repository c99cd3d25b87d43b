/*
 * Takes at most one frame from the data per call, answers the line and shows the frame, leaving in
 * count how many bytes at the end of data are still unused, an unfinished frame among them.
 */
#include "kov/device/analysers/SiaInterpreter.h"

#include <cstring>

namespace KovLibrary
{

TSiaInterpreter::TSiaInterpreter(TDisplay* display) : TBaseClass(className), TAnalyser(display) {}

void TSiaInterpreter::Interpret(const unsigned char* data, unsigned short& count)
{
    TTryGuard guard(*this);
    if (!guard)
        return;
    const unsigned total = count;
    unsigned start = 0;
    // strchr also finds the string's closing zero, so a zero byte is ruled out first or it would
    // pass as a start byte.
    while (start < total && (data[start] == 0 || !std::strchr("3SPB14", data[start])))
        ++start;
    count = static_cast<unsigned short>(total - start);
    if (start == total)
        return;
    const unsigned available = total - start;
    for (unsigned k = 0; k < available; ++k)
    {
        if (data[start + k] == terminator)
        {
            const unsigned char answer = data[start] == 'P' && m_answerP ? '!' : 0x06;
            Reply(&answer, 1);
            if (m_display)
                m_display->AddLine(nullptr);
            ShowBytes(data + start, static_cast<unsigned short>(k));
            Show("\nSend ACK");
            count = static_cast<unsigned short>(available - k - 1);
            return;
        }
        // Tested after the terminator, so 100 bytes and then 0x14 still pass. Of 120 bytes without
        // a terminator 100 are dropped and count becomes 20.
        if (k == maxFrame)
        {
            const unsigned char nak = 0x15;
            Reply(&nak, 1);
            Show("\nSend NACK");
            count = static_cast<unsigned short>(available - maxFrame);
            return;
        }
    }
}

} // namespace KovLibrary
