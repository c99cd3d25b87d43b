/*
 * Reads, writes and reports a holiday schedule, whose periods are references to schedule entities
 * and not data of its own. ReadElement sends an inline SCHEDULE to BeginSchedule and EndSchedule
 * and leaves other elements to the field rows. BeginSchedule parks a new schedule in m_reading and
 * offers it as the child instance for the schedule rows to fill; EndSchedule passes it to the
 * configuration's list and connects it. Between those two calls m_reading is its owner.
 */
#include "winvyn/model/kinds/VynHolidaySchedule.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/kinds/KindFields.h"
#include "winvyn/model/kinds/VynSchedule.h"

#include <charconv>

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc HolidayScheduleElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynHolidaySchedule::ReadElement, nullptr, false},
    {XML_SCHEDULES, nullptr, TVynHolidaySchedule::ReadElement, ReferenceRows, false},
    {XML_SCHEDULE, nullptr, TVynHolidaySchedule::ReadElement, ScheduleElementTable, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynHolidaySchedule::writer{HolidayScheduleElementTable};

namespace
{
using T_Field = T_KindField<TVynHolidaySchedule>;
using TFields = std::span<const T_Field>;

void WriteSchedules(TXmlParser*, TBuffer* buffer, const TVynHolidaySchedule& holiday)
{
    if (const TVynElementList* periods = holiday.Connections()->GetList(VYN_CLASS_SCHEDULE))
        periods->WriteXml(buffer);
}

// The elements of a holiday schedule, in the order they are written: the name and its
// periods' references, which it writes only when it has a list of them.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_SCHEDULES, 0, T_ReferenceField{VYN_CLASS_SCHEDULE}, FIELD_READ},
    {XML_SCHEDULES, fieldAlways, T_CustomField<TVynHolidaySchedule>{WriteSchedules, nullptr}, FIELD_WRITTEN},
};
} // namespace

TVynHolidaySchedule::TVynHolidaySchedule(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_HOLIDAY_SCHEDULE, type)
{
    writer.Enter();
}

TVynHolidaySchedule::~TVynHolidaySchedule()
{
    // Destroys a half-read schedule before the writer is left; the member's own destructor would
    // run only after this body.
    m_reading.reset();
    writer.Leave();
}

void TVynHolidaySchedule::Print(std::string& text, std::int32_t mask, bool withHeader) const
{
    TVynEntity::Print(text, mask, withHeader);
    const TVynElementList* periods = Connections()->GetList(VYN_CLASS_SCHEDULE);
    unsigned line = 0;
    for (TVynElement* reference = periods ? periods->First() : nullptr; reference;
         reference = reference->Next())
    {
        // A reference with no entity, or with one that is not a schedule, gives null here and is
        // skipped.
        const auto* period = dynamic_cast<const TVynScheduleData*>(reference->Entity());
        if (!period)
            continue;
        // The counter rises only for printed periods, so three references with an unusable second
        // one are numbered 01 and 02.
        AppendFormat(text, "  %02u) Start %02u-%02u, End %02u-%02u\n", ++line, period->Start.date.day,
                     period->Start.date.month, period->End.date.day, period->End.date.month);
    }
}

void TVynHolidaySchedule::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // The mask test is needed because the row that writes the references is marked fieldAlways:
    // without it a mask of 1 would still write them. Zero and negative masks pass.
    if (TXmlParser* parser = writer.Parser(); buffer && parser && mask <= 0)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

// For a SCHEDULE, final without subBranch runs begin and then end, both flags together run only
// the end, and a call without final only begins.
std::uint16_t TVynHolidaySchedule::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                               bool final)
{
    // A null instance or element leaves holiday null, and the test below then stops before it
    // touches element->token.
    auto* holiday = instance && element ? XmlInstanceAs<TVynHolidaySchedule>(instance->instance) : nullptr;
    if (!holiday || element->token != XML_SCHEDULE)
        return ReadFieldElement<TVynHolidaySchedule>(instance, element, subBranch, final, TFields(fields));
    // A period without children is begun and ended at once.
    if (!subBranch || !final)
        holiday->BeginSchedule(instance, element);
    if (final)
        holiday->EndSchedule(instance);
    return 0;
}

void TVynHolidaySchedule::BeginSchedule(T_XmlInstance* instance, T_XmlElement* element)
{
    m_reading.reset();
    // Cleared before the early returns, so that a failed begin does not leave an older child
    // instance for the nested rows to fill.
    instance->childInstance = nullptr;
    TVynDB* configuration = Configuration();
    if (!configuration)
        return;
    TVynList* schedules = configuration->GetOrCreateList(VYN_CLASS_SCHEDULE);
    const std::string id = XmlAttributeText(instance, element, XML_ATTR_ID);
    std::uint32_t number = 0;
    // A missing, non-numeric or too large id leaves number at 0, since from_chars does not touch
    // it on failure. Parsing stops at the first non-digit, so "12a" gives 12.
    std::from_chars(id.data(), id.data() + id.size(), number);
    m_reading.reset(dynamic_cast<TVynSchedule*>(TVynEntity::Create(VYN_CLASS_SCHEDULE, 0, number)));
    if (!m_reading)
        return;
    m_reading->SetOwner(schedules);
    instance->childInstance = XmlInstance(m_reading.get());
}

void TVynHolidaySchedule::EndSchedule(T_XmlInstance* instance)
{
    instance->childInstance = nullptr;
    // Null when BeginSchedule found no configuration or got no schedule; there is then nothing to
    // add.
    if (!m_reading)
        return;
    TVynDB* configuration = Configuration();
    TVynList* schedules = configuration ? configuration->GetList(VYN_CLASS_SCHEDULE) : nullptr;
    // Once the list has accepted the schedule, release gives up ownership; otherwise the reset
    // below would destroy an object the list still holds.
    if (schedules && schedules->Add(m_reading.get()))
        Connect(m_reading.release());
    // Does nothing after a release. It destroys the schedule when there was no list or the list
    // refused it.
    m_reading.reset();
}
