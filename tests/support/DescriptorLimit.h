#pragma once

// Whether a process of this build can be brought to its descriptor limit and still be judged.
// The undefined-behaviour checker of a sanitized build opens a pipe to read the type of an
// object it has not met; at the limit it cannot, and reports a sound virtual call as one on a
// wrong type (and ends the process), whatever its suppressions say.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool descriptorLimitJudged = false;
#else
inline constexpr bool descriptorLimitJudged = true;
#endif

inline constexpr const char* descriptorLimitNotJudged =
    "a sanitized build's type check needs descriptors of its own, which a process at its limit has not";
