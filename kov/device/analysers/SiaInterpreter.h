#pragma once

#include "kov/device/analysers/Analyser.h"

namespace KovLibrary
{

// Type 2: SIA-style frames (a start byte out of "3SPB14", at most 100 bytes, then 0x14),
// shown and acknowledged one per call. StartAnalyser(true) answers frames starting with "P"
// with "!" instead of ACK.
class TSiaInterpreter final : public TAnalyser
{
public:
    static constexpr const char* className = "TSiaInterpreter";
    static constexpr unsigned char terminator = 0x14;
    static constexpr unsigned maxFrame = 100;

    explicit TSiaInterpreter(TDisplay* display);
    void Interpret(const unsigned char* data, unsigned short& count) override;
    void StartAnalyser(bool start) override { m_answerP = start; }

private:
    bool m_answerP{false};
};

} // namespace KovLibrary
