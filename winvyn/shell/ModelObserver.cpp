/*
 * Routes messages by calling thread: a send on the constructing thread runs the handler before
 * returning 1, and the rest is passed to the fallback. With no fallback, what would go there is
 * dropped and 0 is returned.
 */
#include "winvyn/shell/ModelObserver.h"

using namespace KovLibrary;

TModelObserver::TModelObserver(std::function<void(TMessage*)> handler, TObserver* fallback)
    : TBaseClass(className), m_handler(std::move(handler)), m_fallback(fallback),
      m_thread(std::this_thread::get_id())
{
}

std::uint32_t TModelObserver::DeleteMessages(const TBaseClass* sender)
{
    return m_fallback ? m_fallback->DeleteMessages(sender) : 0;
}

// Messages handled here are not stored, so there is nothing to flush; the fallback is left alone.
std::uint32_t TModelObserver::FlushMessages(const TBaseClass*)
{
    return 0;
}

std::uint32_t TModelObserver::SendMessageA(std::uint16_t id, std::uint32_t param, const T_MessageData* data,
                                           TBaseClass* sender)
{
    if (std::this_thread::get_id() != m_thread)
        return m_fallback ? m_fallback->SendMessageA(id, param, data, sender) : 0;
    if (m_fallback && !m_fallback->Enabled())
        return 0;
    // The message lives on the stack, so the handler must not keep its pointer.
    TMessage message(id, param, data, sender);
    ++m_handled;
    m_handler(&message);
    return 1;
}

std::uint32_t TModelObserver::PostMessageA(std::uint16_t id, std::uint32_t param, const T_MessageData* data,
                                           TBaseClass* sender)
{
    return m_fallback ? m_fallback->PostMessageA(id, param, data, sender) : 0;
}
