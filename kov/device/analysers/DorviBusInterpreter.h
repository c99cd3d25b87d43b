#pragma once

#include "kov/device/analysers/Analyser.h"
#include "kov/device/bus/MbusMessage.h"

namespace KovLibrary
{

// Type 4: listens to the module bus and shows one frame per call as a coloured line: the
// master's frames in red ("<--"), the devices' in blue ("-->").
class TDorviBusInterpreter final : public TAnalyser
{
public:
    static constexpr const char* className = "TDorviBusInterpreter";

    explicit TDorviBusInterpreter(TDisplay* display);
    void Interpret(const unsigned char* data, unsigned short& count) override;
    // Sets raw.
    void StartAnalyser(bool start) override { m_raw = start; }
    // Six values: raw, detail level, address filter, highlight address, verbose, hide polls.
    void StartAnalyserPtr(const TAnalyserParams* params) override;

    static const char* KindName(std::uint8_t kind);
    static const char* MessageName(std::uint8_t code);
    static const char* DeviceName(std::uint8_t type);

private:
    void ShowErrors(const char* marker);
    void ShowFrame(const char* marker);

    bool m_raw{false};
    std::uint32_t m_detail{0};
    std::uint32_t m_addressFilter{0};
    bool m_hidePolls{false};
    std::uint32_t m_highlight{0};
    bool m_verbose{false};
    TTavroBusMessage m_decoder;
};

} // namespace KovLibrary
