#pragma once

// How long a test's wait may see nothing move before it calls the run hung. Sanitized builds
// run the program and its simulated peers several times slower, so they get that much more.

#include <chrono>
#include <functional>
#include <thread>

namespace TestSupport
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int sanitizerSlowdown = 4;
#else
constexpr int sanitizerSlowdown = 1;
#endif

constexpr auto patience = std::chrono::seconds(20 * sanitizerSlowdown);

// AddressSanitizer shadows every byte and keeps freed memory aside, so a process's memory says
// nothing there of what the code holds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool memoryTells = false;
#else
constexpr bool memoryTells = true;
#endif

// Waits until the condition holds; false when it did not within the patience, which only a
// hang reaches.
inline bool WaitUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + patience;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
} // namespace TestSupport
