#pragma once

#include "kov/crypto/Encryption.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/MessageQueue.h"
#include "platform/win/WindowMessages.h"
#include "winvyn/link/LinkHost.h"
#include "winvyn/model/ProgramSettings.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/shell/MainLink.h"
#include "winvyn/shell/NetworkAdapters.h"
#include "winvyn/shell/PasswordHash.h"
#include "winvyn/shell/ShellPrompter.h"
#include "winvyn/shell/WinVynDB.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMdiArea;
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
class TServerForm;
class TTlsClient;
class TFileStream;
class TVynDB;
class TVynEntity;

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
    // Leaves the current configuration for a new empty one, asking to save changes first
    // when ask; false when the user cancels.
    bool ResetConfiguration(bool ask);
    void MenuCloseLocationClick();
    bool CloseLocation();
    void OpenLocation(TLocation* location);
    // Before the RMS hands over a configuration: the link closed, server mode started over on
    // a fresh temporary location with an empty configuration, state 3 without the side bar.
    void BeginServerConfiguration();
    // Fills a new configuration with its default entities.
    void CreateDefaultEntities();

    // Configuration windows by kind.
    void CloseConfigForm(int tag);
    void RefreshToolBars(bool connected);
    void CloseAllConfigForms();
    bool ConfigurationEditable() const;
    void OpenConfigForm(int tag);
    // Selects the first side tool bar item with the tag; none, nothing.
    void SelectSideToolBarItem(int tag);
    void EnableTopToolBar(bool enable);
    // The tag of the last configuration window asked for; -1 before any.
    int OpenedFormTag() const { return m_openedFormTag; }

    // Opening and closing a connection.
    void MenuOpenConnectionClick(QObject* sender);
    bool OpenConnection(bool isdn);
    void ShowConnectionState(bool connected);
    // The TLS route's client; null while there is none.
    TTlsClient* TlsClient() const;
    void MenuCloseConnectionClick(QObject* sender);

    // Download, upload and live commands.
    bool CheckEntityLimits(TLocation* location, std::int16_t productCode);
    bool StartUploadChecked();
    // Marks the upload pending; it begins at once when the link is up, else after the login.
    void PrepareUpload();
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
    // The server form registers itself while it lives.
    void SetServerForm(TServerForm* form) { m_serverForm = form; }
    TServerForm* ServerForm() const { return m_serverForm; }
    std::int8_t ServerState() const { return m_serverState; }
    bool ServerSideBar() const { return m_serverSideBar; }
    std::int8_t ServerWindowState() const { return m_serverWindowState; }
    const std::string& ShownConfigurationName() const { return m_shownConfigurationName; }
    const std::string& PanelPassword() const { return m_panelPassword; }
    // The RMS password in clear, in memory only.
    const std::string& RmsPassword() const { return m_rmsPassword; }
    bool ShowServerConsole() const { return m_showServerConsole; }
    void SetShowServerConsole(bool show) { m_showServerConsole = show; }
    bool EncryptLink() const { return m_encryptLink; }
    void SetEncryptLink(bool encrypt) { m_encryptLink = encrypt; }
    // States: 0 no RMS yet, 1 RMS gone, 2 RMS connected, 3 a configuration coming in.
    void ApplyServerState(std::int8_t state, bool sideBarShown);
    void SetServerState(std::int8_t state);
    // One step of the blinking "Download" text, at most one per 300 ms.
    void ShowActivity(bool reset);
    std::string ActivityText() const;
    void SetConfigurationName(const std::string& name);
    // A new location in memory only becomes the current one; true.
    bool OpenTemporaryLocation(std::int16_t productCode);
    // Takes a location that belongs to no group; the earlier ones no longer open are freed.
    void KeepTemporaryLocation(std::unique_ptr<TLocation> location);
    void ResetForServer();
    // The open configuration's body, plain; false without a location or when the stream failed.
    bool WriteConfigurationBody(TFileStream& stream);
    void RemoteDisconnect();
    void RemoteCloseLocation();
    void OpenLinkForRemote(bool tls);
    void RemoteReadConfiguration(bool tls);
    void RemoteWriteConfiguration(bool tls);
    void mnuRmsLoginGlobalClick();
    // Stores the password enciphered under the adapter's key; false (the user told) without
    // the adapter.
    bool SetRmsPassword(const std::string& password);
    // Whether a stored RMS password could be read.
    bool LoadRmsPassword();
    void FormResize();
    // Undoes a minimise while an RMS is connected.
    void ApplicationEvents1Minimize();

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

    // State of the connection.

    // State of download and upload.

    // State of server mode.
    void BuildServerPanels();
    // Their entities report to the main queue: they go before it.
    void FreeTemporaryLocations();
    TServerForm* m_serverForm{nullptr};
    std::int8_t m_serverState{0};
    bool m_serverSideBar{false};
    std::int8_t m_serverWindowState{2};
    std::string m_shownConfigurationName;
    std::string m_rmsPassword;
    bool m_encryptLink{true};
    bool m_showServerConsole{false};
    std::vector<std::unique_ptr<TLocation>> m_temporaryLocations;
    QWidget* m_pnlApplet{nullptr};
    QLabel* m_labSrvProgress{nullptr};
    QLabel* m_labSrvNotConnected{nullptr};
    static std::uint64_t activityTick;
    static int activityPhase;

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
