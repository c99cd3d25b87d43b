#pragma once

#include "kov/runtime/ElementList.h"
#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/Timer.h"

#include <atomic>
#include <cstdint>

namespace KovLibrary
{

// Where a menu writes: a printf-like function (a debug console, a remote debug connection,
// a display). Frame characters reach it as single bytes of code page 437.
using TMenuOutput = int (*)(const char* format, ...);

// The default output: formats into 1,024 characters and writes them through the console
// "TWinMenu" at level 0, so they reach the monitor's outputs like every trace line.
int log_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// An item as callers describe it; an array of them ends with an entry whose text is null.
struct T_WinMenuItem
{
    char key;
    const char* text;
    const char* value;
};

// A menu as callers describe it. Kinds: 0 and 1 menus (1 selectable), 2 input box, 3 hidden
// input box, 4 to 6 message boxes (5 blinks). Input kinds: 1 decimal digits, 2 hexadecimal
// digits, 3 characters 0 to 127, others every character.
struct T_WinMenuInfo
{
    std::uint32_t column{1};
    std::uint32_t row{1};
    std::int32_t width{0};
    std::int32_t lines{0};
    // Not copied: it must outlive the menu.
    const char* title{""};
    std::uint8_t kind{0};
    std::uint8_t inputKind{0};
    std::int32_t maxInput{0};
};

class TWinMenu;

// One line of a menu: a key, a text and a value of at most 79 characters each.
class TWinMenuItem : public TListElement
{
public:
    static constexpr const char* className = "TWinMenuItem";
    static constexpr std::size_t textSize = 80;

    explicit TWinMenuItem(const T_WinMenuItem* item);

    TWinMenuItem* Next() const { return static_cast<TWinMenuItem*>(TListElement::Next()); }
    TWinMenuItem* Prev() const { return static_cast<TWinMenuItem*>(TListElement::Prev()); }
    char Key() const { return m_key; }
    const char* Text() const { return m_text; }
    const char* Value() const { return m_value; }

private:
    friend class TWinMenu;
    char m_key{0};
    char m_text[textSize]{};
    char m_value[textSize]{};
};

// A framed menu, input box or message box drawn on an ANSI terminal through the output
// function. The open menus form a stack; the top one is active and interprets the keys that
// its caller hands to HandleData. Choices, typed input and a lone ESC are posted to the
// owner queue (sender: the menu): 570 Enter on a menu item (param: its key), 571 Enter in an
// input box (param: the current item's key or 0xFFFFFFFF, data: the text and its zero), 572
// an ESC not followed by another byte within 100 ms (param 0).
//
// Key input and opening and closing are meant for one thread; only the escape timer runs on
// its own (it only posts).
class TWinMenu : public TElementList, public TListElement
{
public:
    static constexpr const char* className = "TWinMenu";
    static constexpr std::uint16_t menuSelected = 570;
    static constexpr std::uint16_t inputEntered = 571;
    static constexpr std::uint16_t menuEscaped = 572;
    static constexpr std::size_t inputSize = 32;

    static TClassStatics statics;
    // The open menus, bottom first; made by the first menu, deleted by the last.
    static TElementRefList* pOpenMenus;
    // The escape timers, ticking every 10 ms; made by the first menu, deleted by the last.
    static TTimerList* pTimerList;
    // 0 normal, 1 after ESC, 2 after ESC and one more byte.
    static std::atomic<std::uint8_t> escapeState;

    // A null output writes with log_message; the queue (not owned) may be null.
    TWinMenu(TMenuOutput output, const T_WinMenuInfo* info, TMessageQueue* ownerQueue);
    // An open menu is closed first; its messages still pending in the queue are withdrawn.
    ~TWinMenu() override;

    void AddItem(const T_WinMenuItem* item);
    // Formats into the text (or value) of the first item with the key; false when none.
    bool EditItem(char key, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool EditItemValue(char key, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool DeleteItem(char key);

    // Becomes the active menu and is drawn; the menu below is drawn again as inactive.
    void Open();
    // Leaves the open menus; with redraw the ones still open are drawn again.
    void Close(bool redraw);
    static TWinMenu* ActiveMenu();
    // Closes every open menu, the active one first, without redrawing.
    static void Exit();

    // Interprets terminal input; returns the length.
    std::uint16_t HandleData(const unsigned char* data, std::uint16_t length);
    void Draw();
    void NextMenuLine();
    void PreviousMenuLine();
    void NextItem() {}
    void PrevItem() {}
    bool ValidInput(char c) const;
    void ClearScreen();
    static void EscapeTimerExpired(TKovTimer* timer);

    TWinMenuItem* GetFirst() const { return static_cast<TWinMenuItem*>(TElementList::GetFirst()); }
    TWinMenuItem* CurrentItem() const { return m_current; }
    const T_WinMenuInfo& Info() const { return m_info; }
    const char* InputText() const { return m_input; }
    std::int32_t InputLength() const { return m_inputLength; }
    TKovTimer* EscapeTimer() const { return m_escapeTimer; }

private:
    TWinMenuItem* FindItem(char key) const;
    // The item's line counted from 1 in the menu.
    unsigned LineOf(const TWinMenuItem* item) const;
    void MoveSelection(bool down);
    void EnterPressed();
    bool IsInputBox() const { return m_info.kind == 2 || m_info.kind == 3; }

    TKovTimer* m_escapeTimer{nullptr};
    TMenuOutput m_output;
    T_WinMenuInfo m_info;
    std::int32_t m_inputLength{0};
    char m_input[inputSize]{};
    TWinMenuItem* m_current{nullptr};
    TMessageQueue* m_ownerQueue;
};

// Makes menus that share one owner queue and output function, and owns them.
class TWinMenuManager : public TElementList
{
public:
    static constexpr const char* className = "TWinMenuManager";

    TWinMenuManager(TMessageQueue* ownerQueue, TMenuOutput output);
    ~TWinMenuManager() override;

    // A new menu with the items up to the entry with a null text (items may be null).
    TWinMenu* AddWinMenu(const T_WinMenuInfo* info, const T_WinMenuItem* items);
    void DeleteWinMenu(TWinMenu* menu);

private:
    TMessageQueue* m_ownerQueue;
    TMenuOutput m_output;
};

} // namespace KovLibrary
