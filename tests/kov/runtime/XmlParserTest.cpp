/*
 * Checks TXmlParser from both sides: documents go in through AnalyseData and come out as handler
 * calls, and elements are written into a TBuffer and compared as text. A grammar table of _xmlFnc
 * rows picks the handler for each element, and the recording handlers add one string per call to
 * the TLog that the client's instance points to, so most reading tests come down to comparing two
 * lists of strings. The parser keeps its state between calls, so a document may arrive in pieces.
 * A log used for a second document has to be cleared first, and the console's debug level set back
 * to 0.
 */
#include "XmlTestGrammar.h"

#include "kov/console/Console.h"
#include "kov/runtime/XmlPut.h"
#include "tests/kov/console/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

using namespace KovLibrary;
using namespace XmlTest;
using Calls = std::vector<std::string>;

namespace
{
// Takes the length from the buffer and not from a terminator, so a zero byte would not cut the
// text short.
std::string Text(TBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.Data()), b.Len());
}

// The same calls whole, one byte at a time and in random pieces.
void ExpectCalls(const _xmlFnc* table, const std::string& document, const Calls& expected)
{
    // Starts false, so the first EXPECT_TRUE holds only if Feed has reported success through the
    // pointer.
    bool ok = false;
    EXPECT_EQ(Feed(table, document, 0, &ok), expected) << document;
    EXPECT_TRUE(ok);
    EXPECT_EQ(Feed(table, document, 1, &ok), expected) << document << " byte by byte";
    EXPECT_TRUE(ok);
    // The fixed seed and the plain modulo give the same cuts on every run and platform, because
    // the standard fixes the output of mt19937. One generator serves the five rounds, so each
    // round cuts the document in different places.
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round)
    {
        TLog log;
        T_XmlClient client{table, keywords, &log};
        TXmlParser parser(&client);
        for (std::size_t at = 0; at < document.size();)
        {
            // Pieces are 1 to 7 bytes long, so cuts fall inside tags, names and text; the min
            // keeps the last piece within the document.
            const std::size_t n = std::min<std::size_t>(1 + random() % 7, document.size() - at);
            EXPECT_TRUE(parser.AnalyseData(document.data() + at, static_cast<unsigned short>(n)));
            at += n;
        }
        EXPECT_EQ(log.calls, expected) << document << " in random pieces";
    }
}
} // namespace

TEST(XmlParser, HandlerOrder)
{
    struct Case
    {
        const char* what;
        const _xmlFnc* table;
        std::string document;
        Calls calls;
    };
    // The two digits are the handler's subBranch and final flags. An element without children gets
    // one call, (0,1); one with children gets (1,0) before them and (1,1) after them. Where an
    // execute row has handled and freed the children, the parent has none left at its end and
    // finishes with (0,1). That is also why y joins x to give xy when B executes, but is dropped
    // when B is still held. A star marks an element that no row of its level matched.
    const Case cases[] = {
        {"no execute rows",
         rootPlain,
         "<A><B>1</B><C>x</C></A>",
         {"A(1,0)", "B(0,1)=1", "C(0,1)=x", "A(1,1)"}},
        {"execute on B",
         rootExecuteB,
         "<A><B>1</B><C>x</C></A>",
         {"A(1,0)", "B(0,1)=1", "C(0,1)=x", "A(1,1)"}},
        {"every child executed",
         rootExecuteAll,
         "<A><B>1</B><C>x</C></A>",
         {"A(1,0)", "B(0,1)=1", "C(0,1)=x", "A(0,1)"}},
        {"empty element", rootPlain, "<A><B/></A>", {"A(1,0)", "B(0,1)", "A(1,1)"}},
        {"empty element with attributes",
         rootPlain,
         "<A><B id=\"3\"/></A>",
         {"A(1,0)", "B(0,1)=id=\"3\" ", "A(1,1)"}},
        {"attribute then character data", rootPlain, "<A id=\"5\">text</A>", {"A(0,1)=id=\"5\"text"}},
        {"indented text on a new line", rootPlain, "<A>\n   text\n</A>", {"A(0,1)=   text\n"}},
        {"declaration and comments",
         rootPlain,
         "<?xml version=\"1.0\"?>\n<!-- a > b --><A>1<!-- c --></A>",
         {"A(0,1)=1"}},
        {"name without a row", rootPlain, "<A><Z>q</Z></A>", {"A(1,0)", "*?(0,1)=Zq", "A(1,1)"}},
        {"below a row without child table",
         rootPlain,
         "<A><B><C>1</C></B></A>",
         {"A(1,0)", "B(1,0)", "*C(0,1)=1", "B(1,1)", "A(1,1)"}},
        {"character data after a child is dropped",
         rootPlain,
         "<A>x<B>1</B>y</A>",
         {"A(1,0)=x", "B(0,1)=1", "A(1,1)=x"}},
        {"parent text continues after an executed first child",
         rootExecuteB,
         "<A>x<B>1</B>y</A>",
         {"A(1,0)=x", "B(0,1)=1", "A(0,1)=xy"}},
        {"two documents", rootPlain, "<A>1</A>\r\n<A>2</A>", {"A(0,1)=1", "A(0,1)=2"}},
        {"nested executes",
         rootExecuteAll,
         "<A><B><C>1</C><C>2</C></B><C>3</C></A>",
         {"A(1,0)", "B(1,0)", "*C(0,1)=1", "*C(0,1)=2", "B(0,1)", "C(0,1)=3", "A(0,1)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ExpectCalls(c.table, c.document, c.calls);
    }
}

TEST(XmlParser, NothingRunsBeforeTheRootEndsWithoutExecuteRows)
{
    // With rootPlain the calls wait for the end of A, then come as four at once: A, B, C, A. With
    // rootExecuteB the end of B brings the start of A and B itself, so two calls are there early;
    // C is held until the root ends, which adds the last two.
    for (const _xmlFnc* table : {rootPlain, rootExecuteB})
    {
        TLog log;
        T_XmlClient client{table, keywords, &log};
        TXmlParser parser(&client);
        const std::string head = "<A><B>1</B>";
        ASSERT_TRUE(parser.AnalyseData(head.data(), static_cast<unsigned short>(head.size())));
        EXPECT_EQ(log.calls.size(), table == rootPlain ? 0u : 2u);
        const std::string tail = "<C>x</C>";
        ASSERT_TRUE(parser.AnalyseData(tail.data(), static_cast<unsigned short>(tail.size())));
        EXPECT_EQ(log.calls.size(), table == rootPlain ? 0u : 2u);
        ASSERT_TRUE(parser.AnalyseData("</A>", 4));
        EXPECT_EQ(log.calls.size(), 4u);
    }
}

TEST(XmlParser, RejectedDocumentsLeaveTheParserReady)
{
    // A row that names no refusal expects strayEndTag. That covers an end tag that does not match
    // the innermost open element as well as one with nothing open.
    struct Case
    {
        std::string document;
        Calls calls;
        E_XmlRefusal refusal{E_XmlRefusal::strayEndTag};
    };
    const Case cases[] = {
        {"<A><B></A>", {}},
        {"</A>", {}},
        {"<A><></A>", {}, E_XmlRefusal::emptyTag},
        {"<A></B>", {}},
        {"<A\tid=\"1\"></A>", {}},                                 // a tab after the name is no name
        {"<A><B>1</B><C></A>", {"A(1,0)", "B(0,1)=1"}},            // handled elements stay handled
        {"<A><B>1</B></A></A>", {"A(1,0)", "B(0,1)=1", "A(0,1)"}}, // an end tag with nothing open
    };
    for (const Case& c : cases)
    {
        TLog log;
        T_XmlClient client{rootExecuteB, keywords, &log};
        TXmlParser parser(&client);
        // The good document behind the bad one is in the same piece on purpose: a refused call
        // drops the rest of its piece, so "dropped" must not show up in the log.
        const std::string piece = c.document + "<A><C>dropped</C></A>";
        EXPECT_FALSE(parser.AnalyseData(piece.data(), static_cast<unsigned short>(piece.size())))
            << c.document;
        EXPECT_EQ(parser.Refusal(), c.refusal) << c.document;
        EXPECT_EQ(log.calls, c.calls) << c.document;
        log.calls.clear();
        const std::string next = "<A><B>1</B><C>x</C></A>";
        // The next call has to start from a clean state: it clears the refusal and sees none of
        // the elements left open by the rejected document.
        EXPECT_TRUE(parser.AnalyseData(next.data(), static_cast<unsigned short>(next.size())));
        EXPECT_EQ(parser.Refusal(), E_XmlRefusal::none);
        EXPECT_EQ(log.calls, (Calls{"A(1,0)", "B(0,1)=1", "C(0,1)=x", "A(1,1)"})) << c.document;
    }
}

TEST(XmlParser, ResetFromAHandler)
{
    // Feed's last argument names the element whose handler resets the parser, here B. The first
    // document has a C after B to show that the reset stops it, and the second shows whether the
    // rest of the piece is still read.
    const std::string twoDocuments = "<A><B>1</B><C>2</C></A><A><C>3</C></A>";
    bool ok = true;
    // Started by an execute row: the document stops, the rest of the piece is dropped.
    EXPECT_EQ(Feed(rootExecuteB, twoDocuments, 0, &ok, tB), (Calls{"A(1,0)", "B(0,1)=1"}));
    EXPECT_FALSE(ok);
    // Started by the root's end: the document stops, the rest of the piece is read.
    EXPECT_EQ(Feed(rootPlain, twoDocuments, 0, &ok, tB),
              (Calls{"A(1,0)", "B(0,1)=1", "A(1,0)", "C(0,1)=3", "A(1,1)"}));
    EXPECT_TRUE(ok);

    // Built by hand, because the refusal reason and a later call on the same parser are checked
    // here. The log still resets on B, so the document that follows has only a C.
    TLog log;
    log.resetToken = tB;
    T_XmlClient client{rootExecuteB, keywords, &log};
    TXmlParser parser(&client);
    EXPECT_FALSE(parser.AnalyseData(twoDocuments.data(), static_cast<unsigned short>(twoDocuments.size())));
    EXPECT_EQ(parser.Refusal(), E_XmlRefusal::reset);
    log.calls.clear();
    EXPECT_TRUE(parser.AnalyseData("<A><C>3</C></A>", 15));
    EXPECT_EQ(log.calls, (Calls{"A(1,0)", "C(0,1)=3", "A(1,1)"}));
}

TEST(XmlParser, ResetFromOutsideAbandonsTheDocument)
{
    TLog log;
    T_XmlClient client{rootPlain, keywords, &log};
    TXmlParser parser(&client);
    // These 13 bytes end inside the start tag of C, so Reset has two things to discard: the held
    // elements and the unfinished tag. If either survived, B would show up with 1 or the next
    // piece would be read as part of the tag.
    ASSERT_TRUE(parser.AnalyseData("<A><B>1</B><C", 13));
    parser.Reset();
    ASSERT_TRUE(parser.AnalyseData("<A><B>2</B></A>", 15));
    EXPECT_EQ(log.calls, (Calls{"A(1,0)", "B(0,1)=2", "A(1,1)"}));
}

TEST(XmlParser, OversizedTagAndText)
{
    TLog log;
    T_XmlClient client{rootPlain, keywords, &log};
    TXmlParser parser(&client);
    const std::string x(30000, 'x');
    ASSERT_TRUE(parser.AnalyseData("<A>", 3));
    // The name is never closed: 30002 bytes and twice 30000 make 90002 bytes of one unfinished
    // tag. Each of these calls still returns true, so the overflow is not reported as a refusal.
    const std::string open = "<B" + x;
    ASSERT_TRUE(parser.AnalyseData(open.data(), static_cast<unsigned short>(open.size())));
    ASSERT_TRUE(parser.AnalyseData(x.data(), static_cast<unsigned short>(x.size())));
    ASSERT_TRUE(parser.AnalyseData(x.data(), static_cast<unsigned short>(x.size())));
    // The unfinished tag now passes the limit: it is dropped with this piece.
    ASSERT_TRUE(parser.AnalyseData("q", 1));
    // Neither B nor the q reaches the log. A is still open and takes this text as its own.
    ASSERT_TRUE(parser.AnalyseData("tail</A>", 8));
    EXPECT_EQ(log.calls, (Calls{"A(0,1)=tail"}));

    // Text that would pass 65535 bytes loses what was gathered before.
    log.calls.clear();
    const std::string a(40000, 'a'), b(40000, 'b');
    ASSERT_TRUE(parser.AnalyseData("<A>", 3));
    ASSERT_TRUE(parser.AnalyseData(a.data(), static_cast<unsigned short>(a.size())));
    // 40000 and 40000 would make 80000 bytes, so the a's go and the text starts again with the
    // b's.
    ASSERT_TRUE(parser.AnalyseData(b.data(), static_cast<unsigned short>(b.size())));
    ASSERT_TRUE(parser.AnalyseData("</A>", 4));
    EXPECT_EQ(log.calls, (Calls{"A(0,1)=" + b}));
}

TEST(XmlParser, TextKeepsBytesAbove127AndDropsControlBytes)
{
    // Dropped are the bytes 1 and 2, the tab and the newline before the text has begun; kept are
    // 0x7F, the bytes above it and the closing CR LF. The expected literal is split after \xFF
    // because the e of "end" is a hex digit and would be read as part of the escape.
    const std::string document = "<A>\x01\n\xC9lise\x02\x7F\xFF\tend\r\n</A>";
    EXPECT_EQ(Feed(rootPlain, document, 0), (Calls{"A(0,1)=\xC9lise\x7F\xFF"
                                                   "end\r\n"}));
    EXPECT_EQ(Feed(rootPlain, document, 1), (Calls{"A(0,1)=\xC9lise\x7F\xFF"
                                                   "end\r\n"}));
}

TEST(XmlParser, ReferencesAreResolvedBeforeHandlersSeeTheText)
{
    // Named, decimal and hexadecimal references are replaced: 65 gives A and hexadecimal 42 gives
    // B. An ampersand that starts no reference comes out as a plus sign, so R&D reads as R+D while
    // R&amp;D reads as R&D.
    EXPECT_EQ(Feed(rootPlain, "<A>R&amp;D &lt;x&gt; &#65;&#x42; R&D</A>", 0),
              (Calls{"A(0,1)=R&D <x> AB R+D"}));
}

namespace
{
std::string Nested(std::size_t levels, const char* tag)
{
    std::string text;
    // Four bytes a level is enough for the longer of the two tags used here, the end tag of A, so
    // the string does not grow while it is filled.
    text.reserve(levels * 4);
    for (std::size_t i = 0; i < levels; ++i)
        text += tag;
    return text;
}
} // namespace

TEST(XmlParser, NestingIsRefusedAtTheDepthLimit)
{
    // The depth of the innermost element (the root's is 0); under an execute row every end
    // tag would have all the elements above it visited again.
    const std::size_t limit = 256;
    struct Case
    {
        std::size_t depth;
        bool reads;
    };
    // Depth counts from 0, so a document of depth d has d + 1 start tags. Depth 255 means 256
    // elements and still reads; depth 256 is the first to be refused. 65535 and 65536 lie on
    // either side of what 16 bits can hold.
    const Case cases[] = {
        {1, true},      {limit - 1, true}, {limit, false},  {limit + 1, false},
        {65535, false}, {65536, false},    {200000, false},
    };
    for (const _xmlFnc* table : {rootPlain, rootExecuteAll})
        for (const Case& c : cases)
        {
            SCOPED_TRACE("depth " + std::to_string(c.depth) + (table == rootPlain ? " plain" : " execute"));
            const std::string opens = Nested(c.depth + 1, "<A>");
            const std::string ends = Nested(c.depth + 1, "</A>");
            TLog log;
            T_XmlClient client{table, keywords, &log};
            TXmlParser parser(&client);
            // One start tag a call: the refusal comes with the element at the limit, before
            // anything of the document is handled, and not one tag later.
            std::size_t taken = 0;
            // The loop stops at the first refused tag, so taken counts the accepted ones: 256 for
            // every document that is too deep, with the 257th tag refused.
            while (taken < c.depth + 1 && parser.AnalyseData("<A>", 3))
                ++taken;
            if (c.reads)
            {
                ASSERT_EQ(taken, c.depth + 1);
                for (std::size_t at = 0; at < ends.size(); at += 4)
                    ASSERT_TRUE(parser.AnalyseData(ends.data() + at, 4));
                // The innermost element has no children and is handled once, the others twice.
                // Depth 1 gives 2 * 2 - 1 = 3 calls: the outer A starts, the inner A is handled
                // whole, the outer A ends.
                ASSERT_EQ(log.calls.size(), 2 * (c.depth + 1) - 1);
                EXPECT_EQ(log.calls.front(), "A(1,0)");
                // Below an execute row the root's children are gone when the root ends.
                EXPECT_EQ(log.calls.back(), table == rootPlain ? "A(1,1)" : "A(0,1)");
                bool ok = false;
                EXPECT_EQ(Feed(table, opens + ends, 0, &ok).size(), log.calls.size());
                EXPECT_TRUE(ok);
                continue;
            }
            EXPECT_EQ(taken, limit);
            EXPECT_EQ(parser.Refusal(), E_XmlRefusal::tooDeep);
            EXPECT_STREQ(TXmlParser::RefusalText(parser.Refusal()), "nesting deeper than 256 levels");
            EXPECT_TRUE(log.calls.empty());
            // The rest of the stream, in the largest pieces a call takes, leaves the parser
            // ready for the next document.
            const std::string rest = opens.substr(3 * (taken + 1)) + ends;
            for (std::size_t at = 0; at < rest.size(); at += 65535)
                parser.AnalyseData(rest.data() + at, static_cast<unsigned short>(
                                                         std::min<std::size_t>(65535, rest.size() - at)));
            log.calls.clear();
            ASSERT_TRUE(parser.AnalyseData("<A>1</A>", 8));
            EXPECT_EQ(log.calls, (Calls{"A(0,1)=1"}));
        }
}

TEST(XmlParser, ManySiblingsWithoutExecute)
{
    std::string document = "<A>";
    for (int i = 0; i < 20000; ++i)
        document += "<B>v</B>";
    document += "</A>";
    TLog log;
    T_XmlClient client{rootPlain, keywords, &log};
    TXmlParser parser(&client);
    // More than the default limit keeps: a reader of such documents says so.
    parser.SetDocumentLimit({40000, std::uint64_t{16} << 20});
    // The document has 3 + 20000 * 8 + 4 = 160007 bytes, more than the unsigned short length of
    // the other overload can state, so it goes in through a buffer.
    TBuffer buffer(128);
    buffer.Append(document.data(), static_cast<std::uint32_t>(document.size()));
    EXPECT_TRUE(parser.AnalyseData(&buffer));
    // One call for the start of A, 20000 for the B elements and one for its end. Index 20000 is
    // therefore the last B and 20001 the end of A.
    ASSERT_EQ(log.calls.size(), 20002u);
    EXPECT_EQ(log.calls[20000], "B(0,1)=v");
    EXPECT_EQ(log.calls[20001], "A(1,1)");
}

namespace
{
// RESULT class="USER": the children are read with the table of the class named.
const _xmlFnc userFields[] = {
    {tPIN, TXmlGet::UnsignedDecimal, nullptr, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

// GetElementData converts the text with the reader in the element's row and hands over a heap
// object that the handler must delete. The cast has to match that reader, here UnsignedDecimal. A
// row without a reader gives null, which is logged as none.
std::uint16_t ReadValue(T_XmlInstance* i, T_XmlElement* e, bool, bool)
{
    auto* log = static_cast<TLog*>(i->instance);
    auto* value = static_cast<std::uint32_t*>(i->parser->GetElementData(e));
    log->calls.push_back(Name(e->token) + (value ? "=" + std::to_string(*value) : " none"));
    delete value;
    return 0;
}

const _xmlFnc userFieldsRead[] = {
    {tPIN, TXmlGet::UnsignedDecimal, ReadValue, nullptr, false},
    {0, nullptr, ReadValue, nullptr, false},
};
const _xmlFnc areaFieldsRead[] = {
    {tNAME, TXmlGet::Text, Record, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// Each row stands for a class name and carries the table that reads the children of that class.
// OnResult picks the row through the token of the class attribute.
const _xmlFnc kinds[] = {
    {tUSER, nullptr, nullptr, userFieldsRead, false},
    {tAREA, nullptr, nullptr, areaFieldsRead, false},
    {0, nullptr, nullptr, nullptr, false},
};

// A global, because handlers are plain functions and OnResult needs an address to hand on. It
// keeps its calls between feeds, so it must be cleared before each one.
TLog childLog;

std::uint16_t OnResult(T_XmlInstance* i, T_XmlElement* e, bool sub, bool fin)
{
    auto* log = static_cast<TLog*>(i->instance);
    log->calls.push_back(fin ? "RESULT(1,1)" : Describe("", e, sub, fin));
    // The grammar is chosen in the first of the two calls, before the children are handled. An
    // element without children comes with sub false and has nothing to choose.
    if (sub && !fin)
    {
        char* items[100];
        int count = 0;
        i->parser->ParseArguments(e->data, e->length, items, &count);
        // The items are names and values in turn, so class="USER" gives class and USER. With fewer
        // than two there is no items[1] to look up.
        if (count < 2)
            return 0;
        // From here the handlers of the children get childLog as their instance, while RESULT's
        // own calls stay in the log of the client. NextParser and FindParser together then bring
        // the parser to the row of kinds for the named class.
        i->childInstance = &childLog;
        i->parser->NextParser();
        i->parser->FindParser(i->parser->LookupToken(keywords, items[1],
                                                     static_cast<unsigned short>(strlen(items[1])), nullptr));
    }
    return 0;
}

const _xmlFnc resultRoot[] = {
    {tRESULT, nullptr, OnResult, kinds, false},
    {0, nullptr, nullptr, nullptr, false},
};
} // namespace

TEST(XmlParser, HandlersChooseASubGrammarAndTheChildInstance)
{
    childLog.calls.clear();
    bool ok = false;
    EXPECT_EQ(Feed(resultRoot, "<RESULT class=\"USER\"><PIN>1234</PIN><X>5</X></RESULT>", 0, &ok),
              (Calls{"RESULT(1,0)=class=\"USER\"", "RESULT(1,1)"}));
    EXPECT_TRUE(ok);
    // X has no row in the USER table and falls to the row with token 0, which has a handler but no
    // reader, hence "none".
    EXPECT_EQ(childLog.calls, (Calls{"PIN=1234", "? none"}));

    childLog.calls.clear();
    // Two classes in a row, byte by byte: the table and instance chosen for AREA must not carry
    // over to the USER that follows.
    EXPECT_EQ(
        Feed(resultRoot,
             "<RESULT class=\"AREA\"><NAME>Hal</NAME></RESULT><RESULT class=\"USER\"><PIN>7</PIN></RESULT>",
             1),
        (Calls{"RESULT(1,0)=class=\"AREA\"", "RESULT(1,1)", "RESULT(1,0)=class=\"USER\"", "RESULT(1,1)"}));
    EXPECT_EQ(childLog.calls, (Calls{"NAME(0,1)=Hal", "PIN=7"}));
}

TEST(XmlParser, GetElementDataUsesTheRowOfTheElement)
{
    struct TCapture
    {
        std::string text;
    };
    // Static, so that the handler lambda can reach it without a capture; a lambda with a capture
    // would not convert to the function pointer the row holds.
    static TCapture capture;
    static const _xmlFnc fields[] = {
        {tNAME, TXmlGet::Text,
         [](T_XmlInstance* i, T_XmlElement* e, bool, bool) -> std::uint16_t
         {
             char* text = static_cast<char*>(i->parser->GetElementData(e));
             capture.text = text ? text : "(null)";
             // Text gives a character array, so it is freed with delete[], unlike the single
             // number in ReadValue.
             delete[] text;
             return 0;
         },
         nullptr, false},
        {0, nullptr, nullptr, nullptr, false},
    };
    static const _xmlFnc root[] = {
        {tA, nullptr, nullptr, fields, false},
        {0, nullptr, nullptr, nullptr, false},
    };
    Feed(root, "<A><NAME> \xC9\xE9n &amp; twee </NAME></A>", 0);
    // Leading blanks are dropped and the trailing one is kept. Text of nothing but blanks, as in
    // the next feed, gives a null pointer and not an empty string.
    EXPECT_EQ(capture.text, "\xC9\xE9n & twee ");
    Feed(root, "<A><NAME>   </NAME></A>", 0);
    EXPECT_EQ(capture.text, "(null)");
}

TEST(XmlParser, LookupToken)
{
    T_XmlClient client{nullptr, keywords, nullptr};
    TXmlParser parser(&client);
    // The same table at another address is walked row by row, the parser's own through its index.
    std::vector<T_XmlInfo> copy(std::begin(keywords), std::end(keywords));
    struct Case
    {
        std::string text;
        std::uint16_t token;
        unsigned short used;
    };
    // The last number is how many bytes the lookup used, with leading blanks and the delimiter
    // after the name: "USER_GROUP id" uses 10 + 1, and USER="x" uses 4 + 2 for the equals sign and
    // the quote. A tab is no delimiter, so that name is unknown. Where only delimiters are skipped
    // they still count, which gives 3 with token 0.
    const Case cases[] = {
        {"USER_GROUP id", tUSER_GROUP, 11},
        {"USER id=\"3\"", tUSER, 5},
        {"  USER", tUSER, 6},
        {"USER=\"x\"", tUSER, 6},
        {"USERS", 0, 0},
        {"USER\tid", 0, 0},
        {" \"=X", 0, 3},
        {"", 0, 0},
        {"  ", 0, 2},
        {std::string("A\0B", 3), 0, 0},
        {"EXIT_TIME", tEXIT_TIME, 9},
    };
    for (const Case& c : cases)
    {
        for (const T_XmlInfo* table :
             {static_cast<const T_XmlInfo*>(keywords), static_cast<const T_XmlInfo*>(copy.data())})
        {
            // 99 is a value no case expects, so a lookup that left used untouched would be
            // noticed, also where no token is found.
            unsigned short used = 99;
            EXPECT_EQ(
                parser.LookupToken(table, c.text.data(), static_cast<unsigned short>(c.text.size()), &used),
                c.token)
                << c.text;
            EXPECT_EQ(used, c.used) << c.text;
            used = 99;
            EXPECT_EQ(TXmlParser::LookupKeyword(table, c.text.data(),
                                                static_cast<unsigned short>(c.text.size()), &used),
                      c.token)
                << "without a parser: " << c.text;
            EXPECT_EQ(used, c.used) << "without a parser: " << c.text;
        }
    }
    EXPECT_EQ(TXmlParser::LookupKeyword(nullptr, "USER", 4, nullptr), 0);
    EXPECT_EQ(TXmlParser::LookupKeyword(keywords, nullptr, 4, nullptr), 0);
    EXPECT_STREQ(parser.GetKeyword(tPIN)->keyword, "PIN");
    // An unknown token gives the entry with two blanks as its keyword, not a null pointer. Only
    // the table without entries, further down, gives null.
    EXPECT_STREQ(parser.GetKeyword(999)->keyword, "  ");
    EXPECT_STREQ(parser.GetKeyword(0)->keyword, "  ");

    // A keyword holding a delimiter is matched as the table says.
    const T_XmlInfo odd[] = {{0, "  "}, {1, "A B"}, {2, "A"}, {0xFFFF, nullptr}};
    T_XmlClient oddClient{nullptr, odd, nullptr};
    TXmlParser oddParser(&oddClient);
    unsigned short used = 0;
    // Both "A B" and "A" fit here and the longer one wins, using its three bytes and the blank. "A
    // C" then falls back to "A".
    EXPECT_EQ(oddParser.LookupToken(odd, "A B C", 5, &used), 1);
    EXPECT_EQ(used, 4);
    EXPECT_EQ(oddParser.LookupToken(odd, "A C", 3, &used), 2);

    const T_XmlInfo empty[] = {{0xFFFF, nullptr}};
    T_XmlClient emptyClient{nullptr, empty, nullptr};
    TXmlParser emptyParser(&emptyClient);
    EXPECT_EQ(emptyParser.GetKeyword(1), nullptr);
    EXPECT_EQ(emptyParser.LookupToken(empty, "A", 1, &used), 0);
}

TEST(XmlParser, ParseArguments)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> items;
    };
    // A name runs up to the equals sign, so "flag other" is one name. Blanks at the start of a
    // value are dropped, an empty value is kept as an empty item, and a value without quotes is
    // left out.
    const Case cases[] = {
        {"id=\"5\" name=\"a b\"", {"id", "5", "name", "a b"}},
        {"id=\"\" x=\"  y\"", {"id", "", "x", "y"}},
        {"flag other=\"1\"", {"flag other", "1"}},
        {"id=5", {"id"}},
        {"naam=\"\xC9lise\"", {"naam", "\xC9lise"}},
        {"", {}},
    };
    T_XmlClient client{nullptr, keywords, nullptr};
    TXmlParser parser(&client);
    for (const Case& c : cases)
    {
        std::string text = c.text;
        char* items[100];
        // Starts at -1, so the empty text shows that the count is written even when it is 0.
        int count = -1;
        const int n =
            parser.ParseArguments(text.data(), static_cast<unsigned short>(text.size()), items, &count);
        EXPECT_EQ(n, count);
        std::vector<std::string> got(items, items + n);
        EXPECT_EQ(got, c.items) << c.text;
    }
    std::string many = "a=\"1\" b=\"2\" c=\"3\"";
    char* items[3];
    // The text holds six items but the array has room for three, so the last argument must stop
    // the parser there. The count pointer may be null.
    EXPECT_EQ(parser.ParseArguments(many.data(), static_cast<unsigned short>(many.size()), items, nullptr, 3),
              3);
}

// The number writers give what printf gives, at the ends of their ranges too, in the last block.
TEST(XmlParser, NumberWritersPrintAsPrintf)
{
    for (std::uint32_t value : {0u, 9u, 10u, 255u, 0xABCDEFu, 0x80000000u, 0xFFFFFFFFu})
    {
        char expected[64];
        TBuffer buffer(128);
        // The x makes sure a block is already there; the count of 1 below shows that the digits
        // went into it and no new block was added.
        buffer.Append("x", 1);
        TXmlPut::UnsignedDecimal(&buffer, value);
        TXmlPut::Hex(&buffer, value);
        // The same bits read as signed: 0x80000000 gives -2147483648 and 0xFFFFFFFF gives -1.
        TXmlPut::SignedDecimal(&buffer, static_cast<std::int32_t>(value));
        std::snprintf(expected, sizeof expected, "x%u%X%d", value, value, static_cast<std::int32_t>(value));
        EXPECT_EQ(Text(buffer), expected);
        EXPECT_EQ(buffer.Count(), 1u);
        // NumberAttribute returns the position after the closing quote and writes no terminator,
        // so the zero is stored through the result. The longest text, id="4294967295", takes 15
        // bytes and that zero.
        char attribute[24];
        *TXmlPut::NumberAttribute(attribute, "id", value) = 0;
        std::snprintf(expected, sizeof expected, "id=\"%u\"", value);
        EXPECT_STREQ(attribute, expected);
    }
}

TEST(XmlParser, Writing)
{
    T_XmlClient client{nullptr, keywords, nullptr};
    TXmlParser parser(&client);
    TBuffer buffer(128);
    parser.AddElement(&buffer, tEXIT_TIME, TXmlPut::UnsignedDecimal, 30);
    EXPECT_EQ(Text(buffer), "<EXIT_TIME>30</EXIT_TIME>");
    parser.BeginElement(&buffer, tAREA, "id=\"3\"", true);
    parser.AddElement(&buffer, tB);
    parser.BeginElement(&buffer, tA, nullptr, false);
    parser.EndElement(&buffer, tA);
    parser.AddElement(&buffer, 999);
    // Token 999 has no keyword, so its tag is written with the two blanks of the fallback entry.
    EXPECT_EQ(Text(buffer), "<EXIT_TIME>30</EXIT_TIME><AREA id=\"3\"/><B/><A></A><  />");
    EXPECT_EQ(buffer.Count(), 1u); // the writers extend the last block
    parser.AddElement(&buffer, tNAME, TXmlPut::Text, "a<b");
    EXPECT_TRUE(Text(buffer).ends_with("<A></A><  /><NAME>a&lt;b</NAME>"));

    // Without a keyword table there are no names to write, and the buffer is left without a single
    // block.
    T_XmlClient none{nullptr, nullptr, nullptr};
    TXmlParser bare(&none);
    TBuffer empty(128);
    bare.AddElement(&empty, tA);
    EXPECT_EQ(empty.Count(), 0u);
}

// A list of references is written in pieces, as each element on its own would be.
TEST(XmlParser, IdElementsAreWrittenAsEachOnItsOwn)
{
    T_XmlClient client{nullptr, keywords, nullptr};
    TXmlParser parser(&client);
    std::vector<TXmlParser::T_IdElement> elements;
    TBuffer one(128);
    for (std::uint32_t n = 0; n < 300; ++n)
    {
        // Mixes unknown tokens, AREA and B, and the number for n = 1 is the largest of 32 bits, so
        // the elements differ in length and the ends of the pieces fall at different places in
        // them.
        const std::uint16_t token = n % 7 == 0 ? 999 : n % 2 ? tAREA : tB;
        const std::uint32_t number = n == 1 ? 4294967295u : n * 37;
        elements.push_back({token, number});
        const std::string id = "id=\"" + std::to_string(number) + "\"";
        parser.BeginElement(&one, token, id.c_str(), true);
    }
    TBuffer many(128);
    many.Append("<A>", 3);
    parser.AddIdElements(&many, elements);
    EXPECT_GT(Text(one).size(), 4096u);
    // The text already in the buffer must stay in front, and the list must match the elements
    // written one by one.
    EXPECT_EQ(Text(many), "<A>" + Text(one));
    EXPECT_EQ(many.Count(), 1u);
}

TEST(XmlParser, AnalyseDataOverABuffer)
{
    TLog log;
    T_XmlClient client{rootPlain, keywords, &log};
    TXmlParser parser(&client);
    TBuffer buffer(128);
    buffer.Append("<A>1</A>", 8);
    EXPECT_TRUE(parser.AnalyseData(&buffer));
    // Reading leaves the buffer as it was: its 8 bytes are still there for the caller.
    EXPECT_EQ(buffer.Len(), 8u);
    EXPECT_EQ(log.calls, (Calls{"A(0,1)=1"}));
}

TEST(XmlParser, TraceOnTheClassConsole)
{
    TConsoleCapture capture;
    T_XmlClient client{rootPlain, keywords, nullptr};
    TLog log;
    client.instance = &log;
    TXmlParser parser(&client);
    // The console belongs to the class and not to this parser, so a debug level left on would also
    // trace the parsers of later tests.
    TConsole* console = TXmlParser::Console();
    ASSERT_NE(console, nullptr);
    EXPECT_STREQ(console->Name(), "TXmlParser");

    ASSERT_TRUE(parser.AnalyseData("<A><B>1</B></A>", 15));
    EXPECT_EQ(capture.Text(), ""); // level 0 shows none of it

    console->SetDebugLevel(3);
    ASSERT_TRUE(parser.AnalyseData("<A><B>1</B></A>", 15));
    TBuffer buffer(128);
    parser.AddElement(&buffer, tEXIT_TIME, TXmlPut::UnsignedDecimal, 30);
    console->SetDebugLevel(0);
    // The trace follows the handling, not the arrival of the bytes: "Execute A" comes before the
    // start tag of B although the piece held both. Each level is indented by three blanks, and
    // written elements appear as Tx.
    EXPECT_EQ(capture.Text(), "\nRx: <A>"
                              "Execute A, subBranch = true, final = false\n"
                              "Execute done\n"
                              "\nRx:    <B>1"
                              "Execute B, subBranch = false, final = true\n"
                              "Execute done\n"
                              "</B>"
                              "\nRx: "
                              "Execute A, subBranch = true, final = true\n"
                              "Execute done\n"
                              "</A>"
                              "\nTx: <EXIT_TIME>30</EXIT_TIME>");

    capture.Clear();
    console->SetDebugLevel(1);
    std::string attributes = "id=\"5\" name=\"x\"";
    // The same element is printed twice: as a start tag with its attributes at depth 1, then as a
    // bare end tag once depth is 0.
    T_XmlElement element{tAREA, attributes.data(), static_cast<std::uint16_t>(attributes.size()), 1};
    parser.PrintData(console, 1, &element);
    element.depth = 0;
    parser.PrintData(console, 1, &element);
    console->SetDebugLevel(0);
    EXPECT_EQ(capture.Text(), "   <AREA id 5 name x>\n</AREA>\n");
    // The printed line shows the attributes without quotes or equals signs, yet the caller's
    // string must come back unchanged.
    EXPECT_EQ(attributes, "id=\"5\" name=\"x\"");
}
