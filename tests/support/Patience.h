#pragma once

// How long a test's wait may see nothing move before it calls the run hung. Sanitized builds
// run the program and its simulated peers several times slower, so they get that much more.

#include <chrono>

namespace TestSupport
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int sanitizerSlowdown = 4;
#else
constexpr int sanitizerSlowdown = 1;
#endif

constexpr auto patience = std::chrono::seconds(20 * sanitizerSlowdown);
} // namespace TestSupport
