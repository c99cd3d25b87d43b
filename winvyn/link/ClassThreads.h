#pragma once

#include "kov/runtime/BaseClass.h"
#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/Timer.h"

#include <cstdint>

// The scheduler and timer list that a link class shares among its instances, both named after
// the class: made when its first instance counts itself in, freed when its last counts itself
// out.
inline void EnterClassThreads(KovLibrary::TClassStatics& statics, std::uint16_t resolutionMs,
                              KovLibrary::TMessageScheduler*& scheduler, KovLibrary::TTimerList*& timerList)
{
    statics.Enter(
        [&]
        {
            timerList = new KovLibrary::TTimerList(statics.className, resolutionMs);
            scheduler = new KovLibrary::TMessageScheduler(statics.className);
        });
}

inline void LeaveClassThreads(KovLibrary::TClassStatics& statics, KovLibrary::TMessageScheduler*& scheduler,
                              KovLibrary::TTimerList*& timerList)
{
    statics.Leave(
        [&]
        {
            delete scheduler;
            scheduler = nullptr;
            delete timerList;
            timerList = nullptr;
        });
}
