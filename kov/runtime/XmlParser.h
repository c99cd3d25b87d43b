#pragma once

#include "kov/runtime/BaseClass.h"
#include "kov/runtime/Buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace KovLibrary
{

class TXmlParser;

// One row of a keyword table. A table starts with {0, "  "}, which stands for every name
// without a row, and ends with {65535, nullptr}; by name and by token the first row wins.
struct T_XmlInfo
{
    std::uint16_t token;
    const char* keyword;
};

// What a handler receives. The text belongs to the parser: the rest of the start tag after
// the name (the attributes as written), then the character data before the first child,
// with references resolved; NUL-terminated. Handlers may change it in place. Character data
// keeps bytes 32 to 255, line feeds and carriage returns; other control bytes are dropped,
// and so are line ends and control bytes at the start of the data that follows a tag.
struct T_XmlElement
{
    std::uint16_t token;
    char* data;
    std::uint16_t length;
    std::uint16_t depth;
};

// One per level of the handler-table walk. A handler sets childInstance to the object that
// the handlers of its children shall receive.
struct T_XmlInstance
{
    void* instance;
    void* childInstance;
    TXmlParser* parser;
};

// A value reader: a new value read from an element's text, or null (see TXmlGet).
using XmlValueReader = void* (*)(const char* text, unsigned short length);
// An element handler; the parser ignores its result.
using XmlElementHandler = std::uint16_t (*)(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                            bool final);

// One row of an element-handler table. A table ends with its default row of token 0, which
// serves every element without a row of its own and every element below a row without a
// child table. When an element of a row with execute ends, everything read so far is handled
// and that element's subtree is freed.
struct _xmlFnc
{
    std::uint16_t token;
    XmlValueReader reader;
    XmlElementHandler handler;
    const _xmlFnc* children;
    bool execute;
};

// What a parser is made from; table is null for a parser that only writes.
struct T_XmlClient
{
    const _xmlFnc* table;
    const T_XmlInfo* keywords;
    void* instance;
};

// A node of the element tree. back is the parent of a first child, else the previous sibling.
struct _element
{
    static constexpr std::uint8_t closed = 1;
    static constexpr std::uint8_t begun = 2;
    static constexpr std::uint8_t ended = 4;

    _element* child;
    _element* next;
    _element* back;
    // The last child that has had all its calls: a walk goes on after it, never over the
    // children before it again.
    _element* handled;
    T_XmlElement element;
    std::uint8_t state;
    std::uint32_t capacity; // bytes reserved for element.data
};

// One level of a walk through the handler tables; owned by the parser, each level owning
// nothing but itself (the parser frees a level when it pops it).
class TXmlFuncTree final : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TXmlFuncTree";

    TXmlFuncTree(const _xmlFnc* table, TXmlFuncTree* parent, std::uint16_t depth, void* instance,
                 TXmlParser* parser);

    const _xmlFnc* table;
    TXmlFuncTree* parent;
    const _xmlFnc* current; // the row last found in table
    std::uint16_t depth;    // the element depth this level serves
    T_XmlInstance xmlInstance;
};

// Why AnalyseData refused a piece of input.
enum class E_XmlRefusal : std::uint8_t
{
    none,
    inHandler,   // AnalyseData called again from inside a handler
    emptyTag,    // "<>"
    strayEndTag, // an end tag that closes nothing, or not the innermost open element
    tooDeep,     // an element at depth TXmlParser::maxDepth or deeper
    reset,       // a handler's Reset at an execute row
    tooMany,     // more elements kept at once than the parser's document limit
    tooLarge,    // more bytes kept at once than the parser's document limit
};

// What one document may keep in a parser's element tree at once: its elements, and the bytes
// of their nodes and texts. What an execute row has handled and freed no longer counts.
struct T_XmlDocumentLimit
{
    std::uint32_t elements;
    std::uint64_t bytes;
};

// The system's XML engine: reads documents that arrive in pieces cut anywhere, calls the
// handlers of nested element tables, and writes elements with the names of its keyword table.
// Not locked: one thread uses a parser at a time; handlers run inside AnalyseData and may
// call the operations below except AnalyseData (refused) and the destructor.
// The tables and the client's instance must outlive the parser.
class TXmlParser : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TXmlParser";
    static constexpr std::uint16_t noHandler = 65535;
    // Longest element text and longest unfinished tag that is kept.
    static constexpr std::uint32_t maxText = 65535;
    // Depth (the root's is 0) at which an element is refused. Real documents nest a handful of
    // levels; each element that ends at an execute row has the elements above it visited
    // again, so a deep nest would cost the square of its depth.
    static constexpr std::uint16_t maxDepth = 256;
    // The document limit of a parser not given one: far more than a request, an answer or a
    // file of ours keeps at once, and little next to a hostile peer's endless document.
    static constexpr T_XmlDocumentLimit defaultDocumentLimit{16384, std::uint64_t{4} << 20};

    explicit TXmlParser(T_XmlClient* client);
    ~TXmlParser() override;
    TXmlParser(const TXmlParser&) = delete;
    TXmlParser& operator=(const TXmlParser&) = delete;

    // Feeds the next piece of input. False when the document was rejected (see Refusal):
    // its elements are dropped without further handler calls, the rest of the piece is
    // dropped, and the parser is idle for the next piece.
    bool AnalyseData(const char* data, unsigned short length);
    // The same over a copy of the buffer's first block, which stays in the buffer.
    bool AnalyseData(TBuffer* buffer);
    // Why the last call of AnalyseData returned false; none after one that returned true.
    E_XmlRefusal Refusal() const { return m_refusal; }
    // The refusal in words, for logs: "nesting deeper than 256 levels".
    static const char* RefusalText(E_XmlRefusal refusal);
    // Sets what one document may keep (see T_XmlDocumentLimit). Past it the document is
    // refused at the element or text that goes past, as one nested too deep is.
    void SetDocumentLimit(T_XmlDocumentLimit limit) { m_limit = limit; }
    T_XmlDocumentLimit DocumentLimit() const { return m_limit; }
    // What the open document keeps now, counted as the limit counts it.
    T_XmlDocumentLimit Held() const { return {m_heldElements, m_heldBytes}; }
    // Elements the handler walks have stepped on so far, over all documents: the work that
    // executing costs, for tests and benches.
    std::uint64_t Visited() const { return m_visited; }
    // Abandons the open document without handler calls. From inside a handler it stops the
    // document; the elements are released when the execution has unwound.
    void Reset();

    // The element's text read by the reader of its row in the command walk's current table
    // (the default row when its token has none). Null without a row or reader. The caller
    // owns the value (see TXmlGet for how to free it).
    void* GetElementData(T_XmlElement* element);
    // The row whose reader GetElementData uses; null when there is none.
    const _xmlFnc* GetElementRow(T_XmlElement* element) const;
    // Makes the row of the token (or the default row) current in the command walk; null
    // when the walk has no table.
    const _xmlFnc* FindParser(std::uint16_t token);
    // Pushes a level over the current row's child table at the same depth; false when there
    // is none. With FindParser it lets a handler pick a sub-grammar for its children.
    bool NextParser();
    // Pops the innermost level of the command walk (never the root level).
    void PrevParser();
    // Pushes a level over the table below the command walk's current level.
    void SetParser(const _xmlFnc* table);

    // The first row of the token, the token-0 row when it has none; null without a keyword
    // table or when the table does not start with a token-0 row.
    const T_XmlInfo* GetKeyword(std::uint16_t token);
    // The token of the keyword at the start of the text (0 when none matches); used receives
    // the characters consumed (may be null). Fast for this parser's own keyword table.
    std::uint16_t LookupToken(const T_XmlInfo* table, const char* text, unsigned short length,
                              unsigned short* used);
    // The same walk through any table, without a parser: no index and no trace.
    static std::uint16_t LookupKeyword(const T_XmlInfo* table, const char* text, unsigned short length,
                                       unsigned short* used);
    // Splits attribute text in place into name, value, name, value... pointers; a name
    // without "=" is stored alone. At most capacity pointers are stored. Returns the count,
    // also stored in *count (may be null).
    int ParseArguments(char* text, unsigned short length, char** items, int* count, int capacity = 100);

    // Calls the handler of the element's row, moving the command walk to it first; the
    // handler's result, or noHandler when the row has none.
    std::uint16_t Command(T_XmlElement* element, bool subBranch, bool final);

    // Writing. Text goes onto the end of the buffer's last block. A token without a row is
    // written with the two-blank name of token 0. Attribute texts are written as given:
    // callers escape any outside text they put into them (EncodeData).
    void BeginElement(TBuffer* buffer, std::uint16_t token, const char* attributes, bool empty);
    void EndElement(TBuffer* buffer, std::uint16_t token);
    // The empty element <NAME/>.
    void AddElement(TBuffer* buffer, std::uint16_t token);
    // The empty elements <NAME id="number"/>, one after the other, as BeginElement writes
    // each: a list of references, put into the buffer in a few large pieces.
    struct T_IdElement
    {
        std::uint16_t token;
        std::uint32_t number;
    };
    void AddIdElements(TBuffer* buffer, const std::vector<T_IdElement>& elements);
    // Start tag, the value written by the writer, end tag.
    template <typename A, typename T>
    void AddElement(TBuffer* buffer, std::uint16_t token, void (*writer)(TBuffer*, A), T value)
    {
        BeginElement(buffer, token, nullptr, false);
        writer(buffer, static_cast<A>(value));
        EndElement(buffer, token);
    }

    // Appends the text with & < > " ' escaped, line feeds as "&#xA;" and carriage returns
    // dropped; every other byte as it is. Null appends nothing.
    static void EncodeData(TBuffer* buffer, const char* text);
    // Resolves the five named references and numeric ones in place; a stray "&" becomes "+".
    static void DecodeData(char* text, unsigned short& length);

    // Writes one element to a console in tag form (a debugging aid).
    void PrintData(TConsole* console, unsigned char level, T_XmlElement* element);

    // The class console "TXmlParser", once the first parser exists; null before.
    static TConsole* Console();

    // Texts of elements with this token are traced as "********" (PINs, passwords), and the
    // monitor masks the element's text in every trace (TSecretMask). The raw input dump of
    // the highest trace level still shows every byte.
    void HideText(std::uint16_t token);

private:
    friend class TXmlPut;
    // The level-2 trace of a value that TXmlPut writes.
    static void TraceValue(const char* format, ...) __attribute__((format(printf, 1, 2)));

    bool FindElement(const char* data, unsigned short length);
    bool ParseElement();
    bool ParseTag(const char* tag, std::uint32_t length);
    bool StartTag(std::uint16_t token, const char* text, std::uint32_t length, bool extraBlank);
    bool EndTag(std::uint16_t token);
    _element* StoreElement(std::uint16_t token, const char* text, std::uint32_t length, bool extraBlank);
    // False when the text takes the document past its limit.
    bool StoreData(_element* node, const char* text, std::uint32_t length);
    void Execute(_element* node);
    void Begin(_element* node);
    void End(_element* node);
    void FreeElements(_element* node);
    void FreeTree(_element* root);
    const _xmlFnc* GetFunction(TXmlFuncTree** walk, T_XmlElement* element);
    void PrevParser(TXmlFuncTree** walk);
    void PushLevel(TXmlFuncTree** walk, const _xmlFnc* table, std::uint16_t depth);
    void ResetWalk(TXmlFuncTree** walk);
    void ResetNow();
    void ExecuteDocument();
    std::uint16_t Lookup(const T_XmlInfo* table, const char* text, std::uint32_t length, std::uint32_t* used);

    _element* NewNode();
    void Reserve(_element* node, std::uint32_t length);
    // Lets go of a node that was counted in the document (to the pool or the heap).
    void Release(_element* node);
    // Whether the document is within its limit; sets the refusal when not.
    bool WithinLimit();
    const char* NameOf(std::uint16_t token);
    void BuildKeywordIndex();

    // Whether the class console shows trace output of the level; callers test it before
    // they work out what to print.
    static bool Tracing(unsigned char level);
    // The same from the levels taken when the current call began; reading asks it per element.
    bool Traces(unsigned char level) const { return level <= m_traceLevel; }
    void RefreshTraceLevel();
    void Trace(unsigned char level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void TraceHex(unsigned char level, const char* data, std::uint32_t length);
    const char* Indent(std::uint16_t depth) const;

    char m_indent[300]{};
    std::vector<std::uint16_t> m_hidden;
    std::uint8_t m_huntState{0};
    _element* m_current{nullptr};
    _element* m_root{nullptr};
    // The open elements, the innermost last: an end tag finds its element without walking
    // back over the closed siblings before it.
    std::vector<_element*> m_open;
    bool m_executing{false};
    std::unique_ptr<TBuffer> m_tagBuffer;
    TXmlFuncTree* m_commandTree{nullptr};
    TXmlFuncTree* m_parseTree{nullptr};
    const _xmlFnc* m_rootTable;
    const T_XmlInfo* m_keywords;
    void* m_instance;
    std::uint16_t m_printDepth{0};
    int m_traceLevel{-1}; // the highest level the class console shows, -1 none

    // Character data of a run just after a tag loses its leading control bytes, whichever
    // piece of input the run starts in.
    bool m_dataStarted{false};
    // Execution in progress; a Reset meanwhile is carried out when it has unwound.
    int m_executionDepth{0};
    bool m_resetPending{false};
    bool m_inAnalyse{false};
    E_XmlRefusal m_refusal{E_XmlRefusal::none};
    T_XmlDocumentLimit m_limit{defaultDocumentLimit};
    std::uint32_t m_heldElements{0};
    std::uint64_t m_heldBytes{0};
    std::uint64_t m_visited{0};

    std::vector<_element*> m_freeNodes;
    std::vector<_element*> m_executeStack;
    std::vector<_element*> m_freeStack;

    // Keyword index: open addressing over the row numbers of m_keywords; built on first use.
    bool m_indexBuilt{false};
    bool m_indexUsable{false};
    struct TNameSlot
    {
        std::uint32_t hash{0};
        std::uint16_t row{0}; // row + 1, 0 empty
        std::uint16_t length{0};
    };
    std::vector<TNameSlot> m_nameSlots;
    std::vector<std::uint16_t> m_tokenRows; // token -> row + 1, 0 none
    std::uint16_t m_tokenZeroRow{0};        // row + 1 of the token-0 first row, 0 none

    static TClassStatics statics;
};

} // namespace KovLibrary
