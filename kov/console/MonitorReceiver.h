#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace KovLibrary
{

class TMessageQueue;

// What the debug menu needs of a file receiver (ZMODEM) for a firmware upload. The receiver
// reports to the queue it was made for, on the menu's scheduler: MSG_ZMODEM_END the transfer
// ended (param 1 on success), MSG_ZMODEM_SEND bytes to send (the data), MSG_ZMODEM_OFFER a
// file is offered (param its length, data its name with the terminating zero).
class TMonitorReceiver
{
public:
    virtual ~TMonitorReceiver() = default;

    // Bytes from the terminal.
    virtual void DataInd(const unsigned char* data, std::uint16_t length) = 0;
    // The bytes of the last MSG_ZMODEM_SEND are on the line, and the next step may follow.
    virtual void DataTransmitted() = 0;
    virtual void DataAck() = 0;
    // The answer to MSG_ZMODEM_OFFER: the file (not owned) receives the data.
    virtual void AcceptFile(FILE* file) = 0;
    // Ends the transfer; MSG_ZMODEM_END with param 0 follows (from ZMODEM twice: the second
    // is a repeat).
    virtual void Abort() = 0;
};

// Makes the receiver of one terminal, reporting to the queue; null when none can be made.
using T_MonitorReceiverFactory = std::unique_ptr<TMonitorReceiver> (*)(TMessageQueue* queue);

} // namespace KovLibrary
