// libFuzzer target: the configuration-file reader on outside bytes.
#include "fuzz/ConfigurationFileHarness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!ConfigurationFileFuzz::Run(data, size))
        __builtin_trap();
    return 0;
}
