/*
 * Lists the library's running threads on a console page with the CPU time each has used. Register
 * and Unregister print the event to the console first, then change the list under the monitor's
 * own mutex. Show walks that same list, but only tries for the mutex, so drawing the page never
 * holds up a thread that starts or stops.
 */
#include "kov/runtime/ThreadMonitor.h"

#include "kov/console/Console.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/Thread.h"

namespace KovLibrary
{

TClassStatics TThreadMonitor::statics{TThreadMonitor::className};

TThreadMonitor::TThreadMonitor() : TBaseClass(className), TMutex(true)
{
    statics.Enter(
        [this]
        {
            if (TConsole* console = pConsole())
                console->SetDiagnostics(this);
        });
    if (TConsole* console = pConsole())
        console->AddInstance(this);
}

TThreadMonitor::~TThreadMonitor()
{
    // Fetched once, before Leave, because the page and instance clean-up below still needs the
    // pointer after it.
    TConsole* console = pConsole();
    statics.Leave(
        [console]
        {
            if (console)
                console->SetDiagnostics(nullptr);
        });
    // A page that outlives its monitor would be shown from freed memory.
    if (console && console->Diagnostics() == this)
        console->SetDiagnostics(nullptr);
    if (console)
        console->DeleteInstance(this);
}

void TThreadMonitor::Register(TThread* thread)
{
    if (!thread)
        return;
    if (TConsole* console = pConsole())
    {
        console->Print(1, "Thread started: [%u] %s\n", thread->ThreadId(), thread->ClassName());
        if (thread->Owner())
            console->Print(1, "Thread Owner: %s\n", thread->Owner()->ClassName());
    }
    // Taken only after the printing, so the list is not locked during console output.
    TLockGuard guard(*this);
    TElementRefList::Add(thread, thread->ThreadId());
}

void TThreadMonitor::Unregister(TThread* thread)
{
    if (!thread)
        return;
    if (TConsole* console = pConsole())
    {
        console->Print(1, "Thread stopped: [%u] %s\n", thread->ThreadId(), thread->ClassName());
        if (thread->Owner())
            console->Print(1, "Thread Owner: %s\n", thread->Owner()->ClassName());
    }
    TLockGuard guard(*this);
    Delete(thread);
}

void TThreadMonitor::Show(TBuffer* page)
{
    if (!page)
        return;
    // The cast makes the lock's type come from the mutex base and not from the whole monitor. If
    // another thread holds the mutex, the page stays empty this time.
    std::unique_lock lock(static_cast<TMutex&>(*this), std::try_to_lock);
    if (!lock.owns_lock())
        return;
    for (TElementRef* node = GetFirst(); node; node = node->Next())
    {
        auto* thread = dynamic_cast<TThread*>(node->Ref());
        if (!thread)
            continue;
        page->CatPrintf("Thread [%05u] %-20s (%-20s):", node->Index(), thread->ClassName(),
                        thread->InstanceName());
        std::uint64_t used = 0;
        // When no time can be had, the line ends after the thread's names.
        if (thread->ThreadTime(used))
        {
            const std::uint64_t ms = used / 1000u;
            page->CatPrintf(" %02u%02u:%02u.%02u", static_cast<unsigned>(ms / 3600000u),
                            static_cast<unsigned>(ms / 60000u % 60u), static_cast<unsigned>(ms / 1000u % 60u),
                            static_cast<unsigned>(ms % 100u));
        }
        page->CatPrintf("\n");
    }
}

} // namespace KovLibrary
