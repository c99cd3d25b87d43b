#pragma once
// One run of an analyser over outside bytes, shared by the analyser fuzz targets.
// Input: a split byte, a settings byte, then the line's bytes, fed in pieces whose sizes
// follow from the split byte. The analyser must never read past what it was given (the
// sanitizers watch), never hold more than it was fed, and its answers must be whole blocks.

#include "kov/console/Display.h"
#include "kov/device/analysers/Analyser.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace AnalyserFuzz
{
using namespace KovLibrary;

template <typename T, typename Setup> bool Run(const std::uint8_t* input, std::size_t size, Setup setup)
{
    if (size < 2 || size > 70000)
        return true;
    const std::uint8_t split = input[0];
    const std::uint8_t settings = input[1];
    input += 2;
    size -= 2;
    TDisplay display;
    auto analyser = std::make_unique<T>(&display);
    setup(*analyser, settings);
    std::uint32_t state = split;
    std::size_t fed = 0;
    for (std::size_t at = 0; at < size;)
    {
        std::size_t n = size - at;
        if (split)
        {
            state = state * 1103515245u + 12345u;
            n = std::min<std::size_t>(n, 1 + (state >> 16) % (split % 64 + 1));
        }
        n = std::min<std::size_t>(n, 65535);
        analyser->AnalyseData(input + at, static_cast<unsigned short>(n));
        at += n;
        fed += n;
        if (analyser->Waiting() > fed || analyser->Waiting() > TAnalyser::maxReceived)
            return false;
        // The owner sends and acknowledges what is there.
        while (analyser->TxBufferSize())
        {
            if (!analyser->TxData())
                return false;
            analyser->DataAck();
        }
    }
    // A last call with nothing new lets a one-frame-per-call analyser go on.
    analyser->AnalyseData(nullptr, 0);
    return true;
}

} // namespace AnalyserFuzz
