/*
 * Answers questions about a product code from constant tables: the model table yields names and
 * family, and the family picks a row of entity limits. The name and family getters go through
 * FindModel, which turns ModelIndex's -1 into null, and each supplies its own fallback. The forced
 * code replaces the caller's only inside MaxEntities; a direct name or family lookup uses the code
 * as given.
 */
#include "winvyn/model/PanelModels.h"

#include <atomic>

namespace
{
std::atomic<std::int16_t> forcedModelCode{0};

const T_ModelInfo* FindModel(std::int16_t productCode)
{
    const int index = ModelIndex(productCode);
    return index < 0 ? nullptr : &ModelTable[index];
}
} // namespace

int ModelIndex(std::int16_t productCode)
{
    for (unsigned row = 0; row < modelTableRows && ModelTable[row].name; ++row)
    {
        if (ModelTable[row].code == productCode)
            return static_cast<int>(row);
    }
    return -1;
}

const char* ModelName(std::int16_t productCode)
{
    const T_ModelInfo* model = FindModel(productCode);
    return model ? model->name : "invalid";
}

const char* ModelDisplayName(std::int16_t productCode)
{
    const T_ModelInfo* model = FindModel(productCode);
    return model ? model->displayName : "-";
}

std::int16_t ModelFamily(std::int16_t productCode)
{
    const T_ModelInfo* model = FindModel(productCode);
    return model ? model->family : 0;
}

std::int32_t MaxEntities(T_VynClass cls, std::int16_t productCode)
{
    if (const std::int16_t forced = ForcedModelCode(); forced != 0)
        productCode = forced;
    // Tested after the forced code is applied, so forcing a model also decides whether Ethernet
    // entities exist.
    if (cls == VYN_CLASS_ETH && !EthernetModels.Contains(productCode))
        return 0;
    const std::int16_t family = ModelFamily(productCode);
    const T_FamilyLimits* row = &LimitsTable[limitsTableRows - 1];
    for (const T_FamilyLimits& candidate : LimitsTable)
    {
        // The family 0 row matches every family, so it must stay last: a row placed after it would
        // never be reached.
        if (candidate.family == family || candidate.family == 0)
        {
            row = &candidate;
            break;
        }
    }
    for (const T_ClassLimit& limit : row->limits)
    {
        if (limit.cls == 0)
            break;
        if (limit.cls == cls)
            return limit.maximum;
    }
    return -1;
}

std::int16_t ForcedModelCode()
{
    return forcedModelCode.load(std::memory_order_relaxed);
}

void SetForcedModelCode(std::int16_t productCode)
{
    forcedModelCode.store(productCode, std::memory_order_relaxed);
}
