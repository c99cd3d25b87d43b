#include "tools/panelsim/SampleConfiguration.h"

#include "tools/panelsim/PanelModules.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynPac.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynUser.h"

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

TVynEntity* AddModule(TVynDB& configuration, std::uint32_t number, const char* name, std::uint8_t type,
                      std::uint32_t serial, std::int16_t productCode)
{
    TVynEntity* module = Add(configuration, VYN_CLASS_MODULE, number, name);
    auto* device = dynamic_cast<TVynDevice*>(module);
    if (!device)
        return module;
    device->Sn = serial;
    device->TVynDeviceData::Type = type;
    MakeModuleSubEntities(configuration, *module, productCode, false);
    return module;
}
} // namespace

void BuildSampleConfiguration(TVynDB& configuration, std::int16_t productCode)
{
    // Its PINs, the installer's and master's as the users', have six digits: the system says so,
    // or every dialog would show them cut to four.
    if (auto* system = dynamic_cast<TVynSystemData*>(Add(configuration, VYN_CLASS_SYSTEM, 1, "")))
        system->Options |= 1;
    const char* areaNames[] = {"Kantoor", "Magazijn", "Kantine", "Buitenterrein"};
    for (std::uint32_t n = 1; n <= 4; ++n)
        Add(configuration, VYN_CLASS_AREA, n, areaNames[n - 1]);

    // An input module: its inputs named and spread over the areas.
    AddModule(configuration, 1, "Centrale bus", 1, 100001, productCode);
    for (std::uint32_t n = 1; n <= 8; ++n)
    {
        if (TVynEntity* input = configuration.FindEntity(VYN_CLASS_INPUT, n))
        {
            input->SetName(("Ingang " + std::to_string(n)).c_str());
            input->Connect(configuration.FindEntity(VYN_CLASS_AREA, (n - 1) % 4 + 1));
        }
    }
    // A keypad module of the series with a card reader: the keypad the virtual keypad plays,
    // and the reader of the front door.
    AddModule(configuration, 2, "Bediendeel hal", 3, 0x03800001, productCode);
    if (TVynEntity* door = Add(configuration, VYN_CLASS_DOOR, 1, "Voordeur"))
    {
        door->Connect(configuration.FindEntity(VYN_CLASS_CARD_READER, 1));
        door->Connect(configuration.FindEntity(VYN_CLASS_AREA, 1));
    }

    Add(configuration, VYN_CLASS_DUTY_SCHEDULE, 1, "Kantooruren");
    if (auto* pac = dynamic_cast<TVynPacData*>(Add(configuration, VYN_CLASS_PAC, 1, "Meldkamer")))
        pac->Account = 0x001234;

    // Six digits, as the system's PINs are.
    const char* userNames[] = {"Beheerder", "Schoonmaak", "Monteur"};
    const char* userPins[] = {"582716", "604913", "739258"};
    for (std::uint32_t n = 1; n <= 3; ++n)
    {
        TVynEntity* user = Add(configuration, VYN_CLASS_USER, n, userNames[n - 1]);
        if (auto* record = dynamic_cast<TVynUserData*>(user))
            record->SetPin(userPins[n - 1]);
        if (user)
            user->Connect(configuration.FindEntity(VYN_CLASS_AREA, n));
    }
}
