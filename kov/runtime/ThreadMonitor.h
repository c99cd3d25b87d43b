#pragma once

#include "kov/console/Diagnostics.h"
#include "kov/runtime/ElementList.h"
#include "kov/runtime/Mutex.h"

namespace KovLibrary
{

class TThread;

// The running library threads, each referenced under its thread id, shown as the
// diagnostics page of the console "TThreadMonitor". Runs no thread of its own.
class TThreadMonitor : public TElementRefList, public TDiagnostics, public TMutex
{
public:
    static constexpr const char* className = "TThreadMonitor";

    TThreadMonitor();
    ~TThreadMonitor() override;

    void Register(TThread* thread);
    void Unregister(TThread* thread);
    // One line per thread with its CPU time; nothing when the list is busy.
    void Show(TBuffer* page) override;

    static unsigned Instances() { return statics.instances(); }
    static TConsole* pConsole() { return statics.pConsole(); }

private:
    static TClassStatics statics;
};

} // namespace KovLibrary
