#pragma once

// Helpers the configuration dialog base's files share; not for the dialogs themselves.

#include "winvyn/model/VynData.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/kinds/VynUser.h"

#include <string>

namespace ConfigFormDetail
{
inline const char* PluralName(std::uint8_t kind)
{
    return kind < VYN_CLASS_COUNT ? ClassNames[VYN_CLASS_COUNT + kind] : nullptr;
}

inline std::string Formatted(const char* format, const char* argument)
{
    std::string text;
    TVynData::AppendFormat(text, format, argument ? argument : "");
    return text;
}

inline const char* UserPin(const TVynEntity* entity)
{
    const auto* user = dynamic_cast<const TVynUserData*>(entity);
    return user ? user->Pin : "";
}
} // namespace ConfigFormDetail
