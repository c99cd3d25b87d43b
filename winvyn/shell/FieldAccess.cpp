/*
 * Reads single fields out of entities for callers that hold only a TVynEntity. Most tests cast to
 * the data class and also compare Kind(), so an entity must satisfy both before its field is
 * believed. A null entity passes through the casts as null and gets the same answer as an entity
 * of another kind.
 */
#include "winvyn/shell/FieldAccess.h"

#include "winvyn/model/VynEntity.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynDutySchedule.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynSystem.h"

#include "winvyn/model/kinds/VynUser.h"
#include <span>

std::optional<std::uint8_t> ModuleType(const TVynEntity* entity)
{
    const auto* device = dynamic_cast<const TVynDeviceData*>(entity);
    if (!device || entity->Kind() != VYN_CLASS_MODULE)
        return std::nullopt;
    return device->Type;
}

bool HasFunction(const TVynEntity* entity)
{
    // An entity that fails the cast or the kind test falls through to the output test and then to
    // true, so null also gives true.
    if (const auto* input = dynamic_cast<const TVynInputData*>(entity);
        input && entity->Kind() == VYN_CLASS_INPUT)
        return input->Type != 0;
    if (const auto* output = dynamic_cast<const TVynOutputData*>(entity);
        output && entity->Kind() == VYN_CLASS_OUTPUT)
        return output->Function != 0;
    return true;
}

bool HasAntimaskOption(const TVynEntity* entity, bool setA)
{
    if (!entity)
        return false;
    switch (entity->Kind())
    {
    case VYN_CLASS_AREA:
        // The masks share 0x600; 0x800 is in the first one only, so Options of 0x800 gives true
        // with setA and false without.
        if (const auto* area = dynamic_cast<const TVynAreaData*>(entity))
            return (area->Options & (setA ? 0xE00u : 0x600u)) != 0;
        return false;
    case VYN_CLASS_INPUT:
        if (const auto* input = dynamic_cast<const TVynInputData*>(entity))
            return (input->Options & (setA ? 0x390000u : 0x190000u)) != 0;
        return false;
    case VYN_CLASS_SYSTEM:
        if (const auto* system = dynamic_cast<const TVynSystemData*>(entity))
        {
            const std::uint16_t setATokens[] = {
                XML_SIA_ZONE_ARMED_ANTIMASK, XML_SIA_ZONE_ARMED_ANTIMASK_RESTORE,
                XML_SIA_ZONE_DISARMED_ANTIMASK, XML_SIA_ZONE_DISARMED_ANTIMASK_RESTORE};
            const std::uint16_t otherTokens[] = {XML_SIA_ZONE_ANTIMASK, XML_SIA_ZONE_ANTIMASK_RESTORE};
            // The arrays differ in length, so both are wrapped in spans to give the conditional
            // one type. A single token with a report is enough.
            for (const std::uint16_t token : setA ? std::span<const std::uint16_t>(setATokens)
                                                  : std::span<const std::uint16_t>(otherTokens))
            {
                if (system->SiaReportFor(token))
                    return true;
            }
        }
        return false;
    default:
        return false;
    }
}

bool IsTemporarySchedule(const TVynEntity* entity)
{
    const auto* schedule = dynamic_cast<const TVynDutyScheduleData*>(entity);
    return schedule && entity->Kind() == VYN_CLASS_DUTY_SCHEDULE && schedule->Temporary;
}

bool HasZeroCode(const TVynEntity* entity)
{
    const auto* user = dynamic_cast<const TVynUser*>(entity);
    if (!user || entity->Kind() != VYN_CLASS_USER)
        return false;
    // An empty Pin skips the loop and counts as zero; "0000" does too, while "0010" is refused at
    // its third character.
    for (const char* c = user->Pin; *c; ++c)
    {
        if (*c != '0')
            return false;
    }
    return true;
}

std::optional<std::string> ModuleVersionText(const TVynEntity* entity)
{
    const auto* device = dynamic_cast<const TVynDeviceData*>(entity);
    // The kind is not tested here, so a caller that wants modules only must test it first. A
    // device that is not connected gives none, whatever its Version holds.
    if (!device || !device->Connected)
        return std::nullopt;
    return std::string(device->Version);
}
