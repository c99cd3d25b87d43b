/*
 * Opens a virtual keypad and gets the panel to connect to it. StartVirtualKeypad checks the right
 * and the link, picks the address and port the panel is to call, opens that port and then sends
 * the request over the existing link. The connection itself arrives later, at the window.
 * openWindow holds the keypad last started, and OpenVirtualKeypad closes it before making another.
 */
#include "winvyn/views/VirtualKeypadStart.h"

#include "winvyn/link/VynXmlClient.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/MainFMLink.h"
#include "winvyn/shell/NetFunctions.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/views/VirtualKeypadFM.h"
#include "winvyn/views/VirtualKeypadFMNew.h"

#include "platform/forms/Text.h"
#include "platform/forms/WindowPlacement.h"

#include <QPointer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>

namespace
{
constexpr int textNotAllowed = 75;
constexpr int textKeypad = 77;
constexpr int textNotConnected = 78;
constexpr int textOtherSubnet = 87;
constexpr const char* textNoPort = "Virtueel bediendeel: poort %u kan niet geopend worden.";

// Becomes null by itself when the window is destroyed, which its delete-on-close setting brings
// about.
QPointer<TVKGenericFm> openWindow;

// The format must take a string and then an unsigned number, in that order; the result is cut at
// 511 characters.
std::string Formatted(const char* format, const char* text, unsigned number)
{
    char out[512];
    std::snprintf(out, sizeof out, format, text, number);
    return out;
}
} // namespace

// A forced public address always wins. Otherwise a local address in the panel's subnet is used
// with vkLocalPort, and only when that is empty does the public address step in, with
// outsideSubnet set so that the user is told. The public port keeps its low 16 bits: 65537 would
// become 1.
T_VkTarget ChooseVkTarget(const std::string& publicIp, bool forcePublicIp, std::uint32_t vkPort,
                          const std::string& localInSubnet)
{
    T_VkTarget target;
    target.port = vkLocalPort;
    if (!forcePublicIp)
        target.address = localInSubnet;
    if (forcePublicIp || target.address.empty())
    {
        target.outsideSubnet = !forcePublicIp;
        target.address = publicIp;
        target.port = static_cast<std::uint16_t>(vkPort);
    }
    return target;
}

std::vector<std::string> VkAdmittedAddresses(const std::string& locationIp, const std::string& linkAddress,
                                             const std::string& publicIp)
{
    std::vector<std::string> admitted;
    for (const std::string& text : {locationIp, linkAddress, publicIp})
    {
        in_addr address{};
        address.s_addr = ParseIpAddress(text);
        // Text that does not parse and the zero address are left out, so the list can be empty.
        // Writing the rest back in dotted form lets two spellings of one address count as one.
        if (address.s_addr == INADDR_NONE || address.s_addr == INADDR_ANY)
            continue;
        char dotted[INET_ADDRSTRLEN]{};
        inet_ntop(AF_INET, &address, dotted, sizeof dotted);
        if (std::find(admitted.begin(), admitted.end(), dotted) == admitted.end())
            admitted.emplace_back(dotted);
    }
    return admitted;
}

// Takes over the window: a refusal deletes it, so the caller must not use it after false.
bool StartVirtualKeypad(TMainFM& main, const TVynEntity* keypad, TVKGenericFm* window)
{
    auto refuse = [&](const std::string& text)
    {
        main.Prompter().MessageDlg(text, MT_ERROR, MB_OK);
        delete window;
        return false;
    };
    if (!window || !keypad)
        return refuse(MainText(textNotAllowed));
    if (!main.HasRight(RIGHT_REMOTE_KEYPAD))
        return refuse(MainText(textNotAllowed));
    auto* link = dynamic_cast<TMainFMLink*>(main.XmlClient());
    TLocation* location = main.CurrentLocation();
    if (!main.Connected() || !link || !location)
        return refuse(MainText(textNotConnected));
    const TWinVynDB& db = main.ProgramDb();
    // An empty result makes ChooseVkTarget use the public address.
    const std::string localInSubnet =
        db.forcePublicIp ? std::string()
                         : FindLocalAddressInSubnet(location->IpAddress(), link->Client().LocalAddress());
    const T_VkTarget target = ChooseVkTarget(db.publicIp, db.forcePublicIp, db.vkPort, localInSubnet);
    if (target.outsideSubnet)
        main.Prompter().MessageDlg(Formatted(IndexedTexts[textOtherSubnet], db.publicIp.c_str(), db.vkPort),
                                   MT_INFORMATION, MB_OK);
    // Listening first: a panel asked to connect to a port that is not open would find nobody.
    if (!window->Listen(target.port, VkAdmittedAddresses(location->IpAddress(), link->Client().PeerAddress(),
                                                         db.publicIp)))
    {
        char text[128];
        std::snprintf(text, sizeof text, textNoPort, static_cast<unsigned>(target.port));
        return refuse(text);
    }
    link->Client().RequestVirtualKeypad(keypad, target.address.c_str(), target.port);
    window->setWindowTitle(
        Forms::FromBytes(std::string(MainText(textKeypad)) + " " + keypad->DisplayName(false)));
    Forms::CentreOnScreen(*window, &main);
    window->show();
    openWindow = window;
    // The keypad is the panel link's: it ends with it.
    auto* linkWatch = new QTimer(window);
    linkWatch->setObjectName("LinkWatch");
    linkWatch->setInterval(200);
    // Polls five times a second. The guarded pointer makes a destroyed main window count as a lost
    // link, and as a child of the window the timer ends with it.
    QObject::connect(linkWatch, &QTimer::timeout, window,
                     [window, watched = QPointer<TMainFM>(&main)]
                     {
                         if (!watched || !watched->Connected())
                             window->close();
                     });
    linkWatch->start();
    return true;
}

// The earlier keypad closes first, even if the new one is then refused. Null means refused, with
// the new window already deleted.
TVKGenericFm* OpenVirtualKeypad(TMainFM& main, const TVynEntity* keypad, bool buttonKeypad)
{
    if (openWindow)
        openWindow->close();
    TVKGenericFm* window = nullptr;
    if (buttonKeypad)
        window = new TVirtualKeypadFM();
    else
    {
        window = new TVirtualKeypadFMNew();
        SetDropShadow(window);
    }
    return StartVirtualKeypad(main, keypad, window) ? window : nullptr;
}

void SetDropShadow(QWidget* form)
{
    // Changing a window flag hides a visible widget, so call this before show().
    if (form)
        form->setWindowFlag(Qt::NoDropShadowWindowHint, false);
}

TVKGenericFm* OpenKeypadWindow()
{
    // Can still give a closed window until Qt carries out its deferred deletion.
    return openWindow.data();
}
