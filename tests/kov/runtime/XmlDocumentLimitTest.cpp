// A peer that opens a document and never ends it: the parser keeps no more of it than its
// document limit, refuses it at once with the reason, and gives back what it held.

#include "XmlTestGrammar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <malloc.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace KovLibrary;
using namespace XmlTest;

namespace
{
// Both ends of a loopback TCP connection.
struct T_Loopback
{
    int writer{-1};
    int reader{-1};

    // Binds to port 0, so the kernel picks a free port, and getsockname reads that port back into
    // address for the connect. When a step fails reader stays -1, which the test asserts on before
    // it starts its thread.
    T_Loopback()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        {
            writer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // One thread can do both ends: the kernel completes the connection against the listen
            // backlog, so connect returns before accept4 is called.
            if (::connect(writer, reinterpret_cast<sockaddr*>(&address), length) == 0)
                reader = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        ::close(listener);
    }
    ~T_Loopback()
    {
        for (int handle : {writer, reader})
            if (handle >= 0)
                ::close(handle);
    }
};

// mallinfo2 counts allocated bytes for the whole process, so the sending thread's piece and the
// log's strings are in the figure too. The check on heapMost leaves 2 MiB above the byte limit.
std::int64_t HeapInUse()
{
    return static_cast<std::int64_t>(::mallinfo2().uordblks);
}
} // namespace

TEST(XmlDocumentLimit, ARootWithAMillionChildrenFromAPeerIsRefusedAtTheLimit)
{
    constexpr std::size_t million = 1000000;
    const std::string text(300, 'x');
    struct T_Case
    {
        const char* what;
        const _xmlFnc* table;
        std::string child;
        std::size_t children;
        T_XmlDocumentLimit limit;
        E_XmlRefusal refusal;
    };
    // A million four-byte children make 4 MB, and 100000 children of 307 bytes make about 30.7 MB.
    // The peer never sends the root's end tag, so the root stays open until a refusal or Reset.
    const T_Case cases[] = {
        {"empty children, default limit", rootPlain, "<B/>", million, TXmlParser::defaultDocumentLimit,
         E_XmlRefusal::tooMany},
        {"children with text, default limit", rootPlain, "<C>" + text + "</C>", million / 10,
         TXmlParser::defaultDocumentLimit, E_XmlRefusal::tooLarge},
        {"elements of a small limit",
         rootPlain,
         "<B/>",
         million,
         {100, std::uint64_t{1} << 20},
         E_XmlRefusal::tooMany},
        {"bytes of a small limit",
         rootPlain,
         "<B/>",
         million,
         {100000, std::uint64_t{16} << 10},
         E_XmlRefusal::tooLarge},
        // Below an execute row what was handled is freed: the children count one at a time.
        {"handled children are not kept",
         rootExecuteB,
         "<B>1</B>",
         million,
         {100, std::uint64_t{16} << 10},
         E_XmlRefusal::none},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        T_Loopback link;
        ASSERT_GE(link.reader, 0);
        // The peer needs its own thread: the stream is larger than the socket buffers, so send
        // blocks until the loop below has read some of it.
        std::thread peer(
            [&]
            {
                std::string piece = "<A>";
                for (std::size_t i = 0; i < c.children; ++i)
                {
                    piece += c.child;
                    if (piece.size() >= 65536 || i + 1 == c.children)
                    {
                        if (::send(link.writer, piece.data(), piece.size(), MSG_NOSIGNAL) !=
                            static_cast<ssize_t>(piece.size()))
                            break;
                        piece.clear();
                    }
                }
                ::shutdown(link.writer, SHUT_WR);
            });
        TLog log;
        T_XmlClient client{c.table, keywords, &log};
        TXmlParser parser(&client);
        parser.SetDocumentLimit(c.limit);
        const std::int64_t heapBefore = HeapInUse();
        std::int64_t heapMost = 0;
        std::uint64_t readAtRefusal = 0;
        std::uint64_t read = 0;
        T_XmlDocumentLimit heldMost{0, 0};
        E_XmlRefusal refusal = E_XmlRefusal::none;
        // 65535 is the largest length AnalyseData can be given, since it takes an unsigned short.
        char bytes[65535];
        // Reads to the end of the stream even after a refusal. Stopping early would leave the peer
        // blocked in send, and the join below would not return.
        for (ssize_t n; (n = ::recv(link.reader, bytes, sizeof bytes, 0)) > 0;)
        {
            read += static_cast<std::uint64_t>(n);
            // Keeps the first refusal and the byte count at which it came; a later one does not
            // overwrite them.
            if (!parser.AnalyseData(bytes, static_cast<unsigned short>(n)) && refusal == E_XmlRefusal::none)
            {
                refusal = parser.Refusal();
                readAtRefusal = read;
            }
            heldMost.elements = std::max(heldMost.elements, parser.Held().elements);
            heldMost.bytes = std::max(heldMost.bytes, parser.Held().bytes);
            heapMost = std::max(heapMost, HeapInUse() - heapBefore);
            log.calls.clear();
        }
        peer.join();
        ASSERT_EQ(read, 3 + c.children * c.child.size());
        EXPECT_EQ(refusal, c.refusal) << TXmlParser::RefusalText(refusal);
        EXPECT_LE(heldMost.elements, c.limit.elements);
        EXPECT_LE(heldMost.bytes, c.limit.bytes);
        // What the parser held is what the heap held: the limit bounds the memory.
        EXPECT_LT(heapMost, static_cast<std::int64_t>(c.limit.bytes + (std::uint64_t{2} << 20)));
        if (c.refusal != E_XmlRefusal::none)
        {
            // At once: within the piece that went past the limit.
            const std::uint64_t limitBytes =
                3 + std::min<std::uint64_t>(c.limit.elements + 1, c.children) * c.child.size();
            // With a limit of 100 elements and four-byte children the limit is passed by byte 3 +
            // 101 * 4 = 407. One receive buffer more is allowed, because the refusal is noted
            // after the whole piece has gone in.
            EXPECT_LE(readAtRefusal, limitBytes + sizeof bytes);
            EXPECT_NE(std::string(TXmlParser::RefusalText(refusal)).find("limit"), std::string::npos);
        }
        // After a refusal the rest of the stream reads as documents of their own, which end.
        EXPECT_EQ(parser.Held().elements, c.refusal == E_XmlRefusal::none ? 1u : 0u);
        // The link closes: its document goes.
        parser.Reset();
        EXPECT_EQ(parser.Held().elements, 0u);
        log.calls.clear();
        EXPECT_TRUE(parser.AnalyseData("<A><B>1</B></A>", 15));
        EXPECT_EQ(parser.Held().elements, 0u);
        EXPECT_EQ(parser.Held().bytes, 0u);
        // Three calls: the start of A, the whole of B, and the end of A.
        EXPECT_EQ(log.calls.size(), 3u);
    }
}
