#pragma once

#include "kov/console/Monitor.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Collects what reaches the monitor while it lives.
class TConsoleCapture : public KovLibrary::TMonitorOutput
{
public:
    TConsoleCapture() { KovLibrary::TMonitor::AttachOutput(this); }
    ~TConsoleCapture() override { KovLibrary::TMonitor::DetachOutput(this); }

    void TextOutA(const char* prefix, const char* text) override
    {
        {
            std::lock_guard guard(*m_lock);
            m_prefixes += prefix;
            m_text += text;
        }
        if (onText)
            onText(text);
    }
    std::string Text()
    {
        std::lock_guard guard(*m_lock);
        return m_text;
    }
    std::string Prefixes()
    {
        std::lock_guard guard(*m_lock);
        return m_prefixes;
    }
    void Clear()
    {
        std::lock_guard guard(*m_lock);
        m_text.clear();
        m_prefixes.clear();
    }

    std::function<void(const char*)> onText;

private:
    // On the heap: ThreadSanitizer forgets a std::mutex only when its memory is freed, and a
    // capture's stack slot reused by another test's lock would read as a lock-order inversion.
    std::unique_ptr<std::mutex> m_lock{std::make_unique<std::mutex>()};
    std::string m_text;
    std::string m_prefixes;
};
