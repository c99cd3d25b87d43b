#pragma once

#include "kov/console/Diagnostics.h"
#include "kov/runtime/ElementList.h"
#include "kov/runtime/Mutex.h"

#include <cstdint>

namespace KovLibrary
{

class TPacDialer;

// The console page of all dialers: the number of dialers and the page of the selected one.
// A digit selects a dialer, "R" resets it, "T" starts a test on it.
class TPacDialerDiagnostics : public TDiagnostics, public TElementRefList
{
public:
    static constexpr const char* className = "TPacDialerDiagnostics";

    TPacDialerDiagnostics();
    void Show(TBuffer* buffer) override;
    void HandleKey(char key) override;
    void AddDialer(TPacDialer* dialer);
    void RemoveDialer(TPacDialer* dialer);
    std::uint8_t Selected() const { return m_selected; }

private:
    TPacDialer* Current();

    TMutex m_lock{true};
    std::uint8_t m_selected{0};
};

} // namespace KovLibrary
