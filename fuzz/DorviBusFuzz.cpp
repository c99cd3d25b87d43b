// libFuzzer target: the module-bus analyser on outside bytes, under every setting.
#include "fuzz/AnalyserHarness.h"
#include "kov/device/analysers/DorviBusInterpreter.h"

// Unpacks the harness's settings byte into the analyser's start parameters and traps when the
// shared run reports a broken property, so that libFuzzer keeps the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto setup = [](KovLibrary::TDorviBusInterpreter& analyser, std::uint8_t s)
    {
        KovLibrary::TAnalyserParams params;
        params.value[0] = s & 1;
        // Bits 1 and 2 give 0 to 3: settings 0x0D yields 2.
        params.value[1] = s >> 1 & 3;
        params.value[2] = s & 8 ? 5 : 0;
        params.value[3] = s & 16 ? 5 : 0;
        params.value[4] = s >> 5 & 1;
        params.value[5] = s >> 6 & 1;
        analyser.StartAnalyserPtr(&params);
    };
    if (!AnalyserFuzz::Run<KovLibrary::TDorviBusInterpreter>(data, size, setup))
        __builtin_trap();
    return 0;
}
