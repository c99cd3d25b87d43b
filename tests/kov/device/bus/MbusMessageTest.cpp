/*
 * Checks the codec for the bus's framed messages: it builds frames, escapes and enciphers them,
 * finds them again in a byte stream and tells why a bad one is bad. A typical test fills a sending
 * codec with CreateStartOfFrame, the Add calls and CreateEndOfFrame, or MakeFrame when there is no
 * data, and gives the wire bytes to a second codec through Feed. The frame pointer and Error()
 * belong together, because a frame with a wrong CRC or length still comes back non-null. The
 * default keys are shared by all codecs built without keys of their own, so the test that changes
 * them restores them.
 */
#include "kov/device/bus/MbusMessage.h"
#include "kov/crypto/KovCrypt.h"
#include "kov/net/Comport.h"
#include "kov/runtime/MessageQueue.h"

#include "../MbusTestSupport.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

using namespace KovLibrary;
using namespace MbusTest;

namespace
{
// Runs one Analyse call over the bytes. Analyse lowers count by what it consumed, so left is the
// number of bytes at the end of the input that the caller must offer again; a frame begun but not
// finished stays inside the codec instead.
const T_MbusFrameInfo* Feed(TMbusMessage& codec, const std::string& bytes, unsigned short* left = nullptr)
{
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    auto count = static_cast<unsigned short>(bytes.size());
    const T_MbusFrameInfo* frame = codec.Analyse(at, count);
    if (left)
        *left = count;
    return frame;
}

// Takes len() bytes from the start of the data. For a header frame len() still counts the header,
// so the result is longer than the payload there.
std::string Data(const T_MbusFrameInfo* frame)
{
    return std::string(reinterpret_cast<const char*>(frame->data()), frame->len());
}

// A deciphering of the DATA part as the receiver's key 2 gives it.
std::string Deciphered(std::string bytes, std::uint16_t key)
{
    T_EncryptionKey record;
    record.Type = ENC_KOV;
    // The 16-bit key goes in low byte first: 0x1234 becomes Key[0] = 0x34 and Key[1] = 0x12.
    record.Key[0] = static_cast<std::uint8_t>(key);
    record.Key[1] = static_cast<std::uint8_t>(key >> 8);
    TKovCrypt cipher(&record);
    cipher.Decrypt(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    return bytes;
}
} // namespace

TEST(MbusMessage, Crc16KnownAnswers)
{
    EXPECT_EQ(TMbusMessage::Crc16(reinterpret_cast<const unsigned char*>("abc"), 3), 0x065F);
    const unsigned char rr[] = {0x00, 0x17, 0x25};
    // These are the length, id and type of the empty poll in the next test, where the sum 0x1593
    // follows them on the wire as 0x15, 0x93, high byte first.
    EXPECT_EQ(TMbusMessage::Crc16(rr, 3), 0x1593);
    EXPECT_EQ(TMbusMessage::Crc16(rr, 0), 0);
}

TEST(MbusMessage, AnEmptyPollToAddress23)
{
    TMbusMessage codec;
    codec.MakeFrame(23, 0x25);
    EXPECT_EQ(TxFrame(codec), Bytes({0x7E, 0x00, 0x17, 0x25, 0x15, 0x93, 0x7E}));
}

TEST(MbusMessage, FlagAndEscapeBytesAreEscapedAndComeBack)
{
    TMbusMessage sender, receiver;
    sender.CreateStartOfFrame(0x7E, 0x20);
    const unsigned char data[] = {0x7E, 0x01, 0x7D, 0x5E};
    sender.AddData2Frame(data, sizeof data);
    sender.CreateEndOfFrame();
    const std::string wire = TxFrame(sender);
    // The length byte says 4, the data size before escaping. The id 0x7E already needs an escape
    // and goes out as 0x7D 0x5E, so header bytes are escaped just like data.
    EXPECT_EQ(wire.substr(0, 6), Bytes({0x7E, 0x04, 0x7D, 0x5E, 0x20, 0x7D}));
    // The four data bytes become six. The plain 0x5E at the end is not escaped, so a reader must
    // resolve escapes strictly from left to right and just once.
    EXPECT_NE(wire.find(Bytes({0x7D, 0x5E, 0x01, 0x7D, 0x5D, 0x5E})), std::string::npos);
    const T_MbusFrameInfo* frame = Feed(receiver, wire);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(receiver.Error(), 0);
    EXPECT_EQ(frame->id(), 0x7E);
    EXPECT_EQ(Data(frame), std::string(reinterpret_cast<const char*>(data), 4));
    // Length() counts the unescaped bytes between the flags: 3 for length, id and type, 4 of data
    // and 2 of CRC.
    EXPECT_EQ(receiver.Length(), 9);
}

// The result is the number of input bytes used for one output byte: 2 for an escape pair, 1 for a
// plain byte, and 0 when there is no input or a flag is met.
TEST(MbusMessage, GetByteCases)
{
    struct T_Case
    {
        std::string in;
        unsigned char count;
        unsigned char result;
        unsigned char out;
    } cases[] = {
        {"", 0, 0, 0},
        {"\x7E\x01", 2, 0, 0},
        {"\x7D\x5E", 2, 2, 0x7E},
        {"\x7D\x5D", 2, 2, 0x7D},
        {"\x7D", 1, 1, 0x7D}, // a lone escape at the very end stays
        {"\x41\x42", 2, 1, 0x41},
    };
    for (const T_Case& c : cases)
    {
        // Preset to a value no case expects, so the cases with result 0 also prove that out is
        // written as 0 and not left alone.
        unsigned char out = 0xAA;
        EXPECT_EQ(TMbusMessage::GetByte(reinterpret_cast<const unsigned char*>(c.in.data()), c.count, &out),
                  c.result)
            << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
    // The same rule through Decode, which takes the bytes without flags: the escape in last place
    // has no partner and is kept as data.
    TMbusMessage codec;
    const std::string tail = "\x01\x02\x7D";
    const T_MbusFrameInfo* frame = codec.Decode(reinterpret_cast<const unsigned char*>(tail.data()), 3);
    EXPECT_EQ(codec.Length(), 3);
    EXPECT_EQ(frame->body[2], 0x7D);
}

TEST(MbusMessage, ASplitFrameWaitsThenArrives)
{
    TMbusMessage sender, receiver;
    sender.MakeFrame(23, 0x25);
    const std::string wire = TxFrame(sender);
    // The receiver keeps 0x7E 0x00 0x17 0x25 between the calls, and the second call brings only
    // the CRC and the closing flag. Both pieces must therefore go to the same codec.
    EXPECT_EQ(Feed(receiver, wire.substr(0, 4)), nullptr);
    EXPECT_EQ(receiver.Error(), TMbusMessage::ERR_INCOMPLETE);
    const T_MbusFrameInfo* frame = Feed(receiver, wire.substr(4));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(receiver.Error(), 0);
    EXPECT_EQ(frame->id(), 23);
    EXPECT_EQ(frame->type(), 0x25);
}

TEST(MbusMessage, BackToBackFramesAreBothFoundButASharedFlagLosesTheSecond)
{
    TMbusMessage sender;
    sender.MakeFrame(1, 0x25);
    const std::string first = TxFrame(sender);
    sender.MakeFrame(2, 0x25);
    const std::string second = TxFrame(sender);

    TMbusMessage receiver;
    unsigned short left = 0;
    const std::string both = first + second;
    const T_MbusFrameInfo* frame = Feed(receiver, both, &left);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->id(), 1);
    // The first call stops right after the first frame's closing flag, so the remaining left bytes
    // begin with the second frame's own opening flag.
    frame = Feed(receiver, both.substr(both.size() - left));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->id(), 2);

    // Kept as the bus does it: the closing flag is never the next frame's opening flag.
    TMbusMessage shared;
    // Here the second frame comes without its opening flag. What is left after the first frame
    // starts at a length byte, and the flag at its end can only open a new frame, so nothing is
    // found.
    const std::string three = first + second.substr(1);
    frame = Feed(shared, three, &left);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->id(), 1);
    EXPECT_EQ(Feed(shared, three.substr(three.size() - left)), nullptr);
}

TEST(MbusMessage, DataWithOneBytePayloadIsPaddedWithZerosAndRestored)
{
    TMersenneTwister random(7);
    TMbusMessage sender(T_MbusKeys{}, &random), receiver;
    sender.SetLinkBytes(0x31, 0x32);
    sender.CreateStartOfFrame(5, 0x28);
    sender.AddDataType2Frame(0x42);
    // Before the end of frame the data is just the count and the byte, 0x01 0x42.
    ASSERT_EQ(sender.TxFrame()->len(), 2);
    sender.CreateEndOfFrame();
    const T_MbusFrameInfo* tx = sender.TxFrame();
    // One clear byte and 8 enciphered ones. Inside the cipher 3 bytes stand in front of the count,
    // so 3 + 2 = 5 bytes are filled up with three zeros to 8.
    ASSERT_EQ(tx->len(), 9);
    EXPECT_EQ(tx->data()[0], 0x01);
    const std::string plain =
        Deciphered(std::string(reinterpret_cast<const char*>(tx->data()) + 1, 8), T_MbusKeys{}.busKey2);
    // The first two deciphered bytes are not compared. Then come the sender's second link byte,
    // the count, the payload and the padding.
    EXPECT_EQ(plain.substr(2), Bytes({0x32, 0x01, 0x42, 0, 0, 0}));

    const T_MbusFrameInfo* frame = Feed(receiver, TxFrame(sender));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(receiver.Error(), 0);
    // The inner count, not the frame length, decides how much is payload, which is how the padding
    // is dropped again.
    EXPECT_EQ(Data(frame), Bytes({0x01, 0x42}));
    // A DATA frame carries only the sender's second link byte, and the receiver shows it as its
    // LinkByte1. In a header frame both arrive under their own numbers.
    EXPECT_EQ(receiver.LinkByte1(), 0x32);
}

TEST(MbusMessage, HeaderFramesCarryTheLinkBytesUnderKeyOne)
{
    TMbusMessage sender, receiver;
    sender.SetLinkBytes(0x11, 0x22);
    sender.CreateStartOfFrame(9, 0x22);
    const unsigned char serial[] = {0x01, 0x00, 0x00, 0x07, 9};
    sender.AddData2Frame(serial, sizeof serial);
    sender.CreateEndOfFrame();
    // 5 bytes of serial and address plus 4 of header.
    EXPECT_EQ(sender.TxFrame()->len(), 9);
    const T_MbusFrameInfo* frame = Feed(receiver, TxFrame(sender));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(receiver.Error(), 0);
    // The length still counts the header; the serial number is in front.
    EXPECT_EQ(frame->len(), 9);
    EXPECT_EQ(Data(frame).substr(0, 5), std::string(reinterpret_cast<const char*>(serial), 5));
    EXPECT_EQ(receiver.LinkByte1(), 0x11);
    EXPECT_EQ(receiver.LinkByte2(), 0x22);
}

TEST(MbusMessage, AWrongCrcIsReportedWithTheDataStillEnciphered)
{
    TMbusMessage sender, receiver;
    sender.CreateStartOfFrame(5, 0x28);
    sender.AddDataType2Frame(0x42);
    sender.CreateEndOfFrame();
    // 3 bytes of length, id and type and the 9 enciphered ones, without the CRC.
    const std::string sent(reinterpret_cast<const char*>(sender.TxFrame()->body.data()), 3 + 9);
    const T_MbusFrameInfo* frame = Feed(receiver, Frame(sent, false));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(receiver.Error(), TMbusMessage::ERR_CRC);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame->body.data()), 12), sent);
}

TEST(MbusMessage, LengthsFromTheLineAreCheckedBeforeAnyCopy)
{
    // Each body has a correct CRC and outer length, but what it says inside does not fit.
    const std::string bodies[] = {
        Bytes({0x03, 0x05, 0x08, 0x01, 0x02, 0x03}), // DATA shorter than its header
        Bytes({0x02, 0x05, 0x03, 0x01, 0x02}),       // ID_CHECK shorter than its header
        Bytes({0x00, 0x05, 0x28}),                   // DATA without any byte
    };
    for (const std::string& body : bodies)
    {
        TMbusMessage receiver;
        const T_MbusFrameInfo* frame = Feed(receiver, Frame(body));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(receiver.Error(), TMbusMessage::ERR_LENGTH);
        // The body must be as it came in: the length check comes before anything is deciphered or
        // moved.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame->body.data()), body.size()), body);
    }
    // A DATA frame whose inner count (after deciphering) runs past the frame.
    TMbusMessage sender;
    sender.CreateStartOfFrame(5, 0x28);
    sender.AddDataType2Frame(0x42);
    sender.CreateEndOfFrame();
    std::string body(reinterpret_cast<const char*>(sender.TxFrame()->body.data()), 12);
    // Offset 4 skips length, id, type and the clear byte. In the 8 deciphered bytes index 3 is the
    // inner count; 100 claims far more than the 4 bytes after it. The part is enciphered again
    // before framing, so the count is the only thing wrong.
    std::string inner = Deciphered(body.substr(4), T_MbusKeys{}.busKey2);
    inner[3] = 100;
    T_EncryptionKey record;
    record.Type = ENC_KOV;
    record.Key[0] = static_cast<std::uint8_t>(T_MbusKeys{}.busKey2);
    record.Key[1] = static_cast<std::uint8_t>(T_MbusKeys{}.busKey2 >> 8);
    TKovCrypt(&record).Encrypt(reinterpret_cast<unsigned char*>(inner.data()), inner.size());
    body.replace(4, 8, inner);
    TMbusMessage receiver;
    ASSERT_NE(Feed(receiver, Frame(body)), nullptr);
    EXPECT_EQ(receiver.Error(), TMbusMessage::ERR_LENGTH);
}

TEST(MbusMessage, AFrameTooLongForTheReceiverIsDropped)
{
    TMbusMessage receiver;
    // 101 bytes lie between the two flags. They are consumed and dropped, so a caller does not
    // offer them again.
    std::string wire = "\x7E" + std::string(100, '\x01') + "\x02" + "\x7E";
    unsigned short left = 0;
    EXPECT_EQ(Feed(receiver, wire, &left), nullptr);
    EXPECT_EQ(left, 0);
    // The final flag opened a frame that is still waiting.
    EXPECT_EQ(receiver.Error(), TMbusMessage::ERR_INCOMPLETE);
    // A short run between two flags is no frame; the second flag opens the next.
    TMbusMessage other;
    TMbusMessage sender;
    sender.MakeFrame(4, 0x25);
    EXPECT_NE(Feed(other, Bytes({0x7E, 0x01, 0x02}) + TxFrame(sender)), nullptr);
    EXPECT_EQ(other.Frame()->id(), 4);
}

TEST(MbusMessage, AddingPastOneHundredBytesIsRefused)
{
    TMbusMessage codec;
    codec.CreateStartOfFrame(1, 0x20);
    unsigned char data[100]{};
    codec.AddData2Frame(data, 100);
    // Exactly 100 bytes still fit. Further adds leave the frame unchanged and give no sign here
    // except the length that stays at 100.
    EXPECT_EQ(codec.TxFrame()->len(), 100);
    codec.AddDataType2Frame(1);
    codec.AddData2Frame(data, 1);
    EXPECT_EQ(codec.TxFrame()->len(), 100);
}

TEST(MbusMessage, TheBufferFormConsumesOneFrameAtATime)
{
    TMbusMessage sender, receiver;
    TBuffer in(128);
    sender.MakeFrame(1, 0x25);
    std::string both = TxFrame(sender);
    sender.MakeFrame(2, 0x25);
    both += TxFrame(sender);
    in.Append(both.data(), static_cast<std::uint32_t>(both.size()));
    ASSERT_NE(receiver.Analyse(&in), nullptr);
    EXPECT_EQ(receiver.Frame()->id(), 1);
    // This form removes the consumed bytes from the buffer itself, so the caller only calls again;
    // the 7 bytes left are the second frame.
    EXPECT_EQ(in.Len(), 7u);
    ASSERT_NE(receiver.Analyse(&in), nullptr);
    EXPECT_EQ(receiver.Frame()->id(), 2);
    EXPECT_EQ(in.Count(), 0u);
}

TEST(MbusMessage, TheBusKeysAreSettingsWithTheirDefaults)
{
    EXPECT_EQ(TMbusMessage::DefaultKeys().busKey1, 27381);
    EXPECT_EQ(TMbusMessage::DefaultKeys().busKey2, 20398);
    const auto path = std::filesystem::temp_directory_path() / ("mbuskeys" + std::to_string(::getpid()));
    // The unnamed stream is closed at the end of this statement, so the file is complete before it
    // is loaded.
    std::ofstream(path) << "MBUS_KEY1 1234\nMBUS_KEY2 4321\n";
    TMbusMessage::LoadDefaultKeys(path.c_str());
    EXPECT_EQ(TMbusMessage::DefaultKeys().busKey1, 1234);
    EXPECT_EQ(TMbusMessage::DefaultKeys().busKey2, 4321);
    // Codecs with other keys cannot read each other's DATA frames.
    TMbusMessage other, standard(T_MbusKeys{});
    // The defaults are restored only after the codec other was built: a codec takes its keys at
    // construction and keeps 1234 and 4321 from the file.
    TMbusMessage::SetDefaultKeys(T_MbusKeys{});
    std::filesystem::remove(path);
    other.CreateStartOfFrame(5, 0x28);
    other.AddDataType2Frame(0x42);
    other.CreateEndOfFrame();
    TMbusMessage same(T_MbusKeys{1234, 4321});
    ASSERT_NE(Feed(same, TxFrame(other)), nullptr);
    EXPECT_EQ(Data(same.Frame()), Bytes({0x01, 0x42}));
    const T_MbusFrameInfo* frame = Feed(standard, TxFrame(other));
    ASSERT_NE(frame, nullptr);
    // The CRC covers the enciphered bytes, so it fits even under the wrong keys. Wrongly
    // deciphered data may fail the length check or pass it by chance, so either an error or
    // different data is accepted.
    EXPECT_FALSE(standard.Error() == 0 && Data(frame) == Bytes({0x01, 0x42}));
}

TEST(MbusMessage, SendWritesTheFrameToTheSerialPort)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ::grantpt(master);
    ::unlockpt(master);
    constexpr std::uint8_t number = 9;
    // The slave end of the pseudo terminal stands in for the serial device, and the test reads at
    // the master end what the port writes.
    TComport::SetDevicePath(number, ::ptsname(master));
    TMessageScheduler scheduler("MbusSendTest");
    TMessageQueue* queue = scheduler.AddMessageQueue([](TMessage*) {});
    {
        // The port uses the queue, so this scope closes it before the queue is deleted below.
        TComport port(queue);
        ASSERT_TRUE(port.Open(number));
        TMbusMessage codec;
        codec.MakeFrame(23, 0x25);
        ASSERT_TRUE(codec.Send(&port));
        std::string got;
        while (got.size() < 7)
        {
            // The frame may arrive in pieces, so reading goes on until 7 bytes are there; the 5
            // second limit makes a missing byte a failure instead of a hang.
            pollfd p{master, POLLIN, 0};
            ASSERT_GT(::poll(&p, 1, 5000), 0);
            char chunk[16];
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            ASSERT_GT(n, 0);
            got.append(chunk, std::size_t(n));
        }
        EXPECT_EQ(got, Bytes({0x7E, 0x00, 0x17, 0x25, 0x15, 0x93, 0x7E}));
    }
    TComport::SetDevicePath(number, "");
    scheduler.DeleteMessageQueue(queue);
    ::close(master);
}
