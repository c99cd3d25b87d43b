#pragma once

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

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

// The descriptors a process holds, as its /proc entry lists them ("self": this process).
inline std::vector<int> DescriptorsOf(const std::string& process)
{
    std::vector<int> handles;
    if (DIR* folder = ::opendir(("/proc/" + process + "/fd").c_str()))
    {
        while (const dirent* entry = ::readdir(folder))
            if (entry->d_name[0] != '.')
                handles.push_back(std::atoi(entry->d_name));
        ::closedir(folder);
    }
    return handles;
}

// The highest of them; -1 when none can be listed.
inline int HighestDescriptorOf(const std::string& process)
{
    const std::vector<int> handles = DescriptorsOf(process);
    return handles.empty() ? -1 : *std::max_element(handles.begin(), handles.end());
}
