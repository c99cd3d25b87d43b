#pragma once

// The rules the main window applies to a configuration that it takes in, applied to an expected
// configuration, so that what the program holds can be compared with what a panel or file gave.

#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/shell/FieldAccess.h"

#include <algorithm>

// What the program makes of a configuration that it takes in: every entity but the system's
// companions and the log is tied to the system entity, a PAC on an area too, and power-supply and
// main-system modules are held to the system's grade.
inline void ApplyProgramRules(TVynDB& configuration)
{
    constexpr std::uint32_t grade2Option = 0x100000;
    auto* system = dynamic_cast<TVynSystemData*>(configuration.FindEntity(VYN_CLASS_SYSTEM, 0));
    auto* systemEntity = dynamic_cast<TVynEntity*>(system);
    if (!systemEntity)
        return;
    const auto companionOrLog = [](std::uint8_t kind)
    {
        return kind == VYN_CLASS_SYSTEM || kind == VYN_CLASS_PAC || kind == VYN_CLASS_ALARM ||
               kind == VYN_CLASS_TROUBLE || kind == VYN_CLASS_LOGENTRY || (kind >= 21 && kind <= 24) ||
               (kind >= 32 && kind <= 35);
    };
    for (TVynList* list = configuration.FirstList(); list; list = list->Next())
    {
        for (TVynEntity* entity = list->First(); entity; entity = entity->Next())
        {
            if (!companionOrLog(list->Kind()) ||
                (list->Kind() == VYN_CLASS_PAC && entity->Reference(VYN_CLASS_AREA, 0)))
                systemEntity->Connect(entity);
            auto* module = list->Kind() == VYN_CLASS_MODULE ? dynamic_cast<TVynDeviceData*>(entity) : nullptr;
            if (!module || (module->Type != 4 && module->Type != 128))
                continue;
            if (system->Options & grade2Option)
            {
                module->MaxChargeCurrent = std::min<std::int8_t>(std::int8_t(module->MaxChargeCurrent), 2);
                module->Grade = std::min<std::int8_t>(std::int8_t(module->Grade), 1);
            }
            else
                module->Grade = 2;
        }
    }
}

// A reference list that was made and never filled (as defaults leave them) says nothing that a
// configuration read back has: it goes before the two are compared.
inline void DropEmptyReferenceLists(TVynDB& configuration)
{
    for (TVynList* list = configuration.FirstList(); list; list = list->Next())
    {
        for (TVynEntity* entity = list->First(); entity; entity = entity->Next())
        {
            for (TVynElementList* references = entity->Connections()->FirstList(); references;)
            {
                TVynElementList* next = references->Next();
                if (!references->First())
                    entity->Connections()->DestroyList(references);
                references = next;
            }
        }
    }
}

// A power supply has its output on terminal 0, which an upload that connects would add: one of
// its outputs is put there, so that the model's number of outputs still holds. False when a
// power supply has no output at all.
inline bool GivePowerSuppliesTheirTerminalZeroOutput(TVynDB& configuration)
{
    const TVynList* modules = configuration.GetList(VYN_CLASS_MODULE);
    for (TVynEntity* module = modules ? modules->First() : nullptr; module; module = module->Next())
    {
        if (ModuleType(module) != 4 || TVynEntity::FindByTerminal(module, VYN_CLASS_OUTPUT, 0))
            continue;
        auto* output = dynamic_cast<TVynOutputData*>(module->ConnectedEntity(VYN_CLASS_OUTPUT, 0));
        if (!output)
            return false;
        output->TerminalNr = 0;
    }
    return true;
}
