/*
 * Puts one service object through its calls and checks two kinds of answer: listings succeed and
 * come back empty, while whatever needs an entry or a modem is refused with an error code or
 * false.
 */
#include "platform/win/RemoteAccess.h"

#include <gtest/gtest.h>

using namespace Platform;

// Dial-up does not exist here: the service has no modem, no entry, and dials nothing.
TEST(RemoteAccess, TheSystemsServiceHasNoModem)
{
    TSystemRemoteAccess service;
    // Filled beforehand, so that a listing which merely left the vector alone would fail.
    std::vector<RASDEVINFO> devices{{"modem", "left over"}};
    EXPECT_EQ(service.RasEnumDevices(devices), ERROR_SUCCESS);
    EXPECT_TRUE(devices.empty());
    EXPECT_NE(service.RasValidateEntryName("WinVyn Dialup connection"), ERROR_ALREADY_EXISTS);
    // Starts at 1 so that the 0 checked below must have been written by the calls, even the
    // refused ones.
    DWORD size = 1;
    RASENTRY entry;
    EXPECT_NE(service.RasGetEntryProperties("WinVyn Dialup connection", &entry, size), ERROR_SUCCESS);
    EXPECT_NE(service.RasGetEntryProperties(nullptr, nullptr, size), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    const DWORD refused = service.RasSetEntryProperties("WinVyn Dialup connection", entry);
    EXPECT_NE(refused, ERROR_SUCCESS);
    // The code just returned must have a text of its own to show the user.
    EXPECT_NE(service.RasGetErrorString(refused).find("not available"), std::string::npos);
    RASDIALPARAMS params;
    params.szPassword = "secret";
    EXPECT_NE(service.RasSetEntryDialParams(params, false), ERROR_SUCCESS);
    EXPECT_EQ(service.RasSetEntryDialParams(params, true), ERROR_SUCCESS) << "clearing always succeeds";
    EXPECT_FALSE(service.RasDialDlg("WinVyn Dialup connection", "0201234567", nullptr));
    std::vector<RASCONN> connections{{}};
    EXPECT_EQ(service.RasEnumConnections(connections), ERROR_SUCCESS);
    EXPECT_TRUE(connections.empty());
}
