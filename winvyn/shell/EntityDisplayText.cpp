/*
 * Builds an entity's label from left to right: the optional number, the name, then the marks its
 * kind and state call for.
 */
#include "winvyn/shell/EntityDisplayText.h"

#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/shell/FieldAccess.h"
#include "winvyn/shell/Location.h"

#include <cstdio>

std::string ShellEntityDisplayText(const TVynEntity* entity, bool numbered)
{
    if (!entity)
        return {};
    const char* name = entity->Name() ? entity->Name() : "";
    std::string text;
    if (numbered)
    {
        char number[16];
        // The precision pads to three digits without cutting: 7 gives "007. " and 1234 gives
        // "1234. ".
        std::snprintf(number, sizeof number, "%.003u. ", entity->Index());
        text = number;
    }
    text += name;
    if (entity->Kind() == VYN_CLASS_DUTY_SCHEDULE && IsTemporarySchedule(entity))
        text += IndexedTexts[134];
    if (HasZeroCode(entity))
        text += " (*)";
    // The versions depend on the open location, not on the entity; without one the cast gives null
    // and no mark is added.
    const auto* open = dynamic_cast<const TLocation*>(CurrentLocation());
    if (entity->Kind() == VYN_CLASS_MODULE && IsConnected() && open && open->ShowsModuleVersions())
    {
        const std::optional<std::string> version = ModuleVersionText(entity);
        text += version ? " (v" + *version + ")" : std::string(" [NC]");
    }
    return text;
}
