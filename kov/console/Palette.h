#pragma once

#include "platform/win/DeviceContext.h"

#include <array>

namespace KovLibrary
{

// The display's 16 colours: 0 to 7 in the ANSI order (black, red, green, yellow, blue,
// magenta, cyan, white), 8 to 15 their bright forms. Cyan is 0, 87, 171 on purpose.
inline constexpr std::array<Platform::COLORREF, 16> displayPalette{
    Platform::RGB(0, 0, 0),      Platform::RGB(171, 0, 0),     Platform::RGB(0, 171, 0),
    Platform::RGB(171, 171, 0),  Platform::RGB(0, 0, 171),     Platform::RGB(171, 0, 171),
    Platform::RGB(0, 87, 171),   Platform::RGB(171, 171, 171), Platform::RGB(87, 87, 87),
    Platform::RGB(255, 87, 87),  Platform::RGB(87, 255, 87),   Platform::RGB(255, 255, 87),
    Platform::RGB(87, 87, 255),  Platform::RGB(255, 87, 255),  Platform::RGB(87, 255, 255),
    Platform::RGB(255, 255, 255)};

// The palette index of the colour, or -1 when it is not in the palette.
constexpr int PaletteIndex(Platform::COLORREF colour)
{
    for (int i = 0; i < int(displayPalette.size()); ++i)
        if (displayPalette[i] == colour)
            return i;
    return -1;
}

} // namespace KovLibrary
