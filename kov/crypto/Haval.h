#pragma once

#include "kov/crypto/Checksum.h"

#include <cstdint>

namespace KovLibrary
{

// HAVAL (version 1) with 3, 4 or 5 passes and 128, 160, 192, 224 or 256 bits of output.
// The settings start at 0 (not valid) and are cleared with everything else at the end of
// every computation, so each Init needs an InitAlg before it; the CalcChecksum forms set
// them themselves. Update and Final outside a started computation do nothing (Final then
// gives an empty text). The digest writes each state word least significant byte first.
class Haval final : public TChecksum
{
public:
    static constexpr const char* className = "Haval";

    // Result codes of InitAlg and Init.
    static constexpr int settingsValid = 0;
    static constexpr int badPasses = 2;
    static constexpr int badBits = 3;

    Haval();
    ~Haval() override;

    using TChecksum::CalcChecksum;
    // HAVAL with 4 passes and 128 bits.
    char* CalcChecksum(const unsigned char* data, unsigned long length) override;
    // A new checksum text of bits / 8 digest bytes; an empty text when the settings are not valid.
    char* CalcChecksum(const unsigned char* data, unsigned long length, int bits, int passes);
    // Stores the settings when both are valid; a failed call stores nothing.
    int InitAlg(int passes, int bits);
    // Starts a computation with the stored settings; a failed call changes nothing.
    int Init() override;
    void Update(const unsigned char* data, unsigned long length) override;
    // A new checksum text of output length / 8 digest bytes; then every field is cleared.
    void* Final() override;

private:
    friend struct TChecksumTestAccess;

    static int Check(int passes, int bits);
    void Clear();

    std::uint16_t m_passes{0};
    std::uint16_t m_bits{0};
    std::uint32_t m_state[8]{};
    unsigned char m_buffer[128]{};
    std::uint32_t m_occupied{0};
    std::uint64_t m_bitCount{0};
    bool m_running{false};
};

} // namespace KovLibrary
