/*
 * Holds the GE wireless interface's supervision times, mode, sensitivity and module references,
 * and moves them to and from XML. The order of the field rows is the order of writing, while the
 * element table gives the converters for reading and sends the children of DEVICES to
 * ReferenceRows. Both paths meet in the same field rows, so a token has to appear in both tables
 * to survive a round trip. The shared writer is built on the element table and is entered and left
 * once per object.
 */
#include "winvyn/model/kinds/VynGeDevice.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynGeDeviceData>;
using TFields = std::span<const T_Field>;

// The fields of a GE module, in the order they are written.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_DEVICES, 256, T_ReferenceField{VYN_CLASS_MODULE}},
    {XML_SMOKE_SUPERVISION_MINUTES, 1, &TVynGeDeviceData::SmokeSupervisionMinutes},
    {XML_SMOKE_SUPERVISION_HOURS, 2, &TVynGeDeviceData::SmokeSupervisionHours},
    {XML_SHORT_SUPERVISION_MINUTES, 4, &TVynGeDeviceData::ShortSupervisionMinutes},
    {XML_SHORT_SUPERVISION_HOURS, 8, &TVynGeDeviceData::ShortSupervisionHours},
    {XML_LONG_SUPERVISION_MINUTES, 16, &TVynGeDeviceData::LongSupervisionMinutes},
    {XML_LONG_SUPERVISION_HOURS, 32, &TVynGeDeviceData::LongSupervisionHours},
    {XML_MODE, 64, &TVynGeDeviceData::Mode},
    {XML_SENSITIVITY, 128, &TVynGeDeviceData::Sensitivity},
};
} // namespace

// clang-format off
constinit const _xmlFnc GeDeviceElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynGeDevice::ReadElement, nullptr, false},
    {XML_SMOKE_SUPERVISION_MINUTES, TXmlGet::UnsignedDecimal, TVynGeDevice::ReadElement, nullptr, false},
    {XML_SMOKE_SUPERVISION_HOURS, TXmlGet::UnsignedDecimal, TVynGeDevice::ReadElement, nullptr, false},
    {XML_SHORT_SUPERVISION_MINUTES, TXmlGet::UnsignedDecimal, TVynGeDevice::ReadElement, nullptr, false},
    {XML_SHORT_SUPERVISION_HOURS, TXmlGet::UnsignedDecimal, TVynGeDevice::ReadElement, nullptr, false},
    {XML_LONG_SUPERVISION_MINUTES, TXmlGet::UnsignedDecimal, TVynGeDevice::ReadElement, nullptr, false},
    {XML_LONG_SUPERVISION_HOURS, TXmlGet::UnsignedDecimal, TVynGeDevice::ReadElement, nullptr, false},
    {XML_MODE, TXmlGet::UnsignedDecimal, TVynGeDevice::ReadElement, nullptr, false},
    {XML_SENSITIVITY, TXmlGet::UnsignedDecimal, TVynGeDevice::ReadElement, nullptr, false},
    {XML_DEVICES, nullptr, TVynGeDevice::ReadElement, ReferenceRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynGeDevice::writer{GeDeviceElementTable};

bool TVynGeDeviceData::IsEqual(const TVynData* other) const
{
    // The same rows serve here and in Assign, so what counts as a difference and what gets copied
    // are described in one place.
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynGeDeviceData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynGeDeviceData&>(*this), other, TFields(fields));
}

TVynGeDevice::TVynGeDevice(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_GE_DEVICE, type)
{
    // The writer is constinit, so it is already constructed even when an entity is created during
    // static initialisation. This call pairs with Leave in the destructor.
    writer.Enter();
}

TVynGeDevice::~TVynGeDevice()
{
    writer.Leave();
}

void TVynGeDevice::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // Bits do not follow the written order: DEVICES carries 256 but stands second, right after the
    // name. The bits can be combined, so 12 (4 + 8) stands for the minutes and hours of the short
    // supervision time.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynGeDevice::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                        bool final)
{
    // The template argument names the entity class, while the rows are typed for its data base
    // class; the name and reference rows concern the entity and not the record.
    return ReadFieldElement<TVynGeDevice>(instance, element, subBranch, final, TFields(fields));
}
