/*
 * Turns start arguments into settings of the main window, opens a connection described by a link
 * argument, and serves the menu that registers the program's link protocol. ParseCommandLine runs
 * over the arguments and only stores what it finds; a link is kept in m_linkParameters until
 * ApplyLinkParameters builds a temporary location from it and connects. That location is
 * remembered, and the password prompt later uses it to tell a link's connection from one the user
 * chose.
 */
#include "kov/crypto/Encryption.h"
#include "platform/forms/Text.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/NetFunctions.h"
#include "winvyn/shell/ProgramKey.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/UrlProtocol.h"

#include <QAction>
#include <QComboBox>
#include <QTimer>

#include <algorithm>
#include <cctype>

namespace
{
// The start switches nobody is told about, held only as the text cipher makes them under the
// key record the program ships with, so that a changed key setting leaves them as they are.
constexpr const char* hiddenSwitches[] = {
    "e(\x7f"
    "'1`(J(yG'FS(s(7&8-&A(L(TKov1",
    "(q(5'Eh(PU'G(E'-(c[&CRJ(}AKov1",
    "&K(fJP(d(2&@(F&?&);K(hH(,(:ov1",
    "q(U(`2'G-':'8(o'?&1(sdD1&+nKov1",
    "',3(NP(p['2(i(E(p'N&)(n7',(|nKov1",
    "&9&?(U'-(t&:&D(l'0e&2a9'K(K(ZKov1",
    "rZJ'D(k(+(0j(=,(46&7(X(c(R'D(E(I(v'*b(3(Xv1",
    "'3=&+(]&:'D'>'L;(t3'4&L(h'I4Q'9&<(ie&4'E(8",
};
constexpr std::int16_t limitsModelCode = 88;

enum T_HiddenSwitch : int
{
    HS_PLAIN_LINK = 1,
    HS_AUTO_LOGIN,
    HS_LIMITS_A,
    HS_LIMITS_B,
    HS_LIMITS_C,
    HS_LIMITS_D,
    HS_TRANSFER_BUTTONS,
    HS_SERVER_CONSOLE,
};

// The switch's number, 0 for none.
int HiddenSwitch(KovLibrary::TEncryption& cipher, const std::string& argument)
{
    // Returns the index plus one, so that 0 stays free for no match: a match at index 2 returns 3,
    // which is HS_LIMITS_A.
    for (int i = 0; i < int(std::size(hiddenSwitches)); ++i)
        if (EncipherAndCompare(cipher, argument, hiddenSwitches[i]))
            return i + 1;
    return 0;
}

std::string Upper(std::string text)
{
    // The byte passes through unsigned char because toupper is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}
} // namespace

void TMainFM::ParseCommandLine(const std::vector<std::string>& arguments)
{
    // A box shown here must not let the first tick, the login, start behind it.
    const bool ticking = m_timer->isActive();
    m_timer->stop();
    KovLibrary::T_EncryptionKey key{};
    DefaultKeyRecord(key);
    // Without a cipher no hidden switch can be recognised; such an argument then goes on to the
    // link parser like any other.
    std::unique_ptr<KovLibrary::TEncryption> cipher(KovLibrary::TEncryption::Create(&key));
    for (const std::string& argument : arguments)
    {
        if (argument == "-OldImages")
        {
            m_oldImages = true;
            continue;
        }
        // A recognised switch is consumed even when its case does nothing, so a developer switch
        // given without debugging causes no message.
        if (const int hidden = cipher ? HiddenSwitch(*cipher, argument) : 0)
        {
            switch (hidden)
            {
            case HS_PLAIN_LINK:
                // Turning off the link's enciphering or the login is for the developers only.
                if (m_options.debugging)
                {
                    m_encryptLink = false;
                    Message("Encrypted set to false", MT_INFORMATION);
                }
                break;
            case HS_AUTO_LOGIN:
                if (m_options.debugging)
                    m_autoLogin = true;
                break;
            case HS_TRANSFER_BUTTONS:
                // The buttons are looked up by name and a missing one is passed over.
                for (const char* name : {"BtnUpload", "BtnDownload"})
                    if (auto* button = findChild<QWidget*>(name))
                        button->setVisible(true);
                break;
            case HS_SERVER_CONSOLE:
                m_showServerConsole = true;
                break;
            default:
                // The limits switches have no case of their own: numbers 3 to 6 all arrive here
                // and force the same model code.
                SetForcedModelCode(limitsModelCode);
                break;
            }
            continue;
        }
        if (std::optional<TLinkParameters> link = TLinkParameters::Parse(argument))
        {
            // Each link replaces the one before it, so the last link on the command line is the
            // one applied.
            m_linkParameters = std::make_unique<TLinkParameters>(std::move(*link));
            continue;
        }
        Message("Invalid command line parameter: " + argument, MT_INFORMATION);
    }
    // Restarted only if it was running on entry, so parsing never starts a timer that was still
    // off.
    if (ticking)
        m_timer->start();
}

void TMainFM::ApplyLinkParameters()
{
    if (!m_linkParameters)
        return;
    // The temporary location is read back through m_currentLocation, and everything below depends
    // on it being there.
    OpenTemporaryLocation(PRODUCT_AUTO);
    TLocation* location = m_currentLocation;
    if (!location)
        return;
    m_linkLocation = location;
    const TLinkParameters& link = *m_linkParameters;
    // A given IP wins; the domain is resolved only when IP is empty. If neither yields an address,
    // the location's own is left alone.
    std::string address = link.Value("IP");
    if (address.empty() && !link.Value("DOMAIN").empty())
        address = ::ResolveHostAddress(link.Value("DOMAIN"));
    if (!address.empty())
        location->SetIpAddress(address);
    if (const std::string mac = link.Value("MAC"); !mac.empty())
        location->SetMacAddress(mac);
    const std::string rms = link.Value("RMS");
    // Set in both cases: a link without RMS, or with another spelling such as "yes", turns it off.
    location->SetRmsLocation(rms == "YES" || rms == "1");
    if (const std::string type = link.Value("TYPE"); !type.empty())
        for (int i = 0; i < m_comboProduct->count(); ++i)
            if (Upper(Forms::ToBytes(m_comboProduct->itemText(i))) == type)
            {
                location->SetProduct(std::int16_t(m_comboProduct->itemData(i).toInt()));
                break;
            }
    location->SetVersionRange(0);
    OpenConfigForm(2);
    OpenConnection(false);
}

bool TMainFM::LinkStarted() const
{
    // The null test matters: with no link and no open location both pointers are null and would
    // compare equal. It also lets PanelPasswordPrompt use m_currentLocation unchecked.
    return m_linkLocation && m_currentLocation == m_linkLocation;
}

std::string TMainFM::PanelPasswordPrompt() const
{
    std::string prompt = FindText(SystemLabels, 2);
    if (!LinkStarted())
        return prompt;
    // A link can name any panel: the user sees where the code would go.
    std::string address = m_currentLocation->IpAddress();
    // The address is still empty when the domain could not be resolved, so the name from the link
    // is shown instead, and "?" if there is none.
    if (address.empty() && m_linkParameters)
        address = m_linkParameters->Value("DOMAIN");
    return prompt + "\r\n" + (address.empty() ? std::string("?") : address);
}

void TMainFM::EnableUriMenu()
{
    if (auto* unregister = findChild<QAction*>("mnuUriUnregister"))
        unregister->setEnabled(IsUrlProtocolRegistered(m_options.programPath));
}

void TMainFM::mnuUriRegisterClick()
{
    if (RegisterUrlProtocol(m_options.programPath))
        Message(IndexedTexts[154], MT_CONFIRMATION);
    else
        Message(IndexedTexts[153], MT_WARNING);
    // Refreshed after success and failure alike, because the unregister entry follows the
    // registration actually found.
    EnableUriMenu();
}

void TMainFM::mnuUriUnregisterClick()
{
    if (m_prompter->MessageDlg(IndexedTexts[156], MT_WARNING, MB_YES | MB_NO) != MR_YES)
        return;
    if (UnregisterUrlProtocol())
        Message(IndexedTexts[155], MT_CONFIRMATION);
    else
        Message(IndexedTexts[153], MT_WARNING);
    EnableUriMenu();
}
