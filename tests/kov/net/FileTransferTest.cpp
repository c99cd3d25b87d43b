// The host-pumped file senders and receivers and their factories.

#include "TransferTestSupport.h"
#include "ZModemLine.h"
#include "kov/crypto/Crc.h"
#include "kov/net/ZModemTransfer.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

using namespace KovLibrary;

namespace
{
// Steps the sender with the link ready and returns every block it hands over until it finishes.
std::vector<std::string> Blocks(TFileTransfer& sender, int steps = 100)
{
    // The step limit matters for senders that stop to wait for a reply, as they would never finish
    // here. A small limit also lets a test halt in mid-transfer, reply and call again.
    std::vector<std::string> blocks;
    for (int i = 0; i < steps && !sender.Finished(); ++i)
    {
        sender.Execute(true);
        while (sender.BytesInBuffer() > 0)
        {
            // The block is copied before DataTransmitted, which tells the sender that its buffer
            // may be used again.
            blocks.emplace_back(reinterpret_cast<const char*>(sender.TxData()), sender.BytesInBuffer());
            sender.DataTransmitted();
        }
    }
    return blocks;
}

std::vector<std::size_t> Sizes(const std::vector<std::string>& blocks)
{
    std::vector<std::size_t> sizes;
    for (const std::string& b : blocks)
        sizes.push_back(b.size());
    return sizes;
}

// Plays the far end: hands the sender a single answer byte.
void Reply(TFileTransfer& sender, unsigned char byte)
{
    sender.DataReceived(&byte, 1);
}
} // namespace

TEST(FileTransfer, FactoriesChooseTheClassByType)
{
    TTempFolder folder;
    WriteFile(folder / "f", "x");
    // Types without a class of their own, here 4 and 255, fall back to the plain sender; the
    // receivers do the same with 9.
    const std::pair<std::uint8_t, const char*> senders[] = {{0, "TTaVROTransfer"},  {1, "TNormalTransfer"},
                                                            {2, "TZmodemTransfer"}, {3, "TCrcTransfer"},
                                                            {4, "TNormalTransfer"}, {255, "TNormalTransfer"}};
    for (const auto& [type, name] : senders)
    {
        std::unique_ptr<TFileTransfer> sender(InitFileTransfer(type, (folder / "f").c_str()));
        EXPECT_STREQ(sender->ClassName(), name) << int(type);
    }
    const std::pair<std::uint8_t, const char*> receivers[] = {{0, "TTaVROReceive"},
                                                              {1, "TNormalReceive"},
                                                              {2, "TZModemReceive"},
                                                              {3, "TCrcReceive"},
                                                              {9, "TNormalReceive"}};
    for (const auto& [type, name] : receivers)
    {
        // The ZModem receiver is given a folder, because the file name comes with the offer; the
        // others get the full path of the file to write.
        std::unique_ptr<TFileReceive> receiver(
            InitFileReceive(type, type == 2 ? folder.Path().c_str() : (folder / "r").c_str()));
        EXPECT_STREQ(receiver->ClassName(), name) << int(type);
    }
}

TEST(FileTransfer, PlainAndCrcBlocksOfAHundredBytes)
{
    TTempFolder folder;
    const std::string bytes = RandomBytes(100, 11);
    WriteFile(folder / "f", bytes);
    std::unique_ptr<TFileTransfer> plain(InitFileTransfer(1, (folder / "f").c_str()));
    const auto blocks = Blocks(*plain);
    // 100 = 3 * 32 + 4, and the short last block is sent without padding.
    EXPECT_EQ(Sizes(blocks), (std::vector<std::size_t>{32, 32, 32, 4}));
    EXPECT_TRUE(plain->Finished());
    EXPECT_EQ(plain->Transfered(), 100u);
    EXPECT_EQ(plain->FileSize(), 100u);
    EXPECT_EQ(blocks[0] + blocks[1] + blocks[2] + blocks[3], bytes);

    std::unique_ptr<TFileTransfer> crc(InitFileTransfer(3, (folder / "f").c_str()));
    const auto chunks = Blocks(*crc);
    // Each block of 32, 32, 32 and 4 bytes grows by the two bytes of its checksum.
    EXPECT_EQ(Sizes(chunks), (std::vector<std::size_t>{34, 34, 34, 6}));
    for (std::size_t i = 0; i < chunks.size(); ++i)
    {
        const std::string data = bytes.substr(i * 32, 32);
        const unsigned short check =
            ::Crc16(reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
        // The checksum covers its own block only and follows it low byte first: 0x1234 would be
        // added as 0x34, 0x12.
        EXPECT_EQ(chunks[i], data + char(check & 0xFF) + char(check >> 8)) << i;
    }
}

TEST(FileTransfer, SendersWaitForTheLinkAndFinishOnAMissingFile)
{
    TTempFolder folder;
    WriteFile(folder / "f", "abc");
    std::unique_ptr<TFileTransfer> plain(InitFileTransfer(1, (folder / "f").c_str()));
    // The file is there, but with the link not ready the sender puts nothing in its buffer.
    plain->Execute(false);
    EXPECT_EQ(plain->BytesInBuffer(), 0u);
    std::unique_ptr<TFileTransfer> missing(InitFileTransfer(1, (folder / "none").c_str()));
    // A file that cannot be read ends the transfer without a block, so a host's pump loop still
    // comes to an end.
    EXPECT_TRUE(Blocks(*missing).empty());
    EXPECT_TRUE(missing->Finished());
}

TEST(FileTransfer, ModuleDownloadHeaderBlocksAndReplies)
{
    TTempFolder folder;
    const std::string bytes = RandomBytes(100, 12);
    WriteFile(folder / "0012ABCD.5xx", bytes);
    std::unique_ptr<TFileTransfer> sender(InitFileTransfer(0, (folder / "0012ABCD.5xx").c_str()));
    const auto header = Blocks(*sender, 1);
    ASSERT_EQ(header.size(), 1u);
    // Bytes 2 to 5 hold the size, high byte first: 100 is 0x64. Then come the last four digits of
    // the name, its first four, and the number after the dot. The explicit length is needed
    // because the text contains zero bytes.
    EXPECT_EQ(header[0], std::string("\x00\x00\x00\x00\x00\x64\xAB\xCD\x00\x12\x05\x00", 12));
    EXPECT_TRUE(Blocks(*sender, 3).empty()) << "nothing before the far end acknowledges";
    Reply(*sender, TTaVROTransfer::ack);
    const auto blocks = Blocks(*sender, 5);
    EXPECT_EQ(Sizes(blocks), (std::vector<std::size_t>{32, 32, 32, 32}));
    // Only 4 bytes remain after 96, so the last block is filled up to 32 with 28 bytes of 0xFF.
    EXPECT_EQ(blocks[3], bytes.substr(96) + std::string(28, '\xFF'));
    Blocks(*sender, 1);
    EXPECT_TRUE(sender->Finished());
}

TEST(FileTransfer, ModuleDownloadRepeatsOnFiveStopsOnThreeAndPausesEvery256Bytes)
{
    TTempFolder folder;
    const std::string bytes = RandomBytes(600, 13);
    WriteFile(folder / "11223344.1", bytes);
    std::unique_ptr<TFileTransfer> sender(InitFileTransfer(0, (folder / "11223344.1").c_str()));
    Blocks(*sender, 1);
    Reply(*sender, TTaVROTransfer::ack);
    // Twenty steps are allowed, but the sender stops by itself after 256 bytes until a reply
    // comes.
    EXPECT_EQ(Blocks(*sender, 20).size(), 8u) << "8 blocks of 32 make 256 bytes";
    Reply(*sender, TTaVROTransfer::repeat);
    // A repeat request brings back just the last block, which starts at 256 - 32 = 224. The second
    // step yields nothing, as the sender is waiting again.
    const auto again = Blocks(*sender, 2);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], bytes.substr(224, 32));
    // A reply of 3 ends the transfer although 344 of the 600 bytes were never sent.
    Reply(*sender, 3);
    Blocks(*sender, 1);
    EXPECT_TRUE(sender->Finished());
}

TEST(FileTransfer, ModuleHeaderFromShortOrDotlessNames)
{
    // The name counts as eight hex digits, filled with zeros on the left: "1.2" is 00000001 and
    // gives 00 01 00 00 02. Other characters count as 0, so "zz34ZZ78" is 00340078. The dot in
    // "dir.x" must not be taken for the one in the file name, and a name without a dot gives 0 in
    // the last field.
    const struct
    {
        const char* path;
        std::string fields; // bytes 6 to 10
    } rows[] = {
        {"dir.x/0012ABCD.5xx", std::string("\xAB\xCD\x00\x12\x05", 5)},
        {"abcd", std::string("\xAB\xCD\x00\x00\x00", 5)},
        {"1.2", std::string("\x00\x01\x00\x00\x02", 5)},
        {"zz34ZZ78.9", std::string("\x00\x78\x00\x34\x09", 5)},
    };
    for (const auto& row : rows)
    {
        unsigned char header[12];
        // Four different size bytes make a wrong byte order visible.
        TTaVROTransfer::Header(row.path, 0x01020304, header);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 2, 4), "\x01\x02\x03\x04") << row.path;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 6, 5), row.fields) << row.path;
    }
}

TEST(FileTransfer, PlainReceiverWritesWhatArrives)
{
    TTempFolder folder;
    {
        // The receiver lives in an inner block, so it is destroyed and its file closed before the
        // content is read back.
        std::unique_ptr<TFileReceive> receiver(InitFileReceive(1, (folder / "out").c_str()));
        // The empty chunk in the middle neither adds bytes nor ends the transfer: 3 + 0 + 4 = 7.
        for (const char* chunk : {"abc", "", "defg"})
        {
            receiver->DataReceived(reinterpret_cast<const unsigned char*>(chunk), std::strlen(chunk));
            receiver->Execute();
        }
        EXPECT_EQ(receiver->Received(), 7u);
        EXPECT_FALSE(receiver->Finished());
    }
    EXPECT_EQ(ReadFile(folder / "out"), "abcdefg");
}

TEST(FileTransfer, ZModemReceiverKeepsOfferedNamesInsideItsFolder)
{
    // Only the part after the last slash or backslash is kept. If that part is empty, "." or "..",
    // the result is empty, which stands for a refused name.
    const std::pair<const char*, const char*> rows[] = {{"plain.bin", "plain.bin"},
                                                        {"../../etc/passwd", "passwd"},
                                                        {"/abs/x", "x"},
                                                        {"a\\b\\c.txt", "c.txt"},
                                                        {"", ""},
                                                        {".", ""},
                                                        {"..", ""},
                                                        {"dir/..", ""},
                                                        {"dir/", ""}};
    for (const auto& [offered, kept] : rows)
        EXPECT_EQ(TZModemReceive::SafeName(offered), kept) << offered;
}

TEST(FileTransfer, ZModemReceiverLeavesAnOlderFileAloneWhenTheTransferBreaks)
{
    TTempFolder folder;
    WriteFile(folder / "keep.bin", "old");
    TZModemReceive receiver(folder.Path().c_str());
    auto feed = [&](const std::string& line)
    {
        receiver.DataReceived(reinterpret_cast<const unsigned char*>(line.data()), line.size());
        receiver.Execute();
    };
    feed("rz\r" + Hex(TZModem::ZRQINIT));
    // The offer holds the name, a zero byte and then the file's details, beginning with its length
    // of 6. The 'k' ending closes the frame and makes the sender wait for an answer.
    feed(Binary(TZModem::ZFILE) + Subpacket(std::string("keep.bin") + '\0' + "6 0 0 0 1 6" + '\0', 'k'));
    // The offer is taken on the scheduler's thread; the accepting ZRPOS shows it is open.
    ASSERT_TRUE(WaitUntil([&] { return FilesIn(folder.Path()) == 2; }));
    // Three of the six promised bytes arrive, then five CAN characters, by which ZModem cancels a
    // session.
    feed(Binary(TZModem::ZDATA, 0) + Subpacket("new", 'i') + "\x18\x18\x18\x18\x18");
    ASSERT_TRUE(WaitUntil([&] { return receiver.Finished(); }));
    EXPECT_FALSE(receiver.Succeeded());
    EXPECT_EQ(ReadFile(folder / "keep.bin"), "old");
    // While the transfer ran there were two files, so the new data did not go into keep.bin. After
    // the break only the old file is left.
    EXPECT_EQ(FilesIn(folder.Path()), 1u);
}

TEST(FileTransfer, ZModemReceiverSkipsARefusedName)
{
    TTempFolder folder;
    TZModemReceive receiver(folder.Path().c_str());
    std::string replies;
    auto feed = [&](const std::string& line)
    {
        receiver.DataReceived(reinterpret_cast<const unsigned char*>(line.data()), line.size());
        receiver.Execute();
    };
    // Adds to the replies gathered so far and returns them all, so a header that arrives split
    // over several calls is still found.
    auto take = [&]
    {
        while (receiver.BytesInBuffer() > 0)
        {
            replies.append(reinterpret_cast<const char*>(receiver.TxData()), receiver.BytesInBuffer());
            receiver.DataTransmitted();
        }
        return replies;
    };
    feed("rz\r" + Hex(TZModem::ZRQINIT));
    // The name ".." comes down to an empty one, so the receiver answers ZSKIP and creates no file.
    feed(Binary(TZModem::ZFILE) + Subpacket(std::string("..") + '\0' + "6" + '\0', 'k'));
    ASSERT_TRUE(WaitUntil([&] { return take().find(Hex(TZModem::ZSKIP)) != std::string::npos; }));
    EXPECT_EQ(FilesIn(folder.Path()), 0u);
}
