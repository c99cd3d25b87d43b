#pragma once
// Small helpers the records of the system, PAC, communication-path and server kinds share:
// fixed text buffers and the element values that ElementNumber and ElementText do not read.

#include "kov/runtime/XmlParser.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

// Keeps the first N - 1 characters and clears the rest of the buffer, so buffers compare
// byte for byte; null empties it.
template <std::size_t N> void SetFixedText(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    if (text)
        std::memcpy(field, text, strnlen(text, N - 1));
}

// The value of an element whose row reads Bool; none when there is none.
inline std::optional<bool> ElementBool(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element)
{
    if (!instance || !instance->parser || !element)
        return std::nullopt;
    const std::unique_ptr<bool> value(static_cast<bool*>(instance->parser->GetElementData(element)));
    if (!value)
        return std::nullopt;
    return *value;
}

// Stores the four bytes of an element whose row reads Ip; false (field unchanged) when the
// element holds no address.
inline bool ReadElementIp(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                          std::uint8_t (&field)[4])
{
    if (!instance || !instance->parser || !element)
        return false;
    const std::unique_ptr<unsigned char[]> value(
        static_cast<unsigned char*>(instance->parser->GetElementData(element)));
    if (!value)
        return false;
    std::memcpy(field, value.get(), sizeof field);
    return true;
}
