/*
 * Computes two 16-bit CRCs and a 32-bit one. The Crc16 class steps bit by bit because its mask can
 * change, while Crc32 and the free functions look up tables built at compile time. In both classes
 * Init sets the register, Update advances it and Final turns it into a result. The free functions
 * keep no register between calls, but the latest result is stored in one atomic word.
 */
#include "kov/crypto/Crc.h"

#include <array>
#include <atomic>

namespace
{

constexpr std::array<std::uint32_t, 256> MakeCrc32Table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> MakeCcittTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i)
    {
        // The byte enters at the top of the 16-bit register; bits shifted past bit 15 pile up
        // harmlessly and the cast drops them.
        unsigned c = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
        table[i] = static_cast<std::uint16_t>(c);
    }
    return table;
}

constexpr auto crc32Table = MakeCrc32Table();
constexpr auto ccittTable = MakeCcittTable();
static_assert(crc32Table[1] == 0x77073096u);
static_assert(ccittTable[1] == 0x1021);

std::atomic<unsigned short> crc16Value{0};

inline std::uint16_t BitStep(std::uint16_t crc, unsigned char byte, std::uint16_t mask)
{
    for (int bit = 0; bit < 8; ++bit)
    {
        // The lowest bits of data and register decide whether the mask is applied. With mask
        // 0xA001, byte 0x01 on a CRC of 0 gives 0xA001 after the first step and 0xC0C1 after the
        // eighth.
        crc = ((byte ^ crc) & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ mask) : crc >> 1;
        byte >>= 1;
    }
    return crc;
}

} // namespace

namespace KovLibrary
{

Crc16::Crc16() : TBaseClass(className) {}

int Crc16::Init()
{
    m_crc = m_initValue;
    return 0;
}

void Crc16::Update(const unsigned char* data, unsigned long length)
{
    std::uint16_t crc = m_crc;
    for (unsigned long i = 0; i < length; ++i)
        crc = BitStep(crc, data[i], m_mask);
    m_crc = crc;
}

void* Crc16::Final()
{
    // The register is only read here, so Update may go on afterwards.
    const unsigned char bytes[2] = {static_cast<unsigned char>(m_crc >> 8),
                                    static_cast<unsigned char>(m_crc)};
    return HexText(bytes, 2);
}

std::uint16_t Crc16::CalcCrc(const unsigned char* data, unsigned long length)
{
    Init();
    Update(data, length);
    return m_crc;
}

char* Crc16::CalcChecksum(const unsigned char* data, unsigned long length)
{
    CalcCrc(data, length);
    return static_cast<char*>(Final());
}

void Crc16::UpdateCrc(unsigned short* crc, unsigned char byte) const
{
    *crc = BitStep(*crc, byte, m_mask);
}

Crc32::Crc32() : TBaseClass(className) {}

int Crc32::Init()
{
    m_crc = 0xFFFFFFFFu;
    return 0;
}

void Crc32::crc32rfc1510_init()
{
    m_crc = 0;
}

void Crc32::Update(const unsigned char* data, unsigned long length)
{
    std::uint32_t crc = m_crc;
    // One lookup does eight bit steps: the low register byte, mixed with the data byte, picks the
    // entry.
    for (unsigned long i = 0; i < length; ++i)
        crc = crc32Table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    m_crc = crc;
}

unsigned char* Crc32::crc32rfc1510_final()
{
    m_digest[0] = static_cast<unsigned char>(m_crc >> 24);
    m_digest[1] = static_cast<unsigned char>(m_crc >> 16);
    m_digest[2] = static_cast<unsigned char>(m_crc >> 8);
    m_digest[3] = static_cast<unsigned char>(m_crc);
    return m_digest;
}

void* Crc32::Final()
{
    // The complement stays in m_crc, which CalcCrc returns; a second Final without Init would undo
    // it.
    m_crc ^= 0xFFFFFFFFu;
    return crc32rfc1510_final();
}

std::uint32_t Crc32::CalcCrc(const unsigned char* data, unsigned long length)
{
    Init();
    Update(data, length);
    Final();
    return m_crc;
}

char* Crc32::CalcChecksum(const unsigned char* data, unsigned long length)
{
    // Called for its side effect: its Final fills m_digest, which the next line reads.
    CalcCrc(data, length);
    return HexText(m_digest, sizeof m_digest);
}

} // namespace KovLibrary

unsigned short UpdateCRC(unsigned short c, unsigned short crc)
{
    // The register's top byte picks the entry and c lands in the freed low bits. For c = 1 and crc
    // = 0x0100 that is 0x1021 ^ 1 = 0x1020, as the cast drops the bit shifted past 15.
    return static_cast<unsigned short>(ccittTable[(crc >> 8) & 0xFF] ^ (crc << 8) ^ c);
}

unsigned short Crc16(const unsigned char* data, int length)
{
    // Worked in a local so that concurrent callers cannot mix their values; only the
    // finished result goes to the process-wide word.
    unsigned short crc = 0;
    for (int i = 0; i < length; ++i)
        crc = UpdateCRC(data[i], crc);
    // Relaxed order is enough for a lone value that guards no other data; with concurrent callers
    // the last store stays.
    crc16Value.store(crc, std::memory_order_relaxed);
    return crc;
}

unsigned short Crc16Value()
{
    return crc16Value.load(std::memory_order_relaxed);
}
