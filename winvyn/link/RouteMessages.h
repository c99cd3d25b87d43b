#pragma once

#include <cstdint>

// What the two indirect routes hand to the link client's queue: the ISDN dialer's reports and
// the TLS reader's events. The link client forwards the dialer LEDs to the main window.
enum E_RouteMessage : std::uint16_t
{
    MSG_DIALER_LED_ON = 10474,
    MSG_DIALER_LED_OFF = 10475,
    MSG_DIALER_CONNECTED = 10476,
    MSG_DIALER_CLOSED = 10477,
    // param: the byte count; data: the panel's bytes.
    MSG_DIALER_DATA = 10478,
    MSG_TLS_CONNECTED = 10500,
    MSG_TLS_CLOSED = 10502,
    // param 0; data: the bytes read.
    MSG_TLS_DATA = 10503,
};
