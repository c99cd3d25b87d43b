#include "winvyn/shell/MainFM.h"

// Placeholder of the connection code: no TLS route yet.

TTlsClient* TMainFM::TlsClient() const
{
    return nullptr;
}
