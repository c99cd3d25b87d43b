/*
 * Reads, writes, compares and copies key fob records through one table of fields.
 * KeyfobElementTable routes an incoming element to ReadElement, which stores it through its row in
 * fields, and WriteXml, IsEqual and Assign use the same rows. The receiver is the exception: it is
 * no member of the record but a reference to a module, turned into a number on writing and looked
 * up again on reading.
 */
#include "winvyn/model/kinds/VynKeyfob.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc KeyfobElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynKeyfob::ReadElement, nullptr, false},
    {XML_DEVICE_ID, TXmlGet::UnsignedDecimal, TVynKeyfob::ReadElement, nullptr, false},
    {XML_DEVICE_NR, TXmlGet::UnsignedDecimal, TVynKeyfob::ReadElement, nullptr, false},
    {XML_USERS, nullptr, TVynKeyfob::ReadElement, ReferenceRows, false},
    {XML_KEY1_FNC, TXmlGet::UnsignedDecimal, TVynKeyfob::ReadElement, nullptr, false},
    {XML_KEY2_FNC, TXmlGet::UnsignedDecimal, TVynKeyfob::ReadElement, nullptr, false},
    {XML_KEY3_FNC, TXmlGet::UnsignedDecimal, TVynKeyfob::ReadElement, nullptr, false},
    {XML_KEY4_FNC, TXmlGet::UnsignedDecimal, TVynKeyfob::ReadElement, nullptr, false},
    {XML_KEY5_FNC, TXmlGet::UnsignedDecimal, TVynKeyfob::ReadElement, nullptr, false},
    {XML_ID_NUMBER, TXmlGet::UnsignedDecimal, TVynKeyfob::ReadElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

namespace
{
using T_Field = T_KindField<TVynKeyfobData>;
using TFields = std::span<const T_Field>;

// The keyfob names its receiver by the module's index and reads only a receiver that exists.
constexpr T_CustomField<TVynKeyfobData> receiver{
    [](TXmlParser* parser, TBuffer* buffer, const TVynKeyfobData& record)
    {
        // The references belong to the entity, so the record must be part of a TVynKeyfob. Only
        // the first connected module is written.
        const TVynEntity* module =
            static_cast<const TVynKeyfob&>(record).ConnectedEntity(VYN_CLASS_MODULE, 0);
        // A key fob without a module is written with DEVICE_ID 0.
        parser->AddElement(buffer, XML_DEVICE_ID, TXmlPut::UnsignedDecimal,
                           static_cast<std::uint16_t>(module ? module->Index() : 0));
    },
    [](TVynKeyfobData& record, T_XmlInstance* instance, T_XmlElement* element)
    {
        auto& keyfob = static_cast<TVynKeyfob&>(record);
        const std::optional<std::uint32_t> value = ElementNumber(instance, element);
        // Nothing changes when the number does not parse or the key fob belongs to no
        // configuration.
        if (TVynDB* configuration = value ? keyfob.Configuration() : nullptr)
        {
            // The number is looked up at the moment it is read, so the module has to be in the
            // configuration before the key fob is read; one added later is not connected by this.
            if (TVynEntity* module = configuration->GetOrCreateList(VYN_CLASS_MODULE)->Get(*value))
                keyfob.Connect(module);
        }
    }};

// The rows stand in the order of writing, each with its own mask bit: 0x18 covers the functions of
// keys 1 and 2.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_DEVICE_ID, 0x1, receiver},
    {XML_DEVICE_NR, 0x2, &TVynKeyfobData::DeviceNr},
    {XML_USERS, 0x4, T_ReferenceField{VYN_CLASS_USER}},
    {XML_KEY1_FNC, 0x8, &TVynKeyfobData::Key1Fnc},
    {XML_KEY2_FNC, 0x10, &TVynKeyfobData::Key2Fnc},
    {XML_KEY3_FNC, 0x20, &TVynKeyfobData::Key3Fnc},
    {XML_KEY4_FNC, 0x40, &TVynKeyfobData::Key4Fnc},
    {XML_KEY5_FNC, 0x80, &TVynKeyfobData::Key5Fnc},
    {XML_ID_NUMBER, 0x100, &TVynKeyfobData::IdNumber},
};
} // namespace

// constinit has the writer initialised before any code runs, so a key fob built during static
// initialisation can already enter it.
constinit TVynClassParser TVynKeyfob::writer{KeyfobElementTable};

// A member without a row in fields would be left out of the comparison, and likewise out of Assign
// and WriteXml.
bool TVynKeyfobData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynKeyfobData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynKeyfobData&>(*this), other, TFields(fields));
}

// As the most derived class this one has to initialise the virtual base TBaseClass itself.
TVynKeyfob::TVynKeyfob(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_KEYFOB, type)
{
    // Pairs with the Leave in the destructor; the writer is shared by the key fobs, so the two
    // calls must stay balanced.
    writer.Enter();
}

TVynKeyfob::~TVynKeyfob()
{
    writer.Leave();
}

void TVynKeyfob::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // A missing buffer or parser makes this a silent no-op.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

// Static, because KeyfobElementTable holds plain function pointers; the key fob comes in through
// the instance.
std::uint16_t TVynKeyfob::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                      bool final)
{
    return ReadFieldElement<TVynKeyfob>(instance, element, subBranch, final, TFields(fields));
}
