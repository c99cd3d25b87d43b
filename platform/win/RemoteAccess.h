#pragma once

// The system's remote-access (dial-up) service as the program uses it: the modems, one
// phone-book entry in the default phone book, its dial parameters, the system's dial dialog,
// and the connections it made. The program is handed one service; the system's own one on
// Linux (TSystemRemoteAccess) has no modem, and tests give a fake.

#include "platform/win/WindowMessages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{

using DWORD = std::uint32_t;
// A dial-up connection; 0 is none.
using HRASCONN = std::uintptr_t;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623;
constexpr DWORD ERROR_DEVICE_DOES_NOT_EXIST = 657;

constexpr DWORD RASEO_RequireCHAP = 0x08000000;
constexpr DWORD RASEO_ShowDialingProgress = 0x04000000;
constexpr DWORD RASEO_PreviewPhoneNumber = 0x00200000;
constexpr DWORD RASEO_SecureLocalFiles = 0x00010000;
constexpr DWORD RASEO_SwCompression = 0x00000200;
constexpr DWORD RASEO_ModemLights = 0x00000100;
constexpr DWORD RASEO_RemoteDefaultGateway = 0x00000010;
constexpr DWORD RASEO_IpHeaderCompression = 0x00000008;
constexpr DWORD RASEO2_SharePhoneNumbers = 0x00000040;
constexpr DWORD RASEO2_UseGlobalDeviceSettings = 0x00000080;
constexpr DWORD RASEO2_DisableNbtOverIP = 0x00000200;
constexpr DWORD RASNP_Ip = 4;
constexpr DWORD RASFP_Ppp = 1;
constexpr DWORD RASEDM_DialAll = 1;

struct RASDEVINFO
{
    std::string szDeviceType; // "modem", "isdn", ...
    std::string szDeviceName;
};

// A phone-book entry; the fields the program does not set are left out (zero).
struct RASENTRY
{
    DWORD dwSize{0};
    DWORD dwfOptions{0};
    std::string szLocalPhoneNumber;
    DWORD dwfNetProtocols{0};
    DWORD dwFramingProtocol{0};
    std::string szDeviceType;
    std::string szDeviceName;
    DWORD dwFrameSize{0};
    DWORD dwSubEntries{0};
    DWORD dwDialMode{0};
    DWORD dwfOptions2{0};

    friend bool operator==(const RASENTRY&, const RASENTRY&) = default;
};

struct RASDIALPARAMS
{
    DWORD dwSize{1060};
    std::string szEntryName;
    std::string szPhoneNumber;
    std::string szUserName;
    std::string szPassword;
};

struct RASCONN
{
    DWORD dwSize{412};
    HRASCONN hrasconn{0};
    std::string szEntryName;
};

// The IP projection of a PPP connection.
struct RASPPPIP
{
    DWORD dwError{0};
    std::string szIpAddress;
    std::string szServerIpAddress;
};

// Every call returns ERROR_SUCCESS or the service's error code, whose text RasGetErrorString
// gives; GUI thread only.
class TRemoteAccess
{
public:
    virtual ~TRemoteAccess() = default;

    virtual DWORD RasEnumDevices(std::vector<RASDEVINFO>& devices) = 0;
    // Null entry name: the default entry. Null entry: only the size is reported.
    virtual DWORD RasGetEntryProperties(const char* entryName, RASENTRY* entry, DWORD& size) = 0;
    // Creates or replaces the entry.
    virtual DWORD RasSetEntryProperties(const char* entryName, const RASENTRY& entry) = 0;
    // ERROR_ALREADY_EXISTS when the phone book has an entry of the name.
    virtual DWORD RasValidateEntryName(const char* entryName) = 0;
    // removePassword: the stored password is cleared instead of set.
    virtual DWORD RasSetEntryDialParams(const RASDIALPARAMS& params, bool removePassword) = 0;
    // Shows the system's dial dialog and blocks until the user ends it; true when the
    // connection was made.
    virtual bool RasDialDlg(const char* entryName, const char* phoneNumber, HWND owner) = 0;
    virtual DWORD RasEnumConnections(std::vector<RASCONN>& connections) = 0;
    virtual DWORD RasGetProjectionInfo(HRASCONN connection, RASPPPIP& projection) = 0;
    virtual DWORD RasHangUp(HRASCONN connection) = 0;
    virtual std::string RasGetErrorString(DWORD error) = 0;
};

// The service on this system: dial-up is not supported, so it reports no device and no
// entry, and refuses to write entries or dial.
class TSystemRemoteAccess final : public TRemoteAccess
{
public:
    DWORD RasEnumDevices(std::vector<RASDEVINFO>& devices) override;
    DWORD RasGetEntryProperties(const char* entryName, RASENTRY* entry, DWORD& size) override;
    DWORD RasSetEntryProperties(const char* entryName, const RASENTRY& entry) override;
    DWORD RasValidateEntryName(const char* entryName) override;
    DWORD RasSetEntryDialParams(const RASDIALPARAMS& params, bool removePassword) override;
    bool RasDialDlg(const char* entryName, const char* phoneNumber, HWND owner) override;
    DWORD RasEnumConnections(std::vector<RASCONN>& connections) override;
    DWORD RasGetProjectionInfo(HRASCONN connection, RASPPPIP& projection) override;
    DWORD RasHangUp(HRASCONN connection) override;
    std::string RasGetErrorString(DWORD error) override;
};

} // namespace Platform
