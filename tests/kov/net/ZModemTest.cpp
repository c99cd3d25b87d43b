// The ZMODEM engine's frames and its reading of what a peer sends, byte by byte.

#include "kov/net/ZModem.h"
#include "SocketTestSupport.h"
#include "TransferTestSupport.h"
#include "ZModemLine.h"

#include <gtest/gtest.h>

using namespace KovLibrary;

namespace
{
// An engine whose output and indications are recorded; every output block is confirmed.
class TEngine
{
public:
    // The handler is set before the engine exists, so no message of the engine can be missed.
    // Messages with id 32 carry bytes for the line; they are collected in the order they are
    // delivered, and other ids are left to Events().
    TEngine()
    {
        recorder.onMessage = [this](TMessage* m)
        {
            if (m->id == 32)
            {
                std::lock_guard guard(lock);
                output.append(reinterpret_cast<const char*>(m->data.get()), m->length);
                // Reporting the block as transmitted is separate from DataAck, which moves a
                // sender on to its next step. Without autoAck a test gives each DataAck itself.
                engine->DataTransmitted();
                if (autoAck)
                    engine->DataAck();
            }
        };
        engine = std::make_unique<TZModem>(recorder.Queue(), T_ZModemSettings{0});
    }
    // The handler uses engine, lock and output, so delivery must have ended before they go. The
    // queue is disabled first, then its run lock is taken, and only then is the engine destroyed.
    ~TEngine()
    {
        recorder.Queue()->Scheduler()->Disable(recorder.Queue());
        TLockGuard run(recorder.Queue()->RunLock());
        engine.reset();
    }

    // The length is passed as an unsigned short, so one call can carry at most 65535 bytes. The
    // flush handles what the engine posted in reply, so a test can check the results straight
    // after feeding.
    void Feed(const std::string& bytes)
    {
        engine->DataInd(reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<unsigned short>(bytes.size()));
        recorder.Queue()->FlushMessages(nullptr);
    }
    // Everything the engine has posted so far.
    std::string Output()
    {
        // The flush must come before the lock is taken: the handler locks the same mutex, which is
        // not recursive.
        recorder.Queue()->FlushMessages(nullptr);
        std::lock_guard guard(lock);
        return output;
    }
    // The tests use two ids: 33 is the offer of a file, with its name as data and its length as
    // param; 30 is the end of the transfer, with param 1 after a proper finish and 0 after a
    // cancel.
    std::vector<T_Event> Events(std::uint16_t id)
    {
        std::vector<T_Event> found;
        for (const T_Event& e : recorder.Events())
            if (e.id == id)
                found.push_back(e);
        return found;
    }

    TRecorder recorder{"zmodem"};
    std::unique_ptr<TZModem> engine;
    std::mutex lock;
    std::string output;
    // Confirms each block as soon as it is taken, as a host with a free line does.
    std::atomic<bool> autoAck{false};
};

const std::string start = "rz\r" + Hex(TZModem::ZRQINIT);
} // namespace

TEST(ZModem, HexHeadersCarryTheKnownCrcs)
{
    // After the prefix come the type 01, four zero position bytes and the CRC aa51, then CR, LF
    // and XON.
    EXPECT_EQ(Hex(TZModem::ZRINIT), std::string("**\x18"
                                                "B0100000000aa51\r\n\x11"));
    // The CRC starts at 14: four prefix characters, two type digits and eight position digits come
    // before it.
    EXPECT_EQ(Hex(TZModem::ZFIN).substr(14, 4), "022d");
}

TEST(ZModem, ReceiverAnswersTheRequestAndReadsTheFileInformation)
{
    TEngine e;
    e.Feed(start);
    EXPECT_EQ(e.Output(), Hex(TZModem::ZRINIT));
    // The zero bytes are added as characters because a literal turned into a string stops at its
    // first zero. The length is decimal and the date octal, which is why the date is compared with
    // an octal literal below.
    const std::string info = std::string("test.bin") + '\0' + "512 14500000000 0 0 1 512" + '\0';
    e.Feed(Binary(TZModem::ZFILE) + Subpacket(info, 'k'));
    const auto offers = e.Events(33);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].param, 512u);
    EXPECT_EQ(offers[0].data, std::string("test.bin") + '\0');
    EXPECT_EQ(e.engine->FileLength(), 512u);
    EXPECT_EQ(e.engine->FileDate(), 014500000000u);
}

TEST(ZModem, OfferedNamesAreCutTo14Characters)
{
    TEngine e;
    e.Feed(start);
    e.Feed(Binary(TZModem::ZFILE) + Subpacket(std::string("abcdefghijklmnopqrst") + '\0' + "3" + '\0', 'k'));
    const auto offers = e.Events(33);
    ASSERT_EQ(offers.size(), 1u);
    // Of the 20 letters the first 14 remain, and the terminating zero comes on top of them, making
    // 15 bytes of data.
    EXPECT_EQ(offers[0].data, std::string("abcdefghijklmn") + '\0');
    EXPECT_EQ(offers[0].param, 3u) << "a length that ends the information is read whole";
}

// The receiving side of a file: each case is the data subpackets after ZDATA at 0, the bytes
// written and the engine's answers after the accepting ZRPOS.
TEST(ZModem, DataSubpacketsAreUnescapedCheckedAndWritten)
{
    struct T_Row
    {
        const char* what;
        std::string line;
        std::string written;
        std::string answers;
    };
    const std::string odd = RandomBytes(1023, 7);
    // In the first row 0x18 'l' stands for 0x7f, and the doubled 0x18 before 'X' counts as one, so
    // 'X' (0x58 ^ 0x40) gives 0x18. The CRC covers the unescaped data and the end character. In
    // the XON row the stray 0x11 is in neither the file nor the CRC. The ZACK carries 5, the
    // position after "hello".
    const T_Row rows[] = {
        {"escapes",
         std::string("a\x18lb\x18\x18Xc") + '\x18' + 'i' +
             Escaped(CrcBytes(Crc("a\x7f"
                                  "b\x18"
                                  "ci"))),
         "a\x7f"
         "b\x18"
         "c",
         ""},
        {"odd block, then more", Subpacket(odd, 'i') + Subpacket("xyz", 'h'), odd + "xyz", ""},
        {"empty subpacket", Subpacket("", 'h'), "", ""},
        {"unescaped XON is line noise", Subpacket("abc", 'h').insert(2, "\x11"), "abc", ""},
        {"ZCRCW asks for ZACK", Subpacket("hello", 'k'), "hello", Hex(TZModem::ZACK, 5)},
        {"bad CRC asks for the data again", "junk" + std::string("\x18hzz"), "", Hex(TZModem::ZRPOS, 0)},
    };
    // Each row gets a new folder, file and engine, so no position or state carries over from the
    // row before.
    for (const T_Row& row : rows)
    {
        TTempFolder folder;
        FILE* file = std::fopen((folder / "f").c_str(), "w+b");
        TEngine e;
        e.Feed(start);
        e.Feed(Binary(TZModem::ZFILE) + Subpacket(std::string("f") + '\0', 'k'));
        e.engine->AcceptFile(file);
        e.recorder.Queue()->FlushMessages(nullptr);
        // Everything up to the accepting ZRPOS is kept, so that cutting it off below leaves only
        // the answers to the data.
        const std::string before = e.Output();
        EXPECT_EQ(before.substr(before.size() - Hex(TZModem::ZRPOS).size()), Hex(TZModem::ZRPOS, 0))
            << row.what;
        e.Feed(Binary(TZModem::ZDATA, 0) + row.line);
        // Bytes written through the FILE may still be in its buffer, while ReadFile opens the file
        // by name and would not see them.
        std::fflush(file);
        EXPECT_EQ(ReadFile(folder / "f"), row.written) << row.what;
        EXPECT_EQ(e.Output().substr(before.size()), row.answers) << row.what;
        EXPECT_TRUE(e.Events(30).empty()) << row.what;
        std::fclose(file);
    }
}

TEST(ZModem, SenderOptionsAreAcknowledged)
{
    TEngine e;
    e.Feed(start);
    const std::size_t before = e.Output().size();
    e.Feed(Hex(TZModem::ZSINIT) + Subpacket(std::string("attn") + '\0', 'k'));
    EXPECT_EQ(e.Output().substr(before), Hex(TZModem::ZACK));
}

TEST(ZModem, OOEndsTheSessionOnlyAfterThePeersFinish)
{
    TEngine e;
    e.Feed(start);
    // The same two letters are sent before and after ZFIN, which shows that it is the finish and
    // not the letters alone that gives them meaning.
    e.Feed("junk OO more");
    EXPECT_TRUE(e.Events(30).empty()) << "data seen while looking for a header";
    const std::size_t before = e.Output().size();
    e.Feed(Hex(TZModem::ZFIN));
    EXPECT_EQ(e.Output().substr(before), Hex(TZModem::ZFIN));
    e.Feed("OO");
    const auto ends = e.Events(30);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].param, 1u);
}

TEST(ZModem, FiveCancelsInARowEndTheTransferFourDoNot)
{
    TEngine e;
    e.Feed(start);
    // The literal is split because 'a' is a hex digit and would be read as part of the escape.
    e.Feed("\x18\x18\x18\x18"
           "a");
    EXPECT_TRUE(e.Events(30).empty());
    e.Feed("\x18\x18\x18\x18\x18");
    const auto ends = e.Events(30);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].param, 0u);
    EXPECT_EQ(e.engine->RxState(), 0);
}

TEST(ZModem, HeadersOfOtherKindsAndBadHeadersAreNotTaken)
{
    TEngine e;
    e.Feed(start);
    const std::size_t answered = e.Output().size();
    std::string bad = Hex(TZModem::ZRQINIT);
    // The header ends with the CRC digits and three more bytes, CR, LF and XON, so size() - 4 is
    // the last CRC digit.
    bad[bad.size() - 4] ^= 1; // a wrong CRC digit
    // Three valid headers that a waiting receiver has no use for, then the start of a binary
    // header with a 32-bit CRC; none of them may draw an answer.
    e.Feed(Hex(TZModem::ZACK) + Hex(TZModem::ZNAK) + Hex(TZModem::ZSKIP) +
           "*\x18"
           "Cabcdefg");
    EXPECT_EQ(e.Output().size(), answered);
    e.Feed(bad);
    EXPECT_EQ(e.Output().substr(answered), Hex(TZModem::ZNAK, 0));
}

TEST(ZModem, SenderTakesPositionsLowByteFirstAndResumesThere)
{
    TTempFolder folder;
    const std::string bytes = RandomBytes(3000, 9);
    WriteFile(folder / "s.bin", bytes);
    FILE* file = std::fopen((folder / "s.bin").c_str(), "rb");
    char name[] = "s.bin";
    TEngine e;
    // autoAck is off here, so each call gives one confirmation and waits for the state it leads
    // to. This lets the test halt the sender between any two steps.
    auto stepTo = [&](std::uint8_t state)
    {
        e.engine->DataAck();
        return e.recorder.WaitFor([&] { return e.engine->TxState() == state; });
    };
    e.engine->StartDownload(file, name);
    ASSERT_TRUE(stepTo(2)); // ZRQINIT sent
    e.Feed(Hex(TZModem::ZRINIT));
    ASSERT_TRUE(stepTo(4)); // ZFILE
    ASSERT_TRUE(stepTo(5)); // its information
    ASSERT_TRUE(stepTo(6)); // ended by ZCRCW
    // Only the first 11 bytes are compared: five of the name, its zero and "3000 ". None needs
    // escaping, and the fields and CRC after them are left out.
    EXPECT_NE(e.Output().find(Subpacket(std::string("s.bin") + '\0' + "3000 ", 'k').substr(0, 11)),
              std::string::npos);
    // Four different bytes show the order: read high byte first, the position would be 0x10203040.
    // It lies far beyond the file, so it is replaced by 2048 before any data is asked for.
    e.Feed(Hex(TZModem::ZRPOS, 0x40302010u));
    EXPECT_EQ(e.engine->Position(), 0x40302010u);
    e.Feed(Hex(TZModem::ZRPOS, 2048));
    EXPECT_EQ(e.engine->Position(), 2048u);
    ASSERT_TRUE(stepTo(9));  // ZDATA at 2048
    ASSERT_TRUE(stepTo(10)); // the rest of the file
    const std::string line = e.Output();
    const std::size_t data = line.find(Binary(TZModem::ZDATA, 2048));
    ASSERT_NE(data, std::string::npos);
    // In state 10 the remaining 952 bytes are out but the subpacket's end and CRC are not, so the
    // output stops right after the escaped data.
    EXPECT_EQ(line.substr(data + Binary(TZModem::ZDATA, 2048).size()), Escaped(bytes.substr(2048)));
    // The engine was given the file, so it is destroyed before the file is closed.
    e.engine.reset();
    std::fclose(file);
}

TEST(ZModem, AbortSendsEightCancelsAndEndsTheTransferTwice)
{
    TEngine e;
    e.Feed(start);
    const std::size_t before = e.Output().size();
    e.engine->Abort();
    e.recorder.Queue()->FlushMessages(nullptr);
    EXPECT_EQ(e.Output().substr(before), std::string(8, '\x18'));
    const auto ends = e.Events(30);
    ASSERT_EQ(ends.size(), 2u) << "the second is the owner's to take as a repeat";
    EXPECT_EQ(ends[0].param, 0u);
    EXPECT_EQ(ends[1].param, 0u);
    EXPECT_EQ(e.engine->TxState(), 0);
    EXPECT_EQ(e.engine->RxState(), 0);
}

TEST(ZModem, SenderFramesAFileOf2048BytesAndEndsTheSession)
{
    TTempFolder folder;
    const std::string bytes = EscapeHeavyBytes(2048, 17);
    WriteFile(folder / "t.bin", bytes);
    FILE* file = std::fopen((folder / "t.bin").c_str(), "rb");
    char name[] = "t.bin";
    TEngine e;
    // With every block confirmed at once the sender runs by itself, and the test waits only in
    // states 2, 6, 15 and 18, where the peer has to answer.
    e.autoAck = true;
    e.engine->StartDownload(file, name);
    ASSERT_TRUE(e.recorder.WaitFor([&] { return e.engine->TxState() == 2; }));
    e.Feed(Hex(TZModem::ZRINIT));
    ASSERT_TRUE(e.recorder.WaitFor([&] { return e.engine->TxState() == 6; }));
    const std::size_t offered = e.Output().size();
    e.Feed(Hex(TZModem::ZRPOS, 0));
    ASSERT_TRUE(e.recorder.WaitFor([&] { return e.engine->TxState() == 15; }));
    e.recorder.Queue()->FlushMessages(nullptr);
    // The file fills two blocks of 1024 exactly. Both end with 'i', which says more follows, so an
    // empty subpacket ending with 'h' closes the frame before ZEOF gives the length.
    EXPECT_EQ(e.Output().substr(offered), Binary(TZModem::ZDATA, 0) + Subpacket(bytes.substr(0, 1024), 'i') +
                                              Subpacket(bytes.substr(1024), 'i') + Subpacket("", 'h') +
                                              Binary(TZModem::ZEOF, 2048));
    const std::size_t sent = e.Output().size();
    // A ZRINIT after ZEOF confirms the file. With no other file to send the engine answers with
    // ZFIN, and the peer's own ZFIN then brings the closing "OO" and the end event.
    e.Feed(Hex(TZModem::ZRINIT));
    ASSERT_TRUE(e.recorder.WaitFor([&] { return e.engine->TxState() == 18; }));
    e.Feed(Hex(TZModem::ZFIN));
    ASSERT_TRUE(e.recorder.WaitFor([&] { return !e.Events(30).empty(); }));
    EXPECT_EQ(e.Output().substr(sent), Hex(TZModem::ZFIN) + "OO");
    EXPECT_EQ(e.Events(30)[0].param, 1u);
    e.engine.reset();
    std::fclose(file);
}
