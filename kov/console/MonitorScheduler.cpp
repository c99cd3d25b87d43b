#include "kov/console/MonitorScheduler.h"

#include "kov/runtime/MessageQueue.h"

#include <utility>

namespace KovLibrary
{

TClassStatics TMonitorScheduler::statics(TMonitorScheduler::className);
TMessageScheduler* TMonitorScheduler::pMessageScheduler = nullptr;

TMonitorScheduler::TMonitorScheduler() : TBaseClass(className)
{
    statics.Enter([] { pMessageScheduler = new TMessageScheduler("TMonitorScheduler"); });
}

TMonitorScheduler::~TMonitorScheduler()
{
    TMessageScheduler* retired = nullptr;
    statics.Leave([&] { retired = std::exchange(pMessageScheduler, nullptr); });
    // After the class lock: the last client may go from a handler of this very scheduler.
    TMessageScheduler::Retire(retired);
}

TMessageScheduler* TMonitorScheduler::Scheduler()
{
    return pMessageScheduler;
}

} // namespace KovLibrary
