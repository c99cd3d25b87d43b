#pragma once

#include "kov/crypto/Encryption.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/MessageQueue.h"
#include "platform/win/WindowMessages.h"
#include "winvyn/link/LinkHost.h"
#include "winvyn/model/ProgramSettings.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/shell/ConfigFormTable.h"
#include "winvyn/shell/MainFMFiles.h"
#include "winvyn/shell/MainFMShell.h"
#include "winvyn/shell/MainLink.h"
#include "winvyn/shell/NetworkAdapters.h"
#include "winvyn/shell/PasswordHash.h"
#include "winvyn/shell/ShellPrompter.h"
#include "winvyn/shell/WinVynDB.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class QAction;
class QFrame;
class TAboutForm;
class TLoginForm;
class TPopupFm;
class TProgressBarFM;
class TVynDB;
class TVynEntity;
class TVynXmlClient;

// Window messages of the program (those between the link and the windows with the link).
inline constexpr Platform::UINT WM_MAIN_QUEUE = 33768;
inline constexpr Platform::UINT WM_FORM_QUEUE = 33769;
inline constexpr Platform::UINT WM_LINK_STATE = 33771;
inline constexpr Platform::UINT WM_PASSWORD_CANCELLED = 33776;
inline constexpr Platform::UINT WM_REMOTE_COMMAND = 33783;
inline constexpr Platform::UINT WM_MDIDESTROY = 545;

// Codes of the main queue (the link's reports with the link).
inline constexpr std::uint16_t MSG_SOCKET_DATA = 103;
inline constexpr std::uint16_t MSG_REFERENCE_ADDED = 475;
inline constexpr std::uint16_t MSG_REFERENCE_REMOVED = 476;
inline constexpr std::uint16_t MSG_ENTITY_ADDED = 477;
inline constexpr std::uint16_t MSG_ENTITY_REMOVED = 478;

// Product codes the identification treats apart.
inline constexpr std::int16_t PRODUCT_AUTO = 10200;
inline constexpr std::int16_t PRODUCT_ASSUMED = 10201;
inline constexpr std::int16_t PRODUCT_ASSUMED_SET_A = 10202;

// What the main window is built with. Tests give their own prompter, adapters, link and folder.
class TMainFM;

struct T_MainOptions
{
    T_ProgramSettings settings;
    TShellPrompter* prompter{nullptr};       // not owned; required
    const TAdapterSource* adapters{nullptr}; // not owned; null: the machine's
    // Makes the link client on the main queue for the main window, keyed with the program's
    // key record; null: no link (nothing can connect).
    std::function<std::unique_ptr<TMainLink>(TMainFM& main, KovLibrary::TMessageQueue* queue,
                                             const KovLibrary::T_EncryptionKey& key,
                                             const T_LinkSettings& settings)>
        createLink;
    T_LinkSettings link;
    unsigned passwordIterations{defaultPasswordIterations};
    std::string defaultUserName{"admin"};
    std::string defaultPanelPassword{"5203"};
    std::string onlineSupportAddress{"https://www.example.com/support"};
    bool startTimer{true}; // tests tick by hand
};

// The main window: an MDI parent holding the location tree and data panel, later the open
// location's configuration windows; it owns the program database, the program's cipher, the
// main queue with its scheduler and the link client. GUI thread only, but for the queue,
// which other threads post to.
class TMainFM final : public QMainWindow, public Platform::TWindowProc
{
    Q_OBJECT
public:
    static constexpr int minimumClientWidth = 1024;
    static constexpr int minimumClientHeight = 743;

    explicit TMainFM(const T_MainOptions& options, QWidget* parent = nullptr);
    ~TMainFM() override;

    // False when construction could not give the program a database (the user declined a new
    // one, or chose no password at the first start); the program then ends.
    bool Constructed() const { return m_constructed; }
    Platform::HWND Handle() const { return m_handle; }
    // The windows made after this one at start-up; null ones are left out.
    void SetStartupForms(TProgressBarFM* progress, TAboutForm* about, TLoginForm* login, TPopupFm* popup,
                         QWidget* diagnostics);

    // Accessors.
    TWinVynDB& ProgramDb() { return *m_programDb; }
    TMainLink* XmlClient() const { return m_link.get(); }
    KovLibrary::TMessageQueue* MainQueue() const { return m_mainQueue; }
    TLocation* CurrentLocation() const { return m_currentLocation; }
    void SetCurrentLocation(TLocation* location);
    TCustomer* CurrentUser() const { return m_currentUser; }
    bool HasRight(std::uint32_t right) const;
    const std::string& ProgramFolder() const { return m_programFolder; }
    // uname's system name and release.
    const std::string& OsVersion() const { return m_osVersion; }
    const std::string& DataFolder() const { return m_dataFolder; }
    const std::string& CustomersDbPath() const { return m_customersDbPath; }
    const std::string& SelectedPath() const { return m_selectedPath; }
    const std::string& DataPassword() const { return m_dataPassword; }
    bool UiDisabled() const { return m_uiDisabled; }
    bool LoggedIn() const { return m_loggedIn; }
    bool Connected() const { return m_connected; }
    int ProgressCountdown() const { return m_progressCountdown; }
    std::uint8_t LastQueriedKind() const { return m_lastQueriedKind; }
    void SetLastQueriedKind(std::uint8_t kind) { m_lastQueriedKind = kind; }
    void SetPanelPassword(const std::string& password) { m_panelPassword = password; }
    void SetAutoLogin(bool autoLogin) { m_autoLogin = autoLogin; }
    TProgressBarFM* ProgressForm() const { return m_progress; }
    QTreeWidget* LocationTreeView() const { return m_tree; }
    TShellPrompter& Prompter() const { return *m_prompter; }
    // Whether a close was asked for (the login was cancelled, the data password is missing).
    bool CloseRequested() const { return m_closeRequested; }

    // Saves the program database to Customers.db; false (and the user told) when it failed.
    bool SaveProgramDb();
    static std::string MakeSalt();

    // Window messages.
    Platform::LRESULT WndProc(Platform::UINT message, Platform::WPARAM wParam,
                              Platform::LPARAM lParam) override;
    void OnQueueMessage(KovLibrary::TMessage* message);
    void OnLinkState(Platform::WPARAM wParam, Platform::LPARAM lParam);
    void OnPanelLoggedIn();
    void OnPasswordCancelled();
    // lParam: a block made with new char[], freed here.
    void OnXmlReceived(Platform::WPARAM wParam, Platform::LPARAM lParam);
    void OnRemoteCommand(std::uint32_t command);
    // Restores a minimised window and brings it to the front (a second start asked for it).
    void ActivateInstance();

    // Timer and life cycle.
    void TimerTimer();
    void StartProgressCountdown() { m_progressCountdown = 200; }
    void ShortProgressCountdown() { m_progressCountdown = 10; }
    void EnableUi(bool enable);
    bool IsCommandEnabled(QObject* sender) const;
    void ShowConfigurationView();
    int MessageDlgDefault(const std::string& text, T_MsgDlgType type, int defaultResult,
                          std::uint16_t buttons);
    void mnuAboutClick();
    void mnuOnlinesupportClick();

    // Opening, saving and new configurations.
    // Makes the location the open one with a new configuration of default entities and the
    // location's event log; false (and the user told) for a location without a product type.
    // A location in no group belongs to the main window from here until it is closed.
    bool OpenLocation(TLocation* location);
    // Reads a configuration file (a bare name is looked for in the location's folder) into a
    // new configuration of the open location, the one it had kept as the previous one; false
    // when the file does not exist (nothing changes) or cannot be read (told by the reader;
    // the location keeps the empty configuration).
    bool OpenLocationFile(const std::string& path);
    // Leaves the current configuration for a new empty one, asking to save changes first
    // when ask; false when the user cancels or the changes asked to be saved were not.
    bool ResetConfiguration(bool ask);
    // Closes the connection and the open location, asking to save changes first; false when
    // the location stays open (the question cancelled or the changes not saved).
    bool CloseLocation();
    void CreateDefaultEntities();
    void CreateDefaultSchedules();
    // Before a configuration arrives from the remote manager: the link closed, a fresh
    // temporary location with a new empty configuration, server state 3.
    void BeginServerConfiguration();
    // The open location gets a new empty configuration; the one it had becomes the previous
    // configuration, and the earlier previous one is destroyed.
    void NewConfiguration();
    TVynDB* PreviousConfiguration() const { return m_previousConfiguration.get(); }
    bool Modified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }
    const T_ProgramSettings& ProgramSettings() const { return m_options.settings; }
    // The window's own title text: "WinVyn" and the version.
    static std::string Banner();
    // Handlers of File > Open, File > Save, File > Export, New, Location > Close and of the
    // tree's popup Open and double click.
    void MenuOpenFileClick();
    void MenuSaveFileClick();
    void menuExportFileClick();
    void BtnNewClick();
    void MenuCloseLocationClick();
    void PopupOpenClick();
    void LocationTreeViewDblClick() { PopupOpenClick(); }
    // The file dialogs (made on first use; modal through the prompter).
    QFileDialog* OpenFileDialog();
    QFileDialog* SaveDialog();
    QFileDialog* ExportDialog();

    // Configuration windows by kind: at most one is an MDI child at a time, each kept in the
    // registry row of its tag from its creation to its close.
    // The window made for the tag, or null (already the first MDI child, no window for the
    // tag, or its row still holds one). The MDI child that was there is closed when the
    // WM_MDIDESTROY posted for it is handled.
    QWidget* OpenConfigForm(int tag);
    // Closes the window of the tag's row, if any, and empties the row.
    void CloseConfigForm(int tag);
    // Closes every MDI child with the main queue flushed first and shut meanwhile, so that no
    // model message reaches a half-closed window.
    void CloseAllConfigForms();
    // The configuration dialog of the kind, or null (none open, or the kind has no dialog).
    QWidget* ConfigFormOfKind(std::uint8_t kind) const;
    // ConfigFormOfKind of the lowest kind that has one.
    QWidget* ActiveConfigForm() const;
    // The window of the tag's row, or null.
    QWidget* RegisteredForm(int tag) const;
    // WM_MDIDESTROY: closes the MDI child whose handle lParam holds, by its tag.
    void OnMdiDestroy(Platform::LPARAM lParam);
    // The handles of the configuration windows that exist.
    std::vector<Platform::HWND> ConfigFormHandles() const;
    // Gates the side tool bar's access-control items and the top tool bar's buttons by the
    // open location and the connection.
    void RefreshToolBars(bool connected);
    void EnableTopToolBar(bool enabled);
    // Checks the first side tool bar item of the tag, if any.
    void SelectSideToolBarItem(int tag);
    // A side tool bar item: its window, when a location is open and the user's rights allow it.
    void SideToolBarSectionsItemClick(QObject* item);
    // The active configuration dialog anew, built from the current configuration.
    void ReopenConfigForm();
    bool ConfigurationEditable() const;
    // The tag of the last configuration window asked for; -1 before any.
    int OpenedFormTag() const { return m_openedFormTag; }

    // Opening and closing a connection.
    void MenuOpenConnectionClick(QObject* sender);
    bool OpenConnection(bool isdn);
    void ShowConnectionState(bool connected);
    void MenuCloseConnectionClick(QObject* sender);

    // Download, upload and live commands.
    bool CheckEntityLimits(TLocation* location, std::int16_t productCode);
    bool StartUploadChecked();
    void AddUnsupportedEntity(const char* name) { m_unsupportedEntities.AddObject(name, 0); }
    void ReportUnsupportedEntities();

    // Entity changes of the open configuration, applied to its windows.
    // The stored entity of that kind and number (0: the next free), or a new one not yet in
    // the configuration (the caller commits or deletes it), or null.
    TVynEntity* GetOrCreateEntity(std::uint8_t kind, std::uint8_t type, std::uint32_t number);
    void CommitEntity(TVynEntity* entity);
    bool RenumberEntity(TVynEntity* entity, std::uint32_t number);
    void DeleteEntity(std::uint8_t kind, std::uint32_t number);
    // The entity's former number, or -7, -13, -16.
    std::int16_t RemoveEntity(TVynEntity* entity);
    std::int16_t RemoveEntityByNumber(std::uint8_t kind, std::uint32_t number);
    int EntityCount(std::uint8_t kind) const;
    void OpenEntityForm(TVynEntity* entity);
    void RefreshSelectedEntity() {}
    // The open configuration's entity of a model message's parameter (kind << 16 | number).
    TVynEntity* LookupEntity(std::uint32_t param) const;
    void OnReferenceAdded(TVynEntity*, TVynEntity*) {}
    void OnReferenceRemoved(TVynEntity*, TVynEntity*) {}
    void OnEntityAdded(TVynEntity*) {}
    void OnEntityRemoved(TVynEntity*) {}

    // Server mode and remote commands.
    void RemoteDisconnect();
    void ResetForServer();
    void ApplyServerState(std::int8_t state, bool sideBar);

    // Command line and links.

    // Program users, login and the data password.
    void LoginAndUnlock(bool unlocked);
    TCustomer* FindUser(const char* name) const;
    TCustomer* CreateUser(const std::string& name, const std::string* password);
    void DeleteUser(TCustomer* user);
    // Stores the password hashed with the user's key (a key is made when missing).
    void SetUserPassword(TCustomer& user, const std::string& password);
    std::string AskPassword(const std::string& prompt, const std::string& initial, bool verify);
    void SetDataPassword(const std::string& password);
    bool RecoverDataPassword();
    int FirstNamedAdapter() const;
    void MenuLoginClick();
    void MenuChangePasswordClick();
    TLoginForm* LoginForm() const { return m_loginForm; }

    // Location tree.
    void BuildLocationTree();
    QTreeWidgetItem* AddLocationNode(QTreeWidgetItem* groupNode, TLocation* location);
    QTreeWidgetItem* FindLocationNode(QTreeWidgetItem* groupNode, std::uint32_t id) const;
    QTreeWidgetItem* FindGroupNode(const TLocationDB* group) const;
    void SelectLocationNode(QTreeWidgetItem* groupNode, std::uint32_t id);
    TLocation* SelectedLocation() const;
    TLocation* CreateLocation(TLocationDB* group, const std::string& name, const std::string& ipText);
    bool DeleteFolder(const std::string& path);
    void DeleteLocationNode(QTreeWidgetItem* groupNode, std::uint32_t id);
    void MenuAddGroupClick();
    void MenuModifyGroupClick();
    void MenuDeleteGroupClick();
    void MenuAddLocationClick();
    void MenuDeleteLocationClick();
    void PopupDeleteClick();
    void PopupMenuPopup();
    void LocationTreeViewEdited(QTreeWidgetItem* node, const std::string& newText);
    void LocationTreeViewKeyDown(int key);
    // A name a group or location may have: not empty, no "/" or NUL, not "." or "..".
    static bool IsFolderName(const std::string& name);
    // Whether the path lies inside the data folder (after resolving "..", links kept).
    bool InsideDataFolder(const std::string& path) const;
    static int NodeLevel(const QTreeWidgetItem* node);
    // Whether another group (not except), or another location of the group, has exactly the name.
    bool GroupNamed(const std::string& name, const TLocationDB* except) const;
    static bool LocationNamed(const TLocationDB* group, const std::string& name, const TLocation* except);

    // Location data panel.
    void LocationTreeViewChange(QTreeWidgetItem* node);
    void BtnAcceptLocationClick();
    void EditBoxKeyDown(QLineEdit* edit);
    void MemoKeyPress();
    void ComboProductTypeChange();
    void ComboVersionRangeChange();
    void chbRmsLocationClick();
    static constexpr unsigned changedColour = 7504122; // red 250, green 128, blue 114
    static bool IsMarkedChanged(const QWidget* control);

protected:
    void closeEvent(class QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool LoadDatabase();
    bool CreateFirstUser();
    void BuildWindow();
    void BuildMenus();
    void BuildTopPanel();
    void BuildSideToolBar();
    void BuildLocationPane();
    void BuildDataPanel(QWidget* panel);
    void ApplyCaptions();
    void RequestClose();
    void Message(const std::string& text, T_MsgDlgType type) { m_prompter->MessageDlg(text, type, MB_OK); }
    void ShowPanelMessage(const std::string& text);
    void Identify(KovLibrary::TMessage* message);
    bool QueueProgress(KovLibrary::TMessage* message);
    // The login dialog's check (a TLoginForm::T_LoginResult): user found, password right, and
    // no failed login too recent; a good one makes the user current.
    int TryLoginCode(const std::string& name, const std::string& password, unsigned& waitSeconds);
    void SortTree();
    // Asks for a name until it is a folder name nobody has (each refusal told); false when
    // the user cancels or enters nothing.
    bool AskNewName(int captionKey, int promptKey, int takenKey,
                    const std::function<bool(const std::string&)>& taken, std::string& name);
    void SetMarked(QWidget* control, bool changed);
    void FillLocationData(TLocation* location);
    bool RenameFolder(const std::string& from, const std::string& to);
    QTreeWidgetItem* AddGroupNode(TLocationDB* group);
    void SetNodeText(QTreeWidgetItem* node, const std::string& text);
    TLocationDB* NodeGroup(const QTreeWidgetItem* node) const;
    TLocation* NodeLocation(const QTreeWidgetItem* node) const;
    QTreeWidgetItem* GroupNodeOf(QTreeWidgetItem* node) const;
    std::string GroupFolder(const TLocationDB* group) const;
    std::string LocationFolder(const TLocationDB* group, const TLocation* location) const;

    T_MainOptions m_options;
    TShellPrompter* m_prompter;
    TSystemAdapters m_systemAdapters;
    bool m_constructed{false};
    bool m_closeRequested{false};
    Platform::HWND m_handle{nullptr};

    std::unique_ptr<KovLibrary::TMessageScheduler> m_mainScheduler;
    KovLibrary::TMessageQueue* m_mainQueue{nullptr};
    std::unique_ptr<TMainLink> m_link;
    std::uint8_t m_lastQueriedKind{0};
    std::string m_panelPassword;
    TLocation* m_currentLocation{nullptr};
    bool m_modified{false};
    bool m_uiDisabled{false};
    bool m_firstTick{true};
    bool m_connected{false};
    bool m_loggedIn{false};
    bool m_autoLogin{false};
    int m_defaultDialogResult{0};
    std::unique_ptr<KovLibrary::TEncryption> m_cipher;
    KovLibrary::TBuffer m_workBuffer{128};
    std::string m_customersDbPath;
    std::string m_defaultUserName;
    std::unique_ptr<TWinVynDB> m_programDb;
    int m_progressCountdown{0};
    std::string m_dataPassword;
    std::unique_ptr<TVynDB> m_previousConfiguration;
    std::string m_programFolder;
    std::string m_osVersion;
    std::string m_dataFolder;
    std::string m_selectedPath;
    TStrings m_unsupportedEntities;
    TStrings m_adapterAddresses;
    TStrings m_adapterMacs;
    TStrings m_adapterNames;
    TCustomer* m_currentUser{nullptr};

    // Panel-message filter: the last box's text, the open box's text, when the last closed.
    std::string m_lastPanelMessage;
    std::string m_openPanelMessage;
    std::uint64_t m_panelMessageClosed{0};

    // Failed logins in a row and the tick before which no login is tried.
    unsigned m_failedLogins{0};
    std::uint64_t m_nextLoginTick{0};

    bool m_building{false};
    int m_openedFormTag{-1};
    bool m_filling{false};

    // State of opening and saving.
    // The link client, with the main window set as the host of its files; null without one.
    TVynXmlClient* FileClient();
    void SetOpenTitle(const std::string& fileName);
    // Opens the location's configuration file; on a failed read, with keepOnFailure, the
    // configuration that was open and the earlier previous one are put back.
    bool ReadLocationFile(const std::string& path, bool keepOnFailure);
    // Saves through the save dialog; true when the file was written.
    bool SaveConfiguration();
    // Of a new configuration: the stored entity of that kind and number (0: the first free),
    // or a new one not yet stored, or null where the model allows none.
    TVynEntity* DefaultEntity(T_VynClass kind, std::uint8_t type, std::uint32_t number);
    // Stores a new entity of DefaultEntity into the configuration.
    void CommitDefault(TVynEntity* entity);
    void AddDefaultEntity(T_VynClass kind, std::uint32_t number, bool synced);
    void LoadLogBuffers();
    void SaveLogBuffers();
    // A path as the user gave it: a bare name lies in the open location's folder.
    std::string LocationPath(const std::string& path) const;
    QFileDialog* MakeFileDialog(QFileDialog*& dialog, const char* name, const char* title, bool save);
    bool ExecFileDialog(QFileDialog* dialog, std::string& path);
    TMainFMShell m_vynShell{*this};
    TMainFMFiles m_fileHosts{*this};
    QFileDialog* m_openFileDialog{nullptr};
    QFileDialog* m_saveDialog{nullptr};
    QFileDialog* m_exportDialog{nullptr};

    // State of the configuration windows: the registry, a row a tag of ConfigFormRows.
    // Closes the child through its registry row when the row holds it, else directly.
    void CloseMdiChild(QMdiSubWindow* child);
    // Guards the side tool bar's item click against re-entry from a box it shows.
    bool m_itemClicking{false};
    std::array<QPointer<QWidget>, configFormRows> m_configForms;

    // State of the connection.

    // State of download and upload.

    // State of server mode.

    // Windows made after this one.
    TProgressBarFM* m_progress{nullptr};
    TAboutForm* m_about{nullptr};
    TLoginForm* m_loginForm{nullptr};
    TPopupFm* m_popup{nullptr};
    QWidget* m_diagnostics{nullptr};

    // Controls.
    QTimer* m_timer{nullptr};
    QMdiArea* m_mdi{nullptr};
    QWidget* m_topPanel{nullptr};
    QWidget* m_topToolBar{nullptr};
    QWidget* m_sideToolBar{nullptr};
    QWidget* m_locationInfoPanel{nullptr};
    QTreeWidget* m_tree{nullptr};
    QWidget* m_dataPanel{nullptr};
    QLabel* m_labTypeVersion{nullptr};
    QFrame* m_ledConnected{nullptr};
    QFrame* m_ledRx{nullptr};
    QFrame* m_ledTx{nullptr};
    QFrame* m_statusDialer{nullptr};
    QMenu* m_popupMenu{nullptr};
    QLineEdit* m_editLocationName{nullptr};
    QLineEdit* m_editIp{nullptr};
    QLineEdit* m_editIsdn{nullptr};
    QLineEdit* m_editMac{nullptr};
    QComboBox* m_comboProduct{nullptr};
    QComboBox* m_comboVersion{nullptr};
    QLabel* m_labProductVersion{nullptr};
    QCheckBox* m_chbRms{nullptr};
    QPlainTextEdit* m_memo{nullptr};
    QLineEdit* m_nawEdits[9]{};
    QPushButton* m_btnAccept{nullptr};
};
