/*
 * Compares, copies and reports the part common to the records, and supplies the formatting helpers
 * for their reports. The helpers append to the caller's string and leave what it holds; PrintLabel
 * decides whether a field appears, AppendFormat does the formatting.
 */
#include "winvyn/model/VynData.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

TVynData::TVynData() : TBaseClass(className) {}

bool TVynData::IsEqual(const TVynData* other) const
{
    if (!other)
        return false;
    if (std::strcmp(m_name, other->m_name) != 0)
        return false;
    return !m_extension || m_extension->IsEqual(other->m_extension);
}

bool TVynData::Assign(const TVynData* other)
{
    if (!other)
        return false;
    // memcpy must not be given overlapping buffers, so a record assigned to itself skips the copy.
    if (other != this)
        std::memcpy(m_name, other->m_name, nameLength);
    m_name[nameLength] = '\0';
    if (m_extension && other->m_extension)
        m_extension->Assign(other->m_extension);
    return true;
}

void TVynData::Print(std::string& text, std::int32_t mask) const
{
    if (mask <= 0)
        AppendFormat(text, " - %s", m_name);
    else
        text += '\n';
}

void TVynData::SetName(const char* name)
{
    std::snprintf(m_name, sizeof m_name, "%s", name ? name : "");
}

// If the table has a label for bit 2, mask 6 gives it a label line, mask 2 shows it bare and mask
// 4 leaves it out.
bool TVynData::PrintLabel(std::string& text, std::int32_t mask, const T_KeyedText* labels, std::int32_t bit)
{
    if (mask != 0 && (mask & bit) == 0)
        return false;
    const char* label = FindText(labels, bit, 0);
    if (!label)
        return false;
    if (mask != bit)
        AppendFormat(text, "\n%-30s= ", label);
    return true;
}

void TVynData::AppendSecret(std::string& text, int digits, const char* secret)
{
    if (!ReportsHideSecrets())
    {
        AppendFormat(text, "%.*s", digits, secret);
        return;
    }
    // Six digits and a secret of four characters give four stars; a negative count gives none.
    text.append(strnlen(secret, std::size_t(std::max(digits, 0))), '*');
}

void TVynData::PrintBitTexts(std::string& text, std::uint32_t bits, const T_KeyedText* texts,
                             std::int32_t endKey)
{
    for (unsigned bit = 0; bit < 32; ++bit)
    {
        const std::uint32_t value = std::uint32_t{1} << bit;
        if ((bits & value) == 0)
            continue;
        if (const char* option = FindText(texts, static_cast<std::int32_t>(value), endKey))
            AppendFormat(text, "\n%-2s  %s", "", option);
    }
}

void TVynData::AppendFormat(std::string& text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0)
    {
        const std::size_t start = text.size();
        // One more character for the terminator vsnprintf writes, cut off again below: 3
        // characters plus 2 new ones grow to 6, then shrink to 5.
        text.resize(start + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data() + start, static_cast<std::size_t>(length) + 1, format, again);
        text.resize(start + static_cast<std::size_t>(length));
    }
    va_end(again);
}
