/*
 * Builds triple-DES key records from the settings and runs text through a cipher keyed with them.
 * The two install functions make a record on the stack, hand it to the cipher and wipe it.
 * EncipherText and DecipherText use whatever key the cipher holds, so the caller must install the
 * same one before either.
 */
#include "winvyn/shell/ProgramKey.h"

#include <algorithm>

using namespace KovLibrary;

void DefaultKeyRecord(T_EncryptionKey& key, const T_ProgramSettings& settings)
{
    key.Type = ENC_3DES_3KEYS;
    // std::copy checks no bounds: the settings' key must not be longer than key.Key.
    std::copy(settings.defaultKey.begin(), settings.defaultKey.end(), key.Key);
}

void DeriveKeyRecord(T_EncryptionKey& key, std::string_view text, const T_ProgramSettings& settings)
{
    DefaultKeyRecord(key, settings);
    if (text.empty())
        return;
    // With the text "AB", key bytes 0, 2, 4 take the A and 1, 3, 5 the B. Characters beyond the
    // key's length have no effect.
    for (std::size_t j = 0; j < settings.defaultKey.size(); ++j)
        key.Key[j] ^= static_cast<std::uint8_t>(text[j % text.size()]);
}

bool InstallDefaultKey(TEncryption& cipher, const T_ProgramSettings& settings)
{
    T_EncryptionKey key;
    DefaultKeyRecord(key, settings);
    const bool installed = cipher.SetKey(&key);
    // Wiped whether or not the cipher took the record, so the key bytes do not stay behind on the
    // stack.
    WipeKeyMaterial(key.Key, sizeof key.Key);
    return installed;
}

bool InstallDerivedKey(TEncryption& cipher, std::string_view text, const T_ProgramSettings& settings)
{
    T_EncryptionKey key;
    DeriveKeyRecord(key, text, settings);
    const bool installed = cipher.SetKey(&key);
    WipeKeyMaterial(key.Key, sizeof key.Key);
    return installed;
}

std::string EncipherText(TEncryption& cipher, std::string_view text)
{
    std::string bytes(text);
    bytes.append(textCipherSuffix);
    // Works in place and keeps the length, which lets DecipherText cut off exactly the suffix's
    // size.
    cipher.Encrypt(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes)
    {
        const auto c = static_cast<unsigned char>(byte);
        if (c <= 40)
        {
            out.push_back(textEscapes[0]);
            // Byte 0 gives 41 and byte 40 gives 81.
            out.push_back(static_cast<char>(c + 41));
        }
        else if (c <= 127)
        {
            out.push_back(static_cast<char>(c));
        }
        else if (c <= 167)
        {
            out.push_back(textEscapes[1]);
            // 128 + 169 = 297, which wraps to 41; 167 gives 80.
            out.push_back(static_cast<char>((c + 169) & 0xFF));
        }
        else
        {
            out.push_back(textEscapes[2]);
            // 168 wraps to 41 and 255 to 128.
            out.push_back(static_cast<char>((c + 129) & 0xFF));
        }
    }
    return out;
}

std::string DecipherText(TEncryption& cipher, std::string_view enciphered)
{
    std::string bytes;
    bytes.reserve(enciphered.size());
    for (std::size_t i = 0; i < enciphered.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(enciphered[i]);
        const bool escape = c == '&' || c == '\'' || c == '(';
        if (!escape)
        {
            bytes.push_back(static_cast<char>(c));
            continue;
        }
        // A text cut after its escape character has nothing left to give.
        if (++i == enciphered.size())
            break;
        const auto next = static_cast<unsigned char>(enciphered[i]);
        // The mask below undoes the wrap: after the second escape character, 41 - 169 = -128 comes
        // out as 128.
        const unsigned offset = c == '&' ? 41 : c == '\'' ? 169 : 129;
        bytes.push_back(static_cast<char>((next - offset) & 0xFF));
    }
    cipher.Decrypt(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    if (bytes.size() < textCipherSuffix.size())
        return {};
    // The suffix is cut by length and not compared, so a wrong key shows no error here.
    bytes.resize(bytes.size() - textCipherSuffix.size());
    return bytes;
}

bool EncipherAndCompare(TEncryption& cipher, std::string_view plain, std::string_view enciphered)
{
    return EncipherText(cipher, plain) == enciphered;
}
