/*
 * Moves whole configurations between the program and the panel, and sends single live commands
 * over the same link. A download first has ResetForDownload replace the configuration and note
 * what can be put back; DownloadDone then drops those notes, while TransferLinkDown uses them to
 * restore. An upload started by the button passes the user's consent, the model's limits and
 * StartUploadChecked, and ends in UploadDone or TransferLinkDown. Without a connection, the
 * download and upload buttons raise a flag and open one. The live commands check the connection,
 * and several also check the panel's model and version through LiveGateOpen.
 */
#include "kov/runtime/Message.h"
#include "winvyn/model/FunctionSupport.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynData.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynEth.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynTamper.h"
#include "winvyn/shell/EntityDialog.h"
#include "winvyn/shell/FieldAccess.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/TransferTexts.h"

#include <QToolButton>

#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace
{
constexpr std::uint8_t sdiModuleType = 4;
constexpr std::uint32_t eventsBusyTicks = 3000;
constexpr unsigned unsupportedPerLine = 5;

std::string Formatted(const char* format, const std::string& argument)
{
    std::string text;
    TVynData::AppendFormat(text, format, argument.c_str());
    return text;
}

// Switches the link's entity sends off for its life.
class TSendsSuppressed
{
public:
    explicit TSendsSuppressed(TMainLink* link) : m_link(link)
    {
        if (m_link)
            m_link->SuppressEntitySends(true);
    }
    ~TSendsSuppressed()
    {
        if (m_link)
            m_link->SuppressEntitySends(false);
    }
    TSendsSuppressed(const TSendsSuppressed&) = delete;
    TSendsSuppressed& operator=(const TSendsSuppressed&) = delete;

private:
    TMainLink* m_link;
};
// Sets a flag for the call it lives through, also when that throws.
class TFlagForCall
{
public:
    explicit TFlagForCall(bool& flag) : m_flag(flag) { m_flag = true; }
    // The flag ends up false whatever it was before, so a nested use on the same flag would clear
    // it too early for the outer one.
    ~TFlagForCall() { m_flag = false; }
    TFlagForCall(const TFlagForCall&) = delete;
    TFlagForCall& operator=(const TFlagForCall&) = delete;

private:
    bool& m_flag;
};
} // namespace

void TMainFM::BtnDownloadClick(QObject*)
{
    TLocation* location = m_currentLocation;
    if (!location)
        return;
    if (m_connected)
    {
        // Saving comes before the reset, which takes the current configuration away. A refusal in
        // either step leaves the download unstarted.
        if (!SaveBeforeLeaving() || !ResetForDownload(T_DownloadReset::Reset))
            return;
        StartProgressCountdown();
        StartFullDownload();
        return;
    }
    CloseAllConfigForms();
    ShowConfigurationView();
    // The flag is up only while MenuOpenConnectionClick runs, so whatever depends on it has to
    // read it before that call returns.
    TFlagForCall onConnect(m_downloadOnConnect);
    MenuOpenConnectionClick(m_topToolBar->findChild<QToolButton*>("BtnDownload"));
}

// Returns false only when a step was refused or failed, and the caller must then not start the
// download. No location, or the kind None, counts as success with nothing changed.
bool TMainFM::ResetForDownload(T_DownloadReset how)
{
    TLocation* location = m_currentLocation;
    if (!location || how == T_DownloadReset::None)
        return true;
    TVynDB* before = location->Configuration();
    // Noted before the reset, so that TransferLinkDown can put it back together with the old
    // configuration.
    const std::uint64_t turn = m_configurationTurn;
    if (how == T_DownloadReset::Reset)
    {
        if (!ResetConfiguration(false))
            return false;
    }
    else
    {
        // The log buffers are saved while the current configuration is still in place. A failed
        // save stops here, before any form is closed or anything is replaced.
        if (!SaveLogBuffers())
            return false;
        CloseAllConfigForms();
        NewConfiguration();
        if (m_link)
            m_link->LoadLogBuffers(true);
        ShowConfigurationView();
    }
    // Only a configuration the reset kept can be given back when the download fails.
    const bool kept = location->Configuration() != before && m_previousConfiguration.get() == before;
    // Both pointers serve for comparison only: TransferLinkDown checks that the same two
    // configurations are still in their places before it restores.
    m_downloadRestores = kept ? before : nullptr;
    m_downloadTarget = kept ? location->Configuration() : nullptr;
    m_downloadRestoresTurn = turn;
    return true;
}

void TMainFM::StartFullDownload()
{
    if (!m_link)
        return;
    // Set before the link starts, so an end or a break reported from within the call already
    // counts as one of a running download.
    m_downloading = true;
    m_link->StartDownload();
}

void TMainFM::DownloadDone()
{
    // Also reached when no download runs, and then nothing may change. After a real one the
    // restore notes are dropped, so a later loss of the link cannot undo a finished download.
    if (!m_downloading)
        return;
    m_downloading = false;
    m_downloadRestores = nullptr;
    m_downloadTarget = nullptr;
    if (TEntityDialog* dialog = ActiveEntityDialog())
        dialog->ShowSelectedEntity();
}

void TMainFM::TransferLinkDown()
{
    // The flags are copied and cleared before any form closes or message appears, so a second call
    // from there finds no transfer running and does not report it twice.
    const bool downloading = m_downloading;
    const bool uploading = m_uploadRunning;
    m_downloading = false;
    m_uploadRunning = false;
    TLocation* location = m_currentLocation;
    // A download that did not end gives back the configuration it replaced, as long as
    // nothing else replaced either since.
    const bool restore = location && m_downloadTarget && location->Configuration() == m_downloadTarget &&
                         m_downloadRestores && m_previousConfiguration.get() == m_downloadRestores;
    m_downloadRestores = nullptr;
    m_downloadTarget = nullptr;
    m_resetAtLogin = T_DownloadReset::None;
    if (restore)
    {
        // The forms are closed before the swap, since they may still show entities of the
        // configuration that is about to go.
        CloseAllConfigForms();
        location->ReplaceConfiguration(std::move(m_previousConfiguration));
        // The title check below compares this turn with the one saved with the title. If the reset
        // moved the turn from 7 to 8, putting 7 back lets a title saved at 7 return.
        m_configurationTurn = m_downloadRestoresTurn;
        ShowConfigurationView();
    }
    // The configuration the link found is shown again: so is the title that named it.
    if (const std::optional<T_BeforeLink> before = std::exchange(m_beforeLink, std::nullopt);
        before && location && m_configurationTurn == before->turn)
        setWindowTitle(before->title);
    if (downloading)
        Message(TransferText(restore ? TT_DOWNLOAD_CUT_RESTORED : TT_DOWNLOAD_CUT), MT_ERROR);
    if (uploading)
        Message(TransferText(TT_UPLOAD_CUT), MT_ERROR);
}

void TMainFM::BtnUploadClick(QObject*)
{
    if (!HasRight(RIGHT_CHANGE_CONFIG))
        return;
    // No is the default answer, and any answer but Yes, Cancel included, ends here.
    if (MessageDlgDefault(MainText(68), MT_WARNING, MR_NO, MB_YES | MB_NO | MB_CANCEL) != MR_YES)
        return;
    if (!m_connected)
    {
        // The connection runs the checks and starts the upload itself.
        TFlagForCall onConnect(m_uploadOnConnect);
        MenuOpenConnectionClick(m_topToolBar->findChild<QToolButton*>("BtnDownload"));
        return;
    }
    if (m_currentLocation && CheckEntityLimits(m_currentLocation, m_currentLocation->ProductCode()))
        StartUploadChecked();
}

// Gathers every line of the model's report into one warning box. No location counts as a refusal,
// but without a message.
bool TMainFM::CheckEntityLimits(TLocation* location, std::int16_t productCode)
{
    if (!location)
        return false;
    TStrings report;
    if (location->FitsModel(productCode, &report))
        return true;
    std::string lines;
    for (int i = 0; i < report.Count(); ++i)
        lines += report.Strings(i) + "\r\n";
    m_prompter->MessageDlg(Formatted(MainText(114), lines), MT_WARNING, MB_OK);
    return false;
}

bool TMainFM::CheckWanAddress(const std::uint8_t address[4])
{
    const bool zero = address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == 0;
    if (zero && m_currentLocation && m_currentLocation->InModelSet(EthernetModels))
    {
        m_prompter->MessageDlg(MainText(115), MT_WARNING, MB_OK);
        return false;
    }
    return true;
}

// True means that the link was asked to start, not that the upload succeeded; UploadDone reports
// that later. The user's rights and the entity limits are not checked here, so callers have to do
// so where it matters.
bool TMainFM::StartUploadChecked()
{
    TLocation* location = m_currentLocation;
    if (!location || !m_link)
        return false;
    // The panel's configuration goes first; without a system nothing would take its place.
    if (!location->Configuration()->FindEntity(VYN_CLASS_SYSTEM, 0))
    {
        Message(TransferText(TT_NO_SYSTEM), MT_WARNING);
        return false;
    }
    const auto* ethernet =
        dynamic_cast<const TVynEthData*>(location->Configuration()->FindEntity(VYN_CLASS_ETH, 1));
    // A configuration without this entity, or with DHCP on, skips the address check.
    if (ethernet && !ethernet->Dhcp && !CheckWanAddress(ethernet->Ip))
        return false;
    {
        // Entity sends stay off while VerifyFunctionSupport may change entities and the form is
        // reopened, so these changes do not go out one by one ahead of the upload. The block
        // closes before StartUpload, and the early return also switches the sends on again.
        TSendsSuppressed suppressed(m_link.get());
        if (m_connected)
        {
            bool changed = false;
            if (!VerifyFunctionSupport(nullptr, &changed))
                return false;
            if (changed)
                ReopenConfigForm();
        }
    }
    m_link->StartUpload();
    // Before the connection is up nothing has gone to the panel yet.
    m_uploadRunning = m_connected;
    return true;
}

// Brings the outputs of the modules of one type into line with the firmware version, after telling
// the user about options the panel does not support. The form is reopened once at the end, and
// only if an output was added or removed.
void TMainFM::SyncModuleOutputs()
{
    TLocation* location = m_currentLocation;
    if (!location)
        return;
    if (location->HasEntitiesOfKinds(AccessControlKinds) && !location->SupportsAccessControl(true))
        Message(TransferText(TT_NO_ACCESS_CONTROL), MT_INFORMATION);
    const bool setA = location->InModelSet(ModelSetA);
    if (setA && location->UsesAntimaskOptions() && !location->IsModelSetA(true))
        Message(TransferText(TT_NO_ANTIMASK), MT_INFORMATION);
    if (!setA)
        return;
    const TVynList* modules = location->Configuration()->GetList(VYN_CLASS_MODULE);
    const T_VynProductVersion& version = location->Version();
    // The minor number is compared as 0x40, which is 64 decimal: 1 with 0x3F fails, 1 with 0x40
    // passes, 2 with 0 passes and 0 with 0x50 fails.
    const bool subEntities = version.major > 1 || (version.major == 1 && version.minor >= 0x40);
    bool changed = false;
    for (TVynEntity* module = modules ? modules->First() : nullptr; module; module = module->Next())
    {
        if (ModuleType(module) != sdiModuleType)
            continue;
        if (subEntities)
        {
            // The |= always evaluates its right side, so every such module is handled. A
            // short-circuiting || would skip the call once changed is true.
            changed |= CreateModuleSubEntities(module, VYN_CLASS_OUTPUT, 0, 0, 1, sdiModuleType, nullptr) > 0;
            continue;
        }
        // Older firmware has no output on terminal 0: the module's own one goes.
        for (TVynElement* reference = module->Reference(VYN_CLASS_OUTPUT, 0); reference;
             reference = reference->Next())
        {
            const auto* output = dynamic_cast<const TVynOutputData*>(reference->Entity());
            if (output && output->TerminalNr == 0)
            {
                // The loop has to end right after this, because removing the output may take away
                // the reference the loop stands on. At most one output per module is removed in a
                // run.
                RemoveEntity(reference->Entity());
                changed = true;
                break;
            }
        }
    }
    if (changed)
        ReopenConfigForm();
}

// Shows the collected names once and then closes the connection; an empty list does neither.
void TMainFM::ReportUnsupportedEntities()
{
    if (m_unsupportedEntities.Count() == 0)
        return;
    std::string names;
    const int count = m_unsupportedEntities.Count();
    for (int i = 0; i < count; ++i)
    {
        // The separator follows a name only if another comes after it. Six names a to f give "a,
        // b, c, d, e", a line break, then "f", since (4 + 1) % 5 is 0 at the fifth.
        names += m_unsupportedEntities.Strings(i);
        if (i + 1 < count)
            names += (i + 1) % unsupportedPerLine == 0 ? "\r\n" : ", ";
    }
    // Emptied before the box opens, so a call that comes in while it is shown does not report the
    // same names again.
    m_unsupportedEntities.Clear();
    m_prompter->MessageDlg(Formatted(MainText(108), names), MT_WARNING, MB_OK);
    MenuCloseConnectionClick(nullptr);
}

// Builds the kind, the number and, if the open configuration has that entity, its name in quotes.
// An empty result means the message held no readable entity, and UploadDone then falls back to its
// general failure text.
std::string TMainFM::RefusedEntityText(const KovLibrary::TMessage& message) const
{
    std::uint8_t kind = 0;
    std::uint32_t number = 0;
    if (!UnpackRefusedEntity(message.data.get(), message.length, kind, number))
        return {};
    std::string text;
    // The kind comes from the message, so it is checked against the table's size before it is used
    // as an index. An unknown kind gives an empty name, and with number 3 the text becomes " 3".
    const char* kindName = kind < VYN_CLASS_COUNT && ClassNames[kind] ? ClassNames[kind] : "";
    TVynData::AppendFormat(text, "%s %u", kindName, number);
    const TVynDB* configuration = m_currentLocation ? m_currentLocation->Configuration() : nullptr;
    if (const TVynEntity* entity =
            configuration ? configuration->FindEntity(T_VynClass(kind), number) : nullptr)
        TVynData::AppendFormat(text, " (\"%s\")", entity->Name());
    return text;
}

void TMainFM::UploadDone(const KovLibrary::TMessage& message)
{
    // Cleared first, because ReportUnsupportedEntities may close the connection, and
    // TransferLinkDown would otherwise report this finished upload as cut off.
    m_uploadRunning = false;
    if (message.param == 0)
        Message(ShellText(ST_UPLOAD_DONE), MT_INFORMATION);
    else if (const std::string refused = RefusedEntityText(message); !refused.empty())
        Message(Formatted(TransferText(TT_UPLOAD_REFUSED), refused), MT_ERROR);
    else
        Message(ShellText(ST_UPLOAD_FAILED), MT_ERROR);
    ReportUnsupportedEntities();
}

// True guarantees that m_link is not null, and callers use the link on the strength of it. A
// change that drops that test would break them.
bool TMainFM::LiveGateOpen() const
{
    return m_connected && m_link && m_currentLocation && m_currentLocation->InModelSet(ModelSetA) &&
           m_currentLocation->VersionAtLeast(0, 0x20);
}

void TMainFM::SetEntityState(TVynEntity* entity, std::uint8_t value)
{
    if (!HasRight(RIGHT_CHANGE_CONFIG))
    {
        Message(MainText(75), MT_ERROR);
        return;
    }
    if (!entity)
        return;
    if (m_connected)
    {
        // While connected, the new state is only sent to the panel; the entity here is left
        // unchanged by this method. Without a connection the branches below write it straight into
        // the entity.
        if (m_link)
            m_link->SendNewState(entity, value);
        return;
    }
    // An area takes the value whole. An input takes only its lowest bit, as the bypassed bit, and
    // keeps its other bits: 1 sets the bypass, while 0 and 2 both clear it.
    if (auto* area = dynamic_cast<TVynArea*>(entity))
        area->SetState(value);
    else if (auto* input = dynamic_cast<TVynInput*>(entity))
        input->SetState(static_cast<std::uint8_t>((input->State() & ~TVynInput::bypassedBit) |
                                                  ((value & 1) ? TVynInput::bypassedBit : 0)));
    else if (auto* tamper = dynamic_cast<TVynTamper*>(entity))
        tamper->SetState(
            value != 0 ? 0 : static_cast<std::uint8_t>((tamper->State() & 0xF0) + TVynTamper::bypassed));
}

void TMainFM::SetDiagnosedEntity(const TVynEntity* entity, std::uint8_t value)
{
    if (m_connected && m_link)
        m_link->SendDiagnosedEntity(entity, value);
}

void TMainFM::ForceExtendedDiagnostics(std::uint32_t value)
{
    if (LiveGateOpen())
        m_link->SendForceExtDiagn(value);
}

void TMainFM::SendModuleTest(const std::string& text)
{
    if (LiveGateOpen())
        m_link->SendModuleTest(text);
}

void TMainFM::RequestDiagnostics(std::uint16_t kind)
{
    if (LiveGateOpen())
        m_link->QueryDiagnostics(kind);
}

void TMainFM::SetAreaArmed(std::uint32_t area, bool armed, int)
{
    if (!m_connected || !m_link)
        return;
    // The connection was tested separately above so that this warning appears only when a
    // connected panel's model or version is the obstacle. Without a connection the call ends
    // silently.
    if (!LiveGateOpen())
    {
        Message(IndexedTexts[109], MT_WARNING);
        return;
    }
    m_link->SendAreaState(area, armed);
}

void TMainFM::SendNumbers(bool clip)
{
    if (!m_link || !m_currentLocation)
        return;
    std::string texts[TLocation::isdnNumbers];
    // The same flag picks the source here and the tag below, so the two must change together.
    for (unsigned i = 0; i < TLocation::isdnNumbers; ++i)
        texts[i] = clip ? m_currentLocation->Clip(i) : m_currentLocation->Msn(i);
    m_link->SendNumberList(texts, clip ? XML_CLIP : XML_MSN);
}

void TMainFM::SendEntityUpdate(TVynEntity* entity)
{
    if (entity && m_link && m_connected)
        m_link->SendEntity(entity, true);
}

void TMainFM::ExtendBusyTimer(std::uint32_t ticks)
{
    if (m_link)
        m_link->ExtendBusyTimer(ticks);
}

bool TMainFM::IsLinkBusy() const
{
    // No connection or no link counts as busy, so a caller that waits for an idle link does not go
    // ahead without one.
    return !m_connected || !m_link || m_link->IsBusy();
}

void TMainFM::RequestEvents()
{
    const TVynDB* configuration = m_currentLocation ? m_currentLocation->Configuration() : nullptr;
    const TVynList* entries = configuration ? configuration->GetList(VYN_CLASS_LOGENTRY) : nullptr;
    const TVynEntity* last = entries ? entries->Last() : nullptr;
    if (m_connected)
    {
        // The interface is blocked while the events come in. TimerTimer unblocks it when the
        // countdown ends and the progress bar is full.
        EnableUi(false);
        StartProgressCountdown();
    }
    // Continues after the last entry held: if its index is 41 the request starts at 42, and an
    // empty or missing list starts at 0.
    if (m_link)
        m_link->QueryRange(VYN_CLASS_LOGENTRY, 0, last ? last->Index() + 1 : 0, 0);
    ExtendBusyTimer(eventsBusyTicks);
}

void TMainFM::ClearEvents()
{
    TVynDB* configuration = m_currentLocation ? m_currentLocation->Configuration() : nullptr;
    // The entries in memory go first and stay gone even if erasing the log buffers fails below.
    if (TVynList* entries = configuration ? configuration->GetList(VYN_CLASS_LOGENTRY) : nullptr)
        entries->RemoveAll();
    if (m_link && !m_link->EraseLogBuffers())
    {
        // snprintf cuts a text that is too long for the buffer, for example because of a long
        // path, and still terminates it.
        char text[2048];
        // What the next opening shows: the entries again, or none when it finishes the erasing.
        std::snprintf(text, sizeof text,
                      ShellText(m_link->ErasedAtOpening() ? ST_LOG_ERASED_AT_OPENING : ST_LOG_NOT_ERASED),
                      m_selectedPath.c_str());
        Message(text, MT_ERROR);
    }
}

// Asks for no confirmation and does not check the entity limits itself, unlike BtnUploadClick.
void TMainFM::PrepareUpload()
{
    if (m_connected)
        StartUploadChecked();
    else if (m_link)
        // Marked pending: the panel's acceptance of the login starts it with its checks.
        m_link->StartUpload();
}
