#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QWidget;
class TMainFM;
class TVKGenericFm;
class TVynEntity;

// Where the panel is asked to connect for the virtual keypad.
struct T_VkTarget
{
    std::string address;
    std::uint16_t port{0};
    // The panel is outside the PC's subnet: the public address and forwarded port are used,
    // which the user is told.
    bool outsideSubnet{false};
};

inline constexpr std::uint16_t vkLocalPort = 23456;

// The public address and VK_PORT when forced, else the PC's address in the panel's subnet
// (FindLocalAddressInSubnet, empty when there is none) with port 23456, else the public ones.
T_VkTarget ChooseVkTarget(const std::string& publicIp, bool forcePublicIp, std::uint32_t vkPort,
                          const std::string& localInSubnet);

// The addresses the panel's keypad may connect from, dotted without leading zeros: the
// location's when it is an address, the one the link resolved and reached, and the public
// address of the connection settings (from which a panel on the PC's own network appears when
// it reaches the PC through the router's public address). An unset address (empty or 0.0.0.0)
// and a text that is no address are left out: names are never looked up here, on the window's
// thread.
std::vector<std::string> VkAdmittedAddresses(const std::string& locationIp, const std::string& linkAddress,
                                             const std::string& publicIp);

// TMainFM::StartVirtualKeypad: asks the connected panel to connect its keypad to the window
// and shows it. The window is taken over: freed unshown when the user lacks the right, no
// panel is connected or its port cannot be opened (each told); then no request goes out.
// The window listens before the request, and only for VkAdmittedAddresses.
bool StartVirtualKeypad(TMainFM& main, const TVynEntity* keypad, TVKGenericFm* window);

// The keypad dialog's entry: closes any open keypad window, makes the picture keypad (the
// button keypad when asked) for the keypad and starts it. The window shown, or null.
TVKGenericFm* OpenVirtualKeypad(TMainFM& main, const TVynEntity* keypad, bool buttonKeypad = false);
// Gives the form's window the system's drop shadow (the picture keypad has no frame to show
// where it ends).
void SetDropShadow(QWidget* form);
// The keypad window open now; null when none.
TVKGenericFm* OpenKeypadWindow();
