#include "tools/panelsim/SampleConfiguration.h"

#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynDevice.h"

#include <string>

namespace
{
TVynEntity* Add(TVynDB& configuration, T_VynClass cls, std::uint32_t number, const std::string& name)
{
    TVynEntity* entity = TVynEntity::Create(cls, 0, number);
    if (!entity)
        return nullptr;
    if (!configuration.GetOrCreateList(cls)->Add(entity))
    {
        delete entity;
        return nullptr;
    }
    if (!name.empty())
        entity->SetName(name.c_str());
    return entity;
}
} // namespace

void BuildSampleConfiguration(TVynDB& configuration)
{
    Add(configuration, VYN_CLASS_SYSTEM, 1, "");
    const char* areaNames[] = {"Kantoor", "Magazijn", "Kantine", "Buitenterrein"};
    for (std::uint32_t n = 1; n <= 4; ++n)
        Add(configuration, VYN_CLASS_AREA, n, areaNames[n - 1]);
    TVynEntity* module = Add(configuration, VYN_CLASS_MODULE, 1, "Centrale bus");
    if (auto* device = dynamic_cast<TVynDevice*>(module))
    {
        device->Sn = 100001;
        device->TVynDeviceData::Type = 1;
    }
    for (std::uint32_t n = 1; n <= 8; ++n)
    {
        TVynEntity* input = Add(configuration, VYN_CLASS_INPUT, n, "Ingang " + std::to_string(n));
        if (input && module)
            input->Connect(module);
        if (input)
            input->Connect(configuration.FindEntity(VYN_CLASS_AREA, (n - 1) % 4 + 1));
    }
    for (std::uint32_t n = 1; n <= 4; ++n)
    {
        TVynEntity* output = Add(configuration, VYN_CLASS_OUTPUT, n, "Uitgang " + std::to_string(n));
        if (output && module)
            output->Connect(module);
    }
    const char* userNames[] = {"Beheerder", "Schoonmaak", "Monteur"};
    for (std::uint32_t n = 1; n <= 3; ++n)
    {
        if (TVynEntity* user = Add(configuration, VYN_CLASS_USER, n, userNames[n - 1]))
            user->Connect(configuration.FindEntity(VYN_CLASS_AREA, n));
    }
}
