#pragma once

#include "kov/crypto/Checksum.h"

#include <cstdint>

namespace KovLibrary
{

// The 16-bit CRC worked bit by bit, least significant bit first, with a settable mask
// (reflected polynomial) and start value; no final XOR. The defaults give the CRC-16 of
// the ARC kind; a start value of 0xFFFF gives the MODBUS kind. The text puts the most
// significant byte first.
class Crc16 final : public TChecksum
{
public:
    static constexpr const char* className = "Crc16";

    Crc16();
    ~Crc16() override = default;

    using TChecksum::CalcChecksum;
    char* CalcChecksum(const unsigned char* data, unsigned long length) override;
    int Init() override;
    void Update(const unsigned char* data, unsigned long length) override;
    // A new 4-character text of the running CRC.
    void* Final() override;

    // Used by every later step.
    void SetMask(unsigned short mask) { m_mask = mask; }
    // Used from the next Init.
    void SetInitValue(unsigned short value) { m_initValue = value; }
    // Init and Update, without Final.
    std::uint16_t CalcCrc(const unsigned char* data, unsigned long length);
    // One step with this object's mask on the caller's value; the object's CRC is untouched.
    void UpdateCrc(unsigned short* crc, unsigned char byte) const;

private:
    std::uint16_t m_mask{0xA001};
    std::uint16_t m_initValue{0};
    std::uint16_t m_crc{0};
};

// The CRC-32 of IEEE 802.3 (start 0xFFFFFFFF, final complement). The RFC 1510 variant
// (start 0, no complement) is had by calling crc32rfc1510_init and crc32rfc1510_final in
// place of Init and Final. The digest puts the most significant byte first.
class Crc32 final : public TChecksum
{
public:
    static constexpr const char* className = "Crc32";

    Crc32();
    ~Crc32() override = default;

    using TChecksum::CalcChecksum;
    char* CalcChecksum(const unsigned char* data, unsigned long length) override;
    int Init() override;
    void Update(const unsigned char* data, unsigned long length) override;
    // Complements the running CRC in place; a pointer to the 4 digest bytes in the object.
    void* Final() override;

    void crc32rfc1510_init();
    // A pointer to the 4 digest bytes in the object.
    unsigned char* crc32rfc1510_final();
    // Init, Update, Final; the complemented value.
    std::uint32_t CalcCrc(const unsigned char* data, unsigned long length);

private:
    std::uint32_t m_crc{0};
    unsigned char m_digest[4]{};
};

} // namespace KovLibrary

// One step of the CRC-16 with polynomial 0x1021 in which the byte enters at the low end of
// the register: after a message the register holds M(x) mod P(x), and two more zero bytes
// finish the CRC of the XMODEM kind. The whole 16-bit c is XORed in. No state.
unsigned short UpdateCRC(unsigned short c, unsigned short crc);

// UpdateCRC over the bytes from 0, without the two zero bytes; 0 for a length of 0 or less.
// Safe to call from several threads at once.
unsigned short Crc16(const unsigned char* data, int length);

// The result of the latest ::Crc16 in the process.
unsigned short Crc16Value();
