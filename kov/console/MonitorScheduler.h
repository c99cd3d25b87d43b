#pragma once

#include "kov/runtime/BaseClass.h"

namespace KovLibrary
{

class TMessageScheduler;

// The base of the debug menu and its clients: they all run on one message scheduler,
// "TMonitorScheduler", made by the first instance and deleted with the last.
class TMonitorScheduler : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TMonitorScheduler";
    static TClassStatics statics;

    TMonitorScheduler();
    ~TMonitorScheduler() override;
    TMonitorScheduler(const TMonitorScheduler&) = delete;
    TMonitorScheduler& operator=(const TMonitorScheduler&) = delete;

    // Null while no instance exists.
    static TMessageScheduler* Scheduler();

private:
    static TMessageScheduler* pMessageScheduler;
};

} // namespace KovLibrary
