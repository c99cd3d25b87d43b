#include "winvyn/shell/FieldAccess.h"

#include "winvyn/model/VynArea.h"
#include "winvyn/model/VynDevice.h"
#include "winvyn/model/VynEntity.h"

std::optional<std::uint8_t> ModuleType(const TVynEntity* entity)
{
    const auto* device = dynamic_cast<const TVynDeviceData*>(entity);
    if (!device || entity->Kind() != VYN_CLASS_MODULE)
        return std::nullopt;
    return device->Type;
}

// Until inputs carry their TYPE and outputs their FUNCTION, each counts.
bool HasFunction(const TVynEntity*)
{
    return true;
}

bool HasAntimaskOption(const TVynEntity* entity, bool setA)
{
    if (!entity)
        return false;
    switch (entity->Kind())
    {
    case VYN_CLASS_AREA:
        if (const auto* area = dynamic_cast<const TVynAreaData*>(entity))
            return (area->Options & (setA ? 0xE00u : 0x600u)) != 0;
        return false;
    default:
        // The system's SIA report flags and the input options are not kept yet.
        return false;
    }
}
