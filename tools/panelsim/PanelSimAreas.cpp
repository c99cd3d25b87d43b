#include "tools/panelsim/PanelKeypad.h"
#include "tools/panelsim/PanelSim.h"

bool TPanelSim::AreaArmed(std::uint32_t area) const
{
    std::lock_guard guard(m_areaLock);
    return m_armedAreas.contains(area);
}

void TPanelSim::SetAreaArmed(std::uint32_t area, bool armed)
{
    {
        std::lock_guard guard(m_areaLock);
        if (armed)
            m_armedAreas.insert(area);
        else
            m_armedAreas.erase(area);
    }
    // The keypad shows the areas' states.
    if (m_keypad)
        m_keypad->Refresh();
}
