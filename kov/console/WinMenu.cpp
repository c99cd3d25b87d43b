/*
 * Draws framed menus and boxes with terminal escape sequences and turns key bytes into messages
 * for an owner queue. Open puts a menu on top of a stack shared by all menus, and Draw picks its
 * colours by whether the menu is that top one, so the stack must be changed before anything is
 * drawn. HandleData runs a small state machine whose state is also shared, which is why opening
 * and closing reset it. The first menu creates the stack and the timer list, and the last one
 * deletes them.
 */
#include "kov/console/WinMenu.h"

#include "kov/console/Monitor.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace KovLibrary
{
namespace
{
// Frame characters of code page 437.
constexpr int vertical = 179;
constexpr int rightTee = 180;
constexpr int topRight = 191;
constexpr int bottomLeft = 192;
constexpr int leftTee = 195;
constexpr int horizontal = 196;
constexpr int bottomRight = 217;
constexpr int topLeft = 218;

// A negative count gives an empty string. Draw relies on this when a title or item is wider than
// the frame, since the fill it computes then drops below zero.
std::string Repeat(int count, char c)
{
    return std::string(std::size_t(std::max(count, 0)), c);
}

std::string Blanks(int count)
{
    return Repeat(count, ' ');
}

int Length(const char* text)
{
    return text ? int(std::strlen(text)) : 0;
}

// Clearing the whole field first means the text is zero-terminated even when it is cut at 79
// characters; a null text leaves the field empty.
void CopyText(char (&target)[TWinMenuItem::textSize], const char* text)
{
    std::memset(target, 0, sizeof target);
    if (text)
        std::strncpy(target, text, sizeof target - 1);
}
} // namespace

// The result is what vsnprintf returns: the length of the full text, which can be larger than the
// 1,023 characters that fit the buffer.
int log_message(const char* format, ...)
{
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    const int result = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    // Whole, past the print lock: a menu frame must not be dropped or cut at 512 bytes.
    TMonitor::CreateConsole(TWinMenu::className)->TextOutA(0, buffer);
    return result;
}

TWinMenuItem::TWinMenuItem(const T_WinMenuItem* item) : TBaseClass(className)
{
    if (!item)
        return;
    m_key = item->key;
    CopyText(m_text, item->text);
    CopyText(m_value, item->value);
}

TClassStatics TWinMenu::statics(TWinMenu::className);
TElementRefList* TWinMenu::pOpenMenus = nullptr;
TTimerList* TWinMenu::pTimerList = nullptr;
std::atomic<std::uint8_t> TWinMenu::escapeState{0};

TWinMenu::TWinMenu(TMenuOutput output, const T_WinMenuInfo* info, TMessageQueue* ownerQueue)
    : TBaseClass(className), TElementList(true), m_output(output ? output : &log_message),
      m_info(info ? *info : T_WinMenuInfo{}), m_ownerQueue(ownerQueue)
{
    statics.Enter(
        []
        {
            pOpenMenus = new TElementRefList;
            pTimerList = new TTimerList("TWinMenu", 10);
        });
    // The list ticks every 10 ms, so a setting of 10 gives the 100 ms after which an ESC counts as
    // a lone key. The owner is how the static callback finds its menu.
    m_escapeTimer = pTimerList->Add("Escape timer", &TWinMenu::EscapeTimerExpired);
    m_escapeTimer->SetOwner(this);
    m_escapeTimer->Set(10);
}

TWinMenu::~TWinMenu()
{
    // A menu that goes away must not stay on the stack of open menus.
    if (pOpenMenus)
        pOpenMenus->Delete(this);
    // The timer goes before the messages are withdrawn, because its expiry posts one; in the other
    // order a new message naming this menu could arrive after the withdrawal.
    pTimerList->Delete(m_escapeTimer);
    if (m_ownerQueue)
        m_ownerQueue->DeleteMessages(this);
    Clear();
    statics.Leave(
        []
        {
            delete pTimerList;
            pTimerList = nullptr;
            delete pOpenMenus;
            pOpenMenus = nullptr;
        });
}

// With duplicate keys the first item wins, so editing and deleting reach a later one only after
// the earlier ones are gone.
TWinMenuItem* TWinMenu::FindItem(char key) const
{
    for (TWinMenuItem* item = GetFirst(); item; item = item->Next())
        if (item->m_key == key)
            return item;
    return nullptr;
}

// An item that is not in the menu gives one more than the number of items.
unsigned TWinMenu::LineOf(const TWinMenuItem* item) const
{
    unsigned line = 1;
    for (const TWinMenuItem* i = GetFirst(); i && i != item; i = i->Next())
        ++line;
    return line;
}

// The first item added becomes the current one, so a menu with items has a selection from the
// start.
void TWinMenu::AddItem(const T_WinMenuItem* item)
{
    auto* added = new TWinMenuItem(item);
    Append(added);
    if (!m_current)
        m_current = added;
}

// Only the stored text changes, cut at 79 characters; the screen shows it at the next Draw.
bool TWinMenu::EditItem(char key, const char* format, ...)
{
    TWinMenuItem* item = FindItem(key);
    if (!item)
        return false;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(item->m_text, sizeof item->m_text, format, arguments);
    va_end(arguments);
    return true;
}

bool TWinMenu::EditItemValue(char key, const char* format, ...)
{
    TWinMenuItem* item = FindItem(key);
    if (!item)
        return false;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(item->m_value, sizeof item->m_value, format, arguments);
    va_end(arguments);
    return true;
}

bool TWinMenu::DeleteItem(char key)
{
    TWinMenuItem* item = FindItem(key);
    if (!item)
        return false;
    // Noted before the item is deleted. The selection then falls back to the first remaining item,
    // or to null when the menu is empty.
    const bool wasCurrent = item == m_current;
    Disconnect(item);
    delete item;
    if (wasCurrent)
        m_current = GetFirst();
    return true;
}

TWinMenu* TWinMenu::ActiveMenu()
{
    if (!pOpenMenus || !pOpenMenus->GetLast())
        return nullptr;
    return dynamic_cast<TWinMenu*>(pOpenMenus->GetLast()->Ref());
}

void TWinMenu::Open()
{
    // Read before the stack changes, since afterwards this menu is the active one.
    TWinMenu* previous = ActiveMenu();
    // Taking the menu out before appending it moves an already open menu to the top instead of
    // listing it twice.
    pOpenMenus->Delete(this);
    pOpenMenus->Append(this);
    if (previous && previous != this)
        previous->Draw();
    else if (!previous)
        ClearScreen();
    m_inputLength = 0;
    escapeState = 0;
    Draw();
}

void TWinMenu::Close(bool redraw)
{
    if (pOpenMenus)
        pOpenMenus->Delete(this);
    // A lone ESC leaves the state at 1, and it is often the reason for closing. Without this reset
    // the next menu would take its first key for part of an escape sequence.
    escapeState = 0;
    if (!ActiveMenu())
    {
        ClearScreen();
        return;
    }
    if (!redraw)
        return;
    ClearScreen();
    // Drawing from the bottom up lets upper menus cover lower ones, and the last one drawn is the
    // active menu.
    for (TElementRef* ref = pOpenMenus->GetFirst(); ref; ref = ref->Next())
        if (auto* menu = dynamic_cast<TWinMenu*>(ref->Ref()))
            menu->Draw();
}

void TWinMenu::Exit()
{
    // Each Close removes the menu at the top, so the loop ends; the last one also clears the
    // screen.
    while (TWinMenu* menu = ActiveMenu())
        menu->Close(false);
    // With no menu left no escape sequence is pending, also when none was open.
    escapeState = 0;
}

void TWinMenu::ClearScreen()
{
    // Attributes are reset first, because many terminals erase with the current background colour.
    m_output("\033[0m\033[2J");
}

bool TWinMenu::ValidInput(char c) const
{
    // One byte of the buffer is kept for the zero that EnterPressed writes: a maxInput of 40 still
    // allows only 31 characters, and 0 allows none.
    const std::int32_t limit = std::min<std::int32_t>(m_info.maxInput, std::int32_t(inputSize) - 1);
    if (m_inputLength >= limit)
        return false;
    // isxdigit needs a non-negative value, which a plain char above 127 may not be.
    const auto byte = static_cast<unsigned char>(c);
    switch (m_info.inputKind)
    {
    case 1:
        return byte >= '0' && byte <= '9';
    case 2:
        return std::isxdigit(byte) != 0;
    case 3:
        return byte < 128;
    default:
        return true;
    }
}

void TWinMenu::EscapeTimerExpired(TKovTimer* timer)
{
    auto* menu = timer ? dynamic_cast<TWinMenu*>(timer->Owner()) : nullptr;
    if (menu && menu->m_ownerQueue)
        menu->m_ownerQueue->PostMessageA(menuEscaped, 0, static_cast<const T_MessageData*>(nullptr), menu);
}

void TWinMenu::EnterPressed()
{
    if (m_info.kind == 1)
    {
        if (m_current && m_ownerQueue)
            m_ownerQueue->PostMessageA(menuSelected, std::uint8_t(m_current->m_key),
                                       static_cast<const T_MessageData*>(nullptr), this);
        return;
    }
    if (!IsInputBox())
        return;
    // The length is at most 31, so the zero stays inside the buffer. It is counted in the message:
    // "AB" is posted as 3 bytes.
    m_input[m_inputLength] = 0;
    if (!m_ownerQueue)
        return;
    const T_MessageData text{reinterpret_cast<const unsigned char*>(m_input),
                             std::uint16_t(m_inputLength + 1)};
    // The cast to an unsigned byte keeps a key above 127 from sign-extending: key byte 255 stays
    // 255 and does not become 0xFFFFFFFF, which stands for no item.
    const std::uint32_t key = m_current ? std::uint8_t(m_current->m_key) : 0xFFFFFFFFu;
    m_ownerQueue->PostMessageA(inputEntered, key, &text, this);
}

std::uint16_t TWinMenu::HandleData(const unsigned char* data, std::uint16_t length)
{
    if (!data)
        return 0;
    for (std::uint16_t i = 0; i < length; ++i)
    {
        const unsigned char c = data[i];
        // The state outlives the call, so a sequence may be split over several calls. For an up
        // arrow, ESC starts the timer and sets 1, '[' stops it and sets 2, and 'A' moves the
        // selection and returns to 0.
        switch (escapeState.load())
        {
        case 0:
            if ((c == 8 || c == 127) && IsInputBox())
            {
                if (m_inputLength > 0)
                {
                    --m_inputLength;
                    // Steps left, overwrites the character with a blank and steps left again.
                    m_output("\033[1D \033[1D");
                }
            }
            else if (c == 13)
                EnterPressed();
            else if (c == 27)
            {
                m_escapeTimer->Start(false);
                escapeState = 1;
            }
            else if (m_info.kind == 2 && ValidInput(char(c)))
            {
                m_input[m_inputLength++] = char(c);
                // The character is passed as an argument, so that a typed '%' is not read as a
                // format.
                m_output("%c", c);
            }
            // A hidden input takes every character, but never more than the box holds.
            else if (m_info.kind == 3 &&
                     m_inputLength < std::min<std::int32_t>(m_info.maxInput, std::int32_t(inputSize) - 1))
            {
                m_input[m_inputLength++] = char(c);
                m_output("*");
            }
            break;
        case 1:
            // A second byte shows that the ESC was not a lone key. Its value is not checked, so
            // "ESC O A" works like "ESC [ A".
            m_escapeTimer->Stop();
            escapeState = 2;
            break;
        default:
            if (m_info.kind == 1)
            {
                if (c == 'A')
                    PreviousMenuLine();
                else if (c == 'B')
                    NextMenuLine();
                else if (c == 'C')
                    NextItem();
                else if (c == 'D')
                    PrevItem();
            }
            escapeState = 0;
            break;
        }
    }
    return length;
}

void TWinMenu::MoveSelection(bool down)
{
    if (!m_current)
        return;
    TWinMenuItem* found = down ? m_current->Next() : m_current->Prev();
    // Items with an empty text act as separators and are skipped; when nothing else follows in
    // that direction, the selection stays.
    while (found && found->m_text[0] == 0)
        found = down ? found->Next() : found->Prev();
    if (!found)
        return;
    const unsigned column = m_info.column + 2;
    // Only the two affected lines are repainted. The 2 covers title and rule below the top frame
    // row: in a menu at row 5, item 1 is on row 8, where Draw puts it. The column skips the frame
    // and a blank.
    m_output("\033[%u;%uH\033[27m%s", unsigned(m_info.row + LineOf(m_current) + 2), column,
             m_current->m_text);
    m_current = found;
    m_output("\033[%u;%uH\033[7m%s\033[27m", unsigned(m_info.row + LineOf(m_current) + 2), column,
             m_current->m_text);
}

void TWinMenu::NextMenuLine()
{
    MoveSelection(true);
}

void TWinMenu::PreviousMenuLine()
{
    MoveSelection(false);
}

void TWinMenu::Draw()
{
    const bool active = ActiveMenu() == this;
    // The fills below make each row exactly width cells wide when its text fits. With width 40,
    // inner is 38, and an item with a text of 6 and a value of 3 gets 38 - 6 - 9 = 23 blanks.
    const int inner = m_info.width - 2;
    const int lines = std::max(m_info.lines, 0);
    const std::string rule = Repeat(inner, char(horizontal));
    const char* title = m_info.title ? m_info.title : "";
    const unsigned left = m_info.column;
    unsigned row = m_info.row;
    const bool menu = m_info.kind <= 1;
    const bool message = m_info.kind >= 4 && m_info.kind <= 6;

    m_output(active ? "\033[1;44;33m" : "\033[0;44;33m");
    m_output("\033[?50l\033[%u;%uH", row, left);
    if (menu)
    {
        m_output("%c%s%c", topLeft, rule.c_str(), topRight);
        m_output("\033[%u;%uH", ++row, left);
        const std::string fill = Blanks(inner - 1 - Length(title));
        if (active)
            m_output("%c\033[41m %s%s\033[44m%c", vertical, title, fill.c_str(), vertical);
        else
            m_output("%c %s%s%c", vertical, title, fill.c_str(), vertical);
        m_output("\033[%u;%uH", ++row, left);
        m_output("%c%s%c", leftTee, rule.c_str(), rightTee);
    }
    else if (message)
    {
        m_inputLength = 0;
        m_output("\033[41m%c%s%c", topLeft, rule.c_str(), topRight);
    }
    else
    {
        // The rows are painted afresh, which wipes the echoed input, so the stored length must
        // restart at zero too.
        m_inputLength = 0;
        const std::string fill = Blanks(inner - 2 - Length(title));
        m_output("\033[41m%c %s %s%c", topLeft, title, fill.c_str(), topRight);
    }

    TWinMenuItem* item = GetFirst();
    // The frame has this many rows whatever the number of items: missing ones are drawn blank and
    // surplus ones are left out.
    for (int line = 0; line < lines; ++line)
    {
        m_output("\033[%u;%uH", ++row, left);
        if (!item)
        {
            m_output("%c%s%c", vertical, Blanks(inner).c_str(), vertical);
            continue;
        }
        const char* text = item->m_text;
        const char* value = item->m_value;
        if (menu)
        {
            const std::string fill = Blanks(inner - 6 - Length(text) - Length(value));
            if (m_info.kind == 1 && item == m_current)
                m_output("%c \033[7m%s\033[27m    \033[37m%s\033[33m%s %c", vertical, text, value,
                         fill.c_str(), vertical);
            else
                m_output("%c %s    \033[37m%s\033[33m%s %c", vertical, text, value, fill.c_str(), vertical);
        }
        else
        {
            const std::string fill = Blanks(inner - 2 - Length(text) - Length(value));
            if (m_info.kind == 5)
                m_output("%c \033[5m%s%s%s\033[25m %c", vertical, text, value, fill.c_str(), vertical);
            else
                m_output("%c %s%s%s %c", vertical, text, value, fill.c_str(), vertical);
        }
        item = item->Next();
    }

    m_output("\033[%u;%uH", ++row, left);
    if (message)
        m_output("%c%s%c", bottomLeft, rule.c_str(), bottomRight);
    else
        m_output("%c ESC to exit %s%c", bottomLeft, Repeat(inner - 13, char(horizontal)).c_str(),
                 bottomRight);

    if (active)
        m_output("\033[21m");
    // Places the cursor on the last row inside the frame, where typing is echoed: at row 5 with 3
    // lines the content fills rows 6 to 8, and the cursor goes to row 8.
    if (IsInputBox())
        m_output("\033[%u;%uH\033[37m\033[?50h", unsigned(m_info.row + lines), left + 2);
}

TWinMenuManager::TWinMenuManager(TMessageQueue* ownerQueue, TMenuOutput output)
    : TBaseClass(className), m_ownerQueue(ownerQueue), m_output(output)
{
}

TWinMenuManager::~TWinMenuManager()
{
    // Deleting a menu withdraws its messages from the owner queue, so the queue must outlive the
    // manager.
    Clear();
}

TWinMenu* TWinMenuManager::AddWinMenu(const T_WinMenuInfo* info, const T_WinMenuItem* items)
{
    auto* menu = new TWinMenu(m_output, info, m_ownerQueue);
    for (const T_WinMenuItem* item = items; item && item->text; ++item)
        menu->AddItem(item);
    // From here the manager owns the menu; the returned pointer is valid until DeleteWinMenu or
    // the manager's end.
    Append(menu);
    return menu;
}

void TWinMenuManager::DeleteWinMenu(TWinMenu* menu)
{
    // A result of 0 means nothing was taken out of this list, so a menu the manager does not hold
    // is not deleted.
    if (!menu || Disconnect(menu) == 0)
        return;
    delete menu;
}

} // namespace KovLibrary
