/*
 * Carries a location through its life in the main window: opening it with its folder, default
 * entities and logs, loading, saving, exporting or resetting its configuration, and closing it.
 * OpenLocation makes it current and sets m_selectedPath, on which the dialogs, the logs and bare
 * file names rely; OpenLocationFile then reads a file into it and puts the former configuration
 * back when that fails. Before a load, a reset or a close gives up a configuration, received log
 * entries are saved or the user lets them go, and a false answer there stops the step.
 */
#include "kov/runtime/FileReplacement.h"
#include "platform/forms/FileDialogColumns.h"
#include "platform/forms/Text.h"
#include "winvyn/link/VynXmlClient.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/shell/EntityDialog.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/MainFMLink.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/SmallWindows.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QMdiArea>
#include <QTreeWidget>

#include <array>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{
// The module MenuOpenFileClick adds to a configuration read without it: its number, type,
// connection type and serial number.
constexpr std::uint32_t mainSystemModule = 7000;
constexpr std::uint8_t mainSystemModuleType = 128;
constexpr std::uint8_t mainSystemConnectionType = 4;
constexpr std::uint32_t mainSystemSerial = 0x80000000u;
constexpr std::size_t scheduleNameLength = 20;

void SetActionEnabled(QObject* window, const char* name, bool enabled)
{
    if (auto* action = window->findChild<QAction*>(name))
        action->setEnabled(enabled);
}

// The part after the last "/", the whole path when it has none.
std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The open location's MSN and CLIP texts.
struct T_Numbers
{
    std::array<std::string, TLocation::isdnNumbers> msn;
    std::array<std::string, TLocation::isdnNumbers> clip;

    // The numbers belong to the location and not to its configuration, so ReplaceConfiguration
    // does not bring them back. OpenLocationFile takes this copy before a load and writes it back
    // with To when the load fails.
    static T_Numbers Of(const TLocation& location)
    {
        T_Numbers numbers;
        for (unsigned i = 0; i < TLocation::isdnNumbers; ++i)
        {
            numbers.msn[i] = location.Msn(i);
            numbers.clip[i] = location.Clip(i);
        }
        return numbers;
    }
    void To(TLocation& location) const
    {
        for (unsigned i = 0; i < TLocation::isdnNumbers; ++i)
        {
            location.SetMsn(i, msn[i]);
            location.SetClip(i, clip[i]);
        }
    }
};
} // namespace

std::string TMainFM::Banner()
{
    return std::string("WinVyn ") + programVersionText;
}

// Null when the link is missing or of another class, so callers test it. The file hosts are given
// to the client on first use, while it has no configuration file yet.
TVynXmlClient* TMainFM::FileClient()
{
    auto* link = dynamic_cast<TMainFMLink*>(m_link.get());
    if (!link)
        return nullptr;
    TVynXmlClient& client = link->Client();
    if (!client.ConfigurationFile())
        client.SetFileHosts(&m_fileHosts, &m_fileHosts);
    return &client;
}

std::string TMainFM::LocationPath(const std::string& path) const
{
    // A bare name such as a.dat is taken from m_selectedPath; a path with a slash is used as it
    // is.
    return path.find('/') == std::string::npos ? m_selectedPath + "/" + path : path;
}

void TMainFM::SetOpenTitle(const std::string& fileName)
{
    if (!m_currentLocation)
        return;
    const std::string banner = Banner();
    char title[1024];
    if (fileName.empty())
        std::snprintf(title, sizeof title, "%s - %s %s (%s)", banner.c_str(), MainText(76),
                      m_currentLocation->Name().c_str(), m_currentLocation->IpAddress().c_str());
    else
        std::snprintf(title, sizeof title, "%s - %s %s (%s) - %s", banner.c_str(), MainText(76),
                      m_currentLocation->Name().c_str(), m_currentLocation->IpAddress().c_str(),
                      fileName.c_str());
    setWindowTitle(Forms::FromBytes(title));
}

QFileDialog* TMainFM::MakeFileDialog(QFileDialog*& dialog, const char* name, const char* title, bool save)
{
    // Each dialog is made once and kept through the reference to its member. The folder set below
    // is therefore only the first one, and callers change it later.
    if (dialog)
        return dialog;
    dialog = new QFileDialog(this, title);
    dialog->setObjectName(name);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilter("WinVyn data (*.dat)");
    dialog->setDefaultSuffix("dat");
    if (save)
    {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    }
    else
        dialog->setFileMode(QFileDialog::ExistingFile);
    if (!m_selectedPath.empty())
        dialog->setDirectory(Forms::FromBytes(m_selectedPath));
    Forms::FitFileDialogColumns(*dialog);
    return dialog;
}

QFileDialog* TMainFM::OpenFileDialog()
{
    return MakeFileDialog(m_openFileDialog, "OpenFileDialog", "Open file", false);
}

QFileDialog* TMainFM::SaveDialog()
{
    return MakeFileDialog(m_saveDialog, "SaveDialog", "Save file", true);
}

QFileDialog* TMainFM::ExportDialog()
{
    return MakeFileDialog(m_exportDialog, "ExportDialog", "Export file", true);
}

bool TMainFM::ExecFileDialog(QFileDialog* dialog, std::string& path)
{
    if (m_prompter->ExecModal(*dialog) != QDialog::Accepted)
        return false;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty())
        return false;
    path = Forms::ToBytes(files.first());
    // An existing file is not required, since a save may name a new one. path is already filled
    // when a folder makes this false, so it counts only with a true answer.
    return !path.empty() && !fs::is_directory(path);
}

bool TMainFM::OpenLocation(TLocation* location)
{
    if (!location)
        return false;
    if (location->ProductCode() == 0)
    {
        Message(MainText(112), MT_ERROR);
        m_comboProduct->setFocus();
        return false;
    }
    const auto* group = dynamic_cast<const TLocationDB*>(location->ListPtr());
    // A location of no group uses the data folder itself. Its name takes no part in the path, so
    // the check below applies only to grouped ones.
    const std::string folder =
        group ? m_dataFolder + "/" + group->Name() + "/" + location->Name() : m_dataFolder;
    // Names from outside the tree (a link, the remote manager) never lead out of the data folder.
    if (group &&
        (!IsFolderName(group->Name()) || !IsFolderName(location->Name()) || !InsideDataFolder(folder)))
    {
        Message(ShellText(ST_PATH_OUTSIDE), MT_ERROR);
        return false;
    }
    m_locationInfoPanel->hide();
    // Comes before the title, the default entities and the logs, which all do nothing without a
    // current location.
    SetCurrentLocation(location);
    m_previousConfiguration.reset();
    m_selectedPath = folder;
    MakeFolder(m_selectedPath);
    for (QFileDialog* dialog : {OpenFileDialog(), SaveDialog()})
    {
        dialog->setDirectory(Forms::FromBytes(m_selectedPath));
        dialog->selectFile(QString());
    }
    SetOpenTitle("");
    for (const char* name : {"MenuCloseLocation", "MenuOpenConnection", "MenuConnectionAction",
                             "MenuOpenFile", "MenuSaveFile", "menuExportFile"})
        SetActionEnabled(this, name, true);
    for (const char* name : {"MenuCloseConnection", "MenuGroupAction", "MenuAddLocation",
                             "MenuDeleteLocation", "MenuModifyLocation"})
        SetActionEnabled(this, name, false);
    m_sideToolBar->show();
    m_mdi->show();
    CreateDefaultEntities();
    LoadLogBuffers();
    EnableTopToolBar(true);
    if (auto* diagnostics = m_topToolBar->findChild<QWidget*>("BtnDiagnostics"))
        diagnostics->setEnabled(location->InModelSet(ModelSetA));
    RefreshToolBars(false);
    return true;
}

void TMainFM::NewConfiguration()
{
    if (!m_currentLocation)
        return;
    // The old configuration is not destroyed but kept until the next one takes its place here, so
    // OpenLocationFile can put it back.
    m_previousConfiguration = m_currentLocation->ReplaceConfiguration(nullptr);
    ++m_configurationTurn;
}

bool TMainFM::OpenLocationFile(const std::string& path)
{
    if (!m_currentLocation)
        return false;
    const std::string fullPath = LocationPath(path);
    std::error_code error;
    TVynXmlClient* client = FileClient();
    if (!client || !fs::is_regular_file(fullPath, error))
        return false;
    // Entries received since the files were read stay in them, or the user lets them go.
    if (!SaveLogBuffers())
        return false;
    const QString title = windowTitle();
    SetOpenTitle(FileNameOf(path));
    CloseAllConfigForms();
    // A file that does not read (damaged, cut short, its password not given) replaces nothing:
    // the configuration shown stays, and a save does not put an empty one over the file.
    std::unique_ptr<TVynDB> earlier = std::move(m_previousConfiguration);
    const T_Numbers numbers = T_Numbers::Of(*m_currentLocation);
    // NewConfiguration overwrites m_previousConfiguration, so its old content waits in earlier.
    // With A shown and B previous, the load works with A previous; a failure makes A the shown one
    // and B the previous one again.
    NewConfiguration();
    if (!client->LoadConfigurationFile(fullPath, m_currentLocation->Key(), true))
    {
        m_mainScheduler->Disable(m_mainQueue);
        // What was read so far comes back from ReplaceConfiguration and is destroyed at the end of
        // this line, while the queue is still disabled. Disable and Enable must stay paired, or
        // the main queue would remain stopped.
        m_currentLocation->ReplaceConfiguration(std::move(m_previousConfiguration));
        m_previousConfiguration = std::move(earlier);
        numbers.To(*m_currentLocation);
        m_mainScheduler->Enable(m_mainQueue);
        setWindowTitle(title);
        ShowConfigurationView();
        return false;
    }
    LoadLogBuffers();
    m_mainQueue->FlushMessages(nullptr);
    ShowConfigurationView();
    // The answer is not used: a file beyond the model's limits stays open, but SaveConfiguration
    // refuses to save it until it fits.
    CheckEntityLimits(m_currentLocation, m_currentLocation->ProductCode());
    SaveDialog()->selectFile(Forms::FromBytes(fullPath));
    // Cleared last, so that a mark set by the load, the flushed messages or the view does not
    // count as a change of the user.
    m_modified = false;
    return true;
}

bool TMainFM::SaveBeforeLeaving()
{
    if (!m_modified)
        return true;
    const int answer = m_prompter->MessageDlg(MainText(67), MT_CONFIRMATION, MB_YES | MB_NO | MB_CANCEL);
    if (answer != MR_YES && answer != MR_NO)
        return false;
    // Changes the user chose to keep are never dropped: an unsaved configuration stays.
    return answer == MR_NO || SaveConfiguration();
}

bool TMainFM::ResetConfiguration(bool ask)
{
    if (ask && !SaveBeforeLeaving())
        return false;
    if (!m_currentLocation)
        return true;
    if (!SaveLogBuffers())
        return false;
    CloseAllConfigForms();
    // The numbers are the location's own and would outlive the configuration.
    for (unsigned i = 0; i < TLocation::isdnNumbers; ++i)
    {
        m_currentLocation->SetMsn(i, "");
        m_currentLocation->SetClip(i, "");
    }
    NewConfiguration();
    LoadLogBuffers();
    ShowConfigurationView();
    return true;
}

void TMainFM::LoadLogBuffers()
{
    TVynXmlClient* client = FileClient();
    if (!client || !m_currentLocation)
        return;
    // The folder goes first, as the load reads from it. m_selectedPath must be the location's
    // folder by now, which OpenLocation sees to.
    client->LogBuffers()->SetFolder(m_selectedPath);
    client->LogBuffers()->LoadLogBuffers(true);
}

bool TMainFM::SaveLogBuffers()
{
    TVynXmlClient* client = FileClient();
    // True means that the caller may go on, not that something was saved: there was nothing to
    // save, the save worked, or the user gave the entries up below. The tests run from left to
    // right, so client is tested before it is used.
    if (!client || !m_currentLocation || !client->LogBuffers()->Unsaved() ||
        client->LogBuffers()->SaveLogBuffers(true))
        return true;
    char text[2048];
    std::snprintf(text, sizeof text, ShellText(ST_LOG_NOT_SAVED), m_selectedPath.c_str());
    return m_prompter->MessageDlg(text, MT_WARNING, MB_YES | MB_NO, MR_NO) == MR_YES;
}

void TMainFM::AddDefaultEntity(T_VynClass kind, std::uint32_t number, bool synced)
{
    if (TVynEntity* entity = GetOrCreateEntity(kind, 0, number))
    {
        // The mark is only set here, not cleared: with false, an entity that is already synced
        // stays so.
        if (synced)
            entity->SetSynced(1);
        CommitEntity(entity);
    }
}

void TMainFM::CreateDefaultEntities()
{
    if (!m_currentLocation)
        return;
    const bool setA = m_currentLocation->InModelSet(ModelSetA);
    // Entities are found or created, so those already there are not made twice. The system entity
    // is marked synced only while m_connected holds; the PACs are not marked here at all.
    AddDefaultEntity(VYN_CLASS_SYSTEM, 0, m_connected);
    for (int n = 1; n <= m_currentLocation->MaxPacCount(); ++n)
        AddDefaultEntity(VYN_CLASS_PAC, std::uint32_t(n), false);
    AddDefaultEntity(VYN_CLASS_ETH, 1, true);
    AddDefaultEntity(VYN_CLASS_ETH, 2, true);
    AddDefaultEntity(VYN_CLASS_GPRS, 1, true);
    AddDefaultEntity(VYN_CLASS_RMS_SERVER, 1, true);
    AddDefaultEntity(VYN_CLASS_VOP_SERVER, 1, true);
    if (setA)
    {
        AddDefaultEntity(VYN_CLASS_UPDATE_SW_SERVER, 1, true);
        AddDefaultEntity(VYN_CLASS_NTP_SERVER, 0, true);
        AddDefaultEntity(VYN_CLASS_UVS_SERVER, 0, true);
        if (m_currentLocation->VersionRange() < 2)
            AddDefaultEntity(VYN_CLASS_MOBITEX, 1, true);
    }
    CreateDefaultSchedules();
}

void TMainFM::CreateDefaultSchedules()
{
    if (!m_currentLocation)
        return;
    char name[64];
    if (m_currentLocation->InModelSet(ModelSetA))
    {
        for (std::uint32_t n = 1; n <= 4; ++n)
        {
            if (TVynEntity* schedule = GetOrCreateEntity(VYN_CLASS_HOLIDAY_SCHEDULE, 0, n))
            {
                std::snprintf(name, sizeof name, IndexedTexts[46], n);
                schedule->SetName(std::string(name).substr(0, scheduleNameLength).c_str());
                CommitEntity(schedule);
            }
        }
        return;
    }
    m_currentLocation->Configuration()->GetOrCreateList(VYN_CLASS_SCHEDULE);
    for (std::uint32_t block = 0; block < 4; ++block)
    {
        for (std::uint32_t day = 1; day <= 20; ++day)
        {
            // Four blocks of 20 numbers in a row: block 0 gives 9000 to 9019, block 1 starts at
            // 8999 + 20 + 1 = 9020, and block 3 ends at 9079. The names repeat in each block, so
            // 9000 and 9020 are both DATUM 1 and only the number tells them apart.
            if (TVynEntity* schedule = GetOrCreateEntity(VYN_CLASS_SCHEDULE, 0, 8999 + 20 * block + day))
            {
                std::snprintf(name, sizeof name, "DATUM %u", day);
                schedule->SetName(name);
                if (m_connected)
                    schedule->SetSynced(1);
                CommitEntity(schedule);
            }
        }
    }
}

void TMainFM::BeginServerConfiguration()
{
    RemoteDisconnect();
    ResetForServer();
    NewConfiguration();
    ApplyServerState(3, false);
}

bool TMainFM::SaveConfiguration()
{
    // Limits are checked before the file dialog opens. A false answer also covers a cancelled
    // dialog, so callers treat it as not saved and keep the configuration.
    if (!m_currentLocation || !CheckEntityLimits(m_currentLocation, m_currentLocation->ProductCode()))
        return false;
    // Values typed in an open entity dialog are stored first, or the file would miss them.
    if (TEntityDialog* dialog = ActiveEntityDialog())
        dialog->SaveEntity();
    std::string path;
    TVynXmlClient* client = FileClient();
    if (!client || !ExecFileDialog(SaveDialog(), path))
        return false;
    if (!client->SaveConfigurationFile(path, m_currentLocation, true, m_dataPassword))
        return false;
    if (!m_connected)
        SetOpenTitle(FileNameOf(path));
    return true;
}

void TMainFM::MenuSaveFileClick()
{
    // A save not made is told where it fails, and the changes stay.
    if (IsCommandEnabled(sender()))
        (void)SaveConfiguration();
}

void TMainFM::menuExportFileClick()
{
    if (!IsCommandEnabled(sender()) || !HasRight(RIGHT_MAIN_USER) || !m_currentLocation)
        return;
    const std::string password = AskPassword(IndexedTexts[61], "", true);
    TVynXmlClient* client = FileClient();
    if (password.empty() || !client)
        return;
    QFileDialog* dialog = ExportDialog();
    // The dialog is kept between exports, so the folder and an earlier name are set back each
    // time.
    dialog->setDirectory(Forms::FromBytes(m_selectedPath));
    dialog->selectFile(QString());
    std::string path;
    if (!ExecFileDialog(dialog, path))
        return;
    // The location's own file does not hold what was exported: closing still asks to save. An
    // export that failed was told, and changed nothing.
    const bool modified = m_modified;
    if (client->SaveConfigurationFile(path, m_currentLocation, true, password))
        m_modified = modified;
}

void TMainFM::MenuOpenFileClick()
{
    if (!IsCommandEnabled(sender()) || !m_currentLocation)
        return;
    // Asked before the file is chosen. A no only lets the work go on: m_modified stays set until a
    // file has been read, so cancelling the dialog loses nothing.
    if (m_modified)
    {
        const int answer = m_prompter->MessageDlg(MainText(67), MT_CONFIRMATION, MB_YES | MB_NO | MB_CANCEL);
        if (answer != MR_YES && answer != MR_NO)
            return;
        if (answer == MR_YES && !SaveConfiguration())
            return;
    }
    // Only a file actually read replaces the configuration that is open.
    std::string path;
    if (!ExecFileDialog(OpenFileDialog(), path) || !OpenLocationFile(path))
        return;
    if (!m_currentLocation->InModelSet(ModelSetA) || m_currentLocation->InModelSet(ModelSetB) ||
        m_currentLocation->Configuration()->FindEntity(VYN_CLASS_MODULE, mainSystemModule))
        return;
    // Added beyond the model's limits, the module would leave a configuration that can no
    // longer be saved.
    TStrings excess;
    // Called without a module, with a list for what does not fit. The module is added only when
    // that list stays empty and there is room for one more module.
    CreateModuleChildren(nullptr, mainSystemModuleType, mainSystemSerial, &excess);
    if (m_currentLocation->FreeEntityCount(m_currentLocation->ProductCode(), VYN_CLASS_MODULE) < 1 ||
        excess.Count() > 0)
        return;
    auto* module = dynamic_cast<TVynDevice*>(GetOrCreateEntity(VYN_CLASS_MODULE, 3, mainSystemModule));
    if (!module)
        return;
    module->TVynDeviceData::Type = mainSystemModuleType;
    module->ConnectionType = mainSystemConnectionType;
    module->Sn = mainSystemSerial;
    CommitEntity(module);
    m_prompter->MessageDlg(IndexedTexts[90], MT_CONFIRMATION, MB_OK);
}

void TMainFM::BtnNewClick()
{
    if (!HasRight(RIGHT_CHANGE_CONFIG))
    {
        Message(MainText(75), MT_ERROR);
        return;
    }
    if (!m_currentLocation || !ResetConfiguration(true))
        return;
    // An empty name takes the old file's name out of the title; the defaults are then made in the
    // new configuration, which the reset put in place.
    SetOpenTitle("");
    CreateDefaultEntities();
}

bool TMainFM::CloseLocation()
{
    MenuCloseConnectionClick(findChild<QAction*>("MenuCloseConnection"));
    if (!m_currentLocation)
        return true;
    const TVynDB* configuration = m_currentLocation->Configuration();
    // A configuration without a system entity is closed without this question, even when marked
    // modified.
    if (m_modified && configuration && configuration->FindEntity(VYN_CLASS_SYSTEM, 0))
    {
        const int answer = m_prompter->MessageDlg(MainText(67), MT_CONFIRMATION, MB_YES | MB_NO | MB_CANCEL);
        if (answer != MR_YES && answer != MR_NO)
            return false;
        // A save that did not happen keeps the location open with its changes.
        if (answer == MR_YES && !SaveConfiguration())
            return false;
    }
    // A location whose received entries could not be saved stays open, unless the user lets
    // them go.
    if (!SaveLogBuffers())
        return false;
    // Every question has been answered by now and no step below returns false. The forms go first,
    // before the entities they show are destroyed.
    CloseAllConfigForms();
    if (TVynXmlClient* client = FileClient())
        client->LogBuffers()->CloseLogBuffers();
    m_mainScheduler->Disable(m_mainQueue);
    // The returned configuration is destroyed here and the previous one on the next line, both
    // while the main queue is disabled.
    m_currentLocation->ReplaceConfiguration(nullptr);
    m_previousConfiguration.reset();
    m_mainScheduler->Enable(m_mainQueue);
    m_selectedPath = m_programFolder;
    // Kept because the member is cleared below, and the location may only be destroyed once it is
    // no longer current.
    TLocation* closed = m_currentLocation;
    m_panelPassword.clear();
    SetCurrentLocation(nullptr);
    // A location of no group (server mode, a link) is the window's own: it goes now.
    if (!closed->ListPtr())
        std::erase_if(m_temporaryLocations, [closed](const auto& kept) { return kept.get() == closed; });
    return true;
}

void TMainFM::MenuCloseLocationClick()
{
    if (!IsCommandEnabled(sender()))
        return;
    if (m_diagnostics)
        m_diagnostics->hide();
    MenuCloseConnectionClick(findChild<QAction*>("MenuCloseConnection"));
    QCoreApplication::processEvents();
    // A program started for one panel by a link ends with its location.
    const bool startedForIt = LinkStarted();
    if (!CloseLocation())
        return;
    if (startedForIt)
    {
        RequestClose();
        return;
    }
    setWindowTitle(Forms::FromBytes(Banner()));
    BuildLocationTree();
}

void TMainFM::PopupOpenClick()
{
    QTreeWidgetItem* node = m_tree->currentItem();
    const int level = NodeLevel(node);
    if (level == 1)
    {
        if (!OpenLocation(NodeLocation(node)))
            return;
        // The first file under the location is opened. With no file, or one refused before it was
        // read, the view is shown here with the default entities.
        if (node->childCount() == 0 || !OpenLocationFile(Forms::ToBytes(node->child(0)->text(0))))
            ShowConfigurationView();
    }
    else if (level == 2)
    {
        if (OpenLocation(NodeLocation(node->parent())))
        {
            if (!OpenLocationFile(Forms::ToBytes(node->text(0))))
                ShowConfigurationView();
        }
        else
        {
            // OpenLocation refuses a location without a product. With its node selected the choice
            // can be made and accepted, as BtnAcceptLocationClick writes only for a location node.
            m_tree->setCurrentItem(node->parent());
            m_comboProduct->setFocus();
        }
    }
}
