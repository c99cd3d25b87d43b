/*
 * Replaces the text inside registered XML elements while copying a trace stream character by
 * character. HideElement fills a process-wide, locked set of names; Mask runs a small state
 * machine that collects each tag name, looks it up when the name ends and then passes or masks the
 * text that follows. State, partial name and previous character stay in the object between calls,
 * so the pieces of a stream must arrive in order.
 */
#include "kov/runtime/SecretMask.h"

#include <mutex>
#include <set>

namespace KovLibrary
{

namespace
{
struct T_HiddenNames
{
    std::mutex lock;
    // The transparent comparison lets find take a string_view without building a string.
    std::set<std::string, std::less<>> names;
};

// Never destroyed: consoles may print while the process ends.
T_HiddenNames& HiddenNames()
{
    static T_HiddenNames* names = new T_HiddenNames;
    return *names;
}

bool NameCharacter(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':';
}

constexpr std::string_view masked = "********";
} // namespace

void TSecretMask::HideElement(std::string_view name)
{
    if (name.empty())
        return;
    T_HiddenNames& hidden = HiddenNames();
    std::lock_guard guard(hidden.lock);
    hidden.names.emplace(name);
}

bool TSecretMask::IsHidden(std::string_view name)
{
    T_HiddenNames& hidden = HiddenNames();
    std::lock_guard guard(hidden.lock);
    return hidden.names.find(name) != hidden.names.end();
}

std::string TSecretMask::Mask(const char* text)
{
    std::string out;
    if (!text)
        return out;
    for (const char* p = text; *p; ++p)
    {
        const char c = *p;
        const char previous = m_previous;
        m_previous = c;
        if (c == '\n' || c == '\r')
        {
            m_state = T_State::text;
            out += c;
            continue;
        }
        switch (m_state)
        {
        case T_State::text:
            out += c;
            if (c == '<')
            {
                m_name.clear();
                m_state = T_State::tagName;
            }
            break;
        case T_State::tagName:
            out += c;
            if (NameCharacter(c) && m_name.size() < 64)
            {
                m_name += c;
                break;
            }
            // A closing tag ends its name at once on the slash, with m_name empty. HideElement
            // refuses empty names, so the lookup fails and the text after the tag shows again.
            if (IsHidden(m_name))
                m_state = c == '>' ? T_State::hiddenText : T_State::hiddenTag;
            else
                m_state = c == '>' ? T_State::text : T_State::tag;
            break;
        case T_State::tag:
            out += c;
            if (c == '>')
                m_state = T_State::text;
            break;
        case T_State::hiddenTag:
            out += c;
            // An element closed in its own tag, such as <pin/>, has no text to hide. The slash is
            // remembered across calls, in case the piece ends right before the bracket.
            if (c == '>')
                m_state = previous == '/' ? T_State::text : T_State::hiddenText;
            break;
        case T_State::hiddenText:
        case T_State::maskedText:
            if (c == '<')
            {
                out += c;
                m_name.clear();
                m_state = T_State::tagName;
            }
            else if (m_state == T_State::hiddenText)
            {
                // The first hidden character writes the whole mask and later ones write nothing,
                // so the output does not show the length: 1234 and 7 look the same.
                out += masked;
                m_state = T_State::maskedText;
            }
            break;
        }
    }
    return out;
}

} // namespace KovLibrary
