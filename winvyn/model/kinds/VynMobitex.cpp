/*
 * Stores, compares and transfers the single Mobitex setting as XML. One field row serves
 * comparing, copying, writing and reading, while the element table turns the content into a number
 * and passes it to ReadMobitexElement. The writer is built without rows, because it is used here
 * for output only.
 */
#include "winvyn/model/kinds/VynMobitex.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynMobitexData>;
using TFields = std::span<const T_Field>;

// The field of the Mobitex path, as it is written.
constexpr T_Field fields[] = {
    {XML_USE_MOBITEX, 0x1, &TVynMobitexData::UseMobitex},
};
} // namespace

// clang-format off
constinit const _xmlFnc MobitexElementTable[] = {
    {XML_USE_MOBITEX, TXmlGet::UnsignedDecimal, TVynMobitex::ReadMobitexElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

// The writer needs no rows: the configuration's grammar reads through the table above.
constinit TVynClassParser TVynMobitex::writer{nullptr};

bool TVynMobitexData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynMobitexData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynMobitexData&>(*this), other, TFields(fields));
}

TVynMobitex::TVynMobitex(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_MOBITEX, type)
{
    // All Mobitex entities share the writer, so each Enter needs the Leave in the destructor.
    writer.Enter();
}

TVynMobitex::~TVynMobitex()
{
    writer.Leave();
}

void TVynMobitex::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // A null buffer or parser ends the call without output. UseMobitex belongs to bit 1, so a mask
    // of 2 does not select it.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynMobitex::ReadMobitexElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                              bool final)
{
    return ReadFieldElement<TVynMobitex>(instance, element, subBranch, final, TFields(fields));
}
