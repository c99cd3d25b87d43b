#pragma once

#include <optional>
#include <string>
#include <vector>

// The NAME=VALUE pairs of a "winvyn:" link, all in upper case: IP, DOMAIN, MAC, RMS, TYPE.
class TLinkParameters final
{
public:
    // The parameters of an argument that starts with "winvyn:" (letter case ignored): the rest
    // upper-cased, one line per text between "/"; none for any other argument.
    static std::optional<TLinkParameters> Parse(const std::string& argument);

    const std::vector<std::string>& Lines() const { return m_lines; }
    // The text after the first "=" of the first line whose name is the given one (upper
    // case); empty when there is none.
    std::string Value(const std::string& name) const;

private:
    std::vector<std::string> m_lines;
};
