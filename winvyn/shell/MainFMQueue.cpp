/*
 * Turns the messages that reach the main window into changes of what it shows and of the link to
 * the panel. WndProc receives window messages and passes queue messages to OnQueueMessage, which
 * leaves ids it has no case for to QueueProgress. A newly identified link goes through Identify,
 * which checks the reported product and version against m_currentLocation, calls OnLinkState
 * directly and then either posts the login result or sends a password. OnPanelLoggedIn picks
 * upload or download from the link's own state, and OnXmlReceived feeds received blocks to the
 * link.
 */
#include "kov/runtime/Clock.h"
#include "platform/forms/Text.h"
#include "winvyn/link/LinkTexts.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/shell/EntityDialog.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/ServerForm.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/SmallWindows.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMdiArea>
#include <QProgressBar>

#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

namespace
{
// Counted from the moment the message box closes, not from when it opened.
constexpr std::uint64_t panelMessageRepeatMs = 3000;
// One byte major, one byte minor, then the text. Identify copies textLength bytes from offset 2,
// so textLength may be at most 31.
constexpr std::size_t versionRecordSize = 33;

// Every packet lights the LED again: restyling a widget is dear, so only a change does it.
void SetLed(QFrame* led, const char* colour)
{
    // A widget not yet lit has no such property and compares as an empty string, so its first call
    // does set the style.
    if (led->property("colour").toString() == QLatin1String(colour))
        return;
    led->setStyleSheet(QString("background-color: %1; border-radius: 6px;").arg(colour));
    led->setProperty("colour", colour);
}

bool SameVersion(const T_VynProductVersion& a, const T_VynProductVersion& b)
{
    // The bounded compare needs no terminator in a full text field and ignores bytes after an
    // earlier one.
    return a.major == b.major && a.minor == b.minor &&
           std::strncmp(a.text, b.text, T_VynProductVersion::textLength) == 0;
}
} // namespace

Platform::LRESULT TMainFM::WndProc(Platform::UINT message, Platform::WPARAM wParam, Platform::LPARAM lParam)
{
    // The number is handed out at run time, the same for every program that registers this string,
    // so it cannot be a case label and is compared under default.
    static const Platform::UINT activateMessage = Platform::RegisterWindowMessage("WinVyn, Kovmark");
    switch (message)
    {
    case WM_MAIN_QUEUE:
        OnQueueMessage(reinterpret_cast<KovLibrary::TMessage*>(lParam));
        return 1;
    case WM_LINK_STATE:
        OnLinkState(wParam, lParam);
        return 0;
    case WM_PANEL_LOGGED_IN:
        OnPanelLoggedIn();
        return 0;
    case WM_XML_RECEIVED:
        OnXmlReceived(wParam, lParam);
        return 0;
    case WM_PASSWORD_CANCELLED:
        OnPasswordCancelled();
        return 0;
    case WM_REMOTE_COMMAND:
        OnRemoteCommand(std::uint32_t(wParam));
        return 0;
    case WM_MDIDESTROY:
        OnMdiDestroy(lParam);
        return 0;
    default:
        if (message == activateMessage)
            ActivateInstance();
        return 0;
    }
}

void TMainFM::ActivateInstance()
{
    // Clears only the minimised bit, so a window that was maximised before comes back maximised.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TMainFM::OnQueueMessage(KovLibrary::TMessage* message)
{
    if (!message)
        return;
    // Counts handlers in progress, as one that processes messages can be entered again. The
    // destructor lowers the count on each way out, exceptions included.
    struct TDepth
    {
        int& depth;
        explicit TDepth(int& counter) : depth(counter) { ++depth; }
        ~TDepth() { --depth; }
    } depth(m_queueDepth);
    try
    {
        switch (message->id)
        {
        case MSG_SOCKET_DATA:
            SetLed(m_ledRx, "lime");
            break;
        case MSG_LINK_IDENTIFIED:
            Identify(message);
            break;
        case MSG_LINK_CLOSED:
            // Posted, so the link-down work runs after this handler has returned. A wParam of 0
            // has bit 0 clear, which OnLinkState reads as no connection.
            Platform::PostMessage(m_handle, WM_LINK_STATE, 0, 0);
            if (message->param == LF_DOCUMENT_TOO_LARGE || message->param == LF_NO_ANSWER)
                Message(
                    LinkText(message->param == LF_NO_ANSWER ? LT_LINK_NO_ANSWER : LT_LINK_ANSWER_TOO_LARGE),
                    MT_ERROR);
            break;
        case MSG_PANEL_MESSAGE:
            // The text is cut at message->length, so it needs no terminator; a message with no
            // data shows as an empty text.
            if (message->param == 1)
                ShowPanelMessage(message->data
                                     ? std::string(reinterpret_cast<const char*>(message->data.get()),
                                                   strnlen(reinterpret_cast<const char*>(message->data.get()),
                                                           message->length))
                                     : std::string());
            break;
        case MSG_LINK_SENDING:
            SetLed(m_ledTx, "red");
            break;
        case MSG_REFERENCE_ADDED:
        case MSG_REFERENCE_REMOVED:
            // The sender is the entity that holds the reference and param is the id of the one it
            // points to. The report is dropped when either cannot be resolved.
            if (auto* from = dynamic_cast<TVynEntity*>(message->sender))
                if (TVynEntity* to = LookupEntity(message->param))
                {
                    if (message->id == MSG_REFERENCE_ADDED)
                        OnReferenceAdded(from, to);
                    else
                        OnReferenceRemoved(from, to);
                }
            break;
        case MSG_ENTITY_ADDED:
            if (auto* entity = dynamic_cast<TVynEntity*>(message->sender))
                OnEntityAdded(entity);
            break;
        case MSG_ENTITY_REMOVED:
            if (auto* entity = dynamic_cast<TVynEntity*>(message->sender))
                OnEntityRemoved(entity);
            break;
        case MSG_DIALER_LED_ON:
            SetLed(m_statusDialer, "green");
            break;
        case MSG_DIALER_LED_OFF:
            SetLed(m_statusDialer, "red");
            break;
        default:
            QueueProgress(message);
            break;
        }
    }
    catch (const std::exception& error)
    {
        Message(error.what(), MT_ERROR);
    }
}

void TMainFM::ShowPanelMessage(const std::string& text)
{
    const std::uint64_t now = KovLibrary::TClock::Current().Tick();
    // Closed at tick 10000, the same text is dropped up to tick 13000 and shown again from 13001.
    // Another text in between replaces m_lastPanelMessage, so the first one then shows at once.
    if (text == m_lastPanelMessage && now - m_panelMessageClosed <= panelMessageRepeatMs)
        return;
    // While a box is open m_panelMessageClosed still holds the time of an earlier box, so the test
    // above can let a repeat through; this one stops it.
    if (!m_openPanelMessage.empty() && text == m_openPanelMessage)
        return;
    m_lastPanelMessage = text;
    m_openPanelMessage = text;
    Message(text, MT_ERROR);
    m_openPanelMessage.clear();
    m_panelMessageClosed = KovLibrary::TClock::Current().Tick();
}

// Settles which product and version the location has before a password is sent. A refusal closes
// the connection and returns, so the steps below it can rely on the checks above.
void TMainFM::Identify(KovLibrary::TMessage* message)
{
    T_VynProductVersion reported{};
    if (message->data && message->length > 0)
    {
        // Starts as zeros, so a short message leaves the rest empty: the two bytes 03 12 (hex)
        // give major 3, minor 0x12 and no text. Longer data is cut at the record size.
        unsigned char record[versionRecordSize]{};
        std::memcpy(record, message->data.get(), std::min<std::size_t>(message->length, versionRecordSize));
        reported.major = record[0];
        reported.minor = record[1];
        std::memcpy(reported.text, record + 2, T_VynProductVersion::textLength);
    }
    TLocation* location = m_currentLocation;
    if (!location)
    {
        MenuCloseConnectionClick(nullptr);
        return;
    }
    std::int16_t code = std::int16_t(message->param);
    const bool locationSetA = location->InModelSet(ModelSetA);
    if (code == 0)
    {
        // The panel named no product, so one is assumed. Location and code then hold the same
        // value and the mismatch test further down passes.
        code = locationSetA ? PRODUCT_ASSUMED_SET_A : PRODUCT_ASSUMED;
        location->SetProduct(code);
    }
    else if (!locationSetA && code == ModelFamily(location->ProductCode()))
        code = location->ProductCode();

    bool changed = false;
    const std::int16_t own = location->ProductCode();
    // With an assumed product, or no reported major, only the text is kept and the numbers become
    // zero, which OnLinkState shows as question marks. Otherwise a difference is noted here and
    // stored once the product has been accepted.
    if (own == 0 || own == PRODUCT_ASSUMED || own == PRODUCT_ASSUMED_SET_A || reported.major == 0)
    {
        T_VynProductVersion version{};
        std::memcpy(version.text, reported.text, T_VynProductVersion::textLength);
        location->SetVersion(version);
    }
    else
        changed = !SameVersion(location->Version(), reported);
    // Saved before the location takes it (told when that fails); a link's temporary location is
    // in no database and takes it alone.
    const auto store = [this, location](const std::function<void(TLocation*)>& set)
    {
        TWinVynDB& own = *m_programDb;
        if (!SameLocation(own, location))
        {
            set(location);
            return;
        }
        // The change has to be made on the location inside the database handed to the callback, so
        // it is looked up there again instead of using the captured pointer.
        static_cast<void>(ChangeProgramDb(
            [&](TWinVynDB& db)
            {
                set(SameLocation(db, location));
                return true;
            }));
    };

    if (own == PRODUCT_AUTO)
    {
        // A location that takes its product from the panel accepts only a code that belongs to a
        // known family.
        if (ModelFamily(code) == 0)
        {
            Message(MainText(96), MT_ERROR);
            MenuCloseConnectionClick(nullptr);
            return;
        }
        // Told when it fails; the location then stays as the database holds it.
        store([&](TLocation* same) { same->SetProduct(code); });
    }
    else if (!(own == code || (!location->InModelSet(ModelSetA) && ModelFamily(own) == code)))
    {
        Message(MainText(94), MT_ERROR);
        MenuCloseConnectionClick(nullptr);
        return;
    }

    if (location->InModelSet(ModelSetA))
    {
        // Locations in this set are tied to a version range: the first connection records it, and
        // a later one that reports a version from another range is refused.
        const std::uint32_t range = TLocation::VersionRangeFor(reported.major, reported.minor);
        if (location->VersionRange() == 0)
        {
            store([&](TLocation* same) { same->SetVersionRange(range); });
        }
        else if (location->VersionRange() != range)
        {
            Message(MainText(95), MT_ERROR);
            MenuCloseConnectionClick(nullptr);
            return;
        }
    }
    const bool noRange = !location->InModelSet(ModelSetA) && location->VersionRange() != 0;
    // Both changes go into one store call, so a database location is saved at most once here.
    if (changed || noRange)
        store(
            [&](TLocation* same)
            {
                if (changed)
                    same->SetVersion(reported);
                if (noRange)
                    same->SetVersionRange(0);
            });

    const bool uploading = m_link && m_link->IsUploading();
    // Product code in the upper 16 bits, major in bits 8 to 15, minor in the low byte: code 5 with
    // version 3 and 0x12 gives 0x00050312. Bit 1 of the first argument marks an upload.
    OnLinkState(uploading ? 3 : 1, Platform::LPARAM(std::uint32_t(std::uint16_t(code)) << 16 |
                                                    std::uint32_t(reported.major) << 8 | reported.minor));

    // With an assumed product no password is exchanged; the login counts as done and is posted to
    // follow this handler.
    if (code == 0 || code == PRODUCT_ASSUMED || code == PRODUCT_ASSUMED_SET_A)
    {
        Platform::PostMessage(m_handle, WM_PANEL_LOGGED_IN, 0, 0);
        return;
    }
    // A password already held is sent without asking, unless LinkStarted() reports true; then the
    // user is asked, with an empty field.
    if (!m_panelPassword.empty() && !LinkStarted())
    {
        if (m_link)
            m_link->SendPassword(m_panelPassword);
        return;
    }
    std::string password = m_autoLogin && !LinkStarted() ? m_options.defaultPanelPassword : std::string();
    if (m_prompter->PasswordQuery(FindText(LoginFormTexts, 2), PanelPasswordPrompt(), password))
    {
        if (m_link)
            m_link->SendPassword(password);
    }
    else
        Platform::PostMessage(m_handle, WM_PASSWORD_CANCELLED, 0, 0);
}

bool TMainFM::QueueProgress(KovLibrary::TMessage* message)
{
    if (!m_progress)
        return false;
    QProgressBar* gauge = m_progress->ProgressBar();
    switch (message->id)
    {
    case MSG_UPLOAD_STARTED:
        // Tag 1 marks the window as showing an upload, 0 a query.
        m_progress->SetTag(1);
        m_progress->Restart(int(message->param));
        m_progress->SetCaptions(MainText(109), MainText(110));
        m_progress->ShowBelowDiagnostics(m_diagnostics);
        return true;
    case MSG_UPLOAD_STEP:
        m_progress->SetPosition(m_progress->Position() + 1);
        return true;
    case MSG_UPLOAD_DONE:
        m_progress->hide();
        EnableUi(true);
        UploadDone(*message);
        return true;
    case MSG_QUERY_STARTED:
        // A query that starts while the window is up keeps the running gauge instead of setting it
        // back.
        if (m_progress->isVisible())
            return true;
        m_progress->Restart(int(message->param));
        m_progress->SetCaptions(MainText(111), "");
        gauge->setTextVisible(false);
        m_progress->SetTag(0);
        m_progress->ShowBelowDiagnostics(m_diagnostics);
        return true;
    case MSG_QUERY_STEP:
        // Starts over after the maximum, as there can be more steps than announced: with a maximum
        // of 10, position 10 is followed by 0.
        m_progress->SetPosition(m_progress->Position() < gauge->maximum() ? m_progress->Position() + 1 : 0);
        return true;
    case MSG_QUERY_DONE:
        // The low byte of param is the kind that finished. Only the kind queried last ends the
        // download; earlier ones leave the gauge running.
        if ((message->param & 0xFF) != m_lastQueriedKind)
            return true;
        m_progress->SetPosition(gauge->maximum());
        if (m_link)
            m_link->ClearQueriedKinds();
        ShortProgressCountdown();
        DownloadDone();
        if (m_lastQueriedKind == 13)
            RefreshSelectedEntity();
        return true;
    default:
        return false;
    }
}

void TMainFM::OnLinkState(Platform::WPARAM wParam, Platform::LPARAM lParam)
{
    if (TEntityDialog* dialog = FirstChildDialog())
        dialog->RefreshModuleNames(1);
    // Bit 0 tells whether the link is up, bit 1 whether an upload is due.
    if (!(wParam & 1))
    {
        m_loggedIn = false;
        ShowConnectionState(false);
        m_labTypeVersion->setText(Forms::FromBytes(MainText(116)));
        TransferLinkDown();
        return;
    }
    const std::int16_t code = std::int16_t(std::uint32_t(lParam) >> 16);
    const char* name = ModelDisplayName(code);
    char text[128];
    // The bytes are printed in hexadecimal with at least two digits, so major 3 and minor 0x12
    // read v.03.12. They come from the location, not from lParam.
    if (m_currentLocation && m_currentLocation->Version().major != 0)
        std::snprintf(text, sizeof text, "%s v.%.02x.%.02x", name, m_currentLocation->Version().major,
                      m_currentLocation->Version().minor);
    else
        std::snprintf(text, sizeof text, "%s v.??.??", name);
    m_labTypeVersion->setText(Forms::FromBytes(text));
    if (m_currentLocation)
        m_labTypeVersion->setToolTip(Forms::FromBytes(m_currentLocation->Version().text));
    if (code == PRODUCT_ASSUMED || code == PRODUCT_ASSUMED_SET_A)
    {
        std::snprintf(text, sizeof text, "Geen product type verzonden.\r\nVeronderstelde product type: %s",
                      name);
        Message(text, MT_INFORMATION);
    }
    if (wParam & 2)
    {
        // Sends are held back while the module outputs are brought in line, and released on both
        // ways out; the exception itself goes on to the caller.
        if (m_link)
            m_link->SuppressEntitySends(true);
        try
        {
            SyncModuleOutputs();
        }
        catch (...)
        {
            if (m_link)
                m_link->SuppressEntitySends(false);
            throw;
        }
        if (m_link)
            m_link->SuppressEntitySends(false);
    }
    ShowConfigurationView();
    ShowConnectionState(true);
}

void TMainFM::OnPanelLoggedIn()
{
    StartProgressCountdown();
    // Taken once and set back to None, so the choice made for this login does not carry over to a
    // later one.
    const T_DownloadReset reset = std::exchange(m_resetAtLogin, T_DownloadReset::None);
    if (m_link && !m_link->IsUploading())
    {
        // The configuration shown stays, with what it received: no download goes over it.
        if (ResetForDownload(reset))
            StartFullDownload();
        else
            MenuCloseConnectionClick(nullptr);
    }
    else if (m_link && !StartUploadChecked())
        MenuCloseConnectionClick(nullptr);
    m_loggedIn = true;
}

void TMainFM::OnPasswordCancelled()
{
    MenuCloseConnectionClick(findChild<QAction*>("MenuCloseConnection"));
}

void TMainFM::OnXmlReceived(Platform::WPARAM wParam, Platform::LPARAM lParam)
{
    // The block belongs to this handler from here on and is freed with delete[], so the poster
    // must allocate it with new char[] and let go of it.
    std::unique_ptr<char[]> block(reinterpret_cast<char*>(lParam));
    if (m_serverForm && m_serverForm->isVisible() && block)
        m_serverForm->AppendLinkText(block.get(), std::size_t(wParam));
    if (m_link && block)
        m_link->ParseData(block.get(), std::size_t(wParam));
}
