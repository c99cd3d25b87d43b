/*
 * Defines the action entity, whose record is a name and an action number. A single field table
 * drives comparison, copying, printing, writing and reading, so a new field needs a row there, and
 * also one in the element table to be read from XML. The class parser is static and shared by the
 * actions; the constructor enters it and the destructor leaves it.
 */
#include "winvyn/model/kinds/VynAction.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynActionData>;
using TFields = std::span<const T_Field>;

// The fields of an action, in the order they are written.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_ACTION, 1, &TVynActionData::Action},
};
} // namespace

// clang-format off
constinit const _xmlFnc ActionElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynAction::ReadElement, nullptr, false},
    {XML_ACTION, TXmlGet::UnsignedDecimal, TVynAction::ReadElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynAction::writer{ActionElementTable};

bool TVynActionData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynActionData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynActionData&>(*this), other, TFields(fields));
}

void TVynActionData::Print(std::string& text, std::int32_t mask) const
{
    // The base part is printed first, then the table fields with their labels; the action row
    // carries 1, the key of its text in ActionLabels.
    TVynData::Print(text, mask);
    PrintFields(text, mask, ActionLabels, *this, TFields(fields));
}

TVynAction::TVynAction(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_ACTION, type)
{
    // Must stay paired with the Leave in the destructor, since both act on the one static parser.
    writer.Enter();
}

TVynAction::~TVynAction()
{
    writer.Leave();
}

void TVynAction::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // Without a buffer or a parser nothing is written, and the caller gets no signal of it.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynAction::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                      bool final)
{
    return ReadFieldElement<TVynAction>(instance, element, subBranch, final, TFields(fields));
}
