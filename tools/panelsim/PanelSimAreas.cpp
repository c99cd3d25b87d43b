#include "tools/panelsim/PanelKeypad.h"
#include "tools/panelsim/PanelSim.h"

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
