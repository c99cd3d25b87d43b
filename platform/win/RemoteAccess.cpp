/*
 * Answers each remote-access call the way a system with no modem and an empty phone book would, so
 * callers follow their ordinary no-device paths. Nothing is stored between calls: the enumerations
 * succeed with an emptied list, reading or writing an entry fails with a code, and
 * RasGetErrorString turns such a code into text.
 */
#include "platform/win/RemoteAccess.h"

namespace Platform
{

DWORD TSystemRemoteAccess::RasEnumDevices(std::vector<RASDEVINFO>& devices)
{
    devices.clear();
    return ERROR_SUCCESS;
}

DWORD TSystemRemoteAccess::RasGetEntryProperties(const char* entryName, RASENTRY*, DWORD& size)
{
    size = 0;
    // A named entry is missing (623); a null or empty name fails with the missing device (657)
    // instead.
    return entryName && *entryName ? ERROR_CANNOT_FIND_PHONEBOOK_ENTRY : ERROR_DEVICE_DOES_NOT_EXIST;
}

DWORD TSystemRemoteAccess::RasSetEntryProperties(const char*, const RASENTRY&)
{
    return ERROR_DEVICE_DOES_NOT_EXIST;
}

DWORD TSystemRemoteAccess::RasValidateEntryName(const char*)
{
    // With no entries stored, no name can be taken already.
    return ERROR_SUCCESS;
}

DWORD TSystemRemoteAccess::RasSetEntryDialParams(const RASDIALPARAMS&, bool removePassword)
{
    // Nothing is stored, so there is nothing to clear.
    return removePassword ? ERROR_SUCCESS : ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
}

bool TSystemRemoteAccess::RasDialDlg(const char*, const char*, HWND)
{
    return false;
}

DWORD TSystemRemoteAccess::RasEnumConnections(std::vector<RASCONN>& connections)
{
    connections.clear();
    return ERROR_SUCCESS;
}

DWORD TSystemRemoteAccess::RasGetProjectionInfo(HRASCONN, RASPPPIP& projection)
{
    // Cleared so that no addresses from an earlier call remain beside the error.
    projection = {};
    return ERROR_DEVICE_DOES_NOT_EXIST;
}

DWORD TSystemRemoteAccess::RasHangUp(HRASCONN)
{
    return ERROR_SUCCESS;
}

std::string TSystemRemoteAccess::RasGetErrorString(DWORD error)
{
    switch (error)
    {
    case ERROR_SUCCESS:
        return "";
    case ERROR_ALREADY_EXISTS:
        return "The phone-book entry already exists.";
    case ERROR_CANNOT_FIND_PHONEBOOK_ENTRY:
        return "The phone-book entry does not exist.";
    case ERROR_DEVICE_DOES_NOT_EXIST:
        return "No modem is present: dial-up is not available on this system.";
    default:
        return "Remote access error " + std::to_string(error) + ".";
    }
}

} // namespace Platform
