#pragma once

#include "kov/crypto/Encryption.h"
#include "kov/crypto/MersenneTwister.h"
#include "kov/runtime/Buffer.h"

#include <array>
#include <cstdint>
#include <memory>

namespace KovLibrary
{

class TComport;

// A module-bus frame body: len, id, type, len data bytes, the CRC (high byte first).
struct T_MbusFrameInfo
{
    // Room for the largest transmit body: 3 + 104 data + 2 CRC, and some spare.
    static constexpr std::size_t capacity = 112;

    std::array<unsigned char, capacity> body{};

    unsigned char& len() { return body[0]; }
    unsigned char& id() { return body[1]; }
    unsigned char& type() { return body[2]; }
    unsigned char* data() { return body.data() + 3; }
    unsigned char len() const { return body[0]; }
    unsigned char id() const { return body[1]; }
    unsigned char type() const { return body[2]; }
    const unsigned char* data() const { return body.data() + 3; }
};

// The two 16-bit keys every device of one bus shares.
struct T_MbusKeys
{
    std::uint16_t busKey1{27381};
    std::uint16_t busKey2{20398};
};

// Frame kinds, the low five bits of the type byte.
enum : std::uint8_t
{
    MBUS_START = 0,
    MBUS_ID_REMOVE = 1,
    MBUS_ID_ASSIGN = 2,
    MBUS_ID_CHECK = 3,
    MBUS_ID_CHECK_RESPONSE = 4,
    MBUS_RR = 5,
    MBUS_RNR = 6,
    MBUS_REJ = 7,
    MBUS_DATA = 8,
};

// The module-bus frame codec: builds, enciphers, escapes and sends one transmit frame, and
// finds, unescapes, checks and deciphers received frames. One frame each way at a time, no
// lock: one thread builds and sends, one thread analyses. Frames are 0x7E-delimited; 0x7E
// and 0x7D inside are sent as 0x7D, byte ^ 0x20. A receiver takes at most 100 body bytes.
class TMbusMessage : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TMbusMessage";
    static constexpr unsigned char flag = 0x7E;
    static constexpr unsigned char escape = 0x7D;
    static constexpr unsigned maxData = 100;
    static constexpr unsigned maxReceived = 100;

    enum E_Error : std::uint8_t
    {
        ERR_NONE = 0,
        ERR_CRC = 1,
        ERR_LENGTH = 2,
        ERR_INCOMPLETE = 3,
    };

    // The keys default to the class-wide setting. The random source of the header bytes is
    // not owned; null uses a generator of the codec's own.
    explicit TMbusMessage(const T_MbusKeys& keys = DefaultKeys(), TRandomSource* random = nullptr);
    ~TMbusMessage() override;
    TMbusMessage(const TMbusMessage&) = delete;
    TMbusMessage& operator=(const TMbusMessage&) = delete;

    // The keys new codecs get; "MBUS_KEY1" and "MBUS_KEY2" of the configuration file set them.
    static T_MbusKeys DefaultKeys();
    static void SetDefaultKeys(const T_MbusKeys& keys);
    static void LoadDefaultKeys(const char* path = nullptr);

    // Building (transmit frame).
    void CreateStartOfFrame(unsigned char id, unsigned char type);
    // Refused, without notice, when the frame would pass 100 data bytes.
    void AddData2Frame(const unsigned char* data, unsigned char count);
    void AddDataType2Frame(unsigned char value);
    void MakeFrame(unsigned char value, unsigned char type);
    void CreateEndOfFrame();
    // The escaped frame with both flags, in one TComport::Write; its result.
    bool Send(TComport* port);
    // The same bytes as one new block of the buffer.
    void GetTxMessage(TBuffer* out);
    // Escapes count body bytes in place, from the end; buf needs room for 2 * count bytes.
    static unsigned char InsertPadding(unsigned char* buf, unsigned char count);

    // Receiving. Advances through the input; the receive frame once one is complete (check
    // Error first), else null with count 0. The state survives between calls.
    const T_MbusFrameInfo* Analyse(const unsigned char*& data, unsigned short& count);
    // Over the buffer's first block; the consumed bytes leave the block.
    const T_MbusFrameInfo* Analyse(TBuffer* in);
    // Unescapes into the receive frame up to the input's end, a flag or 100 bytes.
    const T_MbusFrameInfo* Decode(const unsigned char* data, unsigned short count);
    // One unescaped byte: 0 (out 0) at the end or at a flag, 2 for an escape pair, else 1.
    static unsigned char GetByte(const unsigned char* p, unsigned char count, unsigned char* out);
    // False also when the frame's length does not fit what was decoded.
    bool CrcCheck() const;
    static unsigned short Crc16(const unsigned char* data, unsigned short count);

    const T_MbusFrameInfo* Frame() const { return &m_rx; }
    const T_MbusFrameInfo* TxFrame() const { return &m_tx; }
    unsigned short Length() const { return m_decoded; }
    unsigned short MaxLength() const { return m_maxDecoded; }
    std::uint8_t Error() const { return m_error; }

    void Encrypt();
    // False, the frame untouched, when the lengths inside it do not fit the bytes received.
    bool Decrypt();

    unsigned char LinkByte1() const { return m_link1; }
    unsigned char LinkByte2() const { return m_link2; }
    void SetLinkBytes(unsigned char link1, unsigned char link2)
    {
        m_link1 = link1;
        m_link2 = link2;
    }

protected:
    // The escaped transmit frame with both flags.
    unsigned short TxBytes(unsigned char* out) const;
    unsigned char RandomByte();

    T_MbusFrameInfo m_tx;
    T_MbusFrameInfo m_rx;
    unsigned short m_decoded{0};
    unsigned short m_maxDecoded{0};
    std::uint8_t m_error{ERR_NONE};
    std::uint8_t m_receiveState{0};
    TBuffer m_accumulator{128};
    unsigned char m_link1{0};
    unsigned char m_link2{0};

private:
    std::unique_ptr<TEncryption> m_key1;
    std::unique_ptr<TEncryption> m_key2;
    TRandomSource* m_random;
    std::unique_ptr<TRandomSource> m_ownRandom;
};

// The analyser's codec: the same frames and keys, found in one block at a time with no state
// between calls. Errors are bits: 2 length wrong, 1 CRC wrong.
class TTavroBusMessage : public TMbusMessage
{
public:
    static constexpr const char* className = "TTavroBusMessage";

    explicit TTavroBusMessage(const T_MbusKeys& keys = DefaultKeys());

    // Finds the next frame in the block; the body start (behind the opening flag) or null.
    // count becomes what is left unconsumed: 0 when everything is dropped, the bytes behind
    // the closing flag after a frame, the bytes from a flag that waits for more.
    const unsigned char* FindFrame(const unsigned char* data, unsigned short& count);
    // FindFrame, then decode and check; the receive frame, or null when none is complete.
    const T_MbusFrameInfo* Analyse(const unsigned char* data, unsigned short& count);
};

} // namespace KovLibrary
