#pragma once

#include <cstdint>

namespace KovLibrary
{

// Message ids that the library and the program post through observers and queues.
// The parameter and data of each are defined by the part that posts it.
enum E_MessageId : std::uint16_t
{
    MSG_TIMER_EXPIRED = 1,
    MSG_SCHEDULE_START = 20,
    MSG_SCHEDULE_END = 21,
    MSG_TFTP_DATA = 23,
    MSG_TFTP_ACK = 24,
    MSG_TFTP_ERROR = 25,
    MSG_TFTP_COMPLETE = 26,
    MSG_TFTP_READ_REQUEST = 27,
    MSG_TFTP_WRITE_REQUEST = 28,
    MSG_ZMODEM_FIRST = 30,
    // A ZMODEM session ended (param 1 on success).
    MSG_ZMODEM_END = 30,
    MSG_ZMODEM_PROGRESS = 31,
    // Bytes for the line (the data); confirmed with DataTransmitted and DataAck.
    MSG_ZMODEM_SEND = 32,
    // A file is offered (param its length, data its name with the terminating zero).
    MSG_ZMODEM_OFFER = 33,
    MSG_ZMODEM_LAST = 33,
    MSG_SOCKET_CONNECTED = 100,
    MSG_SOCKET_ACCEPTED = 101,
    MSG_SOCKET_CLOSED = 102,
    MSG_SOCKET_DATA = 103,
    MSG_SOCKET_ERROR = 104,
    MSG_ICMP_ECHO_REPLY = 111,
    MSG_DESTINATION_UNREACHABLE = 112,
    MSG_SERIAL_DATA = 150,
    MSG_RUDP_FIRST = 200,
    MSG_RUDP_LAST = 210,
    MSG_REFERENCE_ADDED = 475,
    MSG_REFERENCE_REMOVED = 476,
    MSG_ENTITY_ADDED = 477,
    MSG_ENTITY_REMOVED = 478,
    MSG_CLOCK_SET = 565,
    MSG_MENU_FIRST = 570,
    MSG_MENU_LAST = 572,
};

} // namespace KovLibrary
