/*
 * Opens, shows and ends the connection to a panel, over the network, TLS, a PPP call or the ISDN
 * dialer. SetUpConnection must run first: it builds the TLS route, the dial-up entry and the
 * progress dialog that the other methods use. OpenConnection settles what happens to the
 * configuration, switches the menus and starts a link without waiting for it. ShowConnectionState
 * then sets m_connected and brings the window into line, and on the way down it also ends the
 * dial-up call. Closing goes through MenuCloseConnectionClick, whether from the menu, the connect
 * button or the progress dialog.
 */
#include "kov/runtime/Clock.h"
#include "platform/forms/Text.h"
#include "winvyn/link/TlsRoute.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/shell/ConnectForm.h"
#include "winvyn/shell/EntityDialog.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/ProgressDialog.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/SmallWindows.h"

#include <QAction>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QToolButton>

#include <strings.h>

#include <cstdio>

namespace
{
// Used by DefaultEntrySize when the size query leaves the size at 0.
constexpr Platform::DWORD fallbackEntrySize = 2924;
constexpr Platform::DWORD dialupOptions =
    Platform::RASEO_IpHeaderCompression | Platform::RASEO_RemoteDefaultGateway | Platform::RASEO_ModemLights |
    Platform::RASEO_SwCompression | Platform::RASEO_SecureLocalFiles | Platform::RASEO_PreviewPhoneNumber |
    Platform::RASEO_ShowDialingProgress | Platform::RASEO_RequireCHAP;
constexpr Platform::DWORD dialupOptions2 = Platform::RASEO2_DisableNbtOverIP |
                                           Platform::RASEO2_UseGlobalDeviceSettings |
                                           Platform::RASEO2_SharePhoneNumbers;
// Pins the combined flag values, so that editing a flag list stops the build. The second word, for
// instance, is 0x40 | 0x80 | 0x200 = 0x2C0.
static_assert(dialupOptions == 0xC210318 && dialupOptions2 == 0x2C0);

// The name is kept as a property beside the style sheet, so the LED's state can be read back
// without parsing a colour such as "rgb(128,128,128)".
void SetLedColour(QFrame* led, const char* colour, const char* name)
{
    led->setStyleSheet(QString("background-color: %1; border-radius: 6px;").arg(colour));
    led->setProperty("colour", name);
}
} // namespace

void TMainFM::SetUpConnection()
{
    // The remote access object from the options replaces the present one only if one was given.
    if (m_options.connection.remoteAccess)
        m_remoteAccess = m_options.connection.remoteAccess;
    m_rasConnection = {};
    // Assigning {} clears the size field as well, so it has to be set again after each reset;
    // HangUpDialup does the same.
    m_rasConnection.dwSize = 720;
    T_TlsSettings tls = m_options.connection.tls;
    // A relative certificate path is taken from the program folder, not the working directory:
    // "ca.pem" becomes m_programFolder + "/ca.pem". An empty or absolute path is left as it is.
    if (!tls.rootCertFile.empty() && tls.rootCertFile.front() != '/')
        tls.rootCertFile = m_programFolder + "/" + tls.rootCertFile;
    m_tlsRoute = std::make_unique<TTlsRoute>(m_link ? m_link->RouteSink() : nullptr, tls);

    // The dialer was made before the database was read; the database keeps the service's address.
    const std::array<std::uint8_t, 4>& dialer = m_programDb->dialUpAddress;
    // Four zero bytes count as no address stored, and the dialer then stays as it was made.
    if (m_link && (dialer[0] | dialer[1] | dialer[2] | dialer[3]) != 0)
        m_link->ReopenDialer(dialer.data(), m_options.link.dialerPort);

    std::vector<Platform::RASDEVINFO> devices;
    // Only the first modem gets an entry, as there is a single entry name. Without a modem none is
    // made here, and DialPpp depends on finding one.
    if (m_remoteAccess->RasEnumDevices(devices) == Platform::ERROR_SUCCESS)
        for (const Platform::RASDEVINFO& device : devices)
            if (strcasecmp(device.szDeviceType.c_str(), "modem") == 0)
            {
                CreateDialupEntry(device.szDeviceType, device.szDeviceName);
                break;
            }

    m_progressDialog = new TProgressDialog(this);
    m_progressDialog->SetOnCancel([this] { ProgressDialogCancel(); });

    // Each handler passes its own action or button as the sender, since the click methods ask
    // IsCommandEnabled about it.
    if (auto* open = findChild<QAction*>("MenuOpenConnection"))
        connect(open, &QAction::triggered, this, [this, open] { MenuOpenConnectionClick(open); });
    if (auto* ppp = findChild<QAction*>("MenuPppdialer"))
    {
        ppp->setText("Ppp dialer");
        connect(ppp, &QAction::triggered, this, [this, ppp] { MenuPppdialerClick(ppp); });
    }
    if (auto* button = findChild<QToolButton*>("BtnConnect"))
        connect(button, &QToolButton::clicked, this, [this, button] { MenuOpenConnectionClick(button); });
    if (auto* time = findChild<QAction*>("mnuSetVynTime"))
    {
        time->setText("Configureer VYN tijd");
        connect(time, &QAction::triggered, this, [this, time] { mnuSetVynTimeClick(time); });
    }
}

// The call is hung up even if no TLS route was ever built.
void TMainFM::EndConnection()
{
    EndDialup();
    if (m_tlsRoute)
    {
        // The reader posts into the link's queue: it ends while the link is still there.
        m_tlsRoute->Client()->Disconnect();
        m_tlsRoute->StopTlsReader();
    }
}

void TMainFM::EndDialup()
{
    // Hanging up does nothing without a call, but the password is cleared every time. That allows
    // several closing paths to call this one after another.
    HangUpDialup();
    ForgetDialupPassword();
}

// Acts as a toggle: the same button closes the link while m_connected is set.
void TMainFM::MenuOpenConnectionClick(QObject* sender)
{
    if (!IsCommandEnabled(sender))
        return;
    if (m_connected)
    {
        MenuCloseConnectionClick(sender);
        return;
    }
    // The menu offers Connect in the tree too, where there is nothing to connect to.
    if (!m_currentLocation)
    {
        Message(MainText(79), MT_WARNING);
        return;
    }
    TConnectForm form(false, this);
    form.SetModelSetA(m_currentLocation->InModelSet(ModelSetA));
    const int result = m_prompter->ExecModal(form);
    // Yes means ISDN and No means network. Any other result, such as closing the form, connects
    // nothing.
    if (result == MR_YES)
        OpenConnection(true);
    else if (result == MR_NO)
        OpenConnection(false);
}

// Returns true once an attempt is under way, not when the panel has answered. False means that
// nothing was begun: each such return comes before the menus and the login state are touched.
bool TMainFM::OpenConnection(bool isdn)
{
    TLocation* location = m_currentLocation;
    if (!location || !m_link)
        return false;
    TVynDB* configuration = location->Configuration();
    const TVynList* systems = configuration ? configuration->GetOrCreateList(VYN_CLASS_SYSTEM) : nullptr;
    T_DownloadReset reset = T_DownloadReset::None;
    // A requested download settles the matter before any question. Otherwise the question concerns
    // only a configuration that holds a system entity, and a user with the right to change it.
    if (m_downloadOnConnect)
        reset = T_DownloadReset::Keep;
    else if (systems && systems->First() && HasRight(RIGHT_CHANGE_CONFIG))
    {
        // No is also the answer when nothing is asked, which happens for PRODUCT_AUTO and for a
        // ModelSetA location with version range 0.
        int answer = MR_NO;
        if (m_uploadOnConnect)
            answer = MR_YES;
        else if (location->ProductCode() != PRODUCT_AUTO &&
                 (!location->InModelSet(ModelSetA) || location->VersionRange() != 0))
            // Yes overwrites the panel's configuration: No has the focus.
            answer = MessageDlgDefault(MainText(68), MT_CONFIRMATION, MR_NO, MB_YES | MB_NO | MB_CANCEL);
        if (answer == MR_YES)
        {
            // For an upload reset stays None, so the configuration about to be sent is not marked
            // for clearing.
            if (!CheckEntityLimits(location, location->ProductCode()) || !StartUploadChecked())
                return false;
        }
        else if (answer != MR_NO || !SaveBeforeLeaving())
            return false;
        else
            reset = T_DownloadReset::Reset;
    }
    m_resetAtLogin = reset;
    // The title and the configuration turn are recorded before the connection changes either of
    // them.
    m_beforeLink = T_BeforeLink{windowTitle(), m_configurationTurn};

    // The menus change before the link starts, so a failed start must still be reported below;
    // ShowConnectionState(false) is what switches them back.
    SetConnectionMenus(true);
    const std::string& ip = location->IpAddress();
    const bool tls = RmsConnected() || location->IsRmsLocation();
    auto openNetwork = [&]
    {
        // A link that cannot even start reports nothing by itself.
        if (!m_link->OpenLink(ip, m_encryptLink, nullptr))
            Platform::PostMessage(m_handle, WM_LINK_STATE, 0, 0);
    };
    // The link's own enciphering is off here whatever m_encryptLink says, because the TLS client
    // carries the traffic. A failed start is posted to the link's queue if it has a sink,
    // otherwise to the window.
    auto openTls = [&]
    {
        if (m_link->OpenLink(ip, false, m_tlsRoute->Client()))
            return;
        if (TVynRouteSink* sink = m_link->RouteSink())
            sink->PostToQueue(MSG_TLS_CLOSED, 0, nullptr, 0, nullptr);
        else
            Platform::PostMessage(m_handle, WM_LINK_STATE, 0, 0);
    };
    if (!isdn)
    {
        tls ? openTls() : openNetwork();
        return true;
    }
    // A PPP call that succeeds carries an ordinary network link. Only without one does the code go
    // on to TLS or the ISDN dialer, with the progress dialog shown.
    if (DialPpp())
    {
        openNetwork();
        return true;
    }
    if (tls)
        openTls();
    else
        m_link->OpenDialerLink(location->IsdnAddress(), ip, true);
    m_progressDialog->SetValue(0);
    // A tag other than 0 marks the dialog as in use; ShowConnectionState looks at it to decide
    // whether to hide the dialog.
    m_progressDialog->SetTag(1);
    m_progressDialog->show();
    return true;
}

void TMainFM::SetConnectionMenus(bool connecting)
{
    const struct
    {
        const char* name;
        // Closing the connection is the one entry enabled while connecting; the other four are the
        // reverse. An action that is not found is skipped.
        bool enabled;
    } items[] = {{"MenuCloseLocation", !connecting},
                 {"MenuCloseConnection", connecting},
                 {"MenuOpenConnection", !connecting},
                 {"MenuOpenFile", !connecting},
                 {"MenuLogin", !connecting}};
    for (const auto& item : items)
        if (auto* action = findChild<QAction*>(item.name))
            action->setEnabled(item.enabled);
}

void TMainFM::SetConnectionTitle(int stateKey)
{
    const std::string program = std::string("WinVyn ") + programVersionText;
    if (!m_currentLocation)
    {
        setWindowTitle(Forms::FromBytes(program));
        return;
    }
    const std::string title = program + " - " + MainText(stateKey) + " " + m_currentLocation->Name() + " (" +
                              m_currentLocation->IpAddress() + ")";
    setWindowTitle(Forms::FromBytes(title));
}

void TMainFM::ShowConnectionState(bool connected)
{
    // Set before anything else, because the waiting loop in MenuCloseConnectionClick watches this
    // field while it lets events through.
    m_connected = connected;
    if (m_progressDialog && m_progressDialog->Tag() != 0)
    {
        m_progressDialog->SetTag(0);
        m_progressDialog->hide();
    }
    auto* status = findChild<QLabel*>("LabConnectStatus");
    auto* button = findChild<QToolButton*>("BtnConnect");
    if (connected)
    {
        SetLedColour(m_ledConnected, "lime", "lime");
        if (status)
            status->setText(Forms::FromBytes(MainText(69)));
        if (button)
            button->setText(Forms::FromBytes(MainText(74)));
        SetConnectionTitle(70);
    }
    else
    {
        SetLedColour(m_ledConnected, "rgb(128,128,128)", "grey");
        if (button)
            button->setText(Forms::FromBytes(MainText(73)));
        SetConnectionTitle(76);
        // A dial-up call outlives no link: it costs while it is up.
        EndDialup();
        EnableUi(true);
        SetConnectionMenus(false);
        // m_progress is a different window from m_progressDialog, which was dealt with above. The
        // user interface is enabled again after it closes.
        if (m_progress && m_progress->isVisible())
        {
            m_progress->close();
            m_progress->hide();
            EnableUi(true);
        }
        // The message comes after the menus and the interface are restored, so the window is
        // already usable when the user reads it.
        Message(MainText(71), MT_INFORMATION);
        if (status)
            status->setText(Forms::FromBytes(MainText(72)));
    }
    RefreshToolBars(connected);
}

void TMainFM::MenuCloseConnectionClick(QObject* sender)
{
    if (!IsCommandEnabled(sender))
        return;
    // A link the login did not open is sent nothing: the panel refuses it.
    if (m_loggedIn)
        SetDiagnosedEntity(nullptr, 0);
    if (m_diagnostics)
        m_diagnostics->hide();
    if (m_link)
        m_link->CloseConnection();
    // From inside a queue message the link's down report cannot arrive before it returns:
    // waiting would only stall for the whole close wait.
    const std::uint64_t closeWait = m_queueDepth > 0 ? 0 : m_options.connection.closeWaitMs;
    const KovLibrary::TClock& clock = KovLibrary::TClock::Current();
    const std::uint64_t start = clock.Tick();
    // Events are let through so that the down report can arrive and clear m_connected. With
    // closeWait 0 the test 0 < 0 fails at once and the loop never runs. Comparing a tick
    // difference instead of an end time keeps the sum right if the counter wraps.
    while (m_connected && clock.Tick() - start < closeWait)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    // Repeated here for the case where the wait ran out before ShowConnectionState could end the
    // call.
    EndDialup();
}

void TMainFM::ProgressDialogCancel()
{
    MenuCloseConnectionClick(m_progressDialog);
}

// Returns true on failure, after showing the error text, so callers can write it straight into an
// if or chain it with ||.
bool TMainFM::RasFailed(Platform::DWORD error)
{
    if (error == Platform::ERROR_SUCCESS)
        return false;
    Message(m_remoteAccess->RasGetErrorString(error), MT_ERROR);
    return true;
}

Platform::DWORD TMainFM::DefaultEntrySize()
{
    Platform::DWORD size = 0;
    // With no entry name and no buffer the call only reports the size needed. Its result is not
    // examined, since a size still at 0 already says that it failed.
    m_remoteAccess->RasGetEntryProperties(nullptr, nullptr, size);
    return size != 0 ? size : fallbackEntrySize;
}

// Describes an IP connection over PPP without a phone number; DialPpp fills in the location's
// number before each call. A failure is shown to the user but does not stop the set-up.
void TMainFM::CreateDialupEntry(const std::string& deviceType, const std::string& deviceName)
{
    Platform::RASENTRY entry;
    entry.dwSize = DefaultEntrySize();
    entry.szDeviceType = deviceType;
    entry.szDeviceName = deviceName;
    entry.dwfOptions = dialupOptions;
    entry.dwfOptions2 = dialupOptions2;
    entry.dwfNetProtocols = Platform::RASNP_Ip;
    entry.dwFramingProtocol = Platform::RASFP_Ppp;
    entry.dwFrameSize = 1500;
    entry.dwSubEntries = 0;
    entry.dwDialMode = Platform::RASEDM_DialAll;
    RasFailed(m_remoteAccess->RasSetEntryProperties(dialupEntryName, entry));
}

bool TMainFM::DialPpp()
{
    if (!m_currentLocation ||
        m_remoteAccess->RasValidateEntryName(dialupEntryName) != Platform::ERROR_ALREADY_EXISTS)
        return false;
    Platform::RASENTRY entry;
    Platform::DWORD size = DefaultEntrySize();
    entry.dwSize = size;
    // The stored entry is read first so that writing it back changes only the number.
    if (RasFailed(m_remoteAccess->RasGetEntryProperties(dialupEntryName, &entry, size)))
        return false;
    const std::string& number = m_currentLocation->IsdnAddress();
    // Without an ISDN address the number already in the entry is kept.
    if (!number.empty())
    {
        entry.szLocalPhoneNumber = number;
        if (RasFailed(m_remoteAccess->RasSetEntryProperties(dialupEntryName, entry)))
            return false;
    }
    Platform::RASDIALPARAMS params;
    params.szEntryName = dialupEntryName;
    params.szUserName = m_options.connection.dialupUser;
    params.szPassword = m_options.connection.dialupPassword;
    // The credentials go into the phone book before the dial dialog opens. If storing or dialling
    // fails they are removed at once; after a successful call they stay until EndDialup.
    if (RasFailed(m_remoteAccess->RasSetEntryDialParams(params, false)) ||
        !m_remoteAccess->RasDialDlg(dialupEntryName, number.c_str(), m_handle))
    {
        ForgetDialupPassword();
        return false;
    }
    std::vector<Platform::RASCONN> connections;
    if (m_remoteAccess->RasEnumConnections(connections) == Platform::ERROR_SUCCESS && !connections.empty())
    {
        // The dial call hands back no handle here, so the first active connection is taken as the
        // new one and kept for HangUpDialup.
        m_rasConnection = connections.front();
        m_rasProjection = {};
        m_remoteAccess->RasGetProjectionInfo(m_rasConnection.hrasconn, m_rasProjection);
    }
    return true;
}

void TMainFM::HangUpDialup()
{
    // A zero handle means no call is known. Clearing the record below turns a second hang-up into
    // a no-op.
    if (m_rasConnection.hrasconn == 0)
        return;
    m_remoteAccess->RasHangUp(m_rasConnection.hrasconn);
    m_rasConnection = {};
    m_rasConnection.dwSize = 720;
    m_rasProjection = {};
}

void TMainFM::ForgetDialupPassword()
{
    Platform::RASDIALPARAMS params;
    params.szEntryName = dialupEntryName;
    // The second argument set to true asks for the stored password to be removed. The result is
    // ignored, so a missing entry does not bother the user when a link closes.
    m_remoteAccess->RasSetEntryDialParams(params, true);
}

void TMainFM::MenuPppdialerClick(QObject* sender)
{
    if (!IsCommandEnabled(sender))
        return;
    // A reference, not a copy: the ReopenDialer call at the end reads the database's array as it
    // is after the change.
    std::array<std::uint8_t, 4>& address = m_programDb->dialUpAddress;
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    std::string value = text;
    if (!m_prompter->InputQuery("Ppp dialer", MainText(63), value))
        return;
    unsigned parts[4];
    // Fewer than four numbers leave everything unchanged; "10.0.0" gives 3 and returns.
    if (std::sscanf(value.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) != 4)
        return;
    // The dialer takes the address only once the database holds it.
    if (!ChangeProgramDb(
            [&](TWinVynDB& db)
            {
                for (int i = 0; i < 4; ++i)
                    db.dialUpAddress[i] = std::uint8_t(parts[i] & 0xFF);
                return true;
            }))
        return;
    if (m_link)
        m_link->ReopenDialer(address.data(), m_options.link.dialerPort);
}

void TMainFM::mnuSetVynTimeClick(QObject* sender)
{
    if (!IsCommandEnabled(sender))
        return;
    if (!m_connected)
        Message(MainText(78), MT_WARNING);
    else if (const T_PanelTimeDialog* show = PanelTimeDialog())
        (*show)(*this);
}

TTlsClient* TMainFM::TlsClient() const
{
    // Null until SetUpConnection has built the route, so callers have to test it.
    return m_tlsRoute ? m_tlsRoute->Client() : nullptr;
}
