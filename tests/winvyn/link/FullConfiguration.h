#pragma once
// A configuration with every entity class the model makes, generated for the link's tests and
// benchmarks: each class of the kind order up to a count (held to the model's limit), module
// devices on modules, users, inputs and keypads in areas, users in user groups, names that
// need escaping. Classes that have no XML form yet take part with two plain entities, except
// those that sit on a module, which a download drops without one.
// Normalised: what the entity forms cannot carry is left out by one trip through the panel's
// configuration document, so the result is what a panel would hold.

#include "tools/panelsim/PanelConfiguration.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/model/kinds/VynDevice.h"

#include <algorithm>
#include <string>

namespace LinkTest
{
constexpr std::int16_t largestModel = 100; // VYN1024NX_B, the largest family
constexpr const char* largestModelName = "VYN1024NX_B";

inline bool SitsOnModule(std::uint8_t cls)
{
    for (std::uint8_t kind : {VYN_CLASS_KEYPAD, VYN_CLASS_INPUT, VYN_CLASS_OUTPUT, VYN_CLASS_TAMPER,
                              VYN_CLASS_BANDIT, VYN_CLASS_KEYFOB, VYN_CLASS_GE_DEVICE, VYN_CLASS_CARD_READER,
                              VYN_CLASS_DOOR_CONTROLLER, VYN_CLASS_LED_TABLET, VYN_CLASS_SMOKE})
    {
        if (kind == cls)
            return true;
    }
    return false;
}

// withPacs false leaves the PAC class out.
inline void BuildFullConfiguration(TVynDB& result, std::int16_t model, std::uint32_t perClass,
                                   bool withPacs = true, bool mobitex = false)
{
    TVynDB db;
    for (const T_KindOrder* row = KindOrderTable; row->kind; ++row)
    {
        const auto cls = static_cast<T_VynClass>(row->kind);
        const bool hasForm = TVynEntity::ElementTable(cls) != nullptr;
        if ((SitsOnModule(cls) && !hasForm) || (cls == VYN_CLASS_PAC && !withPacs) ||
            (cls == VYN_CLASS_MOBITEX && !mobitex))
            continue;
        const std::int32_t limit = MaxEntries(cls, model);
        std::uint32_t count = hasForm ? perClass : 2;
        if (cls == VYN_CLASS_SYSTEM)
            count = 1;
        if (limit >= 0)
            count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(limit));
        for (std::uint32_t number = 1; number <= count; ++number)
        {
            // Every third output an X10 output, every third after it a LED output.
            const std::uint8_t type = cls == VYN_CLASS_OUTPUT ? (number % 3 == 1   ? 1
                                                                 : number % 3 == 2 ? 6
                                                                                   : 0)
                                                              : 0;
            TVynEntity* entity = TVynEntity::Create(cls, type, number);
            if (!entity)
                break;
            if (!db.GetOrCreateList(cls)->Add(entity))
            {
                delete entity;
                break;
            }
            if (hasForm)
                entity->SetName(
                    ("Naam <" + std::to_string(number) + "> & \"" + std::to_string(row->kind) + "\"")
                        .c_str());
        }
    }
    auto numberOf = [&](T_VynClass cls)
    {
        const TVynList* list = db.GetList(cls);
        return list ? static_cast<std::uint32_t>(list->Size()) : 0u;
    };
    const std::uint32_t modules = numberOf(VYN_CLASS_MODULE);
    const std::uint32_t areas = numberOf(VYN_CLASS_AREA);
    const std::uint32_t groups = numberOf(VYN_CLASS_USER_GROUP);
    for (TVynList* list = db.FirstList(); list; list = list->Next())
    {
        for (TVynEntity* entity = list->First(); entity; entity = entity->Next())
        {
            const std::uint32_t n = entity->Index();
            if (auto* device = dynamic_cast<TVynDeviceData*>(entity))
                device->Sn = 700000 + n;
            if (SitsOnModule(list->Kind()) && modules)
                entity->Connect(db.FindEntity(VYN_CLASS_MODULE, (n - 1) % modules + 1));
            const T_VynClass kind = list->Kind();
            if ((kind == VYN_CLASS_USER || kind == VYN_CLASS_INPUT || kind == VYN_CLASS_KEYPAD) && areas)
                entity->Connect(db.FindEntity(VYN_CLASS_AREA, (n - 1) % areas + 1));
            if (kind == VYN_CLASS_USER && groups)
                entity->Connect(db.FindEntity(VYN_CLASS_USER_GROUP, (n - 1) % groups + 1));
        }
    }
    TPanelConfigurationReader reader(result);
    reader.Read(WritePanelConfiguration(db));
}

inline std::size_t EntityCount(const TVynDB& db)
{
    std::size_t count = 0;
    for (const TVynList* list = db.FirstList(); list; list = list->Next())
        count += list->Size();
    return count;
}
} // namespace LinkTest
