/*
 * Compares, copies, writes and reads the SMS settings that hang on an entity record as its
 * extension. Comparison and copying run the scalar settings through one field table and handle the
 * phone book separately, since it is a vector. Writing nests the entries under PHONEBOOK inside
 * SMS. Reading goes through one setter that the parser calls for each row: opening an element
 * prepares the container, and the closing calls of the texts inside fill the newest entry.
 */
#include "winvyn/model/kinds/SmsSystemData.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynData.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TSmsSystemData>;
using TFields = std::span<const T_Field>;

// The settings of the SMS record, in the order they are written: neither is
// written, both are compared and copied. The phone book, a list of entries, follows them.
constexpr T_Field fields[] = {
    {XML_NONE, 0, &TSmsSystemData::GsmSupervisionTime},
    {XML_NONE, 0, T_StringField<TSmsSystemData>{&TSmsSystemData::AcFailMsg, false}},
};
} // namespace

// clang-format off
constinit const _xmlFnc SmsElementTable[] = {
    {XML_PHONEBOOK, nullptr, TSmsSystemData::ReadSmsElement, SmsElementTable, false},
    {XML_PHONEBOOK_ENTRY, nullptr, TSmsSystemData::ReadSmsElement, SmsElementTable, false},
    {XML_PHONE_NUMBER, TXmlGet::Text, TSmsSystemData::ReadSmsElement, nullptr, false},
    {XML_CONTACT_NAME, TXmlGet::Text, TSmsSystemData::ReadSmsElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

TSmsSystemData::TSmsSystemData() : TBaseClass(className) {}

bool TSmsSystemData::IsEqual(const TSmsData* other) const
{
    // The cast yields null for a null argument as well as for another kind of settings, so both
    // compare as unequal.
    const auto* sms = dynamic_cast<const TSmsSystemData*>(other);
    return sms && SameFields(*this, *sms, TFields(fields)) && Phonebook == sms->Phonebook;
}

bool TSmsSystemData::Assign(const TSmsData* other)
{
    const auto* sms = dynamic_cast<const TSmsSystemData*>(other);
    // Leaving before the first copy keeps this object unchanged when the source is of another
    // kind.
    if (!sms)
        return false;
    CopyFields(*this, *sms, TFields(fields));
    Phonebook = sms->Phonebook;
    return true;
}

void TSmsSystemData::WriteXml(TXmlParser* parser, TBuffer* buffer) const
{
    if (!parser || !buffer)
        return;
    parser->BeginElement(buffer, XML_SMS, nullptr, false);
    parser->BeginElement(buffer, XML_PHONEBOOK, nullptr, false);
    for (const TPhonebookEntry& entry : Phonebook)
    {
        // Each BeginElement here needs its EndElement in reverse order, or the elements that
        // follow would be nested in the wrong parent.
        parser->BeginElement(buffer, XML_PHONEBOOK_ENTRY, nullptr, false);
        parser->AddElement(buffer, XML_PHONE_NUMBER, TXmlPut::Text, entry.PhoneNumber.c_str());
        parser->AddElement(buffer, XML_CONTACT_NAME, TXmlPut::Text, entry.ContactName.c_str());
        parser->EndElement(buffer, XML_PHONEBOOK_ENTRY);
    }
    parser->EndElement(buffer, XML_PHONEBOOK);
    parser->EndElement(buffer, XML_SMS);
}

std::uint16_t TSmsSystemData::ReadSmsElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                             bool final)
{
    // The parser's instance is the record, not the settings; these are reached through its
    // extension. A record without an SMS extension ignores the element.
    const auto* record = instance && element ? XmlInstanceAs<TVynData>(instance->instance) : nullptr;
    auto* sms = record ? dynamic_cast<TSmsSystemData*>(record->Extension()) : nullptr;
    if (!sms)
        return 0;
    // True for the call made before an element's children are read. Clearing or appending on the
    // closing call instead would lose the entries just read or add an empty one after them.
    const bool opening = subBranch && !final;
    switch (element->token)
    {
    case XML_PHONEBOOK:
        if (opening)
            sms->Phonebook.clear();
        break;
    case XML_PHONEBOOK_ENTRY:
        // The empty entry has to exist before its number and name arrive, because they are stored
        // in the last element. Two entries with children thus run clear, append, fill, append,
        // fill, and leave two elements.
        if (opening)
            sms->Phonebook.emplace_back();
        break;
    case XML_PHONE_NUMBER:
    case XML_CONTACT_NAME:
        if (final)
        {
            const auto text = ElementText(instance, element);
            // A number or name that comes before an entry was opened has nowhere to go and is
            // dropped; back() on an empty vector would be undefined.
            if (sms->Phonebook.empty())
                break;
            // A missing text stores an empty string, and the order of number and name within the
            // entry does not matter.
            TPhonebookEntry& entry = sms->Phonebook.back();
            (element->token == XML_PHONE_NUMBER ? entry.PhoneNumber : entry.ContactName) =
                text ? text.get() : "";
        }
        break;
    default:
        break;
    }
    return 0;
}
