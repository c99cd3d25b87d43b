#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/SmsData.h"

#include <cstdint>
#include <string>
#include <vector>

// One number of the SMS phone book with the name of its contact.
struct TPhonebookEntry
{
    std::string PhoneNumber;
    std::string ContactName;
    bool operator==(const TPhonebookEntry&) const = default;
};

// The phone book in the order entered or read.
using TPhonebook = std::vector<TPhonebookEntry>;

// The rows under "SMS"; "PHONEBOOK" and "PHONEBOOK_ENTRY" nest the table itself.
extern const KovLibrary::_xmlFnc SmsElementTable[];

// The SMS settings of the system record, its extension. Only the phone book travels in XML:
// the panel's vocabulary carries no supervision time and no mains-failure text, so those two
// are kept by comparison and copy alone and a record read from XML keeps their defaults.
class TSmsSystemData : public TSmsData
{
public:
    static constexpr const char* className = "TSmsSystemData";

    TSmsSystemData();

    // Equal settings and the same entries in the same order (exact texts).
    bool IsEqual(const TSmsData* other) const override;
    // Copies the settings and replaces the whole phone book.
    bool Assign(const TSmsData* other) override;
    // "SMS" holding one "PHONEBOOK" with a "PHONEBOOK_ENTRY" per entry.
    void WriteXml(KovLibrary::TXmlParser* parser, KovLibrary::TBuffer* buffer) const override;

    // The setter of SmsElementTable (instance: an entity whose record carries the settings).
    // A "PHONEBOOK" with children replaces the phone book, one without keeps it; each
    // "PHONEBOOK_ENTRY" with children appends an entry that the number and name fill.
    static std::uint16_t ReadSmsElement(KovLibrary::T_XmlInstance* instance,
                                        KovLibrary::T_XmlElement* element, bool subBranch, bool final);

    std::uint32_t GsmSupervisionTime{10};
    std::string AcFailMsg{"AC failure"};
    TPhonebook Phonebook;
};
