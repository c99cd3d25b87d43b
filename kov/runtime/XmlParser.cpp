/*
 * Reads XML text that arrives in pieces, builds a tree of elements and calls the handlers of a
 * table for them. AnalyseData passes each piece to FindElement, which splits it into tags and
 * text; start tags add nodes, and end tags must match the innermost open one. A closing element
 * whose table row has execute set runs the handlers at once and is then freed; the rest runs when
 * the root closes, after which all state is reset. Two separate table walks follow the elements,
 * one while reading and one while executing. A refusal drops the document and leaves its reason in
 * m_refusal.
 */
#include "kov/runtime/XmlParser.h"

#include "kov/console/Console.h"
#include "kov/runtime/SecretMask.h"

#include <algorithm>
#include <cstring>

namespace KovLibrary
{

TClassStatics TXmlParser::statics(TXmlParser::className);

namespace
{
// Nodes and text blocks kept for reuse after a document; larger ones go back to the heap.
constexpr std::size_t poolLimit = 1024;
// Together with poolLimit this bounds the text memory a parser keeps for reuse at 1024 * 4096
// bytes, 4 MiB.
constexpr std::uint32_t poolTextLimit = 4096;
} // namespace

// The current row starts at the first row of the table, so with a table given, GetFunction has a
// row to work from before the first lookup.
TXmlFuncTree::TXmlFuncTree(const _xmlFnc* table, TXmlFuncTree* parent, std::uint16_t depth, void* instance,
                           TXmlParser* parser)
    : TBaseClass(className), table(table), parent(parent), current(table),
      depth(depth), xmlInstance{instance, nullptr, parser}
{
}

TXmlParser::TXmlParser(T_XmlClient* client)
    : TBaseClass(className), m_tagBuffer(std::make_unique<TBuffer>(128)),
      m_rootTable(client ? client->table : nullptr), m_keywords(client ? client->keywords : nullptr),
      m_instance(client ? client->instance : nullptr)
{
    SetInstanceName(className);
    statics.Enter();
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    std::memset(m_indent, ' ', sizeof m_indent - 1);
    // Handlers can move the command walk with FindParser, NextParser and SetParser. The parse walk
    // is separate, so reading keeps its own place in the tables. Both base levels have depth 0 and
    // stay until the destructor.
    m_commandTree = new TXmlFuncTree(m_rootTable, nullptr, 0, m_instance, this);
    m_parseTree = new TXmlFuncTree(m_rootTable, nullptr, 0, m_instance, this);
}

TXmlParser::~TXmlParser()
{
    // The tree goes first, because Release may put its nodes into m_freeNodes, which is emptied
    // further down.
    FreeTree(m_root);
    for (TXmlFuncTree** walk : {&m_commandTree, &m_parseTree})
        while (TXmlFuncTree* level = *walk)
        {
            *walk = level->parent;
            delete level;
        }
    for (_element* node : m_freeNodes)
    {
        delete[] node->element.data;
        delete node;
    }
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    statics.Leave();
}

TConsole* TXmlParser::Console()
{
    return statics.pConsole();
}

// ---------------------------------------------------------------------------------------
// Reading

bool TXmlParser::AnalyseData(const char* data, unsigned short length)
{
    // A handler feeding its own parser would pull the tree away under the execution.
    if (m_inAnalyse || m_executionDepth > 0)
    {
        // The document in progress is left as it is; just this input is turned away.
        m_refusal = E_XmlRefusal::inHandler;
        return false;
    }
    m_refusal = E_XmlRefusal::none;
    if (!data || !length)
        return true;
    m_inAnalyse = true;
    RefreshTraceLevel();
    const bool ok = FindElement(data, length);
    m_inAnalyse = false;
    if (!ok && Traces(1))
        Trace(1, "Document refused: %s\n", RefusalText(m_refusal));
    return ok;
}

const char* TXmlParser::RefusalText(E_XmlRefusal refusal)
{
    switch (refusal)
    {
    case E_XmlRefusal::none:
        return "none";
    case E_XmlRefusal::inHandler:
        return "input fed from inside a handler";
    case E_XmlRefusal::emptyTag:
        return "empty tag";
    case E_XmlRefusal::strayEndTag:
        return "end tag without its start tag";
    case E_XmlRefusal::tooDeep:
        static_assert(maxDepth == 256, "the text names the limit");
        return "nesting deeper than 256 levels";
    case E_XmlRefusal::reset:
        return "stopped by a handler";
    case E_XmlRefusal::tooMany:
        return "more elements in one document than its limit";
    case E_XmlRefusal::tooLarge:
        return "more bytes in one document than its limit";
    }
    return "unknown";
}

// Copies the content under the lock and parses after the lock is released. The pieces fit the
// 16-bit length of the other overload and may cut a tag or a text anywhere, since FindElement
// carries on where the last piece ended. The first refusal drops the remaining pieces.
bool TXmlParser::AnalyseData(TBuffer* buffer)
{
    if (!buffer)
        return true;
    // A copy, since a handler may well write its answer into the same buffer.
    std::vector<char> copy;
    {
        TLockGuard lock(*buffer);
        const unsigned char* data = buffer->Data();
        copy.assign(data, data + buffer->Len());
    }
    for (std::size_t at = 0; at < copy.size(); at += maxText)
    {
        const auto n = static_cast<unsigned short>(std::min<std::size_t>(maxText, copy.size() - at));
        if (!AnalyseData(copy.data() + at, n))
            return false;
    }
    return true;
}

void TXmlParser::Reset()
{
    // Execute still holds pointers into the tree while a handler runs, so nothing is freed here.
    // Clearing m_executing makes Execute return after the handler, and the pending flag leads to
    // ResetNow once execution has ended.
    if (m_executionDepth > 0)
    {
        m_executing = false;
        m_resetPending = true;
        return;
    }
    ResetNow();
}

// Drops the document and brings both walks back to their base level. The keyword index, the hidden
// tokens and the node pool survive, and m_refusal is left alone so that AnalyseData can still
// report it.
void TXmlParser::ResetNow()
{
    FreeTree(m_root);
    m_root = nullptr;
    m_current = nullptr;
    m_open.clear();
    m_executing = false;
    m_resetPending = false;
    m_tagBuffer->Clear();
    m_huntState = 0;
    m_printDepth = 0;
    m_dataStarted = false;
    ResetWalk(&m_commandTree);
    ResetWalk(&m_parseTree);
}

// State 2 means that a tag has begun and its first part waits in m_tagBuffer; 0 and 1 take the
// same path. With "<Ti" and then "me>" the first call stores "Ti", and the second adds "me" and
// parses "Time". A tag that lies whole in the data is parsed from there without a copy.
bool TXmlParser::FindElement(const char* data, unsigned short length)
{
    if (Traces(5))
        Trace(5, "Find element, huntState = %u\n", m_huntState);
    if (Traces(6))
        TraceHex(6, data, length);
    const char* p = data;
    const char* const end = data + length;
    while (p < end)
    {
        if (m_huntState != 2)
        {
            const auto* lt = static_cast<const char*>(std::memchr(p, '<', end - p));
            if (!lt)
            {
                // No further tag in this piece, so all the rest is text of the current element.
                // StoreData fails only when the byte limit is passed.
                if (StoreData(m_current, p, end - p))
                    return true;
                ResetNow();
                return false;
            }
            if (lt > p)
            {
                if (!StoreData(m_current, p, lt - p))
                {
                    ResetNow();
                    return false;
                }
                m_huntState = 1;
            }
            const char* tag = lt + 1;
            const auto* gt = static_cast<const char*>(std::memchr(tag, '>', end - tag));
            if (!gt)
            {
                m_tagBuffer->Clear();
                m_tagBuffer->Append(tag, end - tag);
                m_huntState = 2;
                return true;
            }
            if (!ParseTag(tag, gt - tag))
            {
                ResetNow();
                return false;
            }
            p = gt + 1;
        }
        else
        {
            const auto* gt = static_cast<const char*>(std::memchr(p, '>', end - p));
            if (!gt)
            {
                // A tag that has outgrown maxText without its end is dropped together with this
                // piece, and the hunt for "<" starts anew with the next one. This is not a
                // refusal.
                if (m_tagBuffer->Len() > maxText)
                {
                    m_tagBuffer->Clear();
                    m_huntState = 1;
                }
                else
                {
                    m_tagBuffer->AppendBytes(p, end - p);
                }
                return true;
            }
            m_tagBuffer->AppendBytes(p, gt - p);
            if (!ParseElement())
            {
                ResetNow();
                return false;
            }
            m_tagBuffer->Clear();
            p = gt + 1;
            m_huntState = p < end ? 1 : 0;
        }
    }
    return true;
}

// Takes the first block of the buffer alone, so the collected tag has to lie in one block. No
// block at all is an empty tag, which ParseTag refuses.
bool TXmlParser::ParseElement()
{
    TBufferData* block = m_tagBuffer->First();
    if (!block)
        return ParseTag("", 0);
    return ParseTag(reinterpret_cast<const char*>(block->Data()), block->Length());
}

bool TXmlParser::ParseTag(const char* tag, std::uint32_t length)
{
    // A tag ends the run of text, so the next text skips its leading control bytes again.
    m_dataStarted = false;
    if (length == 0)
    {
        m_refusal = E_XmlRefusal::emptyTag;
        return false;
    }
    const bool isEnd = tag[0] == '/';
    const char* name = isEnd ? tag + 1 : tag;
    std::uint32_t nameLength = isEnd ? length - 1 : length;
    // <NAME attributes/>: the "/" reads as a blank, then the tag is also its own end tag.
    const bool empty = !isEnd && tag[length - 1] == '/';
    // For A x="1"/ the name part is A x="1", Lookup uses 2 bytes and 5 remain, so a blank is
    // stored in place of the "/". For A/ nothing remains and no blank is added. A lone "/" counts
    // as an end tag, so it is not shortened twice.
    if (empty)
        --nameLength;
    if (nameLength > 0 && (name[0] == '?' || name[0] == '!'))
        return true;

    std::uint32_t used = 0;
    // An unknown name gives token 0 and still becomes an element, so the depth of everything
    // inside it stays right.
    const std::uint16_t token = Lookup(m_keywords, name, nameLength, &used);
    if (isEnd)
        return EndTag(token);
    const std::uint32_t rest = nameLength - used;
    if (!StartTag(token, name + used, rest, empty && rest > 0))
        return false;
    return !empty || EndTag(token);
}

// The parse walk is moved for each stored element, because GetFunction follows the depth one level
// at a time.
bool TXmlParser::StartTag(std::uint16_t token, const char* text, std::uint32_t length, bool extraBlank)
{
    _element* node = StoreElement(token, text, length, extraBlank);
    if (!node)
        return false;
    GetFunction(&m_parseTree, &node->element);
    return true;
}

_element* TXmlParser::StoreElement(std::uint16_t token, const char* text, std::uint32_t length,
                                   bool extraBlank)
{
    std::uint16_t depth = 0;
    if (m_current)
    {
        // An open current element becomes the parent and a closed one the previous sibling, so
        // only the first case adds a level. Depths run from 0 to 255: below a parent at 255 the
        // test 255 + 1 >= 256 refuses.
        depth = m_current->element.depth;
        if (!(m_current->state & _element::closed))
        {
            if (depth + 1 >= maxDepth)
            {
                m_refusal = E_XmlRefusal::tooDeep;
                return nullptr;
            }
            ++depth;
        }
    }
    // Counts the elements held now; those already executed and freed no longer weigh on the limit.
    if (m_heldElements >= m_limit.elements)
    {
        m_refusal = E_XmlRefusal::tooMany;
        return nullptr;
    }
    _element* node = NewNode();
    node->element.token = token;
    node->element.depth = depth;
    std::uint32_t total = length + (extraBlank ? 1 : 0);
    // The element's length has 16 bits, so longer text is cut at maxText. The blank gives way
    // first: with length equal to maxText, total falls back to maxText and no blank is written.
    if (total > maxText)
    {
        total = maxText;
        length = std::min(length, total);
        extraBlank = length < total;
    }
    Reserve(node, total + 1);
    // The node is not linked into the tree yet, so ResetNow would not find it and it has to be
    // released here.
    if (!WithinLimit())
    {
        Release(node);
        return nullptr;
    }
    std::memcpy(node->element.data, text, length);
    if (extraBlank)
        node->element.data[length] = ' ';
    node->element.data[total] = 0;
    node->element.length = static_cast<std::uint16_t>(total);

    if (!m_current)
        m_root = node;
    else if (m_current->state & _element::closed)
        m_current->next = node;
    else
        m_current->child = node;
    // For a first child back is the parent, for later ones the previous sibling, and for the root
    // null. EndTag and FreeElements rely on this.
    node->back = m_current;
    m_current = node;
    m_open.push_back(node);
    return node;
}

// Closes the innermost open element, which must have the same token. If its row has execute set,
// everything received so far is executed and the element is cut out of the tree and freed, so a
// long run of such elements does not pile up in memory. The root is not cut out here; the end of
// the document frees it.
bool TXmlParser::EndTag(std::uint16_t token)
{
    if (m_open.empty() || m_open.back()->element.token != token)
    {
        m_refusal = E_XmlRefusal::strayEndTag;
        return false;
    }
    _element* node = m_open.back();
    m_open.pop_back();
    node->state |= _element::closed;
    m_current = node;
    const _xmlFnc* row = GetFunction(&m_parseTree, &node->element);
    if (row && row->execute)
    {
        ExecuteDocument();
        if (m_resetPending)
        {
            m_refusal = E_XmlRefusal::reset;
            return false;
        }
        if (node != m_root)
        {
            // Execute has noted this node as the parent's last handled child, so that mark must
            // move back before the node is freed, or the next pass would start from freed memory.
            _element* back = node->back;
            // Every sibling before it has had its calls. A handler may have reset the document.
            if (!m_open.empty())
                m_open.back()->handled = back->child == node ? nullptr : back;
            if (back->child == node)
                back->child = nullptr;
            else
                back->next = nullptr;
            // The node is the newest and has no next sibling, so FreeTree, which also follows
            // next, frees just this element and what lies below it.
            node->back = nullptr;
            m_current = back;
            FreeTree(node);
        }
    }
    // The root is closed and the document complete. Elements that already had their final call are
    // passed over in this run.
    if (m_current == m_root && (m_root->state & _element::closed))
    {
        ExecuteDocument();
        ResetNow();
    }
    return true;
}

// Appends to the same text that holds the attributes: <A x="1">5</A> ends up as x="1"5. Text
// outside an open current element is ignored and counts as success.
bool TXmlParser::StoreData(_element* node, const char* text, std::uint32_t length)
{
    if (!node || (node->state & _element::closed))
        return true;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    if (!m_dataStarted)
    {
        // Leading control bytes are skipped once per run of text, even if the run arrives in
        // several pieces. Blanks stay: a line feed, two blanks and 12 are stored as two blanks and
        // 12.
        while (p < end && *p < 32)
            ++p;
        if (p == end)
            return true;
        m_dataStarted = true;
    }
    std::uint32_t n = static_cast<std::uint32_t>(end - p);
    // Too much text at once keeps its last maxText bytes. If the sum with the stored text is too
    // long, the stored text, attributes included, gives way to the new.
    if (n > maxText)
    {
        p = end - maxText;
        n = maxText;
    }
    if (node->element.length + n > maxText)
        node->element.length = 0;
    Reserve(node, node->element.length + n + 1);
    if (!WithinLimit())
        return false;
    auto* out = reinterpret_cast<unsigned char*>(node->element.data) + node->element.length;
    // Control bytes other than line ends are dropped; bytes 128 to 255 are text.
    for (; p < end; ++p)
    {
        const unsigned char c = *p;
        *out = c;
        // A dropped byte is written, but out does not advance, so the next byte or the final NUL
        // overwrites it. Tabs are dropped as well.
        out += (c >= 32 || c == '\n' || c == '\r');
    }
    *out = 0;
    node->element.length =
        static_cast<std::uint16_t>(out - reinterpret_cast<unsigned char*>(node->element.data));
    return true;
}

// ---------------------------------------------------------------------------------------
// Execution

void TXmlParser::ExecuteDocument()
{
    m_executing = true;
    // While this is above zero, AnalyseData refuses input and Reset only leaves its request.
    ++m_executionDepth;
    Execute(m_root);
    --m_executionDepth;
}

// Masks the text in the trace alone; handlers still receive it unchanged. Repeated calls store a
// token once.
void TXmlParser::HideText(std::uint16_t token)
{
    if (std::find(m_hidden.begin(), m_hidden.end(), token) == m_hidden.end())
        m_hidden.push_back(token);
    // The monitor masks what other traces print of the same elements.
    TSecretMask::HideElement(NameOf(token));
}

// Runs once per element, though Execute comes back to an open element on each pass; without the
// begun flag its text would be decoded again. An element with children gets its opening call here,
// with subBranch true and final false.
void TXmlParser::Begin(_element* node)
{
    if (node->state & _element::begun)
        return;
    DecodeData(node->element.data, node->element.length);
    if (Traces(1))
    {
        Trace(1, "\nRx: %s<%s>", Indent(node->element.depth), NameOf(node->element.token));
        const bool hidden =
            std::find(m_hidden.begin(), m_hidden.end(), node->element.token) != m_hidden.end();
        Trace(1, "%s", hidden ? "********" : node->element.data);
    }
    if (node->child)
        Command(&node->element, true, false);
    node->state |= _element::begun;
}

void TXmlParser::End(_element* node)
{
    // An open element waits for a later pass, and an ended one gets no second final call.
    if (!(node->state & _element::closed) || (node->state & _element::ended))
        return;
    if (node->child)
    {
        if (Traces(1))
            Trace(1, "\nRx: %s", Indent(node->element.depth));
        Command(&node->element, true, true);
    }
    else
    {
        Command(&node->element, false, true);
    }
    node->state |= _element::ended;
    if (Traces(1))
        Trace(1, "</%s>", NameOf(node->element.token));
}

// Depth first and without recursion, so neither deep nesting nor long sibling runs can
// exhaust the stack. An ended node has had all its calls, and so has everything below it;
// the children up to a node's handled one are not walked again, so a pass costs the open
// elements and what arrived since the last one, whatever the document holds.
void TXmlParser::Execute(_element* node)
{
    // For <A><B>1</B></A> the calls are A (true, false), B (false, true), A (true, true), the
    // flags being subBranch and final. The stack holds the parents of n and is a member, so its
    // memory is reused from pass to pass.
    std::vector<_element*>& stack = m_executeStack;
    stack.clear();
    _element* n = node;
    while (n)
    {
        ++m_visited;
        if (!m_executing)
            return;
        if (!(n->state & _element::ended))
        {
            Begin(n);
            if (!m_executing)
                return;
            // Starts behind the last handled child. With B and C ended and D new, handled is C and
            // the walk goes on at D.
            if (_element* first = n->handled ? n->handled->next : n->child)
            {
                stack.push_back(n);
                n = first;
                continue;
            }
            End(n);
        }
        for (;;)
        {
            if (!m_executing)
                return;
            // Only an ended child moves the mark; an open one must be visited again when more of
            // it has arrived.
            if (!stack.empty() && (n->state & _element::ended))
                stack.back()->handled = n;
            if (n->next)
            {
                n = n->next;
                break;
            }
            if (stack.empty())
                return;
            n = stack.back();
            stack.pop_back();
            End(n);
        }
    }
}

std::uint16_t TXmlParser::Command(T_XmlElement* element, bool subBranch, bool final)
{
    const _xmlFnc* row = GetFunction(&m_commandTree, element);
    if (!row || !row->handler)
        return noHandler;
    // Taken after GetFunction, which may have pushed or popped a level, so the handler gets the
    // instance of the level its row was found in.
    TXmlFuncTree* level = m_commandTree;
    const bool trace = Traces(3);
    if (trace)
        Trace(3, "Execute %s, subBranch = %s, final = %s\n", NameOf(element->token),
              subBranch ? "true" : "false", final ? "true" : "false");
    const std::uint16_t result = row->handler(&level->xmlInstance, element, subBranch, final);
    if (trace)
        Trace(3, "Execute done\n");
    return result;
}

// ---------------------------------------------------------------------------------------
// Element tree

_element* TXmlParser::NewNode()
{
    // A reused node keeps its text block and capacity, so these are not cleared, and the whole
    // capacity is added to m_heldBytes. Release subtracts the same sum and Reserve adds what a
    // block grows by, which keeps the count exact.
    _element* node;
    if (!m_freeNodes.empty())
    {
        node = m_freeNodes.back();
        m_freeNodes.pop_back();
    }
    else
    {
        node = new _element{};
    }
    node->child = nullptr;
    node->next = nullptr;
    node->back = nullptr;
    node->handled = nullptr;
    node->state = 0;
    node->element.length = 0;
    ++m_heldElements;
    m_heldBytes += sizeof(_element) + node->capacity;
    return node;
}

void TXmlParser::Release(_element* node)
{
    --m_heldElements;
    m_heldBytes -= sizeof(_element) + node->capacity;
    if (m_freeNodes.size() < poolLimit && node->capacity <= poolTextLimit)
    {
        m_freeNodes.push_back(node);
    }
    else
    {
        delete[] node->element.data;
        delete node;
    }
}

bool TXmlParser::WithinLimit()
{
    if (m_heldBytes <= m_limit.bytes)
        return true;
    m_refusal = E_XmlRefusal::tooLarge;
    return false;
}

void TXmlParser::Reserve(_element* node, std::uint32_t size)
{
    if (node->capacity >= size)
        return;
    // At least doubles, so text arriving in small pieces is not copied each time: 100 bytes on a
    // block of 64 give 128, 300 give 300. Only length bytes are copied, without the NUL, which the
    // callers write afterwards. Earlier pointers into the text become invalid.
    const std::uint32_t capacity = std::max({size, node->capacity * 2, std::uint32_t{64}});
    char* grown = new char[capacity];
    if (node->element.data)
    {
        std::memcpy(grown, node->element.data, node->element.length);
        delete[] node->element.data;
    }
    node->element.data = grown;
    m_heldBytes += capacity - node->capacity;
    node->capacity = capacity;
}

// Climbs over previous siblings and parents to the top, so a pointer to one node frees the whole
// tree it belongs to.
void TXmlParser::FreeElements(_element* node)
{
    if (!node)
        return;
    while (node->back)
        node = node->back;
    if (node == m_root)
    {
        m_root = nullptr;
        m_current = nullptr;
    }
    FreeTree(node);
}

void TXmlParser::FreeTree(_element* root)
{
    if (!root)
        return;
    std::vector<_element*>& stack = m_freeStack;
    stack.clear();
    stack.push_back(root);
    while (!stack.empty())
    {
        _element* node = stack.back();
        stack.pop_back();
        // Both links are read before Release, which may delete the node. The explicit stack keeps
        // deep trees off the call stack.
        if (node->next)
            stack.push_back(node->next);
        if (node->child)
            stack.push_back(node->child);
        Release(node);
    }
}

// ---------------------------------------------------------------------------------------
// Table walks

namespace
{
// A table must have a row with token 0: it ends the search and is also the default for tokens not
// found. The result is null only for a null table.
const _xmlFnc* FindRow(const _xmlFnc* table, std::uint16_t token)
{
    if (!table)
        return nullptr;
    const _xmlFnc* row = table;
    while (row->token != token && row->token != 0)
        ++row;
    return row;
}

const _xmlFnc* DefaultRow(const _xmlFnc* table)
{
    return FindRow(table, 0);
}
} // namespace

// The new level takes over the parent's childInstance if one is set, otherwise the parent's own
// instance.
void TXmlParser::PushLevel(TXmlFuncTree** walk, const _xmlFnc* table, std::uint16_t depth)
{
    TXmlFuncTree* parent = *walk;
    void* instance = nullptr;
    if (parent)
        instance = parent->xmlInstance.childInstance ? parent->xmlInstance.childInstance
                                                     : parent->xmlInstance.instance;
    *walk = new TXmlFuncTree(table, parent, depth, instance, this);
}

// The base level is not removed, so a walk still has a level after any number of calls.
void TXmlParser::PrevParser(TXmlFuncTree** walk)
{
    TXmlFuncTree* level = *walk;
    if (!level || !level->parent)
        return;
    *walk = level->parent;
    delete level;
}

void TXmlParser::ResetWalk(TXmlFuncTree** walk)
{
    while (*walk && (*walk)->parent)
        PrevParser(walk);
}

// Moves the walk to the element's depth and finds its row. Going deeper enters the children table
// of the current row, going back leaves it, and an equal depth searches the same table. It steps
// one depth per call, so elements must come in document order, with each parent again after its
// children.
const _xmlFnc* TXmlParser::GetFunction(TXmlFuncTree** walk, T_XmlElement* element)
{
    TXmlFuncTree* level = *walk;
    if (!level || !level->current)
        return nullptr;
    if (element->depth > level->depth)
    {
        if (level->current->children)
        {
            PushLevel(walk, level->current->children, static_cast<std::uint16_t>(level->depth + 1));
            level = *walk;
            level->current = FindRow(level->table, element->token);
        }
        else
        {
            // No children table, so the level stays and deeper elements get its default row until
            // the depth comes back.
            level->current = DefaultRow(level->table);
        }
    }
    else if (element->depth < level->depth)
    {
        // Levels pushed by NextParser share their parent's depth and go with it.
        PrevParser(walk);
        // With levels of depth 0, 1, 1 and 2, an element of depth 1 first removes the 2, then the
        // second 1, and is looked up in the table of the first.
        while ((*walk)->parent && (*walk)->depth == (*walk)->parent->depth)
            PrevParser(walk);
        level = *walk;
        level->current = FindRow(level->table, element->token);
    }
    else
    {
        level->current = FindRow(level->table, element->token);
    }
    return level->current;
}

// Looks up the row without moving the walk, so a handler can ask for its element and keep its
// place. A token missing from the table gives the default row.
const _xmlFnc* TXmlParser::GetElementRow(T_XmlElement* element) const
{
    const TXmlFuncTree* level = m_commandTree;
    if (!element || !level || !level->current)
        return nullptr;
    const _xmlFnc* row = level->current;
    if (element->token != row->token)
        row = FindRow(level->table, element->token);
    return row;
}

// Converts the whole stored text, attributes included, with the reader of the row. The caller owns
// the result; null means no row, no reader or nothing read.
void* TXmlParser::GetElementData(T_XmlElement* element)
{
    const _xmlFnc* row = GetElementRow(element);
    if (!row || !row->reader)
        return nullptr;
    return row->reader(element->data, element->length);
}

// Selects a row in the current table without changing the level; NextParser can then enter that
// row's children.
const _xmlFnc* TXmlParser::FindParser(std::uint16_t token)
{
    TXmlFuncTree* level = m_commandTree;
    if (!level || !level->table)
        return nullptr;
    level->current = FindRow(level->table, token);
    return level->current;
}

bool TXmlParser::NextParser()
{
    TXmlFuncTree* level = m_commandTree;
    if (!level || !level->current || !level->current->children)
        return false;
    // Keeps the parent's depth, so the table changes while elements of the same depth still match
    // this level. PrevParser undoes it, and GetFunction removes it when it goes back up.
    PushLevel(&m_commandTree, level->current->children, level->depth);
    return true;
}

void TXmlParser::PrevParser()
{
    PrevParser(&m_commandTree);
}

void TXmlParser::SetParser(const _xmlFnc* table)
{
    TXmlFuncTree* level = m_commandTree;
    // The new level is one deeper, so the table serves the elements directly below the current
    // depth. At 0xFFFF the sum would wrap to 0, so nothing is pushed.
    if (!level || level->depth == 0xFFFF)
        return;
    PushLevel(&m_commandTree, table, static_cast<std::uint16_t>(level->depth + 1));
}

} // namespace KovLibrary
