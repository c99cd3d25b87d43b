/*
 * Keeps the dialers by index and shows, resets or tests the selected one, holding the page's lock
 * for the whole call so that RemoveDialer waits and no dialer leaves the list while it is in use.
 */
#include "kov/device/alarm/PacDialerDiagnostics.h"

#include "kov/device/alarm/PacDialer.h"
#include "kov/runtime/Buffer.h"

namespace KovLibrary
{

TPacDialerDiagnostics::TPacDialerDiagnostics() : TBaseClass(className) {}

void TPacDialerDiagnostics::AddDialer(TPacDialer* dialer)
{
    TLockGuard guard(m_lock);
    TElementRefList::Add(dialer, dialer->Index());
}

void TPacDialerDiagnostics::RemoveDialer(TPacDialer* dialer)
{
    TLockGuard guard(m_lock);
    Delete(dialer);
}

TPacDialer* TPacDialerDiagnostics::Current()
{
    TBaseClass* selected = GetRef(m_selected);
    // A selection that names no dialer falls back to the first one, e.g. when only dialer 3 exists
    // and the selection is still 0.
    if (!selected && GetFirst())
        selected = GetFirst()->Ref();
    return dynamic_cast<TPacDialer*>(selected);
}

void TPacDialerDiagnostics::Show(TBuffer* buffer)
{
    TLockGuard guard(m_lock);
    buffer->CatPrintf("\r\nNumber of PAC's : %u\n\n", Size());
    if (TPacDialer* dialer = Current())
        dialer->ShowDiagnostics(buffer);
}

void TPacDialerDiagnostics::HandleKey(char key)
{
    TLockGuard guard(m_lock);
    if (key >= '0' && key <= '9')
    {
        // A digit without a dialer leaves the selection as it was.
        if (GetRef(static_cast<std::uint32_t>(key - '0')))
            m_selected = static_cast<std::uint8_t>(key - '0');
        return;
    }
    TPacDialer* dialer = Current();
    if (!dialer)
        return;
    if (key == 'R' || key == 'r')
        dialer->Reset();
    else if (key == 'T' || key == 't')
        dialer->Test(this);
}

} // namespace KovLibrary
