/*
 * Picks a checksum class by its type code and supplies the steps the classes share. The buffer
 * overload takes length and pointer from the buffer and hands them to the virtual CalcChecksum.
 * DigestText runs the three virtual steps in order and leaves the text to HexText.
 */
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
#include "kov/runtime/Buffer.h"

namespace KovLibrary
{

TChecksum* TChecksum::Create(T_ChecksumType type)
{
    switch (type)
    {
    case CHK_CRC16:
        return new Crc16;
    case CHK_CRC32:
        return new Crc32;
    case CHK_MD4:
        return new Md4;
    case CHK_MD5:
        return new Md5;
    case CHK_RMD160:
        return new Rmd160;
    case CHK_SHA1:
        return new Sha1;
    case CHK_SHA256:
        return new Sha256;
    case CHK_SHA384:
        return new Sha384;
    case CHK_SHA512:
        return new Sha512;
    case CHK_TIGER:
        return new Tiger;
    case CHK_HAVAL:
        return new Haval;
    }
    return nullptr;
}

char* TChecksum::CalcChecksum(TBuffer* buffer)
{
    static constexpr unsigned char nothing = 0;
    if (!buffer)
        return CalcChecksum(&nothing, 0);
    const unsigned char* data;
    std::uint32_t length;
    {
        // Held for these two reads so that length and pointer belong together; the hashing runs
        // after the lock is released.
        TLockGuard guard(*buffer);
        length = buffer->Len();
        data = buffer->Data();
    }
    return CalcChecksum(data ? data : &nothing, length);
}

char* TChecksum::HexText(const unsigned char* bytes, unsigned long length)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    char* text = new char[2 * length + 1];
    for (unsigned long i = 0; i < length; ++i)
    {
        // High half first: byte 0xA5 becomes 'A', then '5'.
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    text[2 * length] = '\0';
    return text;
}

char* TChecksum::DigestText(const unsigned char* data, unsigned long length, const unsigned char* digest,
                            unsigned long size)
{
    Init();
    Update(data, length);
    // The returned pointer is dropped, so this suits classes whose Final leaves its digest in the
    // object; a new text would leak.
    Final();
    return HexText(digest, size);
}

} // namespace KovLibrary
