/*
 * Turns module-bus messages into delimited, enciphered frames and received bytes back into
 * messages. A frame is started, filled and ended once, then sent or copied out; MakeFrame does all
 * the building in one call. Receiving goes the other way: find the flags, undo the escapes, check
 * length and CRC over the enciphered bytes, and only then decipher. Both directions share the link
 * bytes, so what Decrypt takes from a received frame goes into the next one that Encrypt handles.
 */
#include "kov/device/bus/MbusMessage.h"

#include "kov/crypto/Crc.h"
#include "kov/net/Comport.h"
#include "kov/runtime/Config.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace KovLibrary
{
namespace
{
std::mutex keysLock;
T_MbusKeys defaultKeys;

std::unique_ptr<TEncryption> KovCipher(std::uint16_t key)
{
    T_EncryptionKey record;
    record.Type = ENC_KOV;
    record.Key[0] = static_cast<std::uint8_t>(key);
    record.Key[1] = static_cast<std::uint8_t>(key >> 8);
    std::unique_ptr<TEncryption> cipher(TEncryption::Create(&record));
    WipeKeyMaterial(record.Key, sizeof record.Key);
    return cipher;
}

// Kinds whose data travels behind a four-byte header under the first key. Apart from these and
// data frames, Encrypt and Decrypt leave a frame's contents as they are.
bool HeaderKind(unsigned t)
{
    return t == MBUS_ID_ASSIGN || t == MBUS_ID_CHECK || t == MBUS_ID_CHECK_RESPONSE;
}
} // namespace

T_MbusKeys TMbusMessage::DefaultKeys()
{
    std::lock_guard guard(keysLock);
    return defaultKeys;
}

void TMbusMessage::SetDefaultKeys(const T_MbusKeys& keys)
{
    std::lock_guard guard(keysLock);
    defaultKeys = keys;
}

void TMbusMessage::LoadDefaultKeys(const char* path)
{
    // Starts from the keys in force, so a name that the load does not set keeps its value.
    T_MbusKeys keys = DefaultKeys();
    const T_Command table[] = {
        {"MBUS_KEY1", {{7, &keys.busKey1, 0}}},
        {"MBUS_KEY2", {{7, &keys.busKey2, 0}}},
        {nullptr, {}},
    };
    TConfig::Load(table, path);
    SetDefaultKeys(keys);
}

TMbusMessage::TMbusMessage(const T_MbusKeys& keys, TRandomSource* random)
    : TBaseClass(className), m_key1(KovCipher(keys.busKey1)), m_key2(KovCipher(keys.busKey2)),
      m_random(random)
{
    if (!m_random)
    {
        m_ownRandom = std::make_unique<TMersenneTwister>();
        // The object's address is mixed in so that two codecs made at the same moment do not start
        // from the same seed.
        m_ownRandom->Randomize(m_ownRandom->TimeSeed() ^
                               static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this)));
        m_random = m_ownRandom.get();
    }
}

TMbusMessage::~TMbusMessage() = default;

unsigned char TMbusMessage::RandomByte()
{
    return static_cast<unsigned char>(m_random->GenRand() >> 24);
}

unsigned short TMbusMessage::Crc16(const unsigned char* data, unsigned short count)
{
    KovLibrary::Crc16 crc;
    crc.SetMask(0x1021);
    return crc.CalcCrc(data, count);
}

void TMbusMessage::CreateStartOfFrame(unsigned char id, unsigned char type)
{
    m_tx.body.fill(0);
    m_tx.len() = 0;
    m_tx.id() = id;
    m_tx.type() = type;
    if ((type & 0x1F) == MBUS_DATA)
    {
        // A data frame begins with one byte of its own, counted in len, so the payload starts at
        // data()[1]. Encrypt sets the lowest bit of that byte.
        m_tx.data()[0] = 0;
        m_tx.len() = 1;
    }
}

void TMbusMessage::AddData2Frame(const unsigned char* data, unsigned char count)
{
    // A full frame of 100 grows to 104 in Encrypt and, with the 3 leading bytes and the CRC, takes
    // 109 of the 112 in body. The first byte of a data frame counts too, so its payload stops at
    // 99.
    if (!data || m_tx.len() + count > maxData)
        return;
    std::memcpy(m_tx.data() + m_tx.len(), data, count);
    m_tx.len() = static_cast<unsigned char>(m_tx.len() + count);
}

void TMbusMessage::AddDataType2Frame(unsigned char value)
{
    AddData2Frame(&value, 1);
}

void TMbusMessage::MakeFrame(unsigned char value, unsigned char type)
{
    m_tx.body.fill(0);
    m_tx.type() = type;
    if (type == MBUS_ID_CHECK_RESPONSE)
    {
        m_tx.len() = 1;
        m_tx.id() = 255;
        m_tx.data()[0] = value;
    }
    else
    {
        m_tx.len() = 0;
        m_tx.id() = value;
    }
    CreateEndOfFrame();
}

void TMbusMessage::CreateEndOfFrame()
{
    // Encrypt lengthens the data, so the length must be taken after it: len 9 puts the CRC at 12
    // and 13. Call this once per frame, as a second call would encipher the result again.
    Encrypt();
    const unsigned length = m_tx.len() + 3u;
    const unsigned short crc = Crc16(m_tx.body.data(), static_cast<unsigned short>(length));
    m_tx.body[length] = static_cast<unsigned char>(crc >> 8);
    m_tx.body[length + 1] = static_cast<unsigned char>(crc);
}

void TMbusMessage::Encrypt()
{
    const unsigned n = m_tx.len();
    unsigned char* data = m_tx.data();
    const unsigned t = m_tx.type() & 0x0F;
    if (HeaderKind(t))
    {
        std::memmove(data + 4, data, n);
        data[0] = RandomByte();
        data[1] = RandomByte();
        data[2] = m_link1;
        data[3] = m_link2;
        m_key1->Encrypt(data, n + 4);
        m_tx.len() = static_cast<unsigned char>(n + 4);
    }
    else if (t == MBUS_DATA)
    {
        // This byte stays in clear. Behind it come two random bytes, link byte 2, the payload
        // length and the payload, enciphered together. With n = 3 the payload is 2, two zeros pad
        // it to four, 8 bytes are enciphered and len becomes 9.
        data[0] |= 1;
        const unsigned payload = n > 0 ? n - 1 : 0;
        std::memmove(data + 5, data + 1, payload);
        data[1] = RandomByte();
        data[2] = RandomByte();
        data[3] = m_link2;
        data[4] = static_cast<unsigned char>(n - 1);
        unsigned len = n;
        if (n <= 4)
        {
            // Short payloads are padded to four bytes; zeros, so nothing stale leaves.
            std::memset(data + 5 + payload, 0, 4 - payload);
            len = 5;
        }
        m_key2->Encrypt(data + 1, len + 3);
        m_tx.len() = static_cast<unsigned char>(len + 4);
    }
}

bool TMbusMessage::Decrypt()
{
    const unsigned len = m_rx.len();
    unsigned char* data = m_rx.data();
    const unsigned t = m_rx.type() & 0x0F;
    // Lengths come from the line: they must lie within what was received.
    if (len + 5u > m_decoded)
        return false;
    if (HeaderKind(t))
    {
        if (len < 4)
            return false;
        m_key1->Decrypt(data, len);
        m_link1 = data[2];
        m_link2 = data[3];
        std::memmove(data, data + 4, len - 4);
    }
    else if (t == MBUS_DATA)
    {
        if (len < 5)
            return false;
        // Deciphered in a copy, because the payload length can only be checked afterwards and the
        // frame must stay as it was if that does not fit. With len 9 the payload may be at most 4.
        unsigned char plain[T_MbusFrameInfo::capacity];
        std::memcpy(plain, data + 1, len - 1);
        m_key2->Decrypt(plain, len - 1);
        const unsigned payload = plain[3];
        if (payload > len - 5)
            return false;
        std::memcpy(data + 1, plain, len - 1);
        // The sender put its link byte 2 here; on this side it becomes link byte 1. It is read
        // before the memmove can write over it.
        m_link1 = data[3];
        std::memmove(data + 1, data + 5, payload);
        m_rx.len() = static_cast<unsigned char>(payload + 1);
    }
    return true;
}

unsigned char TMbusMessage::InsertPadding(unsigned char* buf, unsigned char count)
{
    unsigned extra = 0;
    for (unsigned i = 0; i < count; ++i)
        extra += buf[i] == flag || buf[i] == escape;
    if (extra == 0)
        return count;
    unsigned to = count + extra;
    // Filling from the back keeps bytes still to be read from being overwritten. For 01 7E 02
    // there is one escape, so to starts at 4: 02 goes to index 3, 5E to 2, 7D to 1, and 01 stays
    // at 0.
    for (unsigned from = count; from-- > 0;)
    {
        const unsigned char b = buf[from];
        if (b == flag || b == escape)
        {
            buf[--to] = b ^ 0x20;
            buf[--to] = escape;
        }
        else
            buf[--to] = b;
    }
    return static_cast<unsigned char>(count + extra);
}

unsigned short TMbusMessage::TxBytes(unsigned char* out) const
{
    const unsigned body = m_tx.len() + 5u;
    unsigned short n = 0;
    out[n++] = flag;
    std::memcpy(out + n, m_tx.body.data(), body);
    n = static_cast<unsigned short>(n + InsertPadding(out + n, static_cast<unsigned char>(body)));
    out[n++] = flag;
    return n;
}

bool TMbusMessage::Send(TComport* port)
{
    unsigned char out[2 * T_MbusFrameInfo::capacity + 2];
    const unsigned short n = TxBytes(out);
    return port && port->Write(out, n);
}

void TMbusMessage::GetTxMessage(TBuffer* out)
{
    unsigned char bytes[2 * T_MbusFrameInfo::capacity + 2];
    if (out)
        out->Append(bytes, TxBytes(bytes));
}

unsigned char TMbusMessage::GetByte(const unsigned char* p, unsigned char count, unsigned char* out)
{
    if (!p || count == 0 || *p == flag)
    {
        *out = 0;
        return 0;
    }
    // An escape that is the last byte has no partner and is taken as it stands.
    if (*p == escape && count >= 2)
    {
        *out = p[1] ^ 0x20;
        return 2;
    }
    *out = *p;
    return 1;
}

const T_MbusFrameInfo* TMbusMessage::Decode(const unsigned char* data, unsigned short count)
{
    m_rx.body.fill(0);
    unsigned n = 0;
    unsigned at = 0;
    while (at < count && n < maxReceived)
    {
        const auto left = static_cast<unsigned char>(std::min(count - at, 255u));
        const unsigned char used = GetByte(data + at, left, &m_rx.body[n]);
        if (used == 0)
            break;
        at += used;
        ++n;
    }
    m_decoded = static_cast<unsigned short>(n);
    m_maxDecoded = std::max(m_maxDecoded, m_decoded);
    return &m_rx;
}

bool TMbusMessage::CrcCheck() const
{
    const unsigned length = m_rx.len() + 3u;
    if (length + 2 > m_decoded)
        return false;
    const unsigned short stored = static_cast<unsigned short>(m_rx.body[length] << 8 | m_rx.body[length + 1]);
    return stored == Crc16(m_rx.body.data(), static_cast<unsigned short>(length));
}

const T_MbusFrameInfo* TMbusMessage::Analyse(const unsigned char*& data, unsigned short& count)
{
    while (count)
    {
        const unsigned char b = *data++;
        --count;
        if (m_receiveState == 0)
        {
            m_error = ERR_NONE;
            if (b == flag)
            {
                m_receiveState = 1;
                m_accumulator.Clear();
            }
            continue;
        }
        if (b == flag)
        {
            const std::uint32_t length = m_accumulator.Len();
            // Too little between two flags for len, id, type and CRC: the second flag is then
            // taken as the opening of the next frame.
            if (length < 5)
            {
                m_accumulator.Clear();
                continue;
            }
            Decode(m_accumulator.Data(), static_cast<unsigned short>(length));
            // Unescaping can leave fewer than 5 bytes; the subtraction is done in int, so it goes
            // negative and matches no len. A frame with len 9 needs 14 bytes.
            if (m_decoded - 5 != m_rx.len())
                m_error = ERR_LENGTH;
            else if (!CrcCheck())
                m_error = ERR_CRC;
            else
                m_error = Decrypt() ? ERR_NONE : ERR_LENGTH;
            // The closing flag does not open the next frame, which needs a flag of its own, as
            // TxBytes writes.
            m_receiveState = 0;
            return &m_rx;
        }
        // The limit counts bytes as received, escapes included. The 101st drops everything
        // gathered, and the search for a flag starts again.
        if (m_accumulator.Len() < maxReceived)
        {
            m_accumulator.AppendBytes(&b, 1);
            m_error = ERR_INCOMPLETE;
        }
        else
        {
            m_accumulator.Clear();
            m_receiveState = 0;
        }
    }
    m_error = m_receiveState == 1 ? ERR_INCOMPLETE : ERR_NONE;
    return nullptr;
}

const T_MbusFrameInfo* TMbusMessage::Analyse(TBuffer* in)
{
    if (!in)
        return nullptr;
    unsigned char* copy = nullptr;
    const std::uint32_t length = in->Get(&copy);
    std::unique_ptr<unsigned char[]> owned(copy);
    const unsigned char* at = copy;
    auto count = static_cast<unsigned short>(std::min<std::uint32_t>(length, 65535));
    const unsigned short start = count;
    const T_MbusFrameInfo* frame = at ? Analyse(at, count) : nullptr;
    // Bytes of an unfinished frame leave the buffer as well, because m_accumulator already has
    // them; what follows a finished frame stays for the next call.
    in->RemoveBytes(start - count);
    return frame;
}

TTavroBusMessage::TTavroBusMessage(const T_MbusKeys& keys) : TBaseClass(className), TMbusMessage(keys) {}

const unsigned char* TTavroBusMessage::FindFrame(const unsigned char* data, unsigned short& count)
{
    const unsigned total = count;
    unsigned at = 0;
    while (at < total && data[at] != flag)
        ++at;
    if (at == total)
    {
        count = 0;
        return nullptr;
    }
    for (;;)
    {
        const unsigned remaining = total - at;
        // Only the low byte of the count is looked at here, as the bus's own analyser does.
        const unsigned low = remaining & 0xFF;
        if (low < 5)
        {
            count = static_cast<unsigned short>(remaining);
            return nullptr;
        }
        unsigned distance = 0;
        for (unsigned i = 1; i < low; ++i)
            if (data[at + i] == flag)
            {
                distance = i;
                break;
            }
        if (distance == 0)
        {
            // No closing flag found: the bytes from the opening flag on are left to the caller to
            // keep, unless there are already more than 100.
            count = remaining > maxReceived ? 0 : static_cast<unsigned short>(remaining);
            return nullptr;
        }
        if (distance < 5)
        {
            at += distance;
            continue;
        }
        if (distance > maxReceived)
        {
            count = 0;
            return nullptr;
        }
        // With the opening flag at 2 in a block of 20 and the closing one 12 further on, 18 - 12 -
        // 1 leaves 5, and the body starts at 3.
        count = static_cast<unsigned short>(remaining - distance - 1);
        return data + at + 1;
    }
}

const T_MbusFrameInfo* TTavroBusMessage::Analyse(const unsigned char* data, unsigned short& count)
{
    // Taken before FindFrame changes count. The range given to Decode runs to the block's end, but
    // Decode stops at the closing flag.
    const unsigned char* end = data + count;
    const unsigned char* body = FindFrame(data, count);
    m_error = ERR_NONE;
    if (!body)
        return nullptr;
    Decode(body, static_cast<unsigned short>(end - body));
    // Both checks run, so a frame can carry both bits, 3 in all; Decrypt runs only when neither is
    // set. The frame is returned either way, so the caller has to look at Error.
    if (m_decoded - 5 != m_rx.len())
        m_error |= ERR_LENGTH;
    if (!CrcCheck())
        m_error |= ERR_CRC;
    if (m_error == ERR_NONE && !Decrypt())
        m_error = ERR_LENGTH;
    return &m_rx;
}

} // namespace KovLibrary
