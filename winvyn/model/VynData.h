#pragma once

#include "winvyn/model/SmsData.h"
#include "winvyn/model/TextTables.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The configurable values of an entity: what every record has (the name and an optional
// extension) and the three record operations. A record class overrides IsEqual and Assign
// (other kinds of record give false) and, when it reports fields, Print; each calls the base
// first.
//
// Mask: a field selector shared by Print and the XML writers. Each field has a bit; 0 selects
// every field; a negative mask selects its bits and also the name, as 0 does.
class TVynData : public virtual KovLibrary::TBaseClass
{
public:
    static constexpr const char* className = "TVynData";
    static constexpr std::size_t nameLength = 20;

    TVynData();
    // Records are compared and copied with IsEqual and Assign only.
    TVynData(const TVynData&) = delete;
    TVynData& operator=(const TVynData&) = delete;
    ~TVynData() override = default;

    // Names byte for byte; extensions by their own equality when this record has one.
    virtual bool IsEqual(const TVynData* other) const;
    // Copies the name (all 20 characters) and the extension; false for null.
    virtual bool Assign(const TVynData* other);
    // Appends the report header: " - name" for a mask of 0 or below, "\n" otherwise.
    virtual void Print(std::string& text, std::int32_t mask) const;

    const char* Name() const { return m_name; }
    // Keeps the first 20 characters; null empties it.
    void SetName(const char* name);
    // Owned by the record class that made it; null when it has none.
    TSmsData* Extension() const { return m_extension; }

    // Field selection for Print: false when the mask leaves the field out or the label table
    // has no label for its bit; otherwise true, after appending the label line "\n%-30s= "
    // unless the mask is the bit alone (a single value is shown bare).
    static bool PrintLabel(std::string& text, std::int32_t mask, const T_KeyedText* labels, std::int32_t bit);
    // For each set bit from the lowest up that has a text in the table (ended by endKey): a
    // line "\n%-2s  %s" with an empty first argument and the text.
    static void PrintBitTexts(std::string& text, std::uint32_t bits, const T_KeyedText* texts,
                              std::int32_t endKey = 0);
    // printf-style append, without a length limit.
    static void AppendFormat(std::string& text, const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    // A PIN in a report: at most digits characters, each a star while reports hide secrets.
    static void AppendSecret(std::string& text, int digits, const char* secret);
    // Reports show PINs as stored unless a TSecretsHidden lives (GUI thread only).
    static bool ReportsHideSecrets() { return hideSecrets > 0; }
    class TSecretsHidden
    {
    public:
        explicit TSecretsHidden(bool hide) : m_hide(hide) { hideSecrets += m_hide ? 1 : 0; }
        ~TSecretsHidden() { hideSecrets -= m_hide ? 1 : 0; }
        TSecretsHidden(const TSecretsHidden&) = delete;
        TSecretsHidden& operator=(const TSecretsHidden&) = delete;

    private:
        bool m_hide;
    };

protected:
    void SetExtension(TSmsData* extension) { m_extension = extension; }

private:
    static inline int hideSecrets = 0;
    char m_name[nameLength + 1]{};
    TSmsData* m_extension{nullptr};
};
