// libFuzzer target: the TComportEcho analyser on outside bytes.
#include "fuzz/AnalyserHarness.h"
#include "kov/device/analysers/Analyser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!AnalyserFuzz::Run<KovLibrary::TComportEcho>(
            data, size, [](KovLibrary::TComportEcho& a, std::uint8_t s) { a.StartAnalyser(s & 1); }))
        __builtin_trap();
    return 0;
}
