// Writing elements, escaping and resolving references, and the trace output of TXmlParser.
#include "kov/runtime/XmlParser.h"

#include "kov/console/Console.h"
#include "kov/runtime/XmlPut.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>

namespace KovLibrary
{

namespace
{
// Gathers small pieces on the stack so that the buffer is locked and grown once.
class TPieces
{
public:
    explicit TPieces(TBuffer* buffer) : m_buffer(buffer) {}
    // The last bytes reach the buffer here, so an element is complete in it only once the writing
    // function's TPieces has gone out of scope. The buffer must not be null and must outlive this
    // object; the callers test the pointer before they make one.
    ~TPieces() { Flush(); }
    TPieces(const TPieces&) = delete;
    TPieces& operator=(const TPieces&) = delete;

    void Add(const char* text, std::size_t n)
    {
        // Flushing before either way of adding keeps the pieces in order. With 1000 bytes held, a
        // piece of 100 sends the 1000 off and starts the area anew; a piece of more than 1024 goes
        // straight to the buffer behind them.
        if (m_used + n > sizeof m_area)
        {
            Flush();
            if (n > sizeof m_area)
            {
                m_buffer->AppendBytes(text, static_cast<std::uint32_t>(n));
                return;
            }
        }
        std::memcpy(m_area + m_used, text, n);
        m_used += n;
    }
    void Add(const char* text) { Add(text, std::strlen(text)); }
    void Add(char c) { Add(&c, 1); }
    void Flush()
    {
        m_buffer->AppendBytes(m_area, static_cast<std::uint32_t>(m_used));
        m_used = 0;
    }

private:
    TBuffer* m_buffer;
    char m_area[1024];
    std::size_t m_used{0};
};

// The value of a hexadecimal digit of either case, or -1 for another character, which ends the
// digit loop in DecodeData.
int HexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct TNamedReference
{
    const char* name;
    char character;
};

// The order matters: DecodeData takes the first name that begins with the reference's text, so a
// lone "a" finds amp before apos.
constexpr TNamedReference namedReferences[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
};
} // namespace

void TXmlParser::BeginElement(TBuffer* buffer, std::uint16_t token, const char* attributes, bool empty)
{
    // An unknown token still gets the token-0 row, so null means that there is no usable keyword
    // table, and then nothing is written.
    const T_XmlInfo* row = GetKeyword(token);
    if (!buffer || !row)
        return;
    // Asked once: saving a file writes hundreds of thousands of elements.
    const bool trace = Tracing(2);
    if (trace)
        Trace(2, "\nTx: <%s", row->keyword);
    TPieces out(buffer);
    out.Add('<');
    out.Add(row->keyword);
    // Only null leaves the attributes out; an empty text still adds the blank.
    if (attributes)
    {
        if (trace)
            Trace(2, " %s", attributes);
        out.Add(' ');
        out.Add(attributes);
    }
    if (empty)
    {
        if (trace)
            Trace(2, "/");
        out.Add('/');
    }
    if (trace)
        Trace(2, ">");
    out.Add('>');
}

void TXmlParser::EndElement(TBuffer* buffer, std::uint16_t token)
{
    const T_XmlInfo* row = GetKeyword(token);
    if (!buffer || !row)
        return;
    Trace(2, "</%s>", row->keyword);
    TPieces out(buffer);
    out.Add("</", 2);
    out.Add(row->keyword);
    out.Add('>');
}

void TXmlParser::AddElement(TBuffer* buffer, std::uint16_t token)
{
    BeginElement(buffer, token, nullptr, true);
}

void TXmlParser::AddIdElements(TBuffer* buffer, const std::vector<T_IdElement>& elements)
{
    if (!buffer)
        return;
    // Two characters for the name, at most 13 after it and the terminating zero of the traced path
    // make 16.
    char id[24];
    // The trace shows each element as it is written.
    if (Tracing(2))
    {
        for (const T_IdElement& element : elements)
        {
            *TXmlPut::NumberAttribute(id, "id", element.number) = 0;
            // BeginElement measures its attribute text with strlen, hence the zero stored above;
            // the path below passes the length instead. Both paths must produce the same bytes, so
            // a change to the form of an empty element belongs in both.
            BeginElement(buffer, element.token, id, true);
        }
        return;
    }
    // One TPieces serves the whole list, whereas BeginElement makes and flushes one for each
    // element.
    TPieces out(buffer);
    for (const T_IdElement& element : elements)
    {
        const T_XmlInfo* row = GetKeyword(element.token);
        if (!row)
            continue;
        const char* end = TXmlPut::NumberAttribute(id, "id", element.number);
        out.Add('<');
        out.Add(row->keyword);
        out.Add(' ');
        out.Add(id, static_cast<std::size_t>(end - id));
        out.Add("/>", 2);
    }
}

void TXmlParser::EncodeData(TBuffer* buffer, const char* text)
{
    if (!buffer || !text)
        return;
    TPieces out(buffer);
    // Start of the stretch not yet copied. Plain characters just lengthen it; a special one sends
    // it off, adds its replacement and restarts it behind itself. For a<b the pieces are a, the
    // reference for the bracket, and b.
    const char* run = text;
    const char* p = text;
    for (; *p; ++p)
    {
        const char* replacement;
        switch (*p)
        {
        case '&':
            replacement = "&amp;";
            break;
        case '<':
            replacement = "&lt;";
            break;
        case '>':
            replacement = "&gt;";
            break;
        case '"':
            replacement = "&quot;";
            break;
        case '\'':
            replacement = "&apos;";
            break;
        case '\n':
            replacement = "&#xA;";
            break;
        case '\r':
            replacement = "";
            break;
        default:
            // Continues the for loop, not the switch, so the copying below is skipped and run
            // stays where it is.
            continue;
        }
        out.Add(run, p - run);
        out.Add(replacement);
        run = p + 1;
    }
    // The text after the last special character, or the whole text when it had none.
    out.Add(run, p - run);
}

// Works from left to right and shortens the text as it goes; length is the caller's variable and
// ends as the new length. The search resumes behind each character produced, so nothing is
// resolved twice: an escaped ampersand followed by "lt;" stays as the four characters of a
// reference.
void TXmlParser::DecodeData(char* text, unsigned short& length)
{
    if (!text)
        return;
    std::uint32_t i = 0;
    while (i < length)
    {
        auto* amp = static_cast<char*>(std::memchr(text + i, '&', length - i));
        if (!amp)
            return;
        const auto a = static_cast<std::uint32_t>(amp - text);
        auto* semicolon = static_cast<char*>(std::memchr(amp + 1, ';', length - a - 1));
        // Counts the ampersand and the semicolon, so the text between them has span - 2
        // characters; 0 when no semicolon follows.
        const std::uint32_t span = semicolon ? static_cast<std::uint32_t>(semicolon - amp) + 1 : 0;
        int value = -1;
        if (span > 2)
        {
            const char* reference = amp + 1;
            const std::uint32_t n = span - 2;
            for (const TNamedReference& named : namedReferences)
                if (n <= std::strlen(named.name) && std::memcmp(named.name, reference, n) == 0)
                {
                    // The cast keeps the value from being negative, since -1 stands for "not
                    // resolved".
                    value = static_cast<unsigned char>(named.character);
                    break;
                }
            if (value < 0 && reference[0] == '#')
            {
                std::uint32_t number = 0;
                if ((reference[1] == 'x' || reference[1] == 'X') && span > 3)
                {
                    for (std::uint32_t k = 2; k < n && HexDigit(reference[k]) >= 0; ++k)
                        number = number * 16 + HexDigit(reference[k]);
                }
                else
                {
                    std::uint32_t k = 1;
                    const bool negative = k < n && reference[k] == '-';
                    if (k < n && (reference[k] == '-' || reference[k] == '+'))
                        ++k;
                    for (; k < n && reference[k] >= '0' && reference[k] <= '9'; ++k)
                        number = number * 10 + (reference[k] - '0');
                    // Unsigned arithmetic wraps, so -1 becomes 0xFFFFFFFF and the low byte taken
                    // below is 255.
                    if (negative)
                        number = 0 - number;
                }
                // One byte replaces the reference, so just the low eight bits count: 321 is 0x141
                // and gives 0x41, the letter A.
                value = number & 0xFF;
            }
        }
        if (value < 0)
        {
            *amp = '+';
            // Goes on right behind the ampersand, not behind the semicolon, because a proper
            // reference may begin in between: "&&lt;" becomes "+<".
            i = a + 1;
            continue;
        }
        *amp = static_cast<char>(value);
        const std::uint32_t after = a + span;
        // Closes the gap behind the new character. In "a&lt;b" a is 1 and span is 4, so one byte
        // moves from index 5 to index 2 and the length falls from 6 to 3.
        std::memmove(amp + 1, text + after, length - after);
        const std::uint32_t shortened = length - (span - 1);
        // Clears the span - 1 bytes that fell off the end, which also terminates the shortened
        // text within its old length.
        std::memset(text + shortened, 0, span - 1);
        length = static_cast<unsigned short>(shortened);
        i = a + 1;
    }
}

// ---------------------------------------------------------------------------------------
// Trace output

const char* TXmlParser::Indent(std::uint16_t depth) const
{
    // Points into the tail of one shared string instead of building a new one: depth 2 starts at
    // index 293, six characters before the last byte. From depth 100 on the indent stays at 299.
    const std::size_t blanks = std::min<std::size_t>(std::size_t{3} * depth, sizeof m_indent - 1);
    return m_indent + (sizeof m_indent - 1 - blanks);
}

bool TXmlParser::Tracing(unsigned char level)
{
    TConsole* console = statics.pConsole();
    return console && console->Admits(level);
}

// Takes the highest level among the three outputs, leaving out those switched off, or -1 when none
// is on. Traces compares with this copy, so a level changed on the console counts only after the
// next call here.
void TXmlParser::RefreshTraceLevel()
{
    m_traceLevel = -1;
    if (TConsole* console = statics.pConsole())
        for (std::uint8_t level : {console->DebugLevel(), console->LogLevel(), console->SyslogLevel()})
            if (level != TConsole::off)
                m_traceLevel = std::max<int>(m_traceLevel, level);
}

void TXmlParser::Trace(unsigned char level, const char* format, ...)
{
    TConsole* console = statics.pConsole();
    if (!console || !console->Admits(level))
        return;
    va_list args;
    va_start(args, format);
    console->VPrint(level, format, args);
    va_end(args);
}

void TXmlParser::TraceHex(unsigned char level, const char* data, std::uint32_t length)
{
    TConsole* console = statics.pConsole();
    if (!console || !console->Admits(level))
        return;
    // HexOut takes a 16-bit length; without the limit, 65536 bytes would be cast to 0.
    console->HexOut(level, reinterpret_cast<const unsigned char*>(data),
                    static_cast<std::uint16_t>(std::min<std::uint32_t>(length, 0xFFFF)));
}

// Static, so that TXmlPut can trace without a parser at hand. Level 2 is also that of BeginElement
// and EndElement, so tags and values show up together.
void TXmlParser::TraceValue(const char* format, ...)
{
    TConsole* console = statics.pConsole();
    if (!console || !console->Admits(2))
        return;
    va_list args;
    va_start(args, format);
    console->VPrint(2, format, args);
    va_end(args);
}

void TXmlParser::PrintData(TConsole* console, unsigned char level, T_XmlElement* element)
{
    if (!console || !element || !console->Admits(level))
        return;
    const char* indent = Indent(element->depth);
    const char* name = NameOf(element->token);
    // An element less deep than the one printed last is shown as an end tag. Depths 1, 2, 1 thus
    // print two start tags and one end tag, while siblings of equal depth each print a start tag.
    if (element->depth < m_printDepth)
    {
        console->Print(level, "%s</%s>\n", indent, name);
    }
    else
    {
        // Split a copy: the element's own text stays as the handlers see it.
        std::string text(element->data ? element->data : "", element->length);
        char* items[100];
        const int count = ParseArguments(text.data(), element->length, items, nullptr, 100);
        console->Print(level, "%s<%s", indent, name);
        // A single piece is taken for character data and printed from the element itself; two or
        // more are taken for attributes and printed one by one.
        if (count > 1)
        {
            for (int i = 0; i < count; ++i)
                console->Print(level, " %s", items[i]);
            console->Print(level, ">");
        }
        else
        {
            console->Print(level, ">%s", element->data ? element->data : "");
        }
        console->Print(level, "\n");
    }
    // Carries the depth over to the next call, so the output depends on the elements being passed
    // in document order.
    m_printDepth = element->depth;
}

} // namespace KovLibrary
