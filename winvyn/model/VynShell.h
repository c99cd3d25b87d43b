#pragma once

#include "winvyn/model/PanelModels.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TVynDB;
class TVynEntity;

// A firmware version as the panel reports it.
struct T_FirmwareVersion
{
    std::uint8_t major{0};
    std::uint8_t minor{0};
};

// The open location as the model sees it; the shell's location implements it.
class TVynLocation
{
public:
    virtual ~TVynLocation() = default;

    virtual std::int16_t ProductCode() const = 0;
    virtual T_FirmwareVersion FirmwareVersion() const = 0;
    // 1 or 2, the version range of the location's configuration document.
    virtual std::uint32_t VersionRange() const = 0;
    // Owned by the location; null while it has none.
    virtual TVynDB* Configuration() const = 0;
    // Whether the location's panel supports the entity (module-type minimum versions, PAC
    // count, UVS servers); false for null.
    virtual bool IsEntitySupported(const TVynEntity* entity) const = 0;
    // 8 or 4.
    virtual int MaxPacCount() const = 0;

    bool InModelSet(const TModelSet& set) const { return set.Contains(ProductCode()); }
    // The firmware is at least major.minor.
    bool VersionReached(std::uint8_t major, std::uint8_t minor) const;
    // A newer-generation panel with a range-2 document: the range-2 system and PAC fields.
    bool IsRange2System() const;
    bool IsRange2Pac() const { return IsRange2System(); }
    // Digits of a user code: 6 when the system entity's option bit 1 is set, 4 when it is
    // clear, 0 when the configuration has no system entity.
    int PinCodeLength() const;
};

// Program settings the model's records take their built-in defaults from. The shell keeps
// them with its other settings; the values here are those the program ships with.
struct T_VynSettings
{
    static constexpr std::size_t pinLength = 6;
    static constexpr std::size_t communityLength = 32;

    char defaultUserPin[pinLength + 1]{"582716"};
    char defaultInstallerPin[pinLength + 1]{"315208"};
    char defaultMasterPin[pinLength + 1]{"740391"};
    char defaultUpsCommunity[communityLength + 1]{"quorvex"};
};

// Results and buttons of the question dialog, as the form library numbers them.
enum T_ModalResult : int
{
    MR_NONE = 0,
    MR_OK = 1,
    MR_CANCEL = 2,
    MR_ABORT = 3,
    MR_RETRY = 4,
    MR_IGNORE = 5,
    MR_YES = 6,
    MR_NO = 7,
};

enum T_MsgDlgType : std::uint8_t
{
    MT_WARNING,
    MT_ERROR,
    MT_INFORMATION,
    MT_CONFIRMATION,
};

enum T_MsgDlgButton : std::uint16_t
{
    MB_YES = 1,
    MB_NO = 2,
    MB_OK = 4,
    MB_CANCEL = 8,
    MB_ABORT = 16,
    MB_RETRY = 32,
    MB_IGNORE = 64,
};

// The buttons one question offers, made only of T_MsgDlgButton values: a number of another
// button set (the platform's message boxes number theirs otherwise) cannot pass for them.
class T_MsgDlgButtons
{
public:
    constexpr T_MsgDlgButtons(T_MsgDlgButton button) : m_bits(button) {}
    constexpr std::uint16_t Bits() const { return m_bits; }

    friend constexpr T_MsgDlgButtons operator|(T_MsgDlgButtons a, T_MsgDlgButtons b)
    {
        return T_MsgDlgButtons(static_cast<std::uint16_t>(a.m_bits | b.m_bits));
    }
    // The bit of the button when offered, else 0.
    friend constexpr std::uint16_t operator&(T_MsgDlgButtons a, T_MsgDlgButton b)
    {
        return static_cast<std::uint16_t>(a.m_bits & b);
    }
    friend constexpr bool operator==(T_MsgDlgButtons, T_MsgDlgButtons) = default;

private:
    constexpr explicit T_MsgDlgButtons(std::uint16_t bits) : m_bits(bits) {}

    std::uint16_t m_bits;
};

constexpr T_MsgDlgButtons operator|(T_MsgDlgButton a, T_MsgDlgButton b)
{
    return T_MsgDlgButtons(a) | T_MsgDlgButtons(b);
}

// Window messages the model posts to the forms.
inline constexpr std::uint32_t WM_ENTITY_ADDED = 33778;
inline constexpr std::uint32_t WM_ENTITY_CHANGED = 33779;
inline constexpr std::uint32_t WM_ENTITY_REMOVED = 33780;

// What the model needs of the program's main window. The shell installs one with
// SetVynShell; the model runs headless (no location, not connected) while none is installed.
// All calls come from the GUI thread.
class TVynShell
{
public:
    virtual ~TVynShell() = default;

    // Null when no location is open.
    virtual TVynLocation* CurrentLocation() const = 0;
    // The panel link is up.
    virtual bool Connected() const = 0;
    // Asks the user; returns the button pressed (MR_YES...).
    virtual int MessageDlg(const char* text, T_MsgDlgType kind, T_MsgDlgButtons buttons) = 0;
    // Posts to every form in the screen's order and returns without waiting for any.
    virtual void PostToAllForms(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // The entity's text in trees and lists, with the shell's marks for new and changed entities.
    virtual std::string EntityDisplayText(const TVynEntity* entity, bool numbered) const = 0;
    // The program's settings of the model; the shipped ones unless the shell has its own.
    virtual const T_VynSettings& Settings() const;
};

// Not owned; null uninstalls.
void SetVynShell(TVynShell* shell);
TVynShell* VynShell();

// The model's questions to the shell, each with its answer for when there is no shell or no
// open location.
TVynLocation* CurrentLocation();
bool IsConnected();
// False without a location.
bool LocationInModelSet(const TModelSet& set);
// True without a location: nothing can be ruled out then. False for null.
bool IsEntitySupported(const TVynEntity* entity);
// MR_ABORT without a shell: no one can say yes.
int MessageDlg(const char* text, T_MsgDlgType kind, T_MsgDlgButtons buttons);
// Nothing without a shell.
void PostToAllForms(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
// The shell's settings, the shipped ones without a shell.
const T_VynSettings& VynSettings();
// The entity's own DisplayName without a shell.
std::string EntityDisplayText(const TVynEntity* entity, bool numbered);
// The target of the entity's first module reference, or null.
TVynEntity* EntityModule(const TVynEntity* entity);
