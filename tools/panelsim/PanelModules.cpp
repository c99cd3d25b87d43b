/*
 * Gives a new module its sub-entities. It walks the runs of terminals that the device's type and
 * serial number call for, and on each terminal still without an entity creates one, sets its
 * terminal and defaults, adds it to the list of its kind and connects it to the module.
 */
#include "tools/panelsim/PanelModules.h"

#include "winvyn/model/ModuleSubEntities.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynDevice.h"

int MakeModuleSubEntities(TVynDB& panel, TVynEntity& module, std::int16_t productCode, bool fourSupplyOutputs)
{
    const auto* device = dynamic_cast<const TVynDeviceData*>(&module);
    if (!device)
        return 0;
    int made = 0;
    for (const T_SubEntityRun& run : ModuleRuns(device->Type, device->Sn, fourSupplyOutputs))
    {
        const auto kind = static_cast<T_VynClass>(run.kind);
        TVynList* list = panel.GetOrCreateList(kind);
        const std::int32_t limit = MaxEntries(kind, productCode);
        for (std::uint32_t terminal = run.firstTerminal; terminal < run.firstTerminal + run.count; ++terminal)
        {
            if (TVynEntity::FindByTerminal(&module, run.kind, terminal))
                continue;
            // A negative limit means no limit. The break ends this run only, and the next one
            // still gets its turn.
            if (limit >= 0 && static_cast<std::int32_t>(list->Size()) >= limit)
                break;
            TVynEntity* entity =
                TVynEntity::Create(kind, run.type, list->FreeId(FirstSubEntityNumber(module.Index())));
            if (!entity)
                break;
            SetSubEntityTerminal(entity, terminal);
            ApplySubEntityDefaults(
                entity, SubEntityDefaults(run.kind, device->Type, terminal, device->Sn, module.Name()));
            if (!list->Add(entity))
            {
                // The list has not taken the entity over, so it is freed here.
                delete entity;
                break;
            }
            module.Connect(entity);
            ++made;
        }
    }
    return made;
}
