// libFuzzer target: the XML parser, its value readers and its writers on outside bytes.
#include "fuzz/XmlParserHarness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!XmlFuzz::Run(data, size))
        __builtin_trap();
    return 0;
}
