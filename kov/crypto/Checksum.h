#pragma once

#include "kov/runtime/BaseClass.h"

#include <cstdint>

namespace KovLibrary
{

class TBuffer;

enum T_ChecksumType : std::int8_t
{
    CHK_CRC16 = 1,
    CHK_CRC32 = 2,
    CHK_MD4 = 3,
    CHK_MD5 = 4,
    CHK_RMD160 = 5,
    CHK_SHA1 = 6,
    CHK_SHA256 = 7,
    CHK_SHA384 = 8,
    CHK_SHA512 = 9,
    CHK_TIGER = 10,
    CHK_HAVAL = 11,
};

// One interface for the checksums and message digests: feed bytes, get the result as a
// checksum text, two upper-case hex digits a result byte followed by a NUL. Every text
// handed out is a new char array that the caller frees with delete[]. An object holds
// no lock: one object serves one thread at a time.
class TChecksum : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TChecksum";

    // A new object of the class the code names, null for any other code; the caller deletes it.
    static TChecksum* Create(T_ChecksumType type);

    ~TChecksum() override = default;

    // Starts afresh, so anything fed before is discarded.
    virtual char* CalcChecksum(const unsigned char* data, unsigned long length) = 0;
    // 0 when the computation started (only Haval can refuse, with its own codes).
    virtual int Init() = 0;
    virtual void Update(const unsigned char* data, unsigned long length) = 0;
    // What comes back depends on the class and is documented there: a new checksum text,
    // a pointer to digest bytes inside the object, or null.
    virtual void* Final() = 0;

    // The checksum of the buffer's first block only; an empty or null buffer gives that of
    // no bytes. The caller keeps the block unchanged until the call returns.
    char* CalcChecksum(TBuffer* buffer);

protected:
    TChecksum() = default;

    // A new checksum text of the bytes.
    static char* HexText(const unsigned char* bytes, unsigned long length);
    // Init, Update and Final over the data, then a new checksum text of the size digest
    // bytes that Final leaves at digest.
    char* DigestText(const unsigned char* data, unsigned long length, const unsigned char* digest,
                     unsigned long size);
};

} // namespace KovLibrary
