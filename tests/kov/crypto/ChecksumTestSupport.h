#pragma once

#include "kov/crypto/Checksum.h"
#include "kov/crypto/Crc.h"
#include "kov/crypto/Haval.h"
#include "kov/crypto/Md4.h"
#include "kov/crypto/Md5.h"
#include "kov/crypto/Rmd160.h"
#include "kov/crypto/Sha1.h"
#include "kov/crypto/Sha256.h"
#include "kov/crypto/Sha512.h"
#include "kov/crypto/Tiger.h"

#include <cstdint>
#include <memory>
#include <string>

#include <sys/mman.h>

namespace KovLibrary
{

// Reaches the length counters, so that a test can pretend a long message was already fed
// (whole blocks, state left at its initial value) without hashing it.
struct TChecksumTestAccess
{
    static void Skip(Md4& h, std::uint64_t bytes) { h.m_bitCount = bytes * 8; }
    static void Skip(Md5& h, std::uint64_t bytes) { h.m_context.blocks = bytes / 64; }
    static void Skip(Rmd160& h, std::uint64_t bytes) { h.m_context.blocks = bytes / 64; }
    static void Skip(Sha1& h, std::uint64_t bytes) { h.m_context.blocks = bytes / 64; }
    static void Skip(Sha256& h, std::uint64_t bytes) { h.m_context.blocks = bytes / 64; }
    // Without the processor's SHA instructions, as on a processor that lacks them.
    static void Portable(Sha256& h) { h.m_extensions = false; }
    static void Skip(Sha512& h, std::uint64_t bitsLow, std::uint64_t bitsHigh)
    {
        h.m_context.bitsLow = bitsLow;
        h.m_context.bitsHigh = bitsHigh;
    }
    static void SkipBits(Haval& h, std::uint64_t bits) { h.m_bitCount = bits; }
    static std::uint64_t Bits(const Haval& h) { return h.m_bitCount; }
};

} // namespace KovLibrary

namespace ChecksumTest
{

inline const unsigned char* Bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Takes over a checksum text.
inline std::string Take(char* text)
{
    std::unique_ptr<char[]> owned(text);
    return text ? std::string(text) : std::string("<null>");
}

inline std::string Hex(const unsigned char* bytes, std::size_t n)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
    {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

inline std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

inline std::string Name(KovLibrary::T_ChecksumType type)
{
    static const char* names[] = {"",     "Crc16",  "Crc32",  "Md4",    "Md5",   "Rmd160",
                                  "Sha1", "Sha256", "Sha384", "Sha512", "Tiger", "Haval"};
    return names[type];
}

// Init as the class needs it (Haval: 4 passes, 128 bits).
inline void Start(KovLibrary::TChecksum& sum, KovLibrary::T_ChecksumType type)
{
    if (type == KovLibrary::CHK_HAVAL)
        static_cast<KovLibrary::Haval&>(sum).InitAlg(4, 128);
    sum.Init();
}

// The result of Final as a checksum text, whatever form the class returns it in.
inline std::string FinalText(KovLibrary::TChecksum& sum, KovLibrary::T_ChecksumType type)
{
    using namespace KovLibrary;
    void* result = sum.Final();
    switch (type)
    {
    case CHK_CRC16:
    case CHK_MD4:
    case CHK_HAVAL:
        return Take(static_cast<char*>(result));
    case CHK_CRC32:
        return Hex(static_cast<unsigned char*>(result), 4);
    case CHK_MD5:
        return Hex(static_cast<unsigned char*>(result), 16);
    case CHK_RMD160:
    case CHK_SHA1:
        return Hex(static_cast<unsigned char*>(result), 20);
    case CHK_SHA256:
    {
        if (result)
            return "<not null>";
        unsigned char digest[32];
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j)
                digest[4 * i + j] =
                    static_cast<unsigned char>(static_cast<Sha256&>(sum).State()[i] >> (24 - 8 * j));
        return Hex(digest, 32);
    }
    case CHK_SHA384:
        return Hex(static_cast<unsigned char*>(result), 48);
    case CHK_SHA512:
        return Hex(static_cast<unsigned char*>(result), 64);
    case CHK_TIGER:
        return Hex(static_cast<unsigned char*>(result), 24);
    }
    return "<unknown>";
}

// A long run of zero bytes that costs no memory: mapped zero pages, never written.
class MappedZeros
{
public:
    explicit MappedZeros(std::size_t size) : m_size(size)
    {
        void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p != MAP_FAILED)
            m_data = static_cast<const unsigned char*>(p);
    }
    ~MappedZeros()
    {
        if (m_data)
            munmap(const_cast<unsigned char*>(m_data), m_size);
    }
    MappedZeros(const MappedZeros&) = delete;
    MappedZeros& operator=(const MappedZeros&) = delete;

    const unsigned char* Data() const { return m_data; }

private:
    std::size_t m_size;
    const unsigned char* m_data{nullptr};
};

} // namespace ChecksumTest
