/*
 * Runs the window's server mode, in which commands from the RMS drive the program, and keeps the
 * RMS login. OnRemoteCommand spreads the commands over the window, the link and the location,
 * while ApplyServerState switches panels, side bar and RMS label to match m_serverState. Server
 * work uses temporary locations that this class owns apart from the database; m_currentLocation
 * must point to the new one before the old ones are freed. The RMS password is kept in plain form
 * in memory and sealed for a network adapter in the program database.
 */
#include "kov/runtime/Clock.h"
#include "platform/forms/Text.h"
#include "winvyn/link/ConfigurationFile.h"
#include "winvyn/link/VynXmlClient.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/shell/AdapterSecret.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/MainFMLink.h"
#include "winvyn/shell/ServerForm.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/SmallWindows.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace
{
constexpr std::uint64_t activityStepMs = 300;
constexpr std::int16_t serverProductCode = 100;
constexpr const char* connectedWithRms = "Connected with RMS";

// These numbers arrive as the wParam of WM_REMOTE_COMMAND, so they have to stay equal to what the
// sender posts.
enum T_RemoteCommand : std::uint32_t
{
    RC_DISCONNECT = 40,
    RC_MINIMIZE = 460,
    RC_MAXIMIZE = 461,
    RC_RESTORE = 462,
    RC_CLOSE = 463,
    RC_READ_CONFIG = 529,
    RC_WRITE_CONFIG = 530,
    RC_READ_CONFIG_SSL = 531,
    RC_WRITE_CONFIG_SSL = 532,
    RC_CLOSE_LOCATION = 533,
};

// What the configuration body writer needs of the window: only the site's numbers.
class TBodyHost final : public TConfigurationFileHost
{
public:
    // Questions are answered with cancel and no password is given, so writing a body never stops
    // for a dialog.
    int MessageDlg(const std::string&, T_MsgDlgType, T_MsgDlgButtons) override { return MR_CANCEL; }
    bool PasswordQuery(const std::string&, const std::string&, std::string&) override { return false; }
    std::string DataPassword() const override { return {}; }
    void SetDataPassword(const std::string&) override {}
    void KeyRecord(std::string_view, KovLibrary::T_EncryptionKey&) const override {}
    T_SiteData SiteData(const TVynLocation& location) const override
    {
        T_SiteData site;
        // Only a TLocation carries these numbers; for another kind of location the site data stays
        // as constructed.
        if (const auto* own = dynamic_cast<const TLocation*>(&location))
            for (unsigned i = 0; i < TLocation::isdnNumbers; ++i)
            {
                site.msn[i] = own->Msn(i);
                site.clip[i] = own->Clip(i);
            }
        return site;
    }
};

// The main window's resizes centre the server-mode labels; a minimise is undone while the
// RMS drives the window.
class TWindowWatch final : public QObject
{
public:
    // Parented to the window, which deletes it; the reference therefore never outlives its target.
    explicit TWindowWatch(TMainFM& main) : QObject(&main), m_main(main) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The state change event comes after the change, so isMinimized() already tells the new
        // state. Returning false lets each event go on to the window.
        if (event->type() == QEvent::Resize)
            m_main.FormResize();
        else if (event->type() == QEvent::WindowStateChange && m_main.isMinimized())
            m_main.ApplicationEvents1Minimize();
        return false;
    }

private:
    TMainFM& m_main;
};
} // namespace

// Shared by the class: the tick of the last change and which of the two texts, 0 or 1, is showing.
std::uint64_t TMainFM::activityTick = 0;
int TMainFM::activityPhase = 0;

// Builds the server panel hidden. The RMS login action must already exist under the window, as the
// last step looks it up by name to connect it.
void TMainFM::BuildServerPanels()
{
    m_pnlApplet = new QWidget(centralWidget());
    m_pnlApplet->setObjectName("pnlApplet");
    auto* layout = new QVBoxLayout(m_pnlApplet);
    auto* top = new QWidget(m_pnlApplet);
    top->setObjectName("pnlTop_Applet");
    auto* topLayout = new QHBoxLayout(top);
    auto* toolBar = new QWidget(top);
    toolBar->setObjectName("serverTopToolBar");
    auto* buttons = new QHBoxLayout(toolBar);
    for (const char* name : {"actSrvNewCfg", "actSrvStoreCfg", "actSrvCloseCfg", "actSrvBreak"})
    {
        // Owned by the window and not the tool bar, so a findChild on the window finds it by the
        // name given here.
        auto* action = new QAction(name, this);
        action->setObjectName(name);
        auto* button = new QToolButton(toolBar);
        button->setDefaultAction(action);
        buttons->addWidget(button);
    }
    topLayout->addWidget(toolBar);
    auto* busy = new QLabel(top);
    busy->setObjectName("labBusy");
    topLayout->addWidget(busy);
    topLayout->addStretch(1);
    layout->addWidget(top);
    // This label and the next stay out of the layout, because FormResize places them itself.
    m_labSrvProgress = new QLabel(m_pnlApplet);
    m_labSrvProgress->setObjectName("labSrvProgress");
    m_labSrvNotConnected = new QLabel(m_pnlApplet);
    m_labSrvNotConnected->setObjectName("labSrvNotConnected");
    layout->addStretch(1);
    m_pnlApplet->hide();
    installEventFilter(new TWindowWatch(*this));
    connect(findChild<QAction*>("mnuRmsLoginGlobal"), &QAction::triggered, this,
            &TMainFM::mnuRmsLoginGlobalClick);
}

void TMainFM::FormResize()
{
    // Resizes can come before BuildServerPanels has made the labels.
    if (!m_labSrvProgress)
        return;
    // The text goes in first, as adjustSize() measures it. A label 200 wide in a window of 1000
    // then starts at 400; its height on the panel is kept.
    m_labSrvProgress->setText(Forms::FromBytes(ActivityText()));
    for (QLabel* label : {m_labSrvProgress, m_labSrvNotConnected})
    {
        label->adjustSize();
        label->move((width() - label->width()) / 2, label->y());
    }
}

void TMainFM::ApplicationEvents1Minimize()
{
    // A window state of 1 lets the minimise stand; with another value it is undone as long as the
    // RMS is connected.
    if (m_serverForm && m_serverForm->RmsConnected() && m_serverWindowState != 1)
        setWindowState(windowState() & ~Qt::WindowMinimized);
}

void TMainFM::SetServerState(std::int8_t state)
{
    ApplyServerState(state, m_serverSideBar);
}

void TMainFM::ApplyServerState(std::int8_t state, bool sideBarShown)
{
    // While the application object is being destroyed the widgets are left alone.
    if (QCoreApplication::closingDown())
        return;
    // The location panel and the side tool bar take turns: one of them is shown.
    m_locationInfoPanel->setVisible(!sideBarShown);
    m_sideToolBar->setVisible(sideBarShown);
    if (!sideBarShown)
        CloseAllConfigForms();
    else if (!m_serverSideBar)
    {
        // Done only when the bar goes from hidden to shown, so m_serverSideBar may be updated only
        // after this test. Item 2 is the one left selected.
        SelectSideToolBarItem(1);
        SelectSideToolBarItem(2);
        if (m_serverForm && m_serverForm->ConfigurationReceived())
            SetConfigurationName(m_serverForm->ConfigurationName());
    }
    m_serverSideBar = sideBarShown;
    m_serverState = state;
    // m_serverState must be set before this, since ShowActivity writes the label only in state 3.
    if (state == 3)
        ShowActivity(true);
    auto* rms = findChild<QLabel*>("stpnlRms");
    const bool connected = m_serverForm && m_serverForm->RmsConnected();
    rms->setVisible(connected);
    // Without an RMS the location it worked on is closed and the panel password forgotten,
    // whichever state is being set.
    if (!connected)
        RemoteCloseLocation();
    if (state != 3)
        rms->setText(connectedWithRms);
}

void TMainFM::ShowActivity(bool reset)
{
    const std::uint64_t now = KovLibrary::TClock::Current().Tick();
    // Limits the blinking whatever the rate of calls, resets included: after a change at tick 1000
    // a call at 1200 does nothing and one at 1300 changes the phase.
    if (now - activityTick < activityStepMs)
        return;
    activityTick = now;
    activityPhase = reset ? 0 : 1 - activityPhase;
    if (m_serverState == 3)
        findChild<QLabel*>("stpnlRms")->setText(Forms::FromBytes(ActivityText()));
}

std::string TMainFM::ActivityText() const
{
    // Both phases are five characters long, so the text in the middle keeps its place in the
    // string.
    const char* phase = activityPhase == 0 ? " *** " : "     ";
    return std::string(phase) + IndexedTexts[43] + phase;
}

void TMainFM::SetConfigurationName(const std::string& name)
{
    // Kept in full, while the title below is cut at 511 bytes.
    m_shownConfigurationName = name;
    const std::string banner = Banner();
    char title[512];
    if (name.empty())
        std::snprintf(title, sizeof title, "%s", banner.c_str());
    else if (m_currentLocation)
        std::snprintf(title, sizeof title, "%s - %s: %s (%s)", banner.c_str(), MainText(76), name.c_str(),
                      ModelDisplayName(m_currentLocation->ProductCode()));
    else
        std::snprintf(title, sizeof title, "%s - %s: %s", banner.c_str(), MainText(76), name.c_str());
    setWindowTitle(Forms::FromBytes(title));
}

// Takes ownership of the location and frees the earlier temporary ones, except one that is still
// current. Callers make the new location current first, so that the one it replaces goes too.
void TMainFM::KeepTemporaryLocation(std::unique_ptr<TLocation> location)
{
    const auto closed = [this](const std::unique_ptr<TLocation>& kept)
    { return kept.get() != m_currentLocation; };
    // Reports of their entities that are on their way to this window are handled while the
    // entities still exist.
    if (std::any_of(m_temporaryLocations.begin(), m_temporaryLocations.end(), closed))
    {
        m_mainQueue->FlushMessages(nullptr);
        Platform::ProcessMessages();
    }
    // Tested afresh against m_currentLocation, which handling the messages above may have changed.
    std::erase_if(m_temporaryLocations, closed);
    m_temporaryLocations.push_back(std::move(location));
}

void TMainFM::FreeTemporaryLocations()
{
    // The current location may be one of those about to be freed, so the pointer is cleared before
    // it would dangle.
    for (const std::unique_ptr<TLocation>& kept : m_temporaryLocations)
        if (kept.get() == m_currentLocation)
            m_currentLocation = nullptr;
    m_temporaryLocations.clear();
}

bool TMainFM::OpenTemporaryLocation(std::int16_t productCode)
{
    auto location = std::make_unique<TLocation>(0);
    location->SetProduct(productCode);
    TLocation* made = location.get();
    // Must come before KeepTemporaryLocation, which keeps whatever is current: in the other order
    // the replaced location would survive until the next call.
    SetCurrentLocation(made);
    // The one it replaces is freed here when it was a temporary one; a database location
    // stays in its group.
    KeepTemporaryLocation(std::move(location));
    SetConfigurationName("");
    CreateDefaultEntities();
    struct
    {
        const char* name;
        bool enabled;
    } items[] = {{"MenuCloseLocation", true},    {"MenuOpenConnection", true}, {"MenuConnectionAction", true},
                 {"MenuOpenFile", true},         {"MenuSaveFile", true},       {"menuExportFile", true},
                 {"MenuCloseConnection", false}, {"MenuGroupAction", false},   {"MenuAddLocation", false},
                 {"MenuDeleteLocation", false},  {"MenuModifyLocation", false}};
    // An action that does not exist is passed over, so the table may name more than the window
    // has.
    for (const auto& item : items)
        if (auto* action = findChild<QAction*>(item.name))
            action->setEnabled(item.enabled);
    m_topPanel->show();
    m_sideToolBar->show();
    m_locationInfoPanel->hide();
    EnableTopToolBar(true);
    RefreshToolBars(false);
    return true;
}

void TMainFM::ResetForServer()
{
    CloseAllConfigForms();
    OpenTemporaryLocation(serverProductCode);
    // Comes last, because OpenTemporaryLocation shows the side tool bar and hides the location
    // panel, and this turns both round while keeping the state.
    ApplyServerState(m_serverState, false);
}

bool TMainFM::WriteConfigurationBody(TFileStream& stream)
{
    if (!m_currentLocation)
        return false;
    // Parser, lock and host are made for this one call, so the writing does not touch those of a
    // live link.
    KovLibrary::T_XmlClient writerClient{nullptr, XmlKeywords, nullptr};
    KovLibrary::TXmlParser writer(&writerClient);
    KovLibrary::TMutex lock(true);
    TBodyHost host;
    TConfigurationFile file(*m_cipher, writer, lock, host);
    // Writes into the caller's stream; failures gather there and are read once at the end.
    file.WriteKindLists(stream, *m_currentLocation, false);
    return !stream.Failed();
}

void TMainFM::OnRemoteCommand(std::uint32_t command)
{
    switch (command)
    {
    case RC_DISCONNECT:
        RemoteDisconnect();
        break;
    case RC_MINIMIZE:
        // Hidden and not minimised, as ApplicationEvents1Minimize would undo a minimise while the
        // RMS is connected.
        hide();
        break;
    case RC_MAXIMIZE:
        m_serverWindowState = 2;
        showMaximized();
        break;
    case RC_RESTORE:
        m_serverWindowState = 0;
        showNormal();
        break;
    case RC_CLOSE:
        close();
        break;
    case RC_READ_CONFIG:
    case RC_READ_CONFIG_SSL:
        RemoteReadConfiguration(command == RC_READ_CONFIG_SSL);
        break;
    case RC_WRITE_CONFIG:
    case RC_WRITE_CONFIG_SSL:
        RemoteWriteConfiguration(command == RC_WRITE_CONFIG_SSL);
        break;
    case RC_CLOSE_LOCATION:
        RemoteCloseLocation();
        break;
    default:
        break;
    }
}

void TMainFM::RemoteDisconnect()
{
    if (Connected())
        MenuCloseConnectionClick(nullptr);
}

void TMainFM::RemoteCloseLocation()
{
    // Forgotten so that the next panel to identify itself is not sent the password of this one.
    m_panelPassword.clear();
    // EnableRemoteMenus switched this action off for the remote session; it is available again
    // from here.
    if (auto* item = findChild<QAction*>("MenuCloseLocation"))
        item->setEnabled(true);
    MenuCloseLocationClick();
}

void TMainFM::OpenLinkForRemote(bool tls)
{
    auto* link = dynamic_cast<TMainFMLink*>(m_link.get());
    if (!link || !m_currentLocation)
        return;
    TVynXmlClient& client = link->Client();
    const std::string& address = m_currentLocation->IpAddress();
    // The link's own encryption follows m_encryptLink on a plain connection and is off when TLS
    // carries the data.
    if (!tls)
    {
        client.OpenLink(address.c_str(), m_encryptLink, nullptr);
        return;
    }
    TTlsClient* tlsClient = TlsClient();
    // Having no TLS client and failing to open end the same way: a closed message in the queue, so
    // the outcome is handled there and not by the caller.
    if (!tlsClient || !client.OpenLink(address.c_str(), false, tlsClient))
        client.PostToQueue(MSG_TLS_CLOSED, 0, nullptr, 0, nullptr);
}

namespace
{
// Leaves closing the connection as the one thing the user can do from this set while a remote
// transfer is set up.
void EnableRemoteMenus(TMainFM& main)
{
    struct
    {
        const char* name;
        bool enabled;
    } items[] = {{"MenuCloseLocation", false},
                 {"MenuCloseConnection", true},
                 {"MenuOpenConnection", false},
                 {"MenuOpenFile", false},
                 {"MenuLogin", false}};
    for (const auto& item : items)
        if (auto* action = main.findChild<QAction*>(item.name))
            action->setEnabled(item.enabled);
}
} // namespace

void TMainFM::RemoteReadConfiguration(bool tls)
{
    EnableRemoteMenus(*this);
    if (!Connected())
    {
        // The download starts once the panel has taken the login.
        OpenLinkForRemote(tls);
        return;
    }
    // On an open link the configuration is emptied first; if that is refused, no download starts
    // and what is shown stays.
    if (!ResetConfiguration(true))
        return;
    StartProgressCountdown();
    if (m_link)
        m_link->StartDownload();
}

void TMainFM::RemoteWriteConfiguration(bool tls)
{
    // Checked before anything changes, so a configuration over the product's limits leaves menus
    // and link as they were.
    if (!m_currentLocation || !CheckEntityLimits(m_currentLocation, m_currentLocation->ProductCode()))
        return;
    // Comes before the link opens, because after the login OnPanelLoggedIn asks the link whether
    // it is uploading to choose the direction.
    PrepareUpload();
    EnableRemoteMenus(*this);
    if (!Connected())
        OpenLinkForRemote(tls);
}

namespace
{
// The credentials dialog: a login name and a password.
struct TRmsLoginDialog
{
    // Owns the widgets made below through Qt's parent links, so login and password are valid only
    // as long as this struct.
    QDialog dialog;
    QLineEdit* login;
    QLineEdit* password;

    TRmsLoginDialog(QWidget* parent, const std::string& loginCaption, const std::string& passwordCaption,
                    const std::string& user, const std::string& secret)
        : dialog(parent)
    {
        dialog.setObjectName("PasswordDialog");
        dialog.setWindowTitle(Forms::FromBytes(IndexedTexts[59]));
        auto* layout = new QVBoxLayout(&dialog);
        auto* loginLabel = new QLabel(Forms::FromBytes(loginCaption), &dialog);
        loginLabel->setObjectName("LabLogin");
        layout->addWidget(loginLabel);
        login = new QLineEdit(Forms::FromBytes(user), &dialog);
        login->setObjectName("EditLogin");
        layout->addWidget(login);
        auto* passwordLabel = new QLabel(Forms::FromBytes(passwordCaption), &dialog);
        passwordLabel->setObjectName("LabPassword");
        layout->addWidget(passwordLabel);
        password = new QLineEdit(Forms::FromBytes(secret), &dialog);
        password->setObjectName("EditPassword");
        password->setEchoMode(QLineEdit::Password);
        layout->addWidget(password);
        auto* buttons = new QHBoxLayout;
        auto* ok = new QPushButton("Ok", &dialog);
        ok->setObjectName("BtnOk");
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        auto* cancel = new QPushButton("Annuleren", &dialog);
        cancel->setObjectName("BtnCancel");
        QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        layout->addLayout(buttons);
    }
};
} // namespace

// Asks until both fields are filled or the user cancels, then saves name and password in one
// database change. Each round builds a new dialog from the stored values.
void TMainFM::mnuRmsLoginGlobalClick()
{
    if (!IsCommandEnabled(sender()))
        return;
    for (;;)
    {
        const std::string user = m_programDb->rmsUser;
        char loginCaption[512];
        std::snprintf(loginCaption, sizeof loginCaption, "%s\n%s: %s", IndexedTexts[34], IndexedTexts[36],
                      user.c_str());
        const std::string passwordCaption = std::string("\n") + IndexedTexts[35];
        TRmsLoginDialog form(this, loginCaption, passwordCaption, user, m_rmsPassword);
        if (m_prompter->ExecModal(form.dialog) != QDialog::Accepted)
            return;
        const std::string login = Forms::ToBytes(form.login->text());
        const std::string password = Forms::ToBytes(form.password->text());
        if (login.empty() || password.empty())
        {
            Message(IndexedTexts[39], MT_WARNING);
            continue;
        }
        // Both saved before the program takes them: a failure, told, leaves what the database
        // holds.
        const std::string rmsPassword = m_rmsPassword;
        // SetRmsPassword writes straight into the window and the database object. Its sealed
        // result is picked up and both are put back, so ChangeProgramDb below makes the lasting
        // change.
        const std::string sealedBefore = m_programDb->rmsPassword;
        std::string sealed = sealedBefore;
        // An untouched password is not sealed again, so sealed stays equal to sealedBefore and a
        // change of name alone keeps the stored value.
        if (password != m_rmsPassword)
        {
            if (SetRmsPassword(password))
                sealed = m_programDb->rmsPassword;
            else
                Message(IndexedTexts[51], MT_INFORMATION);
            m_rmsPassword = rmsPassword;
            m_programDb->rmsPassword = sealedBefore;
        }
        // Nothing differs from what is stored, so there is no save and no message. This is also
        // where a failed sealing ends when the name is unchanged.
        if (sealed == sealedBefore && login == user)
            return;
        if (ChangeProgramDb(
                [&](TWinVynDB& db)
                {
                    db.rmsUser = login;
                    db.rmsPassword = sealed;
                    return true;
                }))
        {
            // The plain password follows only when a new sealed one was stored; if sealing failed
            // and only the name was saved, the old password stays in use.
            if (sealed != sealedBefore)
                m_rmsPassword = password;
            Message(IndexedTexts[50], MT_INFORMATION);
        }
        return;
    }
}

// Seals the password with the entry of the chosen adapter. m_adapterNames and m_adapterMacs run in
// parallel, so one index serves both. Without that adapter it reports an error and changes
// nothing.
bool TMainFM::SetRmsPassword(const std::string& password)
{
    const int adapter = FindAdapter(m_adapterNames, m_programDb->adapterName);
    if (adapter < 0)
    {
        Message(IndexedTexts[47], MT_ERROR);
        return false;
    }
    m_rmsPassword = password;
    m_programDb->rmsPassword =
        EncipherForAdapter(*m_cipher, m_adapterMacs.Strings(adapter), password, m_options.settings);
    return true;
}

// The reverse of SetRmsPassword: it needs the same adapter and settings to open the sealed text. A
// missing adapter or a failed opening gives false without a message and leaves m_rmsPassword as it
// was.
bool TMainFM::LoadRmsPassword()
{
    const int adapter = FindAdapter(m_adapterNames, m_programDb->adapterName);
    if (adapter < 0)
        return false;
    const std::optional<std::string> password = DecipherForAdapter(
        *m_cipher, m_adapterMacs.Strings(adapter), m_programDb->rmsPassword, m_options.settings);
    if (!password)
        return false;
    m_rmsPassword = *password;
    // An empty password is taken over too, but reported as none.
    return !m_rmsPassword.empty();
}
