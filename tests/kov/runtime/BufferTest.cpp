/*
 * Checks a queue of byte blocks and the single block type beneath it. Append and Printf add a
 * block at the end, AppendBytes and CatPrintf extend an existing one, and the removal calls work
 * on the first block, whose length is Len, while Total sums all blocks. Removed bytes are dropped,
 * copied into the caller's array or handed over as a new array the caller must delete. The last
 * two tests use buffers from two threads at once.
 */
#include "kov/runtime/Buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace KovLibrary;

namespace
{
std::string First(TBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.Data()), b.Len());
}

void Put(TBuffer& b, const std::string& s)
{
    b.Append(s.data(), static_cast<std::uint32_t>(s.size()));
}
} // namespace

TEST(BufferData, CapacityGrowsInWholeGranules)
{
    struct Case
    {
        std::uint32_t needed, capacity;
    };
    // Growth goes to the granule above the needed size, even when that size is an exact multiple:
    // 100 gives 128, but 128 gives 256.
    for (Case c : {Case{100, 128}, Case{128, 256}, Case{129, 256}, Case{1, 128}})
    {
        TBufferData block(nullptr, 0, 128);
        unsigned char* grown = block.AddMemory(c.needed);
        EXPECT_NE(grown, nullptr);
        // AddMemory returns the new array without the block taking it over, so the test has to
        // free it.
        delete[] grown;
        EXPECT_EQ(block.Capacity(), c.capacity) << c.needed;
    }
    std::string bytes(100, 'x');
    TBufferData block(reinterpret_cast<const unsigned char*>(bytes.data()), 100, 128);
    // Null means no allocation was needed: 100 + 28 exactly fills the 128 bytes already there.
    EXPECT_EQ(block.AddMemory(28), nullptr);
}

TEST(BufferData, LargeBlocksGrowGeometrically)
{
    TBuffer b(128);
    const std::string piece(64, 'p');
    std::uint32_t capacity = 0, growths = 0;
    for (int i = 0; i < 65536; ++i) // 4 MiB in small pieces
    {
        b.AppendBytes(piece.data(), 64);
        // Each change of capacity is one reallocation. Fewer than 100 of them for 65536 appends
        // means the step grows with the block, yet it stays a multiple of the granule.
        if (b.First()->Capacity() != capacity)
        {
            capacity = b.First()->Capacity();
            ++growths;
            EXPECT_EQ(capacity % 128, 0u);
        }
    }
    EXPECT_EQ(b.Len(), 4u * 1024 * 1024);
    EXPECT_LT(growths, 100u); // granule by granule it would be 32768
}

TEST(BufferData, InsertWithAndWithoutGrowing)
{
    TBufferData block(reinterpret_cast<const unsigned char*>("ADEF"), 4, 4);
    // Six bytes no longer fit into 4, so the capacity goes to 8, which leaves room for the seventh
    // byte below.
    block.Insert(1, reinterpret_cast<const unsigned char*>("BC"), 2); // grows
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.Data()), block.Length()), "ABCDEF");
    EXPECT_EQ(block.Capacity(), 8u);
    block.Insert(6, reinterpret_cast<const unsigned char*>("G"), 1); // in place
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.Data()), block.Length()), "ABCDEFG");
}

TEST(Buffer, ZeroLengthAdditionsMakeNoBlock)
{
    TBuffer b(128);
    b.Append("x", 0);
    b.AppendBytes("x", 0);
    b.Printf("%s", "");
    b.CatPrintf("%s", "");
    EXPECT_EQ(b.Count(), 0u);
    EXPECT_EQ(b.Data(), nullptr);
    // With no block in the queue, the conversion gives null just as Data does.
    EXPECT_EQ(static_cast<const unsigned char*>(b), nullptr);
}

TEST(Buffer, FifoOfBlocks)
{
    TBuffer b(128);
    Put(b, "one");
    b.Printf("%d-%s", 2, "two");
    b.CatPrintf("+");
    EXPECT_EQ(b.Count(), 2u);
    // Three bytes in the first block and six in the second, as CatPrintf extended the second
    // instead of adding a third.
    EXPECT_EQ(b.Total(), 9u);
    EXPECT_EQ(First(b), "one");
    unsigned char out[16];
    EXPECT_EQ(b.Remove(out), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "one");
    EXPECT_EQ(First(b), "2-two+");
    unsigned char* array = nullptr;
    EXPECT_EQ(b.Remove(&array), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(array), 6), "2-two+");
    delete[] array;
    // The pointer still holds the freed address here; the empty queue must overwrite it with null.
    EXPECT_EQ(b.Remove(&array), 0u);
    EXPECT_EQ(array, nullptr);
}

TEST(Buffer, RemoveBytes)
{
    TBuffer b(128);
    EXPECT_EQ(b.RemoveBytes(3), 0u);
    Put(b, "ABCDEFG");
    Put(b, "next");
    EXPECT_EQ(b.RemoveBytes(0), 0u);
    unsigned char out[8];
    EXPECT_EQ(b.RemoveBytes(2, out), 2u);
    EXPECT_EQ(First(b), "CDEFG");
    // A request stops at the end of the first block: 99 yields the 5 bytes left and doesn't run on
    // into the next block.
    EXPECT_EQ(b.RemoveBytes(99), 5u); // whole block goes
    EXPECT_EQ(First(b), "next");
    unsigned char* array = nullptr;
    EXPECT_EQ(b.RemoveBytes(2, &array), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(array), 2), "ne");
    delete[] array;
    b.Clear();
    // A non-null start value shows that the call itself writes the null.
    array = reinterpret_cast<unsigned char*>(out);
    EXPECT_EQ(b.RemoveBytes(2, &array), 0u);
    EXPECT_EQ(array, nullptr);
}

TEST(Buffer, RemoveBytesAtTable)
{
    struct Case
    {
        std::uint32_t offset, count, removed;
        const char* left;
    };
    // Counts are cut at the end of the block: offset 5 with count 10 removes only "FG". An offset
    // at or past the end, 7 or 9 here, removes nothing.
    for (Case c : {Case{2, 3, 3, "ABFG"}, Case{5, 10, 2, "ABCDE"}, Case{7, 1, 0, "ABCDEFG"},
                   Case{9, 1, 0, "ABCDEFG"}, Case{0, 2, 2, "CDEFG"}, Case{3, 0, 0, "ABCDEFG"}})
    {
        // The three forms drop the bytes, copy them into an array, or hand out a new one.
        for (int form = 0; form < 3; ++form)
        {
            TBuffer b(128);
            Put(b, "ABCDEFG");
            unsigned char out[8] = {};
            // The dummy value must be replaced even when nothing is removed, since the array is
            // passed to delete[] below and only null would be harmless there.
            unsigned char* array = reinterpret_cast<unsigned char*>(1);
            std::uint32_t removed = form == 0   ? b.RemoveBytesAt(c.offset, c.count)
                                    : form == 1 ? b.RemoveBytesAt(c.offset, c.count, out)
                                                : b.RemoveBytesAt(c.offset, c.count, &array);
            EXPECT_EQ(removed, c.removed) << c.offset << "," << c.count << " form " << form;
            EXPECT_EQ(First(b), c.left) << c.offset << "," << c.count << " form " << form;
            // substr throws for a start past the end, so offset 9 is limited to 7, which gives an
            // empty string.
            std::string taken =
                std::string("ABCDEFG").substr(std::min<std::uint32_t>(c.offset, 7), c.removed);
            if (form == 1)
            {
                EXPECT_EQ(std::string(reinterpret_cast<char*>(out), c.removed), taken);
            }
            if (form == 2)
            {
                if (c.removed)
                {
                    EXPECT_EQ(std::string(reinterpret_cast<char*>(array), c.removed), taken);
                }
                else
                {
                    EXPECT_EQ(array, nullptr);
                }
                delete[] array;
            }
        }
    }
}

TEST(Buffer, RemoveBytesAtNeverDeletesTheBlock)
{
    TBuffer b(128);
    Put(b, "AB");
    Put(b, "CD");
    EXPECT_EQ(b.RemoveBytesAt(1, 5), 1u);
    EXPECT_EQ(b.RemoveBytesAt(0, 5), 1u);
    EXPECT_EQ(b.Count(), 2u); // an empty first block stays
    EXPECT_EQ(b.Len(), 0u);
    // This takes away the emptied first block, so a result of 0 doesn't mean the queue is empty:
    // "CD" is still behind it.
    EXPECT_EQ(b.Remove(), 0u);
    unsigned char out[4];
    EXPECT_EQ(b.RemoveBytesAt(0, 5, out), 2u); // with a destination offset 0 is RemoveBytes
    EXPECT_EQ(b.Count(), 0u);
}

TEST(Buffer, CollectJoinsBlocks)
{
    TBuffer b(128);
    Put(b, "abc");
    EXPECT_EQ(b.Collect(), 0u);
    unsigned char* array = nullptr;
    // Handing the bytes out also takes them from the buffer, which is why "abc" is absent from the
    // joined result below.
    EXPECT_EQ(b.Collect(&array), 3u); // one block is still handed out
    delete[] array;
    Put(b, "ab");
    Put(b, "cd");
    Put(b, "e");
    EXPECT_EQ(b.Collect(), 5u);
    EXPECT_EQ(b.Count(), 1u);
    EXPECT_EQ(First(b), "abcde");
    // The joined block is sized exactly, not rounded to a granule, so the next append has to grow
    // it.
    EXPECT_EQ(b.First()->Capacity(), 5u);
    b.AppendBytes("f", 1);
    EXPECT_EQ(First(b), "abcdef");
}

TEST(Buffer, PrintfIsCutTo1024Bytes)
{
    TBuffer b(128);
    std::string longText(2000, 'z');
    b.Printf("%s", longText.c_str());
    EXPECT_EQ(b.Len(), 1024u);
    b.CatPrintf("%s", longText.c_str());
    // The limit applies to each call's text, not to the block, so a second cut piece brings it to
    // 2048.
    EXPECT_EQ(b.Len(), 2048u);
}

TEST(Buffer, SetAndInsert)
{
    TBuffer b(128);
    EXPECT_FALSE(b.Set(0, "x", 1));
    EXPECT_FALSE(b.Insert(1, "x", 1));
    // Without a block, Insert works only at offset 0, where it makes one; Set fails even there.
    EXPECT_TRUE(b.Insert(0, "AD", 2));
    EXPECT_TRUE(b.Insert(1, "BC", 2));
    EXPECT_EQ(First(b), "ABCD");
    // Set overwrites "CD" and runs past the old end, lengthening the block from 4 to 5 bytes.
    EXPECT_TRUE(b.Set(2, "xyz", 3));
    EXPECT_EQ(First(b), "ABxyz");
    EXPECT_TRUE(b.Set(5, "!", 1));
    EXPECT_EQ(First(b), "ABxyz!");
    // Offset 6 would be the end of the block; 7 would leave a gap, so both calls refuse it.
    EXPECT_FALSE(b.Set(7, "?", 1));
    EXPECT_FALSE(b.Insert(7, "?", 1));
}

TEST(Buffer, AssignmentCopiesBlocksAndPlusTakesOnlyTheFirst)
{
    TBuffer a(128), b(128);
    Put(a, "one");
    Put(a, "two");
    b = a;
    EXPECT_EQ(b.Count(), 2u);
    EXPECT_EQ(b.Total(), 6u);
    TBuffer c(128);
    Put(c, "x");
    // Only "one" is added, although the source holds two blocks, and it joins the block already
    // there.
    c += a;
    EXPECT_EQ(c.Count(), 1u);
    EXPECT_EQ(First(c), "xone");
    TBuffer d(128);
    d += a; // empty: a new block
    EXPECT_EQ(First(d), "one");
}

TEST(Buffer, CrossAssignmentFromTwoThreadsDoesNotDeadlock)
{
    TBuffer a(128), b(128);
    Put(a, "a");
    Put(b, "b");
    // The threads assign in opposite directions, so taking each object's lock in operand order
    // could leave both waiting for the other. Such a failure shows as a join that never returns.
    std::thread t1(
        [&]
        {
            for (int i = 0; i < 2000; ++i)
                a = b;
        });
    std::thread t2(
        [&]
        {
            for (int i = 0; i < 2000; ++i)
                b = a;
        });
    t1.join();
    t2.join();
    // Which letter wins depends on timing, but both buffers start with one byte, so the total is 1
    // either way.
    EXPECT_EQ(a.Total(), 1u);
}

TEST(Buffer, ProducerAndConsumerThreads)
{
    TBuffer b(128);
    constexpr int blocks = 5000;
    std::thread producer(
        [&]
        {
            for (int i = 0; i < blocks; ++i)
                b.Printf("%05d", i);
        });
    int next = 0;
    while (next < blocks)
    {
        unsigned char out[8];
        // Only this thread removes blocks, so once Len is non-zero the first block is still there
        // for Remove.
        if (b.Len() == 0)
        {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(b.Remove(out), 5u);
        ASSERT_EQ(std::stoi(std::string(reinterpret_cast<char*>(out), 5)), next);
        ++next;
    }
    producer.join();
}
