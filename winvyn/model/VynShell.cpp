/*
 * Routes the model's questions to the one installed shell and supplies the answer itself when the
 * shell pointer is null. That pointer is unlocked global state, so installing and asking belong on
 * one thread, and a shell must be uninstalled before it is destroyed. The location helpers work
 * out panel facts from the virtual getters that a concrete location supplies.
 */
#include "winvyn/model/VynShell.h"

#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/kinds/VynSystem.h"

namespace
{
TVynShell* installedShell = nullptr;
constexpr T_VynSettings shippedSettings{};
} // namespace

// The minor number counts only when the majors are equal: firmware 3.5 reaches 2.9 and 3.5 but not
// 3.6.
bool TVynLocation::VersionReached(std::uint8_t major, std::uint8_t minor) const
{
    const T_FirmwareVersion version = FirmwareVersion();
    return major < version.major || (major == version.major && version.minor >= minor);
}

bool TVynLocation::IsRange2System() const
{
    return InModelSet(ModelSetA) && VersionRange() == 2;
}

int TVynLocation::PinCodeLength() const
{
    const TVynDB* configuration = Configuration();
    const TVynEntity* system = configuration ? configuration->FindEntity(VYN_CLASS_SYSTEM, 0) : nullptr;
    // The cast of a null pointer gives null, so a missing configuration, a missing entity and one
    // of another type all end in length 0.
    const auto* record = dynamic_cast<const TVynSystemData*>(system);
    if (!record)
        return 0;
    return (record->Options & 1) != 0 ? 6 : 4;
}

const T_VynSettings& TVynShell::Settings() const
{
    // Refers to a static object, so the reference outlives the call and the shell.
    return shippedSettings;
}

const T_VynSettings& VynSettings()
{
    return installedShell ? installedShell->Settings() : shippedSettings;
}

void SetVynShell(TVynShell* shell)
{
    installedShell = shell;
}

TVynShell* VynShell()
{
    return installedShell;
}

TVynLocation* CurrentLocation()
{
    return installedShell ? installedShell->CurrentLocation() : nullptr;
}

bool IsConnected()
{
    return installedShell && installedShell->Connected();
}

bool LocationInModelSet(const TModelSet& set)
{
    const TVynLocation* location = CurrentLocation();
    return location && location->InModelSet(set);
}

bool IsEntitySupported(const TVynEntity* entity)
{
    if (!entity)
        return false;
    const TVynLocation* location = CurrentLocation();
    // Without a location the test short-circuits to true, the opposite of LocationInModelSet.
    return !location || location->IsEntitySupported(entity);
}

int MessageDlg(const char* text, T_MsgDlgType kind, T_MsgDlgButtons buttons)
{
    return installedShell ? installedShell->MessageDlg(text, kind, buttons) : MR_ABORT;
}

void PostToAllForms(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (installedShell)
        installedShell->PostToAllForms(message, wParam, lParam);
}

std::string EntityDisplayText(const TVynEntity* entity, bool numbered)
{
    if (!entity)
        return {};
    return installedShell ? installedShell->EntityDisplayText(entity, numbered)
                          : entity->DisplayName(numbered);
}

TVynEntity* EntityModule(const TVynEntity* entity)
{
    return entity ? entity->ConnectedEntity(VYN_CLASS_MODULE, 0) : nullptr;
}
