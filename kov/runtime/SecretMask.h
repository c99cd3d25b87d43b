#pragma once

#include <string>
#include <string_view>

namespace KovLibrary
{

// Masks the texts of secret XML elements (PINs, passwords) in trace text as "********", the
// way the parsers' own traces show them. The names are process-wide; a parser adds those it
// hides. A mask follows a stream that arrives in pieces: a tag at the end of one piece masks
// the text at the start of the next. Hidden text ends at the next tag or line end. Not
// locked: one mask serves one stream, guarded by its user.
class TSecretMask
{
public:
    // Case sensitive, as element names are; empty names are ignored.
    static void HideElement(std::string_view name);
    static bool IsHidden(std::string_view name);

    // The text as it may be shown; null gives an empty text.
    std::string Mask(const char* text);

private:
    enum class T_State
    {
        text,
        tagName,
        tag,
        hiddenTag,
        hiddenText,
        maskedText
    };

    T_State m_state{T_State::text};
    std::string m_name;
    char m_previous{0};
};

} // namespace KovLibrary
