#include "kov/console/MonitorScheduler.h"

#include "kov/runtime/MessageQueue.h"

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
    statics.Leave(
        []
        {
            delete pMessageScheduler;
            pMessageScheduler = nullptr;
        });
}

TMessageScheduler* TMonitorScheduler::Scheduler()
{
    return pMessageScheduler;
}

} // namespace KovLibrary
