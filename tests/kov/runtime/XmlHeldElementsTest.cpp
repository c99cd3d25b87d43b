// What a row costs the parser beside elements the document holds: whatever a peer makes it
// hold before, between or above the rows, a row that executes steps on a handful of elements,
// never on every held one again.

#include "XmlTestGrammar.h"

#include <gtest/gtest.h>

#include <string>

using namespace KovLibrary;
using namespace XmlTest;

namespace
{
std::string Repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

std::uint16_t CountCall(T_XmlInstance* i, T_XmlElement*, bool, bool)
{
    ++*static_cast<std::uint64_t*>(i->instance);
    return 0;
}

// B executes at every level, C nests the same table, everything else is held.
extern const _xmlFnc nest[];
const _xmlFnc nest[] = {
    {tB, nullptr, CountCall, nullptr, true},
    {tC, nullptr, CountCall, nest, false},
    {0, nullptr, CountCall, nullptr, false},
};
const _xmlFnc nestRoot[] = {
    {tA, nullptr, CountCall, nest, false},
    {0, nullptr, nullptr, nullptr, false},
};

TEST(XmlHeldElements, ARowStepsOnAFewElementsWhateverTheDocumentHolds)
{
    constexpr int rows = 1000;
    struct
    {
        const char* name;
        std::string held;  // before the rows, the document open
        std::string rowed; // the rows and what comes between them
        std::string close;
        std::uint64_t calls; // handler calls of the whole document
        double perRow;       // elements stepped on per row at most
    } cases[] = {
        {"held siblings before the rows", "<A>" + Repeat("<D/>", 3000), Repeat("<B/>", rows), "</A>",
         2 + 3000 + rows, 6},
        {"held subtrees before the rows", "<A>" + Repeat("<D><D/><D>x</D></D>", 1000), Repeat("<B/>", rows),
         "</A>", 2 + 1000 * 4 + rows, 6},
        {"held at every level of a nest", "<A>" + Repeat(Repeat("<D/>", 300) + "<C>", 10),
         Repeat("<B/>", rows), Repeat("</C>", 10) + "</A>", 2 + 3000 + 20 + rows, 16},
        {"held between the rows", "<A>", Repeat("<D/><B/>", rows), "</A>", 2 + 2 * rows, 6},
        // A row below an open nest steps on the nest: the depth limit bounds it.
        {"rows below a deep nest", "<A>" + Repeat("<C>", 200), Repeat("<B/>", rows),
         Repeat("</C>", 200) + "</A>", 2 + 400 + rows, 204},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::uint64_t calls = 0;
        T_XmlClient client{nestRoot, keywords, &calls};
        TXmlParser parser(&client);
        parser.SetDocumentLimit({40000, std::uint64_t{16} << 20});
        auto feed = [&](const std::string& text)
        {
            for (std::size_t at = 0; at < text.size(); at += 65535)
                ASSERT_TRUE(parser.AnalyseData(
                    text.data() + at,
                    static_cast<unsigned short>(std::min<std::size_t>(65535, text.size() - at))));
        };
        feed(c.held);
        const std::uint64_t before = parser.Visited();
        feed(c.rowed);
        const std::uint64_t during = parser.Visited() - before;
        feed(c.close);
        EXPECT_LE(double(during) / rows, c.perRow);
        EXPECT_EQ(calls, c.calls) << "every element has its calls";
        EXPECT_EQ(parser.Held().elements, 0u) << "the document has ended";
    }
}

} // namespace
