#pragma once

#include "kov/crypto/BigNumber.h"
#include "kov/crypto/Encryption.h"

#include <cstdint>

namespace KovLibrary
{

class TBuffer;

// The ENC_RSA cipher: textbook RSA on 512-bit numbers, without padding; each block is
// m^e mod n. A plain block is k - 1 bytes and a cipher block k bytes, k = (bits of n + 4)
// / 8, both least significant byte first, so enciphering makes the data longer.
class TRsaCrypt final : public TEncryption
{
public:
    static constexpr const char* className = "TRsaCrypt";

    // Generates the key from the texts of key->Primes of an ENC_RSA record ("0x..." or
    // "0..." hexadecimal, otherwise decimal). Without one, or when the generation fails, the
    // object has no key: BlockSize() 0, nothing enciphered. Null texts read as 0.
    explicit TRsaCrypt(const T_EncryptionKey* key = nullptr);
    // The cipher for an ENC_RSA record, or null when its key cannot be generated or
    // allocation fails. The caller owns it.
    static TEncryption* Create(const T_EncryptionKey* key);
    // Wipes the private numbers.
    ~TRsaCrypt() override;
    TRsaCrypt(const TRsaCrypt&) = delete;
    TRsaCrypt& operator=(const TRsaCrypt&) = delete;

    // The first block is padded
    // with zero bytes to whole blocks and then grown by one block, the room the longer
    // cipher text needs; it ends as the cipher text. 0, the buffer untouched, when it is
    // empty, there is no key, or it is too long (see Encrypt).
    unsigned long Encrypt(TBuffer* buffer) override;
    using TEncryption::Decrypt;

    // length plain bytes become B * k cipher bytes from the start of data, B = length / k
    // + 1; data must hold B * k bytes. 0, with data untouched, without a key, for null
    // data, or when the B blocks cannot hold length bytes (past k * (k - 1) bytes).
    unsigned long Encrypt(unsigned char* data, unsigned long length) override;
    // Whole k-byte blocks become (k - 1)-byte plain blocks from the start of data; returns
    // the plain length without the last block's top zero bytes. A partial block at the end
    // is left alone. 0 without a key or without a whole block.
    unsigned long Decrypt(unsigned char* data, unsigned long length) override;
    // For an ENC_RSA record generates the key from its primes and returns whether that
    // succeeded (the old key stays when not); false for other types.
    bool SetKey(const T_EncryptionKey* key) override;
    // k; 0 without a key.
    std::uint8_t BlockSize() override;

    // p = first, q = second, then GenRsaKey; on failure the old key stays, primes included.
    bool RsaGenKey(TBigNumber first, TBigNumber second);
    // A key from the primes p and q (p becomes the greater); e is 41, or 257 when 41 divides
    // (p - 1)(q - 1). Fails, keeping the old key, when (p - 1) and (q - 1) share a divisor
    // above 16, when neither exponent fits, or when n is no usable modulus: below 12 bits,
    // above 511 bits, or with 1 to 3 bits over whole bytes, where k bytes cannot hold a
    // cipher block. The primes are not tested.
    bool GenRsaKey();

    const TBigNumber& Modulus() const { return m_n; }
    const TBigNumber& PublicExponent() const { return m_e; }
    const TBigNumber& PrivateExponent() const { return m_d; }

private:
    TBigNumber m_n, m_e, m_d, m_p, m_q, m_phi;
};

} // namespace KovLibrary
