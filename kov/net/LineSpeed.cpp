// Kept apart: the kernel's terminal structures that take any baud rate clash with <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cstdint>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace KovLibrary
{

bool SetLineSpeed(int handle, std::uint32_t baudRate)
{
    struct termios2 settings
    {
    };
    if (ioctl(handle, TCGETS2, &settings) != 0)
        return false;
    // The rates that have a code of their own keep it, so that every reader of the settings sees them.
    static constexpr struct
    {
        std::uint32_t baud;
        tcflag_t code;
    } codes[] = {{110, B110},     {150, B150},     {300, B300},     {600, B600},
                 {1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                 {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
    tcflag_t code = BOTHER;
    for (const auto& c : codes)
        if (c.baud == baudRate)
            code = c.code;
    settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CBAUD << IBSHIFT);
    settings.c_cflag |= code | code << IBSHIFT;
    settings.c_ispeed = baudRate;
    settings.c_ospeed = baudRate;
    return ioctl(handle, TCSETS2, &settings) == 0;
}

} // namespace KovLibrary
