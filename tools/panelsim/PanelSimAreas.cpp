#include "tools/panelsim/PanelKeypad.h"
#include "tools/panelsim/PanelModules.h"
#include "tools/panelsim/PanelSim.h"
#include "winvyn/model/PanelModels.h"

bool TPanelSim::AreaArmed(std::uint32_t area) const
{
    return m_live.AreaArmed(area);
}

void TPanelSim::SetAreaArmed(std::uint32_t area, bool armed)
{
    m_live.SetAreaArmed(area, armed);
    // The keypad shows the areas' states.
    if (m_keypad)
        m_keypad->Refresh();
}

void TPanelSim::ModuleCreated(std::uint32_t number)
{
    // Older firmware on a newer-generation panel drives only three of a supply's outputs.
    if (TVynEntity* module = m_panel.FindEntity(VYN_CLASS_MODULE, number))
        MakeModuleSubEntities(m_panel, *module, m_productCode,
                              InModelSet(ModelSetA) && VersionReached(0x01, 0x40));
}
