/*
 * Builds the main window, loads the encrypted program database and owns what the program runs on:
 * message queue, panel link, model observer and database. The constructor takes these in an order
 * where each step uses the ones before it, and it returns early, before m_constructed is set, when
 * the database or the first user cannot be had. ChangeProgramDb saves a changed copy before it
 * touches the database in memory, so that disk and memory stay alike when a save fails. The
 * destructor takes the parts down so that nothing waits for the GUI thread or posts to a queue
 * that is gone.
 */
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/FolderJournal.h"

#include "kov/runtime/Clock.h"
#include "kov/runtime/MessageQueue.h"
#include "platform/forms/FitCaption.h"
#include "platform/forms/MessagePump.h"
#include "platform/forms/Text.h"
#include "winvyn/link/TlsRoute.h"
#include "winvyn/model/GoodCopy.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/shell/EncryptedFile.h"
#include "winvyn/shell/LoginForm.h"
#include "winvyn/shell/MainFMShell.h"
#include "winvyn/shell/ModelObserver.h"
#include "winvyn/shell/ProgramKey.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/SmallWindows.h"
#include "winvyn/shell/TranslateForm.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <utility>

namespace
{
// The narrowest the top buttons and the side items get, whatever their captions.
constexpr int leastTopButtonWidth = 56;
constexpr int leastSideItemWidth = 96;

// The caption's width with a space's breadth either side, as a tool button's own size keeps it
// off the frame.
int RoomFor(const QToolButton& button, const QString& caption)
{
    return Forms::CaptionWidth(button, button.font(), caption) +
           2 * QFontMetrics(button.font()).horizontalAdvance(QLatin1Char(' '));
}

// Side tool bar: form tag and main-text key of each item.
struct T_SideItem
{
    std::int32_t tag;
    std::int32_t textKey;
};
// BuildSideToolBar stops at tag 255, so the -1 of that row is never looked up. The row number
// becomes part of the object name: the third row, tag 3, is SideItem2.
constexpr T_SideItem sideToolBarItems[] = {
    {2, 10},  {1, 11},   {3, 12},   {5, 13},   {36, 14},  {6, 15},   {7, 16},   {8, 17},
    {14, 19}, {13, 20},  {18, 22},  {4, 21},   {30, 97},  {26, 23},  {27, 100}, {28, 98},
    {29, 99}, {25, 101}, {20, 102}, {31, 103}, {37, 104}, {39, 105}, {38, 106}, {255, -1},
};

// Captions of the main window by main-text key.
struct T_CaptionKey
{
    const char* name;
    std::int32_t key;
};
// The names must match the object names given in the Build methods exactly, case included:
// "menuExportFile" but "MenuSaveFile". ApplyCaptions passes over a row whose name it does not
// find, so a misspelt one just keeps its old caption.
constexpr T_CaptionKey captionKeys[] = {
    {"BevelLocationInfo", 1},
    {"BevelNaw", 2},
    {"LabName", 3},
    {"LabCompany", 4},
    {"LabAddress", 5},
    {"LabZipCode", 6},
    {"LabPlace", 7},
    {"LabTelNo", 8},
    {"LabMobileNo", 9},
    {"BtnClose", 24},
    {"BtnDiagnostics", 25},
    {"BtnConnect", 26},
    {"BtnNew", 27},
    {"BtnPrint", 28},
    {"BtnSave", 29},
    {"BtnOpen", 30},
    {"MenuUser", 32},
    {"MenuLogin", 33},
    {"MenuChangePassword", 34},
    {"MenuUserAdministration", 35},
    {"MenuConnection", 36},
    {"MenuOpenConnection", 37},
    {"MenuCloseConnection", 38},
    {"MenuFile", 39},
    {"MenuOpenFile", 40},
    {"MenuSaveFile", 41},
    {"menuExportFile", 42},
    {"menuSetPassword", 43},
    {"MenuLocation", 44},
    {"MenuCloseLocation", 45},
    {"LabConnectStatus", 48},
    {"MenuAddLocation", 49},
    {"MenuDeleteLocation", 50},
    {"MenuModifyLocation", 51},
    {"MenuGroup", 52},
    {"MenuAddGroup", 53},
    {"MenuDeleteGroup", 54},
    {"MenuModifyGroup", 55},
    {"PopupAdd", 56},
    {"PopupAddGroup", 57},
    {"PopupAddLocation", 58},
    {"PopupDelete", 59},
    {"PopupOpen", 61},
    {"LabLocationName", 62},
    {"LabIpAddress", 63},
    {"LabIsdnAddress", 64},
    {"labProduct", 107},
};

// A debugger holds the process: TracerPid in /proc/self/status is not 0.
bool DebuggerAttached()
{
    // If the file cannot be opened or has no such line, no debugger is assumed. The 10 is the
    // length of "TracerPid:", and atoi skips the white space that follows it.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("TracerPid:"))
            return std::atoi(line.c_str() + 10) != 0;
    return false;
}

// The radius of 6 is half the side of 12, which makes the square frame look round. It starts out
// grey.
QFrame* MakeLed(const char* name, QWidget* parent)
{
    auto* led = new QFrame(parent);
    led->setObjectName(name);
    led->setFixedSize(12, 12);
    led->setStyleSheet("background-color: rgb(128,128,128); border-radius: 6px;");
    return led;
}
} // namespace

// The order matters: the window handle comes before the queue bound to it, the cipher before the
// database it decrypts, and the queue before the link and the observer that are given it.
TMainFM::TMainFM(const T_MainOptions& options, QWidget* parent)
    : QMainWindow(parent), m_options(options), m_prompter(options.prompter)
{
    setObjectName("MainFM");
    m_handle = Platform::CreateWindowHandle(this);
    Forms::TMessagePump::ForThisThread();
    // Adapters handed in with the options take the place of the system's own.
    const TAdapterSource& adapters = options.adapters ? *options.adapters : m_systemAdapters;
    GetNetworkAdapters(adapters, m_adapterAddresses, m_adapterMacs, m_adapterNames);

    BuildWindow();
    m_labTypeVersion->setText(Forms::FromBytes(MainText(116)));
    SetForcedModelCode(0);
    utsname system{};
    if (uname(&system) == 0)
        m_osVersion = std::string(system.sysname) + " " + system.release;

    m_programFolder = ::DataFolder(options.settings);
    // The paths below add their own slash, so trailing ones go: "/opt/vyn//" becomes "/opt/vyn".
    // The size test keeps a folder that is just "/".
    while (m_programFolder.size() > 1 && m_programFolder.back() == '/')
        m_programFolder.pop_back();
    m_dataFolder = m_programFolder + "/Data";
    m_locationInfoPanel->hide();
    m_customersDbPath = m_programFolder + "/" + customersDbName;

    // The same key record makes the file cipher here and goes to the link further down, so it has
    // to be filled before both.
    KovLibrary::T_EncryptionKey key{};
    DefaultKeyRecord(key, options.settings);
    m_cipher.reset(KovLibrary::TEncryption::Create(&key));
    setWindowTitle(QString("WinVyn ") + programVersionText);

    m_mainScheduler = std::make_unique<KovLibrary::TMessageScheduler>("mainForm");
    m_mainQueue = m_mainScheduler->AddMessageQueue(m_handle, WM_MAIN_QUEUE);
    // Without a factory m_link stays null. The settings are copied so that the default panel
    // password from the options can be put over the one they hold.
    if (options.createLink)
    {
        T_LinkSettings link = options.link;
        link.defaultPanelPassword = options.defaultPanelPassword;
        m_link = options.createLink(*this, m_mainQueue, key, link);
    }

    // The observer is set for the TVynEntity class as a whole, not for one object. It stands
    // before the database is loaded, and the destructor has to take it back before the observer
    // goes.
    m_modelObserver = std::make_unique<TModelObserver>(
        [this](KovLibrary::TMessage* message) { OnQueueMessage(message); }, m_mainQueue);
    TVynEntity::SetObserver(m_modelObserver.get());

    // A return from here on leaves the window without connection, captions and a running timer,
    // and m_constructed unset.
    if (!LoadDatabase())
        return;
    // A folder moved or removed with a change of the database follows what the database holds.
    if (!TFolderJournal::Recover(m_programFolder, *m_programDb))
    {
        char text[2048];
        std::snprintf(text, sizeof text, ShellText(ST_FOLDER_NOT_PLACED),
                      (m_programFolder + "/" + TFolderJournal::fileName).c_str());
        Message(text, MT_ERROR);
    }
    RecoverDataPasswordChange();
    // Without a customer nobody could log in, so a first user is made before the start goes on; if
    // that is refused or cannot be saved, the start ends here.
    if (!m_programDb->Customers().First() && !CreateFirstUser())
        return;

    SetUpConnection();
    LoadRmsPassword();
    ApplyCaptions();
    ParseCommandLine(options.arguments);
    EnableUriMenu();
    // Time spent at a breakpoint would otherwise use up the wait for window messages, so the limit
    // is raised.
    if (DebuggerAttached())
        KovLibrary::SetWinMsgTimeout(300000);
    // Set only when no step above gave up. The timer starts after it, so the first tick finds the
    // whole window in place.
    m_constructed = true;
    if (options.startTimer)
        m_timer->start();
}

TMainFM::~TMainFM()
{
    // No tick may come in while the parts below go one by one.
    m_timer->stop();
    FreeTemporaryLocations();
    // Entities deleted further down must not report to an observer that is about to go.
    TVynEntity::SetObserver(nullptr);
    // What the link reports while it closes finds the queue shut: a delivery would wait for
    // this thread, which is busy here, until its time-out.
    if (m_mainScheduler)
        m_mainScheduler->Disable(m_mainQueue);
    // A delivery under way waits for this thread; with the handle gone it ends at once.
    Platform::DestroyWindowHandle(m_handle);
    EndConnection();
    // The link was given the main queue and this window, so it goes while both still exist.
    m_link.reset();
    // The entities' timers post to the main queue until the entities go: they go first.
    m_previousConfiguration.reset();
    // A plain pointer, cleared so that it does not dangle once the database has been freed.
    m_currentLocation = nullptr;
    m_programDb.reset();
    if (m_mainScheduler)
    {
        // Link and entities are gone by now, so nothing of theirs can still post to the queue. The
        // queue is deleted before the scheduler that made it.
        m_mainScheduler->DeleteMessageQueue(m_mainQueue);
        m_mainScheduler.reset();
    }
    // The forms inside ask the main window for its parts as they go: they go while it is one.
    delete std::exchange(m_mdi, nullptr);
}

void TMainFM::SetStartupForms(TProgressBarFM* progress, TAboutForm* about, TLoginForm* login, TPopupFm* popup,
                              QWidget* diagnostics)
{
    m_progress = progress;
    m_about = about;
    m_loginForm = login;
    m_popup = popup;
    m_diagnostics = diagnostics;
    // The result of TryLoginCode is converted by value, so it has to follow the order of
    // T_LoginResult: 0 accepted, 1 refused, 2 too soon. The check holds this window's address and
    // must not be called after the window is gone.
    if (m_loginForm)
        m_loginForm->SetLoginCheck(
            [this](const std::string& name, const std::string& password, unsigned& wait)
            { return TLoginForm::T_LoginResult(TryLoginCode(name, password, wait)); });
}

// Choosing a location also drops the modified mark, so changes to the location before it must have
// been saved or given up by then. Null means no location is open.
void TMainFM::SetCurrentLocation(TLocation* location)
{
    m_currentLocation = location;
    m_modified = false;
}

std::string TMainFM::MakeSalt()
{
    // The leading :: picks the free function; without it the method would call itself without end.
    return ::MakeSalt();
}

// Returns whether the start may go on. The state of the database file and the presence of a usable
// backup decide together: a good file is taken at once, a missing one without backup counts as a
// first start, and in the other cases the user is warned or asked.
bool TMainFM::LoadDatabase()
{
    // What writers killed in the middle left anywhere in the program's folder, each up to the
    // database's size: what a start finds it alone recognises.
    TGoodCopy::RemoveStaleTemporariesUnder(m_programFolder);
    const T_FileRead read =
        LoadProgramDatabase(m_programFolder, *m_cipher, m_programDb, customersDbName, &m_customersDbKnown);
    if (read == T_FileRead::Read)
        return true;
    const std::string backupPath = m_programFolder + "/" + customersDbBackupName;
    std::unique_ptr<TWinVynDB> backup;
    // Only a backup that reads as it was saved counts; a changed one is treated as none.
    // m_customersDbKnown is not passed here, as it describes the main file and not the backup.
    const bool haveBackup =
        LoadProgramDatabase(m_programFolder, *m_cipher, backup, customersDbBackupName) == T_FileRead::Read;
    char text[2048];
    if (read == T_FileRead::Missing)
    {
        // A database gone while its good copy is there is a loss, not a first start: the first
        // save of a new one would leave the user with neither.
        if (!haveBackup)
            return true;
        std::snprintf(text, sizeof text, ShellText(ST_DB_MISSING_BACKUP), m_customersDbPath.c_str(),
                      TGoodCopy::SavedAt(backupPath).c_str(), backupPath.c_str());
        if (m_prompter->MessageDlg(text, MT_WARNING, MB_YES | MB_NO, MR_NO) != MR_YES)
            return false;
        // The backup becomes the database in memory and is written at once, so that a main file
        // exists again. If this save fails, the start fails with it.
        m_programDb = std::move(backup);
        return SaveProgramDb();
    }
    // Read, but not as the program saved it: with nothing better, it is what the user has,
    // told so.
    if (read == T_FileRead::Changed && !haveBackup)
    {
        std::snprintf(text, sizeof text, ShellText(ST_DB_CHANGED_NO_BACKUP), m_customersDbPath.c_str());
        m_prompter->MessageDlg(text, MT_WARNING, MB_OK, MR_OK);
        return true;
    }
    // Never written over: the user's file is kept under a new name, and the last good copy or
    // a new database is taken only when the user agrees.
    const std::string keptAs = TGoodCopy::AsideName(m_customersDbPath);
    if (haveBackup)
        std::snprintf(text, sizeof text,
                      ShellText(read == T_FileRead::Changed ? ST_DB_CHANGED_BACKUP : ST_DB_BACKUP),
                      m_customersDbPath.c_str(), TGoodCopy::SavedAt(backupPath).c_str(), keptAs.c_str());
    else
        std::snprintf(text, sizeof text, ShellText(ST_DB_UNREADABLE), m_customersDbPath.c_str(),
                      keptAs.c_str());
    // Anything but yes leaves the file where it is. A changed database has been read all the same,
    // so the program can go on with it; an unreadable one leaves nothing to work with, and the
    // start ends.
    if (m_prompter->MessageDlg(text, MT_WARNING, MB_YES | MB_NO, MR_NO) != MR_YES)
        return read == T_FileRead::Changed;
    // The rename has to succeed before anything is saved under the old name, or the save would
    // replace the user's file.
    if (!PutDatabaseAside(keptAs))
        return false;
    if (!haveBackup)
    {
        // Not saved yet: the constructor finds no customer in it, and CreateFirstUser writes it
        // together with the first user.
        m_programDb = std::make_unique<TWinVynDB>(m_programFolder);
        return true;
    }
    m_programDb = std::move(backup);
    return SaveProgramDb();
}

// An empty name counts as a failure just as a failed rename does. Either way the file stays in its
// place, the user is told, and the caller must not write a new database.
bool TMainFM::PutDatabaseAside(const std::string& keptAs)
{
    if (keptAs.empty() || std::rename(m_customersDbPath.c_str(), keptAs.c_str()) != 0)
    {
        char text[2048];
        std::snprintf(text, sizeof text, ShellText(ST_DB_KEPT_AS), m_customersDbPath.c_str());
        Message(text, MT_ERROR);
        return false;
    }
    // What was known described the file that has just moved away; kept, it would be held against
    // the next file written to this path.
    m_customersDbKnown = {};
    return true;
}

// Returns false when no password is given or the user cannot be saved. The hash is worked out
// once, before the change, because ChangeProgramDb may run the change twice and both databases
// need the same one.
bool TMainFM::CreateFirstUser()
{
    m_defaultUserName = m_options.defaultUserName;
    char text[256];
    std::snprintf(text, sizeof text, ShellText(ST_FIRST_START), m_defaultUserName.c_str());
    Message(text, MT_INFORMATION);
    std::snprintf(text, sizeof text, ShellText(ST_CHOOSE_PASSWORD), m_defaultUserName.c_str());
    const std::string password = AskPassword(text, "", true);
    // Nothing has been stored at this point, so the next start finds no customer again and asks
    // once more.
    if (password.empty())
        return false;
    // The salt is kept as the user's key beside the hash, since a later login can only be compared
    // when it is hashed with the same salt.
    const std::string key = MakeSalt();
    const std::string hash = HashPassword(password, key, m_options.passwordIterations);
    // The change below takes this buffer by reference, so it must keep the group's name until
    // ChangeProgramDb returns.
    std::snprintf(text, sizeof text, "%s 1", FindText(CustomerGroupTexts, 1));
    // The change runs first on a copy and then on the live database. The first run passes 0 and
    // keeps the index it gets; the second run asks for that very index, so the user has the same
    // number in both.
    std::uint32_t id = 0;
    return ChangeProgramDb(
        [&](TWinVynDB& db)
        {
            TCustomer* user = db.Customers().GetOrCreateCustomer(id);
            id = user->Index();
            user->SetUserName(m_defaultUserName);
            user->Naw().SetText(TNaw::NAW_COMPANY, "Kovmark");
            user->SetKey(key);
            user->SetPassword(hash);
            user->SetRights(ALL_RIGHTS);
            // A database that has groups but no customers keeps its groups as they are.
            if (!db.Groups().First())
                db.Groups().GetOrCreateGroup(0)->SetName(text);
            return true;
        });
}

// Saves the database in memory as it stands and reports a failure itself, so a caller only has to
// act on the result. For a change that must not survive a failed save there is ChangeProgramDb.
bool TMainFM::SaveProgramDb()
{
    const bool saved = WriteProgramDb(*m_programDb);
    if (!saved)
        Message(MainText(66), MT_ERROR);
    return saved;
}

bool TMainFM::WriteProgramDb(const TWinVynDB& db)
{
    // The buffer is a member and may still hold the last document; without clearing it, the new
    // one would be added behind the old.
    m_workBuffer.Clear();
    db.WriteXml(&m_workBuffer);
    std::string keptAside;
    const bool saved = WriteProgramDatabaseFile(m_customersDbPath, m_workBuffer, *m_cipher, nullptr,
                                                &m_customersDbKnown, &keptAside);
    // Told whether or not the write succeeded, because a file may have been put aside in both
    // cases.
    TellDatabaseKeptAside(keptAside);
    return saved;
}

// Compares content and not file bytes: the file is decrypted and parsed, then both databases are
// written out as XML and those texts compared. A difference in the encrypted form therefore does
// not count. It loads without m_customersDbKnown, so the look at the disk changes nothing that
// later saves rely on.
bool TMainFM::ProgramDbOnDiskIs(const TWinVynDB& db) const
{
    std::unique_ptr<TWinVynDB> onDisk;
    const T_FileRead read = LoadProgramDatabase(m_programFolder, *m_cipher, onDisk);
    // A changed file was still read and can be compared; any other result gives no database to
    // compare with.
    if (read != T_FileRead::Read && read != T_FileRead::Changed)
        return false;
    KovLibrary::TBuffer wanted;
    KovLibrary::TBuffer found;
    db.WriteXml(&wanted);
    onDisk->WriteXml(&found);
    const auto bytes = [](KovLibrary::TBuffer& buffer)
    {
        std::vector<unsigned char> all(buffer.Total());
        buffer.Collect(all.data());
        return all;
    };
    return bytes(wanted) == bytes(found);
}

// Both lists are walked in step: for the third group of the live database the result is the third
// group of db, and null when db has fewer. The group must belong to the live database, as it is
// found by its address there.
TLocationDB* TMainFM::SameGroup(TWinVynDB& db, const TLocationDB* group) const
{
    // Groups are read back in the order they are kept, under new ids: the place is what holds.
    TLocationDB* same = db.Groups().First();
    for (const TLocationDB* at = m_programDb->Groups().First(); at && same && at != group; at = at->Next())
        same = same->Next();
    return same;
}

// An index is unique only within its group, so each group is asked for it and the address
// compared: location 3 of one group must not be taken for location 3 of another. Unlike groups,
// locations are looked up in the copy by the same index. Null when the live database does not hold
// the location.
TLocation* TMainFM::SameLocation(TWinVynDB& db, const TLocation* location) const
{
    for (const TLocationDB* group = m_programDb->Groups().First(); group; group = group->Next())
        if (group->Get(location->Index()) == location)
            return SameGroup(db, group)->Get(location->Index());
    return nullptr;
}

// Applies the change to a copy, saves the copy, and only then repeats the change on the live
// database, so a failed save leaves memory as it was. The change can thus run twice. It has to do
// the same both times and must reach its groups and locations through the database it is given,
// for example with SameGroup or SameLocation, never through pointers into the live one.
bool TMainFM::ChangeProgramDb(const std::function<bool(TWinVynDB&)>& change)
{
    KovLibrary::TBuffer document;
    m_programDb->WriteXml(&document);
    // The copy is made by way of the same XML that a save writes. If it cannot be parsed, the
    // error is shown and neither the file nor the live database has been touched.
    auto changed = std::make_unique<TWinVynDB>(m_programFolder);
    if (!changed->ParseBuffer(&document))
    {
        Message(MainText(66), MT_ERROR);
        return false;
    }
    // False from the change means there is nothing to save. That is no error, so nothing is
    // written and the live database is left alone.
    if (!change(*changed))
        return true;
    if (WriteProgramDb(*changed))
    {
        // Its result is not needed: the same change has just gone through on the copy.
        change(*m_programDb);
        return true;
    }
    // A save that failed only in its last sync has put the change in place all the same: the
    // database before it goes back. Only when that fails too does the program go with the disk.
    if (ProgramDbOnDiskIs(*changed) && !WriteProgramDb(*m_programDb) && ProgramDbOnDiskIs(*changed))
    {
        // The disk holds the new state and would not take the old one back, so memory follows the
        // disk. Had the write back succeeded, both would hold the old state and the error below
        // would be shown.
        change(*m_programDb);
        return true;
    }
    Message(MainText(66), MT_ERROR);
    return false;
}

// An empty name means no file was put aside, and the user hears nothing.
void TMainFM::TellDatabaseKeptAside(const std::string& keptAside)
{
    if (keptAside.empty())
        return;
    char text[2048];
    std::snprintf(text, sizeof text, ShellText(ST_DB_KEPT_ASIDE), m_customersDbPath.c_str(),
                  keptAside.c_str());
    Message(text, MT_WARNING);
}

void TMainFM::BuildWindow()
{
    setMinimumSize(minimumClientWidth, minimumClientHeight);
    BuildMenus();
    auto* central = new QWidget(this);
    central->setObjectName("ClientPanel");
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildTopPanel();
    layout->addWidget(m_topPanel);
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    BuildSideToolBar();
    body->addWidget(m_sideToolBar);
    m_mdi = new QMdiArea(central);
    m_mdi->setObjectName("MdiArea");
    BuildLocationPane();
    // The pane and the MDI area have the same stretch and compete for the same space. The
    // constructor hides the pane afterwards, which leaves the width to the MDI area.
    body->addWidget(m_locationInfoPanel, 1);
    body->addWidget(m_mdi, 1);
    layout->addLayout(body, 1);
    setCentralWidget(central);

    auto* status = new QStatusBar(this);
    status->setObjectName("StatusBar");
    m_statusDialer = MakeLed("StatusDialer", status);
    status->addWidget(m_statusDialer);
    auto* isdn = new QLabel(status);
    isdn->setObjectName("StatusIsdn");
    status->addWidget(isdn);
    auto* rms = new QLabel(status);
    rms->setObjectName("stpnlRms");
    rms->hide();
    status->addWidget(rms);
    setStatusBar(status);

    m_timer = new QTimer(this);
    m_timer->setObjectName("Timer");
    // Only set up here; the constructor starts it at its very end, and only when the options ask
    // for it.
    m_timer->setInterval(50);
    connect(m_timer, &QTimer::timeout, this, &TMainFM::TimerTimer);
    BuildServerPanels();
}

void TMainFM::BuildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenuBar");
    struct T_Item
    {
        const char* name;
        // Null leaves the action without a connection in this method.
        void (TMainFM::*handler)();
    };
    auto addMenu = [&](const char* name, const char* title, std::initializer_list<T_Item> items)
    {
        QMenu* menu = bar->addMenu(title);
        menu->setObjectName(name);
        menu->menuAction()->setObjectName(QString(name) + "Action");
        for (const T_Item& item : items)
        {
            // An action first shows its object name. ApplyCaptions replaces that where a caption
            // table has the name, so an action with no entry there keeps it.
            QAction* action = menu->addAction(item.name);
            action->setObjectName(item.name);
            if (item.handler)
                connect(action, &QAction::triggered, this, item.handler);
        }
        return menu;
    };
    addMenu("MenuConnection", "Verbinding",
            {{"MenuOpenConnection", nullptr},
             {"MenuCloseConnection", nullptr},
             {"MenuPppdialer", nullptr},
             {"mnuSetVynTime", nullptr},
             {"mnuVirtualKeypad", &TMainFM::mnuVirtualKeypadClick},
             {"mnuRmsLoginGlobal", nullptr}});
    // This handler takes the action as an argument, which the handler type in T_Item cannot
    // express, so its row holds null and the connection is made apart.
    connect(findChild<QAction*>("MenuCloseConnection"), &QAction::triggered, this,
            [this] { MenuCloseConnectionClick(findChild<QAction*>("MenuCloseConnection")); });
    addMenu("MenuFile", "Bestand",
            {{"MenuOpenFile", &TMainFM::MenuOpenFileClick},
             {"MenuSaveFile", &TMainFM::MenuSaveFileClick},
             {"menuExportFile", &TMainFM::menuExportFileClick},
             {"menuSetPassword", &TMainFM::menuSetPasswordClick}});
    addMenu("MenuUser", "Gebruiker",
            {{"MenuLogin", &TMainFM::MenuLoginClick},
             {"MenuChangePassword", &TMainFM::MenuChangePasswordClick},
             {"MenuUserAdministration", &TMainFM::MenuUserAdministrationClick}});
    addMenu("MenuLocation", "Locatie",
            {{"MenuCloseLocation", &TMainFM::MenuCloseLocationClick},
             {"MenuAddLocation", &TMainFM::MenuAddLocationClick},
             {"MenuDeleteLocation", &TMainFM::MenuDeleteLocationClick},
             {"MenuModifyLocation", nullptr}});
    addMenu("MenuGroup", "Klantgroep",
            {{"MenuAddGroup", &TMainFM::MenuAddGroupClick},
             {"MenuDeleteGroup", &TMainFM::MenuDeleteGroupClick},
             {"MenuModifyGroup", &TMainFM::MenuModifyGroupClick}});
    addMenu("mnuHelp", "Help",
            {{"mnuAbout", &TMainFM::mnuAboutClick}, {"mnuOnlinesupport", &TMainFM::mnuOnlinesupportClick}});
    addMenu("mnuURIProtocol", "URI Protocol",
            {{"mnuUriRegister", &TMainFM::mnuUriRegisterClick},
             {"mnuUriUnregister", &TMainFM::mnuUriUnregisterClick}});

    m_popupMenu = new QMenu(this);
    m_popupMenu->setObjectName("PopupMenu");
    QMenu* add = m_popupMenu->addMenu("Toevoegen");
    add->setObjectName("PopupAdd");
    QAction* addGroup = add->addAction("Klantgroep");
    addGroup->setObjectName("PopupAddGroup");
    // Adding from the context menu runs the same handlers as the menu bar. Deleting and opening
    // have handlers of their own.
    connect(addGroup, &QAction::triggered, this, &TMainFM::MenuAddGroupClick);
    QAction* addLocation = add->addAction("Locatie");
    addLocation->setObjectName("PopupAddLocation");
    connect(addLocation, &QAction::triggered, this, &TMainFM::MenuAddLocationClick);
    QAction* remove = m_popupMenu->addAction("Verwijderen");
    remove->setObjectName("PopupDelete");
    connect(remove, &QAction::triggered, this, &TMainFM::PopupDeleteClick);
    QAction* open = m_popupMenu->addAction("Openen");
    open->setObjectName("PopupOpen");
    connect(open, &QAction::triggered, this, &TMainFM::PopupOpenClick);
    connect(m_popupMenu, &QMenu::aboutToShow, this, &TMainFM::PopupMenuPopup);
}

void TMainFM::BuildTopPanel()
{
    m_topPanel = new QWidget(this);
    m_topPanel->setObjectName("TopPanel");
    auto* layout = new QHBoxLayout(m_topPanel);
    layout->setContentsMargins(4, 4, 4, 4);
    m_topToolBar = new QWidget(m_topPanel);
    m_topToolBar->setObjectName("TopToolBar");
    auto* buttons = new QHBoxLayout(m_topToolBar);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    struct
    {
        const char* name;
        const char* caption;
    } rows[] = {{"BtnNew", "New"},          {"BtnSave", "Save"},
                {"BtnConnect", "Connect"},  {"BtnSync", "Sync"},
                {"BtnDownload", "VYN->PC"}, {"BtnPrint", "Print"},
                {"BtnOpen", "Open"},        {"BtnClose", "Close"},
                {"BtnUpload", "PC->VYN"},   {"BtnDiagnostics", "Diagnostics"}};
    // The order of the rows is the order of the buttons on screen. They are connected in a second
    // step, by name.
    for (const auto& row : rows)
    {
        auto* button = new QToolButton(m_topToolBar);
        button->setObjectName(row.name);
        button->setText(row.caption);
        button->setMinimumHeight(40);
        buttons->addWidget(button);
    }
    const struct
    {
        const char* name;
        void (TMainFM::*handler)();
    } handlers[] = {{"BtnNew", &TMainFM::BtnNewClick},
                    {"BtnOpen", &TMainFM::MenuOpenFileClick},
                    {"BtnSave", &TMainFM::MenuSaveFileClick},
                    {"BtnClose", &TMainFM::MenuCloseLocationClick},
                    {"BtnDiagnostics", &TMainFM::BtnDiagnosticsClick}};
    // The name is the only tie between the two tables: one that matches no button would connect
    // nothing. BtnConnect is in neither this table nor the list below.
    for (const auto& row : handlers)
        connect(m_topToolBar->findChild<QToolButton*>(row.name), &QToolButton::clicked, this, row.handler);
    // These four handlers take the button that was pressed. The lambda copies button and handler,
    // because the loop's variables are gone by the time of a click.
    for (auto [name, handler] :
         {std::pair{"BtnDownload", &TMainFM::BtnDownloadClick},
          std::pair{"BtnUpload", &TMainFM::BtnUploadClick}, std::pair{"BtnPrint", &TMainFM::BtnPrintClick},
          std::pair{"BtnSync", &TMainFM::BtnSyncClick}})
    {
        auto* button = m_topToolBar->findChild<QToolButton*>(name);
        connect(button, &QToolButton::clicked, this, [this, button, handler] { (this->*handler)(button); });
    }
    layout->addWidget(m_topToolBar);
    // Takes up the spare width, which keeps the buttons at the left and the product and connection
    // state at the right.
    layout->addStretch(1);
    // The product's model and version stand under their caption: beside it they would take the
    // room the buttons need at the window's smallest width.
    auto* info = new QGridLayout;
    info->setVerticalSpacing(0);
    auto* product = new QLabel(m_topPanel);
    product->setObjectName("labProduct");
    info->addWidget(product, 0, 0);
    m_labTypeVersion = new QLabel(m_topPanel);
    m_labTypeVersion->setObjectName("labTypeVersion");
    info->addWidget(m_labTypeVersion, 1, 0);
    auto* rms = new QLabel(m_topPanel);
    rms->setObjectName("labConnectedWithRms");
    info->addWidget(rms, 0, 1, 2, 1);
    layout->addLayout(info);
    auto* state = new QFrame(m_topPanel);
    state->setObjectName("PanelConnectionState");
    state->setFrameShape(QFrame::StyledPanel);
    auto* stateLayout = new QHBoxLayout(state);
    stateLayout->setContentsMargins(6, 4, 6, 4);
    stateLayout->setSpacing(4);
    auto* status = new QLabel(state);
    status->setObjectName("LabConnectStatus");
    stateLayout->addWidget(status);
    m_ledConnected = MakeLed("LedConnected", state);
    m_ledRx = MakeLed("LedRx", state);
    m_ledTx = MakeLed("LedTx", state);
    stateLayout->addWidget(m_ledConnected);
    stateLayout->addWidget(m_ledRx);
    stateLayout->addWidget(m_ledTx);
    layout->addWidget(state);
}

void TMainFM::BuildSideToolBar()
{
    m_sideToolBar = new QWidget(this);
    m_sideToolBar->setObjectName("SideToolBar");
    auto* layout = new QVBoxLayout(m_sideToolBar);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(1);
    for (int i = 0; sideToolBarItems[i].tag != 255; ++i)
    {
        auto* item = new QToolButton(m_sideToolBar);
        item->setObjectName(QString("SideItem%1").arg(i));
        // The mask keeps the low eight bits and changes none of the tags in the table. One handler
        // serves all items, so it has to tell from the item it is given which one was clicked.
        item->setProperty("Tag", sideToolBarItems[i].tag & 0xFF);
        item->setText(Forms::FromBytes(MainText(sideToolBarItems[i].textKey)));
        connect(item, &QToolButton::clicked, this, [this, item] { SideToolBarSectionsItemClick(item); });
        layout->addWidget(item);
    }
    layout->addStretch(1);
    m_sideToolBar->hide();
}

void TMainFM::BuildLocationPane()
{
    m_locationInfoPanel = new QWidget(this);
    m_locationInfoPanel->setObjectName("LocationInfoPanel");
    auto* layout = new QHBoxLayout(m_locationInfoPanel);
    m_tree = new QTreeWidget(m_locationInfoPanel);
    m_tree->setObjectName("LocationTreeView");
    m_tree->setHeaderHidden(true);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_tree->installEventFilter(this);
    // The current item can be null, for instance after a right click on empty space, so
    // LocationTreeViewChange has to cope with that.
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { LocationTreeViewChange(current); });
    connect(m_tree, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* node)
            {
                // itemChanged also comes when the program itself sets a node's text. The two flags
                // keep names put in while the tree is built or filled from being taken for an edit
                // by the user.
                if (!m_building && !m_filling)
                {
                    LocationTreeViewEdited(node, Forms::ToBytes(node->text(0)));
                    // The data panel shows the name the node kept, and Ok takes it from there.
                    if (node == m_tree->currentItem())
                        LocationTreeViewChange(node);
                }
            });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* node)
            {
                // Top-level nodes are left to the tree's own double click, which opens and closes
                // them.
                if (NodeLevel(node) >= 1)
                    LocationTreeViewDblClick();
            });
    connect(m_tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& point)
            {
                // The node under the pointer becomes the current one before the menu opens, so
                // that the menu works on what was clicked. Over empty space itemAt gives null, and
                // the earlier choice is dropped.
                m_tree->setCurrentItem(m_tree->itemAt(point));
                m_popupMenu->popup(m_tree->viewport()->mapToGlobal(point));
            });
    layout->addWidget(m_tree, 1);
    m_dataPanel = new QWidget(m_locationInfoPanel);
    m_dataPanel->setObjectName("pnlLocationData");
    BuildDataPanel(m_dataPanel);
    layout->addWidget(m_dataPanel, 2);
}

void TMainFM::BuildDataPanel(QWidget* panel)
{
    auto* layout = new QVBoxLayout(panel);
    auto* location = new QGroupBox(panel);
    location->setObjectName("BevelLocationInfo");
    auto* grid = new QGridLayout(location);
    // The label gets the group box that owns the grid as its parent. It is returned so that a row
    // without an entry in captionKeys can have its text set on the spot.
    auto addRow = [&](QGridLayout* to, int row, const char* labelName, QWidget* control)
    {
        auto* label = new QLabel(to->parentWidget());
        label->setObjectName(labelName);
        to->addWidget(label, row, 0);
        to->addWidget(control, row, 1);
        return label;
    };
    auto makeEdit = [&](QWidget* parent, const char* name)
    {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(name);
        // textEdited comes from the user's typing only. With textChanged, filling the edits from a
        // location would already count as a change.
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { EditBoxKeyDown(edit); });
        return edit;
    };
    m_editLocationName = makeEdit(location, "EditLocationName");
    addRow(grid, 0, "LabLocationName", m_editLocationName);
    m_editIp = makeEdit(location, "EditIpAddress");
    m_editIp->setInputMask("000.000.000.000; ");
    m_editIp->setMaxLength(15);
    addRow(grid, 1, "LabIpAddress", m_editIp);
    m_editIsdn = makeEdit(location, "EditIsdnAddress");
    addRow(grid, 2, "LabIsdnAddress", m_editIsdn);
    m_editMac = makeEdit(location, "EditMacAddress");
    // Each H demands a hex digit; places still to be filled show as an underscore.
    m_editMac->setInputMask("HH:HH:HH:HH:HH:HH;_");
    addRow(grid, 3, "LabMacAddress", m_editMac)->setText("MAC");
    m_comboProduct = new QComboBox(location);
    m_comboProduct->setObjectName("ComboProductType");
    addRow(grid, 4, "labProductType", m_comboProduct)->setText("Product type");
    // The loop starts at row 0, so the "invalid" row is offered too. Rows that share a code appear
    // once, under the display name of the first, and the code travels as the item's data.
    for (unsigned i = 0; i < modelTableRows && ModelTable[i].name; ++i)
        if (m_comboProduct->findData(int(ModelTable[i].code)) < 0)
            m_comboProduct->addItem(Forms::FromBytes(ModelTable[i].displayName), int(ModelTable[i].code));
    m_comboVersion = new QComboBox(location);
    m_comboVersion->setObjectName("ComboVersionRange");
    m_labProductVersion = addRow(grid, 5, "labProductVersion", m_comboVersion);
    m_labProductVersion->setText("Versie");
    TStrings ranges;
    FillStringsFromTable(VersionRangeTexts, ranges, nullptr, -1);
    for (int i = 0; i < ranges.Count(); ++i)
        m_comboVersion->addItem(Forms::FromBytes(ranges.Strings(i)), int(ranges.Objects(i)));
    // activated comes only when the user picks an entry, not when the program sets the index, so
    // showing a location does not run these handlers.
    connect(m_comboProduct, &QComboBox::activated, this, &TMainFM::ComboProductTypeChange);
    connect(m_comboVersion, &QComboBox::activated, this, &TMainFM::ComboVersionRangeChange);
    m_chbRms = new QCheckBox("RMS location", location);
    m_chbRms->setObjectName("chbRmsLocation");
    grid->addWidget(m_chbRms, 6, 1);
    connect(m_chbRms, &QCheckBox::clicked, this, &TMainFM::chbRmsLocationClick);
    m_memo = new QPlainTextEdit(location);
    m_memo->setObjectName("Memo");
    m_memo->setMaximumHeight(80);
    grid->addWidget(m_memo, 7, 0, 1, 2);
    // QPlainTextEdit has no signal for typed text alone, so the memo is watched through the
    // window's event filter, as the tree is.
    m_memo->installEventFilter(this);
    layout->addWidget(location);

    auto* naw = new QGroupBox(panel);
    naw->setObjectName("BevelNaw");
    auto* nawGrid = new QGridLayout(naw);
    // The row number is also the index in m_nawEdits, so changing the order here changes which
    // edit each index means.
    const char* nawNames[9][2] = {
        {"LabName", "EditName"},         {"LabCompany", "EditCompany"}, {"LabAddress", "EditAddress"},
        {"LabZipCode", "EditZipCode"},   {"LabPlace", "EditPlace"},     {"LabTelNo", "EditTelNo"},
        {"LabMobileNo", "EditMobileNo"}, {"LabFax", "EditFaxNo"},       {"LabEmail", "EditEmail"}};
    for (int i = 0; i < 9; ++i)
    {
        m_nawEdits[i] = makeEdit(naw, nawNames[i][1]);
        QLabel* label = addRow(nawGrid, i, nawNames[i][0], m_nawEdits[i]);
        // captionKeys has no rows for the labels of rows 7 and 8, so they get their texts here.
        if (i == 7)
            label->setText("Fax");
        if (i == 8)
            label->setText("Email");
    }
    layout->addWidget(naw);
    m_btnAccept = new QPushButton("Ok", panel);
    m_btnAccept->setObjectName("BtnAcceptLocation");
    m_btnAccept->hide();
    connect(m_btnAccept, &QPushButton::clicked, this, &TMainFM::BtnAcceptLocationClick);
    layout->addWidget(m_btnAccept, 0, Qt::AlignRight);
    layout->addStretch(1);
}

void TMainFM::ApplyCaptions()
{
    // Looks through the whole window by object name, so a caption reaches menus, actions, labels
    // and buttons alike.
    for (const T_CaptionKey& row : captionKeys)
        if (QObject* control = findChild<QObject*>(row.name))
            SetControlCaption(control, MainText(row.key));
    TranslateForm(this, MainFormCaptions);
    // Has to come last, since the widths are measured from the captions just set; after any later
    // change of captions it would have to run again.
    FitToolBarsToCaptions();
}

void TMainFM::FitToolBarsToCaptions()
{
    // Each top button gets the room its caption needs; the connect button that of both its
    // captions, so that the buttons after it stay put while the link comes and goes.
    for (QToolButton* button : m_topToolBar->findChildren<QToolButton*>())
    {
        // A caption that needs 80 gives a button of 80, one that needs 40 still gives 56.
        int width = std::max(leastTopButtonWidth, RoomFor(*button, button->text()));
        if (button->objectName() == "BtnConnect")
            for (const std::int32_t key : {73, 74})
                width = std::max(width, RoomFor(*button, Forms::FromBytes(MainText(key))));
        button->setFixedWidth(width);
    }
    // The side items line up as one column: all as wide as the widest caption needs.
    const QList<QToolButton*> items = m_sideToolBar->findChildren<QToolButton*>();
    // The widest caption is known only after all items have been measured, hence one loop to
    // measure and a second to set the width.
    int width = leastSideItemWidth;
    for (const QToolButton* item : items)
        width = std::max(width, RoomFor(*item, item->text()));
    for (QToolButton* item : items)
        item->setFixedWidth(width);
}

// The close is left to the event loop, so the handler that asks for it can finish first while the
// window is still whole. With the window as context, the call is dropped if the window goes before
// then.
void TMainFM::RequestClose()
{
    m_closeRequested = true;
    QTimer::singleShot(0, this, &QWidget::close);
}

void TMainFM::closeEvent(QCloseEvent* event)
{
    // FormClose: a location that stays open keeps the window.
    if (m_currentLocation && !CloseLocation())
    {
        event->ignore();
        return;
    }
    // Reached only with no location open or after CloseLocation has agreed. The forms and the
    // dial-up connection end before the close is accepted.
    CloseAllConfigForms();
    EndDialup();
    event->accept();
}
