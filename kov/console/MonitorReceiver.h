#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace KovLibrary
{

class TMessageQueue;

// What the debug menu needs of a file receiver (ZMODEM) for a firmware upload. The receiver
// reports to the queue it was made for, on the menu's scheduler: 30 the transfer ended
// (param 1 on success), 32 bytes to send (the data), 33 a file is offered (param its
// length, data its name with the terminating zero).
class TMonitorReceiver
{
public:
    virtual ~TMonitorReceiver() = default;

    // Bytes from the terminal.
    virtual void DataInd(const unsigned char* data, std::uint16_t length) = 0;
    // The bytes of the last 32 are on the line, and the next step may follow.
    virtual void DataTransmitted() = 0;
    virtual void DataAck() = 0;
    // The answer to 33: the file (not owned) receives the data.
    virtual void AcceptFile(FILE* file) = 0;
    // Ends the transfer; 30 with param 0 follows.
    virtual void Abort() = 0;
};

// Makes the receiver of one terminal, reporting to the queue; null when none can be made.
using T_MonitorReceiverFactory = std::unique_ptr<TMonitorReceiver> (*)(TMessageQueue* queue);

} // namespace KovLibrary
