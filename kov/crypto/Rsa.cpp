/*
 * Builds an RSA key from two given primes and enciphers or deciphers byte runs in place, block by
 * block. The constructor and SetKey both go through RsaGenKey to GenRsaKey, which commits the
 * numbers once its checks have passed. The modulus in m_n then fixes the block size k that the
 * ciphering methods share, and a k of 0 is how they recognise a missing key.
 */
#include "kov/crypto/Rsa.h"

#include "kov/runtime/Buffer.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace KovLibrary
{

namespace
{
// Unusable as a modulus: too small for a one-byte plain block, too wide for exact
// reduction, or with cipher values that k bytes cannot hold.
bool UsableModulus(const TBigNumber& n)
{
    const unsigned bits = n.NrOfBits();
    // With 17 bits k would be 21 / 8 = 2, and 16 bits cannot hold every cipher value. With 12 bits
    // k is 2 and the single plain byte stays below n.
    return bits >= 12 && bits <= 511 && (bits % 8 == 0 || bits % 8 >= 4);
}
} // namespace

TRsaCrypt::TRsaCrypt(const T_EncryptionKey* key) : TBaseClass(className), TEncryption(key)
{
    // Another type's key bytes are no text pointers.
    if (key && key->Type == ENC_RSA)
        RsaGenKey(TBigNumber(key->Primes[0]), TBigNumber(key->Primes[1]));
}

TEncryption* TRsaCrypt::Create(const T_EncryptionKey* key)
{
    if (!key || key->Type != ENC_RSA)
        return nullptr;
    std::unique_ptr<TRsaCrypt> cipher;
    try
    {
        cipher.reset(new TRsaCrypt(key));
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    return cipher->BlockSize() ? cipher.release() : nullptr;
}

bool TRsaCrypt::SetKey(const T_EncryptionKey* key)
{
    if (!key || key->Type != ENC_RSA)
        return false;
    return RsaGenKey(TBigNumber(key->Primes[0]), TBigNumber(key->Primes[1]));
}

TRsaCrypt::~TRsaCrypt()
{
    m_d.Clear();
    m_p.Clear();
    m_q.Clear();
    m_phi.Clear();
}

std::uint8_t TRsaCrypt::BlockSize()
{
    return static_cast<std::uint8_t>((m_n.NrOfBits() + 4) / 8);
}

bool TRsaCrypt::RsaGenKey(TBigNumber first, TBigNumber second)
{
    const TBigNumber oldP = m_p, oldQ = m_q;
    // GenRsaKey reads its primes from the members, so they are set first and put back if it fails.
    m_p = first;
    m_q = second;
    if (GenRsaKey())
        return true;
    m_p = oldP;
    m_q = oldQ;
    return false;
}

bool TRsaCrypt::GenRsaKey()
{
    TBigNumber p = m_p, q = m_q;
    if (q > p)
        std::swap(p, q);
    const TBigNumber one(1ul);
    const TBigNumber p1 = p - one, q1 = q - one;

    TBigNumber g = p1;
    g.GCD(q1);
    if (g > TBigNumber(16ul))
        return false;

    TBigNumber n = p * q;
    if (!q.IsZero() && n / q != p)
        return false; // the product wrapped
    if (!UsableModulus(n))
        return false;
    const TBigNumber phi = p1 * q1;
    // lambda is the least common multiple of p - 1 and q - 1. For 61 and 53, g = 4, n = 3233, phi
    // = 3120, lambda = 780 and d = 761, since 41 * 761 = 40 * 780 + 1.
    const TBigNumber lambda = phi / g;

    TBigNumber e(41ul);
    TBigNumber common = phi;
    common.GCD(e);
    if (common != one)
    {
        e = TBigNumber(257ul);
        common = phi;
        common.GCD(e);
        if (common != one)
            return false;
    }
    TBigNumber d = e;
    // An inverse exists because e shares no factor with phi, and lambda divides phi.
    d.InverseExpMod(lambda);

    m_p = p;
    m_q = q;
    m_n = n;
    m_e = e;
    m_d = d;
    m_phi = phi;
    return true;
}

unsigned long TRsaCrypt::Encrypt(unsigned char* data, unsigned long length)
{
    const unsigned k = BlockSize();
    if (k == 0 || !data)
        return 0;
    // With k = 64, 100 bytes take 2 blocks, of 63 and 37 plain bytes, and come out as 128.
    const unsigned long blocks = length / k + 1;
    if (blocks * (k - 1) < length)
        return 0;

    // Cipher blocks are longer than plain ones and would overrun the plain text still to come.
    const std::vector<unsigned char> plain(data, data + length);
    TBigNumber block;
    for (unsigned long i = 0; i < blocks; ++i)
    {
        const unsigned long from = i * (k - 1);
        const unsigned long take = from < length ? std::min<unsigned long>(k - 1, length - from) : 0;
        block.SetValue(plain.data() + std::min(from, length), static_cast<unsigned short>(take));
        block.ExpMod(m_e, m_n);
        std::copy_n(block.GetData(), k, data + i * k);
    }
    return blocks * k;
}

unsigned long TRsaCrypt::Encrypt(TBuffer* buffer)
{
    const unsigned k = BlockSize();
    if (!buffer || k == 0 || !buffer->Data())
        return 0;
    const std::uint32_t length = buffer->Len();
    // With k = 64, 100 bytes are padded to 128, which need 3 blocks, so 92 zero bytes are appended
    // to reach 192.
    const std::uint32_t padded = (length + k - 1) / k * k;
    const unsigned long blocks = padded / k + 1;
    if (blocks * (k - 1) < padded)
        return 0;
    const std::vector<unsigned char> zeros(blocks * k - length, 0);
    buffer->Set(length, zeros.data(), static_cast<std::uint32_t>(zeros.size()));
    return Encrypt(buffer->Data(), padded);
}

unsigned long TRsaCrypt::Decrypt(unsigned char* data, unsigned long length)
{
    const unsigned k = BlockSize();
    if (k == 0 || !data)
        return 0;
    const unsigned long blocks = length / k;
    if (blocks == 0)
        return 0;

    // Block j is read before the (shorter) plain block j - 1 is written over its start.
    TBigNumber block;
    for (unsigned long j = 0; j < blocks; ++j)
    {
        block.SetValue(data + j * k, static_cast<unsigned short>(k));
        block.ExpMod(m_d, m_n);
        // The k-th byte written is overwritten by the next block. The write ends at or before (j +
        // 1) * k, so unread cipher text stays intact.
        std::copy_n(block.GetData(), k, data + j * (k - 1));
    }
    // block still holds the last plain block: 37 significant bytes after one full block of 63 give
    // 100. A zero block shows no length and counts in full.
    const unsigned long significant = (block.NrOfBits() + 7) / 8;
    if (significant == 0)
        return blocks * (k - 1);
    return (blocks - 1) * (k - 1) + std::min<unsigned long>(significant, k - 1);
}

} // namespace KovLibrary
