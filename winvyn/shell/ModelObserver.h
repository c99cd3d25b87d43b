#pragma once

#include "kov/runtime/Observer.h"

#include <functional>
#include <thread>

// The configuration model's observer for the main window. The model changes on the GUI thread
// and its callers rely on the window having seen a change when the changing call returns, so a
// message sent on the thread that made the observer is handled at once (none while the
// fallback queue is disabled, as the queue would drop it); one from any other thread, or one
// posted, goes to the fallback queue.
class TModelObserver final : public KovLibrary::TObserver
{
public:
    static constexpr const char* className = "TModelObserver";

    // handler: the window's handling of one message; fallback: not owned, may be null.
    TModelObserver(std::function<void(KovLibrary::TMessage*)> handler, KovLibrary::TObserver* fallback);

    std::uint32_t DeleteMessages(const KovLibrary::TBaseClass* sender) override;
    std::uint32_t FlushMessages(const KovLibrary::TBaseClass* sender) override;
    std::uint32_t SendMessageA(std::uint16_t id, std::uint32_t param, const KovLibrary::T_MessageData* data,
                               KovLibrary::TBaseClass* sender) override;
    std::uint32_t PostMessageA(std::uint16_t id, std::uint32_t param, const KovLibrary::T_MessageData* data,
                               KovLibrary::TBaseClass* sender) override;
    using KovLibrary::TObserver::PostMessageA;
    using KovLibrary::TObserver::SendMessageA;

private:
    std::function<void(KovLibrary::TMessage*)> m_handler;
    KovLibrary::TObserver* m_fallback;
    const std::thread::id m_thread;
};
