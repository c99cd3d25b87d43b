#include "kov/runtime/Clock.h"
#include "kov/runtime/FileReplacement.h"
#include "platform/forms/Text.h"
#include "winvyn/link/VynXmlClient.h"
#include "winvyn/model/GoodCopy.h"
#include "winvyn/shell/AdapterSecret.h"
#include "winvyn/shell/DataPasswordChange.h"
#include "winvyn/shell/EncryptedFile.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/LoginForm.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/PasswordForm.h"
#include "winvyn/shell/ProgramKey.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/UserInfoForm.h"

#include <QAction>
#include <QLineEdit>
#include <QMenuBar>
#include <QTreeWidget>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace
{
constexpr unsigned maxLoginDelaySeconds = 5;

// A heading and one path a line.
std::string PathList(int heading, const std::vector<std::string>& paths)
{
    std::string text = ShellText(heading);
    for (const std::string& path : paths)
        text += "\r\n" + path;
    return text;
}

// What a change left that cannot be undone here means, how to go on, and where its files stand.
std::string CannotUndoText(const TDataPasswordChange& change)
{
    const TDataPasswordChange::T_Standing& standing = change.Standing();
    char text[1024];
    if (standing.journalDamaged)
        std::snprintf(text, sizeof text, ShellText(ST_DATA_PASSWORD_JOURNAL_DAMAGED),
                      change.JournalPath().c_str());
    else
        std::snprintf(text, sizeof text, ShellText(ST_DATA_PASSWORD_NO_ADAPTER),
                      standing.adapterName.c_str());
    std::string message = text;
    std::snprintf(text, sizeof text,
                  ShellText(standing.journalStays ? ST_DATA_PASSWORD_JOURNAL_STAYS : ST_DATA_PASSWORD_GO_ON),
                  standing.keptJournal.c_str());
    message += "\r\n" + std::string(text);
    for (const auto& [heading, paths] : {std::pair{ST_FILES_UNDER_NEW_PASSWORD, &standing.underNew},
                                         {ST_FILES_UNDER_OLD_PASSWORD, &standing.underOld},
                                         {ST_FILES_UNDER_EITHER_PASSWORD, &standing.underEither},
                                         {ST_FILES_UNDER_STORED_PASSWORD, &standing.underStored},
                                         {ST_FILES_UNDER_OTHER_PASSWORD, &standing.underOther}})
        if (!paths->empty())
            message += "\r\n\r\n" + PathList(heading, *paths);
    return message;
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

TCustomer* FindUserIn(const TWinVynDB& db, const std::string& name)
{
    const std::string wanted = Upper(name);
    for (TCustomer* user = db.Customers().First(); user; user = user->Next())
        if (Upper(user->UserName()) == wanted)
            return user;
    return nullptr;
}
} // namespace

bool TMainFM::HasRight(std::uint32_t right) const
{
    return m_currentUser && (m_currentUser->Rights() & right) == right;
}

TCustomer* TMainFM::FindUser(const char* name) const
{
    return name ? FindUserIn(*m_programDb, name) : nullptr;
}

TCustomer* TMainFM::CreateUser(const std::string& name, const std::string* password)
{
    TCustomer* user = m_programDb->Customers().GetOrCreateCustomer(0);
    user->SetUserName(name);
    user->SetRights(0);
    user->SetKey(MakeSalt());
    if (password)
        SetUserPassword(*user, *password);
    return user;
}

TCustomer* TMainFM::AddUser(const std::string& name, const std::string& password)
{
    const std::string key = MakeSalt();
    const std::string hash = HashPassword(password, key, m_options.passwordIterations);
    TCustomer* user = nullptr;
    std::uint32_t id = 0;
    const bool added = ChangeProgramDb(
        [&](TWinVynDB& db)
        {
            user = db.Customers().GetOrCreateCustomer(id);
            id = user->Index();
            user->SetUserName(name);
            user->SetRights(0);
            user->SetKey(key);
            user->SetPassword(hash);
            return true;
        });
    return added ? user : nullptr;
}

bool TMainFM::DeleteUser(TCustomer* user)
{
    if (!user || user == m_currentUser)
        return false;
    const std::uint32_t id = user->Index();
    // Asked before the change deletes it.
    const bool shown = m_userInfoForm && m_userInfoForm->ShownUser() == user;
    // leaves the list as it goes
    if (!ChangeProgramDb(
            [id](TWinVynDB& db)
            {
                delete db.Customers().Get(id);
                return true;
            }))
        return false;
    if (m_userInfoForm)
        m_userInfoForm->DeleteUserNode(id, shown);
    return true;
}

bool TMainFM::ChangeUserPassword(TCustomer& user, const std::string& password)
{
    const std::string key = user.Key().empty() ? MakeSalt() : user.Key();
    const std::string hash = HashPassword(password, key, m_options.passwordIterations);
    const std::uint32_t id = user.Index();
    return ChangeProgramDb(
        [&](TWinVynDB& db)
        {
            TCustomer* same = db.Customers().Get(id);
            same->SetKey(key);
            same->SetPassword(hash);
            return true;
        });
}

void TMainFM::SetUserPassword(TCustomer& user, const std::string& password)
{
    if (user.Key().empty())
        user.SetKey(MakeSalt());
    user.SetPassword(HashPassword(password, user.Key(), m_options.passwordIterations));
}

int TMainFM::TryLoginCode(const std::string& name, const std::string& password, unsigned& waitSeconds)
{
    using T_LoginResult = TLoginForm::T_LoginResult;
    const std::uint64_t now = KovLibrary::TClock::Current().Tick();
    if (now < m_nextLoginTick)
    {
        waitSeconds = unsigned((m_nextLoginTick - now + 999) / 1000);
        return int(T_LoginResult::TooSoon);
    }
    TCustomer* user = FindUser(name.c_str());
    if ((!user || !PasswordMatches(user->Password(), password, user->Key())) &&
        !TakeDatabaseCopyForLogin(name, password, user))
    {
        // Each failure in a row waits a second longer, up to five.
        m_failedLogins = std::min(m_failedLogins + 1, maxLoginDelaySeconds);
        m_nextLoginTick = now + m_failedLogins * 1000ull;
        return int(T_LoginResult::Refused);
    }
    m_failedLogins = 0;
    m_nextLoginTick = 0;
    m_currentUser = user;
    // Told when it fails; the login stands on the password it checked.
    if (!IsHashedPassword(user->Password()))
        static_cast<void>(ChangeUserPassword(*user, password));
    return int(T_LoginResult::Accepted);
}

bool TMainFM::TakeDatabaseCopyForLogin(const std::string& name, const std::string& password, TCustomer*& user)
{
    // Only a record that fails its own check is damaged. One that reads whole but differs
    // from the copy's was changed by a save (a new password, a new key with it): the copy's
    // old password must never bring it back.
    const TCustomer* current = user;
    if (!current || m_currentLocation || IsWholePasswordRecord(current->Password(), current->Key()))
        return false;
    std::unique_ptr<TWinVynDB> copy;
    if (LoadProgramDatabase(m_programFolder, *m_cipher, copy, customersDbBackupName) != T_FileRead::Read)
        return false;
    const TCustomer* kept = FindUserIn(*copy, name);
    if (!kept || !PasswordMatches(kept->Password(), password, kept->Key()))
        return false;
    const std::string keptAs = TGoodCopy::AsideName(m_customersDbPath);
    const std::string copyPath = m_programFolder + "/" + customersDbBackupName;
    char text[2048];
    std::snprintf(text, sizeof text, ShellText(ST_LOGIN_DAMAGED_RECORD), current->UserName().c_str(),
                  m_customersDbPath.c_str(), TGoodCopy::SavedAt(copyPath).c_str(), keptAs.c_str());
    if (m_prompter->MessageDlg(text, MT_WARNING, MB_YES | MB_NO, MR_NO) != MR_YES)
        return false;
    // The damaged database may hold newer work: it is kept, never written over.
    if (!PutDatabaseAside(keptAs))
        return false;
    // Taken only once it is in place; else the disk holds no database but the copy, which a
    // start offers again, and the login is refused as that start would refuse it.
    if (!WriteProgramDb(*copy) && !ProgramDbOnDiskIs(*copy))
    {
        Message(MainText(66), MT_ERROR);
        return false;
    }
    // The tree's nodes point into the database that goes.
    m_building = m_filling = true;
    m_tree->clear();
    m_building = m_filling = false;
    m_programDb = std::move(copy);
    user = FindUser(name.c_str());
    return user != nullptr;
}

void TMainFM::LoginAndUnlock(bool unlocked)
{
    if (unlocked)
    {
        m_dataFolder = m_programFolder + "/Data";
        MakeFolder(m_dataFolder);
        m_topPanel->show();
        menuBar()->show();
        setEnabled(true);
        if (m_linkParameters)
            ApplyLinkParameters();
        else
            BuildLocationTree();
        setFocus();
        return;
    }
    m_dataFolder = m_programFolder;
    CloseAllConfigForms();
    m_locationInfoPanel->hide();
    m_topPanel->hide();
    menuBar()->hide();
    setEnabled(false);
    m_currentUser = nullptr;
    if (m_autoLogin)
        m_currentUser = m_programDb->Customers().First();
    else if (!m_loginForm || m_prompter->ExecModal(*m_loginForm) != QDialog::Accepted || !m_currentUser)
    {
        RequestClose();
        return;
    }
    LoginAndUnlock(true);
    for (const char* name : {"menuSetPassword", "menuExportFile"})
        if (auto* action = findChild<QAction*>(name))
            action->setVisible(HasRight(RIGHT_MAIN_USER));
    if (RecoverDataPassword())
        return;
    if (HasRight(RIGHT_MAIN_USER))
    {
        const std::string password = AskPassword(IndexedTexts[37], "", true);
        if (password.empty())
            RequestClose();
        else
            SetDataPassword(password);
        return;
    }
    Message(IndexedTexts[48], MT_INFORMATION);
    RequestClose();
}

std::string TMainFM::AskPassword(const std::string& prompt, const std::string& initial, bool verify)
{
    std::string start = initial;
    for (;;)
    {
        std::string password = start;
        if (!m_prompter->PasswordQuery(IndexedTexts[59], prompt, password))
            return {};
        if (password.empty())
        {
            Message(IndexedTexts[39], MT_WARNING);
            continue;
        }
        if (!verify)
            return password;
        std::string again;
        if (!m_prompter->PasswordQuery(IndexedTexts[60], prompt, again))
            return {};
        if (again == password)
            return password;
        Message(IndexedTexts[40], MT_WARNING);
    }
}

int TMainFM::FirstNamedAdapter() const
{
    for (int i = 0; i < m_adapterNames.Count(); ++i)
        if (!m_adapterNames.Strings(i).empty())
            return i;
    return -1;
}

void TMainFM::SetDataPassword(const std::string& password)
{
    m_dataPassword = password;
    const int adapter = FirstNamedAdapter();
    if (adapter < 0)
    {
        Message(IndexedTexts[47], MT_ERROR);
        RequestClose();
        return;
    }
    const std::string adapterBefore = m_programDb->adapterName;
    const std::string sealedBefore = m_programDb->dataPassword;
    m_programDb->adapterName = m_adapterNames.Strings(adapter);
    const std::string sealed =
        EncipherForAdapter(*m_cipher, m_adapterMacs.Strings(adapter), password, m_options.settings);
    m_programDb->dataPassword = sealed;
    // The copy of a database that held another password would bring it back: one that cannot
    // be made anew goes.
    enum class T_Copy
    {
        Made,
        Removed,
        Left
    };
    const std::string copy = m_programFolder + "/" + customersDbBackupName;
    const auto renewCopy = [&]
    {
        if (MakeProgramDatabaseCopyAnew(m_programFolder, *m_cipher))
            return T_Copy::Made;
        return (std::remove(copy.c_str()) == 0 || errno == ENOENT) &&
                       KovLibrary::TFileReplacement::SyncFolder(m_programFolder)
                   ? T_Copy::Removed
                   : T_Copy::Left;
    };
    if (!SaveProgramDb())
    {
        // Files saved under a password the database does not hold would not open after a
        // restart: the program does not go on without one it holds.
        m_programDb->adapterName = adapterBefore;
        m_programDb->dataPassword = sealedBefore;
        m_dataPassword.clear();
        // A save that failed only in its last sync has put the new password in place all the
        // same: the one before goes back, with a copy made from it, so that the next start
        // finds what the user is told here. A put-back that fails as well is told by its save;
        // a copy then left under the new password lies behind a database that reads.
        std::unique_ptr<TWinVynDB> onDisk;
        if (LoadProgramDatabase(m_programFolder, *m_cipher, onDisk) == T_FileRead::Read &&
            onDisk->dataPassword == sealed && SaveProgramDb())
            static_cast<void>(renewCopy());
        Message(IndexedTexts[58], MT_ERROR);
        RequestClose();
        return;
    }
    const T_Copy renewed = renewCopy();
    if (renewed == T_Copy::Made)
    {
        Message(IndexedTexts[49], MT_INFORMATION);
        return;
    }
    const bool removed = renewed == T_Copy::Removed;
    char text[2048];
    std::snprintf(text, sizeof text, ShellText(removed ? ST_DB_COPY_REMOVED : ST_DB_COPY_NOT_REMOVED),
                  copy.c_str());
    Message(text, removed ? MT_WARNING : MT_ERROR);
}

void TMainFM::menuSetPasswordClick()
{
    if (!IsCommandEnabled(sender()) || !HasRight(RIGHT_MAIN_USER))
        return;
    const std::string password = AskPassword(IndexedTexts[37], "", true);
    TVynXmlClient* client = FileClient();
    if (password.empty() || !client)
        return;
    const int adapter = FirstNamedAdapter();
    if (adapter < 0)
    {
        Message(IndexedTexts[47], MT_ERROR);
        return;
    }
    // A change left that cannot be undone here is told, and then stands in the way of none.
    RecoverDataPasswordChange();
    if (TDataPasswordChange::Left(m_programFolder))
        return;
    TDataPasswordChange change(*m_programDb, *m_cipher, m_options.settings, m_adapterNames, m_adapterMacs,
                               *client->ConfigurationFile());
    const T_ReencipherResult result =
        change.Change(ConfigurationFiles(), m_dataPassword, password, m_adapterNames.Strings(adapter));
    TellDatabaseKeptAside(change.KeptAside());
    if (!result.failed.empty())
    {
        // The old password stays the data password unless every file is under the new one: its
        // stored copy is the only one, and the files not put in place need it. The files put in
        // place were put back under it; only those that could not be open after asking for the
        // new one, so then the user is told which are which.
        std::string text = "Cannot write file " + result.failed + "\r\n\r\n" + IndexedTexts[58];
        if (!result.reenciphered.empty())
        {
            for (const auto& [heading, paths] : {std::pair{ST_FILES_UNDER_NEW_PASSWORD, &result.reenciphered},
                                                 {ST_FILES_UNDER_OLD_PASSWORD, &result.unchanged},
                                                 {ST_FILES_NOT_UNDER_OLD_PASSWORD, &result.skipped}})
                if (!paths->empty())
                    text += "\r\n\r\n" + PathList(heading, *paths);
        }
        Message(text, MT_ERROR);
        return;
    }
    m_dataPassword = password;
    Message(IndexedTexts[49], MT_INFORMATION);
    TellJournalLeft(change);
    if (!result.skipped.empty())
        Message(PathList(ST_FILES_NOT_UNDER_OLD_PASSWORD, result.skipped), MT_WARNING);
}

void TMainFM::RecoverDataPasswordChange()
{
    TVynXmlClient* client = TDataPasswordChange::Left(m_programFolder) ? FileClient() : nullptr;
    if (!client)
        return;
    TDataPasswordChange change(*m_programDb, *m_cipher, m_options.settings, m_adapterNames, m_adapterMacs,
                               *client->ConfigurationFile());
    const TDataPasswordChange::T_Recovery recovery = change.Recover(ConfigurationFiles());
    TellDatabaseKeptAside(change.KeptAside());
    switch (recovery)
    {
    case TDataPasswordChange::T_Recovery::None:
        return;
    case TDataPasswordChange::T_Recovery::Finished:
        TellJournalLeft(change);
        return;
    case TDataPasswordChange::T_Recovery::Undone:
        Message(ShellText(ST_DATA_PASSWORD_UNDONE), MT_WARNING);
        TellJournalLeft(change);
        return;
    case TDataPasswordChange::T_Recovery::Failed:
    {
        char text[1024];
        std::snprintf(text, sizeof text, ShellText(ST_DATA_PASSWORD_NOT_UNDONE),
                      change.JournalPath().c_str());
        Message(text, MT_ERROR);
        return;
    }
    case TDataPasswordChange::T_Recovery::Impossible:
        Message(CannotUndoText(change), MT_WARNING);
        return;
    }
}

void TMainFM::TellJournalLeft(const TDataPasswordChange& change)
{
    if (!change.JournalLeft())
        return;
    char text[2048];
    std::snprintf(text, sizeof text, ShellText(ST_DATA_PASSWORD_JOURNAL_LEFT), change.JournalPath().c_str());
    Message(text, MT_WARNING);
}

std::vector<std::string> TMainFM::ConfigurationFiles() const
{
    std::vector<std::string> paths;
    for (const TLocationDB* group = m_programDb->Groups().First(); group; group = group->Next())
        for (const TLocation* location = group->First(); location; location = location->Next())
        {
            std::error_code error;
            std::vector<std::string> files;
            for (const auto& entry :
                 std::filesystem::directory_iterator(LocationFolder(group, location), error))
                if (entry.is_regular_file(error) && entry.path().extension() == ".dat")
                    files.push_back(entry.path().string());
            std::sort(files.begin(), files.end());
            for (const std::string& file : files)
            {
                paths.push_back(file);
                // The good copy must open under the data password as its file does.
                const std::string copy = TGoodCopy::CopyOf(file);
                if (std::filesystem::is_regular_file(copy, error))
                    paths.push_back(copy);
            }
        }
    return paths;
}

bool TMainFM::RecoverDataPassword()
{
    const int adapter = FindAdapter(m_adapterNames, m_programDb->adapterName);
    if (adapter < 0)
        return false;
    const std::optional<std::string> password = DecipherForAdapter(
        *m_cipher, m_adapterMacs.Strings(adapter), m_programDb->dataPassword, m_options.settings);
    if (!password)
        return false;
    m_dataPassword = *password;
    return !m_dataPassword.empty();
}

void TMainFM::MenuLoginClick()
{
    if (!IsCommandEnabled(sender()))
        return;
    // As Location > Close: the title goes with the location, and a program started for one
    // panel by a link ends with it instead of asking for a login again.
    if (m_currentLocation)
        MenuCloseLocationClick();
    if (!m_currentLocation && !m_closeRequested)
        LoginAndUnlock(false);
}

void TMainFM::MenuChangePasswordClick()
{
    if (!IsCommandEnabled(sender()) || !m_currentUser)
        return;
    TPasswordForm& form = PasswordForm();
    if (m_prompter->ExecModal(form) != QDialog::Accepted)
        return;
    // Told changed only once the database holds it; else the old one stays.
    if (ChangeUserPassword(*m_currentUser, Forms::ToBytes(form.EditPassword()->text())))
        Message(MainText(80), MT_INFORMATION);
}

TPasswordForm& TMainFM::PasswordForm()
{
    if (!m_passwordForm)
        m_passwordForm = new TPasswordForm(*m_prompter, this);
    return *m_passwordForm;
}

void TMainFM::MenuUserAdministrationClick()
{
    if (!IsCommandEnabled(sender()) || !m_currentUser)
        return;
    if (!m_userInfoForm)
        m_userInfoForm = new TUserInfoForm(*this, this);
    m_userInfoForm->ClearUsers();
    const bool administrator = HasRight(RIGHT_MAIN_USER);
    if (administrator)
        for (TCustomer* user = m_programDb->Customers().First(); user; user = user->Next())
            m_userInfoForm->ShowUserNode(user);
    else
        m_userInfoForm->ShowUserNode(m_currentUser);
    m_userInfoForm->setWindowFlag(Qt::Tool, administrator);
    m_userInfoForm->SelectUser(m_currentUser->Index());
    // Each change was saved as it was made.
    m_prompter->ExecModal(*m_userInfoForm);
}
