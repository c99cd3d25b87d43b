// A panel-like configuration written with the writers and read back through a grammar.
#include "kov/runtime/Convert.h"
#include "kov/runtime/DateTime.h"
#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlParser.h"
#include "kov/runtime/XmlPut.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace KovLibrary;

namespace
{
// Numbering starts at 1 because 0 is taken by the first keywords row and by the closing row of the
// handler tables.
enum : std::uint16_t
{
    CONFIG = 1,
    AREAS,
    AREA,
    NAME,
    NUMBER,
    OFFSET,
    MASK,
    FLAGS,
    EXIT_TIME,
    HOLIDAY,
    INSTALLED,
    CHANGED,
    IP_ADDRESS,
    MAC_ADDRESS,
    ENABLED,
    PHONE,
    KEY,
    INPUTS,
    INPUT,
};

// Rows follow the enum, so a row's index equals its token; a new token needs a row at the same
// place. The null keyword closes the table.
const T_XmlInfo keywords[] = {
    {0, "  "},
    {CONFIG, "CONFIG"},
    {AREAS, "AREAS"},
    {AREA, "AREA"},
    {NAME, "NAME"},
    {NUMBER, "NUMBER"},
    {OFFSET, "OFFSET"},
    {MASK, "MASK"},
    {FLAGS, "FLAGS"},
    {EXIT_TIME, "EXIT_TIME"},
    {HOLIDAY, "HOLIDAY"},
    {INSTALLED, "INSTALLED"},
    {CHANGED, "CHANGED"},
    {IP_ADDRESS, "IP_ADDRESS"},
    {MAC_ADDRESS, "MAC_ADDRESS"},
    {ENABLED, "ENABLED"},
    {PHONE, "PHONE"},
    {KEY, "KEY"},
    {INPUTS, "INPUTS"},
    {INPUT, "INPUT"},
    {0xFFFF, nullptr},
};

using Bytes = std::vector<unsigned char>;

// One area as the test holds it in memory, on both the writing and the reading side.
struct TArea
{
    std::uint32_t id{0};
    std::string name;
    std::uint32_t number{0};
    std::int32_t offset{0};
    std::uint32_t mask{0};
    std::uint32_t flags{0};
    T_Time exitTime{};
    T_Date holiday{};
    T_FullDate installed{};
    T_DateTime changed{};
    Bytes ip, mac;
    bool enabled{false};
    std::string phone; // digits, read back through packed BCD
    Bytes key;         // bytes as radix-64 text
    std::vector<std::uint32_t> inputs;

    // Compares member by member, so a new field joins the test at once and then needs a value in
    // Sample, an element in Write and a row with a case for reading.
    bool operator==(const TArea&) const = default;
};

// Builds 40 areas whose values vary with i, so that neighbours differ and edge values of each type
// occur.
std::vector<TArea> Sample()
{
    std::vector<TArea> areas;
    for (std::uint32_t i = 1; i <= 40; ++i)
    {
        TArea a;
        a.id = i;
        // Odd areas carry the five characters that XML escapes, even ones a line break inside the
        // value; both use single bytes above 0x7F.
        a.name = i % 2 ? "\xC9\xE9n & \"twee\" <drie> 'vier'" : "\xD6lm\xFChle\nachterdeur";
        a.name += " " + std::to_string(i);
        // Above 2147483647, so a reader going through a signed 32-bit number would fail.
        a.number = 4000000000u + i;
        // The cast comes before the minus, since negating the unsigned i would wrap; the result
        // runs from -1000 to -40000.
        a.offset = -static_cast<std::int32_t>(i) * 1000;
        a.mask = 0xBEEF0000u | i;
        // Every third area has no bit set; the others have the highest and two low bits.
        a.flags = i % 3 ? 0x80000005u : 0;
        a.exitTime = {static_cast<std::uint8_t>(i % 24), 30};
        // The day stays within 1 to 28: i = 27 gives 28 and i = 28 gives 1.
        a.holiday = {12, static_cast<std::uint8_t>(i % 28 + 1)};
        a.installed = {2024, 2, 29};
        a.changed = {2025, 12, 31, 23, 59, static_cast<std::uint8_t>(i % 60), 0};
        a.ip = {10, 0, static_cast<unsigned char>(i), 254};
        a.mac = {0x00, 0x1A, 0x2B, 0xC3, 0xD4, static_cast<unsigned char>(i)};
        a.enabled = i % 2 == 0;
        // Ten digits for each area, as 100 + i keeps three digits; the leading zero must survive
        // the trip.
        a.phone = "0612345" + std::to_string(100 + i);
        // Lengths are 17, 18 and 16 for i = 1, 2, 3, leaving 2, 0 and 1 bytes after groups of
        // three, so each way a radix-64 text can end is met.
        for (std::uint32_t k = 0; k < 16 + i % 3; ++k)
            a.key.push_back(static_cast<unsigned char>(k * 37 + i));
        a.inputs = {i, i + 100, 250};
        areas.push_back(a);
    }
    return areas;
}

// Writes the areas as one document. Elements left open by BeginElement are closed in reverse order
// by EndElement, while AddElement handles a field in one call.
std::string Write(const std::vector<TArea>& areas)
{
    // Writing uses only the keywords, so there is no grammar and no instance.
    T_XmlClient client{nullptr, keywords, nullptr};
    TXmlParser writer(&client);
    TBuffer out(128);
    // 22 is the text's length with its line break, without the terminating zero.
    out.Append("<?xml version=\"1.0\"?>\n", 22);
    writer.BeginElement(&out, CONFIG, nullptr, false);
    writer.BeginElement(&out, AREAS, nullptr, false);
    out.AppendBytes("\n", 1);
    for (const TArea& a : areas)
    {
        const std::string id = "id=\"" + std::to_string(a.id) + "\"";
        writer.BeginElement(&out, AREA, id.c_str(), false);
        writer.AddElement(&out, NAME, TXmlPut::Text, a.name.c_str());
        writer.AddElement(&out, NUMBER, TXmlPut::UnsignedDecimal, a.number);
        writer.AddElement(&out, OFFSET, TXmlPut::SignedDecimal, a.offset);
        writer.AddElement(&out, MASK, TXmlPut::Hex, a.mask);
        writer.AddElement(&out, FLAGS, TXmlPut::Binary, a.flags);
        writer.AddElement(&out, EXIT_TIME, TXmlPut::Time, &a.exitTime);
        writer.AddElement(&out, HOLIDAY, TXmlPut::Date, &a.holiday);
        writer.AddElement(&out, INSTALLED, TXmlPut::FullDate, &a.installed);
        writer.AddElement(&out, CHANGED, TXmlPut::DateTime, &a.changed);
        writer.AddElement(&out, IP_ADDRESS, TXmlPut::Ip, a.ip.data());
        writer.AddElement(&out, MAC_ADDRESS, TXmlPut::Mac, a.mac.data());
        writer.AddElement(&out, ENABLED, TXmlPut::Bool, a.enabled);
        writer.AddElement(&out, PHONE, TXmlPut::Text, a.phone.c_str());
        // The radix-64 text is owned here and must live until AddElement has used it.
        std::unique_ptr<char[]> key(GetRadix64(a.key.data(), static_cast<unsigned short>(a.key.size())));
        writer.AddElement(&out, KEY, TXmlPut::Text, key.get());
        // Line breaks and spaces between elements make the reader meet white space that belongs to
        // no field.
        out.AppendBytes("\n  ", 3);
        writer.BeginElement(&out, INPUTS, nullptr, false);
        for (std::uint32_t input : a.inputs)
        {
            const std::string ref = "id=\"" + std::to_string(input) + "\"";
            // With true the element is closed in its own tag, as in <INPUT id="2"/>, so no
            // EndElement follows.
            writer.BeginElement(&out, INPUT, ref.c_str(), true);
        }
        writer.EndElement(&out, INPUTS);
        writer.EndElement(&out, AREA);
        out.AppendBytes("\r\n", 2);
    }
    writer.EndElement(&out, AREAS);
    writer.EndElement(&out, CONFIG);
    out.Collect();
    return std::string(reinterpret_cast<const char*>(out.Data()), out.Len());
}

// Reads the number from the first attribute, which must be id: items[0] is its name and items[1]
// its value. Anything else gives 0, a number Sample uses for no area or input, so a lost id shows
// up in the comparison.
std::uint32_t IdAttribute(T_XmlInstance* i, T_XmlElement* e)
{
    char* items[100];
    int count = 0;
    i->parser->ParseArguments(e->data, e->length, items, &count);
    if (count < 2 || std::strcmp(items[0], "id") != 0)
        return 0;
    std::unique_ptr<std::uint32_t> id(static_cast<std::uint32_t*>(
        TXmlGet::UnsignedDecimal(items[1], static_cast<unsigned short>(strlen(items[1])))));
    return id ? *id : 0;
}

// At the start of an AREA it appends an empty TArea and passes it down as childInstance, where
// OnField and OnInput find it as their instance.
std::uint16_t OnArea(T_XmlInstance* i, T_XmlElement* e, bool sub, bool fin)
{
    auto* areas = static_cast<std::vector<TArea>*>(i->instance);
    if (sub && !fin)
    {
        areas->emplace_back();
        areas->back().id = IdAttribute(i, e);
        i->childInstance = &areas->back();
    }
    // The pointer is dropped at the end of the area, before the next emplace_back can move the
    // elements.
    if (fin)
        i->childInstance = nullptr;
    return 0;
}

// Takes over a single converted value and frees it with delete; null becomes a default T. T must
// be the type the row's getter allocated, as void* hides a mismatch.
template <typename T> T Take(void* value)
{
    std::unique_ptr<T> owned(static_cast<T*>(value));
    return owned ? *owned : T{};
}

// The array counterpart of Take, freeing with delete[]. The array carries no length, so n must not
// exceed what was allocated.
Bytes TakeBytes(void* value, std::size_t n)
{
    std::unique_ptr<unsigned char[]> owned(static_cast<unsigned char*>(value));
    return owned ? Bytes(owned.get(), owned.get() + n) : Bytes{};
}

// Stores one field in the current area. GetElementData returns the value converted by the getter
// in the field's row, so each case must match that row in type and in the way it is freed.
std::uint16_t OnField(T_XmlInstance* i, T_XmlElement* e, bool, bool)
{
    auto* a = static_cast<TArea*>(i->instance);
    void* value = i->parser->GetElementData(e);
    switch (e->token)
    {
    case NAME:
    case KEY:
    {
        std::unique_ptr<char[]> text(static_cast<char*>(value));
        if (e->token == NAME)
            a->name = text ? text.get() : "";
        else if (text)
        {
            unsigned char* bytes = nullptr;
            // KEY is converted twice: the getter gives its text, and this call turns the text into
            // bytes and returns their number.
            const unsigned short n = Radix64ToByte(text.get(), &bytes);
            a->key = TakeBytes(bytes, n);
        }
        break;
    }
    case NUMBER:
        a->number = Take<std::uint32_t>(value);
        break;
    case OFFSET:
        a->offset = Take<std::int32_t>(value);
        break;
    case MASK:
        a->mask = Take<std::uint32_t>(value);
        break;
    case FLAGS:
        a->flags = Take<std::uint32_t>(value);
        break;
    case EXIT_TIME:
        a->exitTime = Take<T_Time>(value);
        break;
    case HOLIDAY:
        a->holiday = Take<T_Date>(value);
        break;
    case INSTALLED:
        a->installed = Take<T_FullDate>(value);
        break;
    case CHANGED:
        a->changed = Take<T_DateTime>(value);
        break;
    case IP_ADDRESS:
        a->ip = TakeBytes(value, 4);
        break;
    case MAC_ADDRESS:
        a->mac = TakeBytes(value, 6);
        break;
    case ENABLED:
        a->enabled = Take<bool>(value);
        break;
    case PHONE:
    {
        std::unique_ptr<unsigned char[]> bcd(static_cast<unsigned char*>(value));
        // Zero-filled, so a missing value leaves an empty phone; ten digits and the terminator fit
        // easily.
        char digits[40] = {};
        if (bcd)
            Bcd2Ascii(bcd.get(), digits);
        a->phone = digits;
        break;
    }
    default:
        break;
    }
    return 0;
}

// Appends in document order, which matters because vectors compare in order.
std::uint16_t OnInput(T_XmlInstance* i, T_XmlElement* e, bool, bool)
{
    static_cast<TArea*>(i->instance)->inputs.push_back(IdAttribute(i, e));
    return 0;
}

// The tables stand innermost first, since each one is named by the table of its parent element.
const _xmlFnc references[] = {
    {INPUT, nullptr, OnInput, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// The getter chosen here fixes the type OnField receives. PHONE is written as Text but read as
// Bcd, so the test covers that conversion too.
const _xmlFnc fields[] = {
    {NAME, TXmlGet::Text, OnField, nullptr, false},
    {NUMBER, TXmlGet::UnsignedDecimal, OnField, nullptr, false},
    {OFFSET, TXmlGet::SignedDecimal, OnField, nullptr, false},
    {MASK, TXmlGet::Hex, OnField, nullptr, false},
    {FLAGS, TXmlGet::Binary, OnField, nullptr, false},
    {EXIT_TIME, TXmlGet::Time, OnField, nullptr, false},
    {HOLIDAY, TXmlGet::Date, OnField, nullptr, false},
    {INSTALLED, TXmlGet::FullDate, OnField, nullptr, false},
    {CHANGED, TXmlGet::DateTime, OnField, nullptr, false},
    {IP_ADDRESS, TXmlGet::Ip, OnField, nullptr, false},
    {MAC_ADDRESS, TXmlGet::Mac, OnField, nullptr, false},
    {ENABLED, TXmlGet::Bool, OnField, nullptr, false},
    {PHONE, TXmlGet::Bcd, OnField, nullptr, false},
    {KEY, TXmlGet::Text, OnField, nullptr, false},
    {INPUTS, nullptr, nullptr, references, false},
    {0, nullptr, nullptr, nullptr, false},
};
// The only row in these tables whose last field is true. OnArea has to run before the handlers in
// fields, because it creates the area they fill.
const _xmlFnc areaList[] = {
    {AREA, nullptr, OnArea, fields, true},
    {0, nullptr, nullptr, nullptr, false},
};
const _xmlFnc configuration[] = {
    {AREAS, nullptr, nullptr, areaList, false},
    {0, nullptr, nullptr, nullptr, false},
};
const _xmlFnc document[] = {
    {CONFIG, nullptr, nullptr, configuration, false},
    {0, nullptr, nullptr, nullptr, false},
};

// Parses the text in pieces with one parser, which carries its state from call to call. A piece
// must be between 1 and 65535: 0 would never advance, and more would be cut by the cast.
std::vector<TArea> Read(const std::string& text, std::size_t piece)
{
    std::vector<TArea> areas;
    // Room for more than the 40 areas, so the elements stay in place during parsing.
    areas.reserve(100);
    T_XmlClient client{document, keywords, &areas};
    TXmlParser reader(&client);
    for (std::size_t at = 0; at < text.size(); at += piece)
    {
        const std::size_t n = std::min(piece, text.size() - at);
        EXPECT_TRUE(reader.AnalyseData(text.data() + at, static_cast<unsigned short>(n)));
    }
    return areas;
}
} // namespace

TEST(XmlRoundTrip, PanelLikeDocumentReadsBackAsWritten)
{
    const std::vector<TArea> areas = Sample();
    const std::string text = Write(areas);
    EXPECT_NE(text.find("<NAME>\xC9\xE9n &amp; &quot;twee&quot; &lt;drie&gt; &apos;vier&apos; 1</NAME>"),
              std::string::npos);
    // 0x80000005 in all 32 binary digits.
    EXPECT_NE(text.find("<FLAGS>10000000000000000000000000000101</FLAGS>"), std::string::npos);
    EXPECT_NE(text.find("<INPUTS><INPUT id=\"2\"/>"), std::string::npos);
    // 65535 takes the whole document in one call; 1 and 3 cut through tags, escapes and values,
    // and 1000 cuts at scattered places. The result must be the same each time.
    for (std::size_t piece : {std::size_t{65535}, std::size_t{1}, std::size_t{3}, std::size_t{1000}})
    {
        const std::vector<TArea> read = Read(text, piece);
        // Stops the test on a wrong count, as the loop below indexes read by the size of areas.
        ASSERT_EQ(read.size(), areas.size()) << piece;
        for (std::size_t i = 0; i < areas.size(); ++i)
            EXPECT_EQ(read[i], areas[i]) << "area " << i + 1 << " in pieces of " << piece;
    }
}
