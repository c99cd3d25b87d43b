#pragma once

#include "kov/crypto/Encryption.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/MessageQueue.h"
#include "platform/win/RemoteAccess.h"
#include "platform/win/WindowMessages.h"
#include "winvyn/link/LinkHost.h"
#include "winvyn/model/ProgramSettings.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/shell/ConfigFormTable.h"
#include "winvyn/shell/ConnectionOptions.h"
#include "winvyn/shell/LinkParameters.h"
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
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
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
class TMainFMShell;
class TPopupFm;
class TUserInfoForm;
class TPasswordForm;
class TProgressBarFM;
class TProgressDialog;
class TTlsRoute;
class TServerForm;
class TTlsClient;
class TFileStream;
class TVynDB;
class TDataPasswordChange;
class TVynEntity;
class TVynList;
class TModelObserver;
class TVynXmlClient;
class TEntityDialog;
class TEventView;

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
    // The program's arguments after its path: switches and a "winvyn:" link.
    std::vector<std::string> arguments;
    // Lets the start switches that turn off the link's enciphering or the login act.
    bool debugging{false};
    // The program file the URL scheme names; empty: the running program's.
    std::string programPath;
    T_ConnectionOptions connection;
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
    // The diagnostics window made at start-up; null when none was given.
    QWidget* DiagnosticsWindow() const { return m_diagnostics; }
    QTreeWidget* LocationTreeView() const { return m_tree; }
    TShellPrompter& Prompter() const { return *m_prompter; }
    // Whether a close was asked for (the login was cancelled, the data password is missing).
    bool CloseRequested() const { return m_closeRequested; }

    // Saves the program database to Customers.db; false (and the user told) when it failed.
    [[nodiscard]] bool SaveProgramDb();
    // A change of the program database, made on the disk first and then in the running program
    // (change is called on a copy, then, once the copy is saved, on the database itself; it
    // finds what it changes by index or place, never by pointer, and says whether it changed
    // anything: nothing is not saved). True when both hold it; false, the user told, when
    // neither does: a save that failed only in its last sync is taken back, so that what a
    // start reads is what the user was told.
    [[nodiscard]] bool ChangeProgramDb(const std::function<bool(TWinVynDB&)>& change);
    // The group of the database at the place the group has in the program's database.
    TLocationDB* SameGroup(TWinVynDB& db, const TLocationDB* group) const;
    // The location of the database that is the program's location (of its group, its id).
    TLocation* SameLocation(TWinVynDB& db, const TLocation* location) const;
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
                          T_MsgDlgButtons buttons);
    void mnuAboutClick();
    void mnuOnlinesupportClick();

    // Opening, saving and new configurations.
    // Makes the location the open one with a new configuration of default entities and the
    // location's event log; false (and the user told) for a location without a product type.
    // A location in no group belongs to the main window from here until it is closed.
    bool OpenLocation(TLocation* location);
    // Reads a configuration file (a bare name is looked for in the location's folder) into a
    // new configuration of the open location, the one it had kept as the previous one; false
    // when the file does not exist or cannot be read (told by the reader, which may offer the
    // file's good copy instead); then the configuration that was open and the earlier previous
    // one are put back, so nothing changes.
    bool OpenLocationFile(const std::string& path);
    // Leaves the current configuration for a new empty one, asking to save changes first
    // when ask; false when the user cancels or the changes asked to be saved were not.
    [[nodiscard]] bool ResetConfiguration(bool ask);
    // The question of ResetConfiguration: asks to save a modified configuration; false when
    // the user cancels or the changes asked to be saved were not.
    [[nodiscard]] bool SaveBeforeLeaving();
    // Closes the connection and the open location, asking to save changes first; false when
    // the location stays open (the question cancelled or the changes not saved).
    [[nodiscard]] bool CloseLocation();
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
    // File > "Zet nieuw paswoord voor configuraties": a new data password, under which every
    // configuration file of every location is enciphered anew.
    void menuSetPasswordClick();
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
    // The dialog side of ConfigFormOfKind, ActiveConfigForm and the first MDI child; null
    // when that window is none or no configuration dialog.
    TEntityDialog* EntityDialogOfKind(std::uint8_t kind) const;
    TEntityDialog* ActiveEntityDialog() const;
    TEntityDialog* FirstChildDialog() const;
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
    // Connected: closes. Otherwise asks for the route (connect dialog) and opens it.
    void MenuOpenConnectionClick(QObject* sender);
    // Offers the upload or prepares the download, then opens the link by the route: true when
    // an open was started (the link reports the outcome through the main queue).
    bool OpenConnection(bool isdn);
    void ShowConnectionState(bool connected);
    // Closes the link, waits (handling window messages) until it reports itself down or the
    // close wait is over, then hangs up a dial-up connection.
    // The TLS route's client; null while there is none.
    TTlsClient* TlsClient() const;
    void MenuCloseConnectionClick(QObject* sender);
    void ProgressDialogCancel();
    // Dials the location's panel with the phone-book entry; true when a dial-up connection
    // was made.
    bool DialPpp();
    // Creates or replaces the phone-book entry on the device; a refusal is shown.
    void CreateDialupEntry(const std::string& deviceType, const std::string& deviceName);
    // Asks for the ISDN dialer service's address, keeps it in the program database and moves
    // the dialer to it.
    void MenuPppdialerClick(QObject* sender);
    // Verbinding > "Configureer VYN tijd": the panel's date and time dialog, while connected.
    void mnuSetVynTimeClick(QObject* sender);
    // Connection > "Virtueel bediendeel": the public address and port of the virtual keypad,
    // written to the program database at once on OK.
    void mnuVirtualKeypadClick();
    bool UploadOnConnect() const { return m_uploadOnConnect; }
    void SetUploadOnConnect(bool upload) { m_uploadOnConnect = upload; }
    bool EncryptLink() const { return m_encryptLink; }
    void SetEncryptLink(bool encrypt) { m_encryptLink = encrypt; }
    // Null when the window has no link.
    TTlsRoute* TlsRoute() const { return m_tlsRoute.get(); }
    TProgressDialog* ProgressDialog() const { return m_progressDialog; }
    // The dial-up connection held; 0 when none.
    Platform::HRASCONN DialupConnection() const { return m_rasConnection.hrasconn; }
    const Platform::RASPPPIP& DialupProjection() const { return m_rasProjection; }
    static constexpr const char* dialupEntryName = "WinVyn Dialup connection";

    // Download, upload and live commands.
    // Download: into a new configuration, the one it replaces kept for comparison. Upload:
    // after the question and the checks, the panel's configuration replaced by this one.
    void BtnDownloadClick(QObject* sender);
    void BtnUploadClick(QObject* sender);
    // Whether the location's configuration fits the model; when not, the user is told.
    bool CheckEntityLimits(TLocation* location, std::int16_t productCode);
    // False (the user told) for 0.0.0.0 on a model that may have Ethernet entities.
    bool CheckWanAddress(const std::uint8_t address[4]);
    // The checks before an upload, then the upload; false (nothing sent) when one fails.
    bool StartUploadChecked();
    // Adapts the configuration to the panel's firmware when an upload connects.
    void SyncModuleOutputs();
    // Marks the upload pending; it begins at once when the link is up, else after the login.
    void PrepareUpload();
    void AddUnsupportedEntity(const char* name) { m_unsupportedEntities.AddObject(name, 0); }
    // Tells the user which entities the firmware could not take, then closes the connection.
    void ReportUnsupportedEntities();
    // A full download is under way: asked for and its last kind not yet answered.
    bool Downloading() const { return m_downloading; }
    // What the main queue reports of a transfer: the link went down, the download's last kind
    // arrived, the upload ended (the MSG_UPLOAD_DONE message).
    void TransferLinkDown();
    void DownloadDone();
    void UploadDone(const KovLibrary::TMessage& message);
    // The download of every kind on the open connection.
    void StartFullDownload();

    // Live commands of the dialogs and views. Behind the gate (connected, a ModelSetA model,
    // firmware 00.20 on) unless said otherwise; nothing is sent when it is closed.
    // Right 2 needed; offline, the stored entity's state changes instead.
    void SetEntityState(TVynEntity* entity, std::uint8_t value);
    // Connected only; null: no entity.
    void SetDiagnosedEntity(const TVynEntity* entity, std::uint8_t value);
    void ForceExtendedDiagnostics(std::uint32_t value);
    void SendModuleTest(const std::string& text);
    void RequestDiagnostics(std::uint16_t kind);
    // Connected only; an older firmware is told about.
    void SetAreaArmed(std::uint32_t area, bool armed, int unused);
    // Refills the diagnostics window and shows it: modeless from firmware 02.20 on, else modal.
    void BtnDiagnosticsClick();
    // Opens the card dialog and hands it a presented card number to add.
    void ShowCard(const std::string& number);
    void SendMsnList() { SendNumbers(false); }
    void SendClipList() { SendNumbers(true); }
    void SendEntityUpdate(TVynEntity* entity);
    void ExtendBusyTimer(std::uint32_t ticks);
    // True while not connected, so that the views skip their polling.
    bool IsLinkBusy() const;
    void RequestEvents();
    void ClearEvents();
    // The tool bar's Print (the open location's printout) and Sync (the comparison with the
    // configuration the last download or file open replaced); both modal.
    void BtnPrintClick(QObject* sender);
    void BtnSyncClick(QObject* sender);
    // The open event window, or null.
    TEventView* EventView() const;
    // The busy popup made at start-up; null when none was given.
    TPopupFm* Popup() const { return m_popup; }

    // Entity changes of the open configuration, applied to its windows. All need an open
    // location but EntityList; without one they find nothing and change nothing.
    // The open configuration's list of the kind, or null.
    TVynList* EntityList(std::uint8_t kind) const;
    int EntityCount(std::uint8_t kind) const;
    // Null without a system entity and for number 0; the role codes 129 and 130 give the
    // system's reference of that role.
    TVynEntity* LookupEntity(std::uint8_t kind, std::uint32_t number) const;
    // The open configuration's entity of a model message's parameter (kind << 16 | number).
    TVynEntity* LookupEntity(std::uint32_t param) const { return LookupEntity(param >> 16, param & 0xFFFF); }
    // The first module with the serial number, or null.
    TVynEntity* ModuleBySerial(std::uint32_t serial) const;
    // The stored entity of that kind and number (0: the next free), or a new one not yet in
    // the configuration (the caller commits or deletes it), or null (no class for the kind, an
    // Ethernet or GPRS entity the model does not have, an Ethernet number past the model's).
    TVynEntity* GetOrCreateEntity(std::uint8_t kind, std::uint8_t type, std::uint32_t number);
    // Stores the entity: a new number is added (the list takes the entity over; a new entity
    // gets its defaults and, connected, is created on the panel), a stored one is overwritten
    // (the caller keeps the entity; connected, the panel is updated). Marks the stored entity
    // synchronised.
    void CommitEntity(TVynEntity* entity);
    bool RenumberEntity(TVynEntity* entity, std::uint32_t number);
    // Needs rights 2 and 4. Connected, the panel is asked to remove it (its answer removes it);
    // offline it goes at once, unless an area is armed, which the user is told.
    void DeleteEntity(std::uint8_t kind, std::uint32_t number);
    // DeleteEntity's removal without its rights test, for an entity that goes with a change
    // the caller has allowed (a keypad's card reader).
    void DropEntity(std::uint8_t kind, std::uint32_t number);
    // Destroys the entity (a module with its sub-entities, the system with every entity but
    // the log). Its former number, or -7 (null), -13 (in no list), -16 (an area is armed).
    std::int16_t RemoveEntity(TVynEntity* entity);
    std::int16_t RemoveEntityByNumber(std::uint8_t kind, std::uint32_t number);
    void OpenEntityForm(TVynEntity* entity);
    // Creates PACs from the count + 1 up to the model's PAC count.
    void AddMissingPacs();
    // The first MDI child, when it is a configuration dialog, shows its selection again.
    void RefreshSelectedEntity();
    void OnReferenceAdded(TVynEntity* entity, TVynEntity* referenced);
    void OnReferenceRemoved(TVynEntity* entity, TVynEntity* referenced);
    void OnEntityAdded(TVynEntity* entity);
    void OnEntityRemoved(TVynEntity* entity);

    // Module sub-entities and entity defaults.
    // Makes the module's missing sub-entities (its own type and serial count then). Without a
    // module it makes nothing: each kind whose run would go past the model's limit adds its
    // plural name, kind as object, to the report.
    void CreateModuleChildren(TVynEntity* module, std::uint8_t moduleType, std::uint32_t serial,
                              TStrings* report);
    // The number of entities made.
    int CreateModuleSubEntities(TVynEntity* module, std::uint8_t kind, std::uint8_t type,
                                std::uint32_t firstTerminal, std::uint32_t count, std::uint8_t moduleType,
                                TStrings* report);
    void CreateDefaultChildren(TVynEntity* entity);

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
    void SetShowServerConsole(bool show) { m_showServerConsole = show; }
    // States: 0 no RMS yet, 1 RMS gone, 2 RMS connected, 3 a configuration coming in.
    void ApplyServerState(std::int8_t state, bool sideBarShown);
    // A remote management server is connected to the server form.
    bool RmsConnected() const { return m_serverState == 2; }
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
    [[nodiscard]] bool WriteConfigurationBody(TFileStream& stream);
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
    // Reads the switches and a link; message boxes of refused arguments hold the timer.
    void ParseCommandLine(const std::vector<std::string>& arguments);
    // Opens a temporary location for the link's panel, its system window and the connection.
    void ApplyLinkParameters();
    // The last link among the arguments; null without one.
    const TLinkParameters* LinkParameters() const { return m_linkParameters.get(); }
    bool OldImages() const { return m_oldImages; }
    bool ShowServerConsole() const { return m_showServerConsole; }
    // Whether the open location is the one a link opened. Its panel password is then always
    // asked, never sent from memory, and the question names the address.
    bool LinkStarted() const;
    // The prompt of the panel-password question.
    std::string PanelPasswordPrompt() const;
    void mnuUriRegisterClick();
    void mnuUriUnregisterClick();
    // Enables mnuUriUnregister exactly when the scheme is registered for this program.
    void EnableUriMenu();

    // Program users, login and the data password.
    void LoginAndUnlock(bool unlocked);
    TCustomer* FindUser(const char* name) const;
    TCustomer* CreateUser(const std::string& name, const std::string* password);
    // As the user administration adds, deletes and changes users: saved at once; null or
    // false, the user told, when not.
    TCustomer* AddUser(const std::string& name, const std::string& password);
    [[nodiscard]] bool DeleteUser(TCustomer* user);
    [[nodiscard]] bool ChangeUserPassword(TCustomer& user, const std::string& password);
    // Stores the password hashed with the user's key (a key is made when missing).
    void SetUserPassword(TCustomer& user, const std::string& password);
    std::string AskPassword(const std::string& prompt, const std::string& initial, bool verify);
    void SetDataPassword(const std::string& password);
    bool RecoverDataPassword();
    // Undoes a data-password change that a start finds cut short, and tells the user.
    void RecoverDataPasswordChange();
    // Warns that a data-password change's journal could not be removed for good.
    void TellJournalLeft(const TDataPasswordChange& change);
    int FirstNamedAdapter() const;
    void MenuLoginClick();
    void MenuChangePasswordClick();
    void MenuUserAdministrationClick();
    TLoginForm* LoginForm() const { return m_loginForm; }
    // The new-password window made at start-up (not owned), or, when none was given, one of
    // the main window's own made on first use.
    void SetPasswordForm(TPasswordForm* form) { m_passwordForm = form; }
    TPasswordForm& PasswordForm();
    // The administration window, made on first use; null before.
    TUserInfoForm* UserInfoForm() const { return m_userInfoForm; }

    // Location tree.
    void BuildLocationTree();
    QTreeWidgetItem* AddLocationNode(QTreeWidgetItem* groupNode, TLocation* location);
    QTreeWidgetItem* FindLocationNode(QTreeWidgetItem* groupNode, std::uint32_t id) const;
    QTreeWidgetItem* FindGroupNode(const TLocationDB* group) const;
    void SelectLocationNode(QTreeWidgetItem* groupNode, std::uint32_t id);
    TLocation* SelectedLocation() const;
    // id 0: the group's next free id.
    TLocation* CreateLocation(TLocationDB* group, const std::string& name, const std::string& ipText,
                              std::uint32_t id = 0);
    [[nodiscard]] bool DeleteFolder(const std::string& path);
    // Tells the user that the path could not be removed, and why.
    void TellNotRemoved(const std::string& path, const std::error_code& error);
    void DeleteLocationNode(QTreeWidgetItem* groupNode, std::uint32_t id);
    void MenuAddGroupClick();
    void MenuModifyGroupClick();
    void MenuDeleteGroupClick();
    void MenuAddLocationClick();
    void MenuDeleteLocationClick();
    void PopupDeleteClick();
    // Removes a file node's file with its companions; the node stays when anything did not go.
    void DeleteFileNode(QTreeWidgetItem* node, const std::string& path);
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
    // Moves Customers.db to keptAs (a TGoodCopy::AsideName), so that a database taken in its
    // place is saved as a new one, never over it; tells the user when it cannot be moved.
    [[nodiscard]] bool PutDatabaseAside(const std::string& keptAs);
    // Tells the user where a save kept the database it replaced, that one not being good.
    void TellDatabaseKeptAside(const std::string& keptAside);
    [[nodiscard]] bool CreateFirstUser();
    void BuildWindow();
    void BuildMenus();
    void BuildTopPanel();
    void BuildSideToolBar();
    void BuildLocationPane();
    void BuildDataPanel(QWidget* panel);
    void ApplyCaptions();
    // Widens the tool bars' buttons to their captions; call once the captions are set.
    void FitToolBarsToCaptions();
    void RequestClose();
    void Message(const std::string& text, T_MsgDlgType type) { m_prompter->MessageDlg(text, type, MB_OK); }
    void ShowPanelMessage(const std::string& text);
    void Identify(KovLibrary::TMessage* message);
    bool QueueProgress(KovLibrary::TMessage* message);
    // The login dialog's check (a TLoginForm::T_LoginResult): user found, password right, and
    // no failed login too recent; a good one makes the user current.
    int TryLoginCode(const std::string& name, const std::string& password, unsigned& waitSeconds);
    // After a refused login: when the user's record in the database is damaged and the
    // password matches the user in the good copy, offers the copy; on Yes the database is kept
    // aside, the copy taken and user set to its user.
    bool TakeDatabaseCopyForLogin(const std::string& name, const std::string& password, TCustomer*& user);
    void SortTree();
    // Asks for a name until it is a folder name nobody has (each refusal told); false when
    // the user cancels or enters nothing.
    bool AskNewName(int captionKey, int promptKey, int takenKey,
                    const std::function<bool(const std::string&)>& taken, std::string& name);
    void SetMarked(QWidget* control, bool changed);
    void FillLocationData(TLocation* location);
    [[nodiscard]] bool RenameFolder(const std::string& from, const std::string& to);
    // Renames a group's or location's folder and the database with it (see TFolderJournal);
    // false, the user told, when the old name stays for both.
    [[nodiscard]] bool RenameWithFolder(const std::string& from, const std::string& to,
                                        const std::function<bool(TWinVynDB&)>& rename);
    // Deletes a group or location (delete) from the database and then its folder; false, the
    // user told, when it stays.
    [[nodiscard]] bool DeleteWithFolder(const std::string& folder,
                                        const std::function<bool(TWinVynDB&)>& remove);
    // Writes the database as it is; false when it is not in place.
    [[nodiscard]] bool WriteProgramDb(const TWinVynDB& db);
    // Whether the database on the disk reads as db.
    bool ProgramDbOnDiskIs(const TWinVynDB& db) const;
    // Makes the folder (and its parents) when missing; a failure is told with the folder's name.
    bool MakeFolder(const std::string& folder);
    QTreeWidgetItem* AddGroupNode(TLocationDB* group);
    void SetNodeText(QTreeWidgetItem* node, const std::string& text);
    TLocationDB* NodeGroup(const QTreeWidgetItem* node) const;
    TLocation* NodeLocation(const QTreeWidgetItem* node) const;
    QTreeWidgetItem* GroupNodeOf(QTreeWidgetItem* node) const;
    std::string GroupFolder(const TLocationDB* group) const;
    // The *.dat files of every location's folder, folder by folder, each followed by its good
    // copy when it has one.
    std::vector<std::string> ConfigurationFiles() const;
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
    // What the program knows of Customers.db since it read or last wrote it.
    T_KnownVersion m_customersDbKnown;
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
    // Saves through the save dialog; true when the file was written.
    [[nodiscard]] bool SaveConfiguration();
    void AddDefaultEntity(T_VynClass kind, std::uint32_t number, bool synced);
    void LoadLogBuffers();
    // Saves the event-log entries received into the location's files; when they cannot be, asks
    // whether to go on without them. False: they are not saved and the user chose to stay.
    [[nodiscard]] bool SaveLogBuffers();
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
    // Main-queue messages being handled: the link's report that it is down waits behind them.
    int m_queueDepth{0};
    // The routes, the dial-up entry and the connection commands, once the database is read.
    void SetUpConnection();
    // Before the link goes: the dial-up connection and the TLS reader end.
    void EndConnection();
    // Hangs up a dial-up connection and clears the dial-up password from the phone book.
    void EndDialup();
    void HangUpDialup();
    void ForgetDialupPassword();
    // Shows the remote-access error's text; true when there was an error.
    bool RasFailed(Platform::DWORD error);
    Platform::DWORD DefaultEntrySize();
    void SetConnectionMenus(bool connecting);
    void SetConnectionTitle(int stateKey);

    Platform::TSystemRemoteAccess m_systemRemoteAccess;
    Platform::TRemoteAccess* m_remoteAccess{&m_systemRemoteAccess};
    std::unique_ptr<TTlsRoute> m_tlsRoute;
    TProgressDialog* m_progressDialog{nullptr};
    bool m_uploadOnConnect{false};
    bool m_encryptLink{true};
    Platform::RASCONN m_rasConnection{};
    Platform::RASPPPIP m_rasProjection{};

    // State of download and upload.
    bool LiveGateOpen() const;
    // The location's 8 CLIP texts, or its 8 MSN texts, to the panel.
    void SendNumbers(bool clip);
    // How the configuration shown makes way for the panel's, which happens only once the panel
    // has taken the login: a connect that gets no further leaves it, and the title, as they were.
    enum class T_DownloadReset
    {
        None,  // no download, or one into the configuration shown
        Reset, // ResetConfiguration without its question, which the connect asked
        Keep,  // the download button: the configuration is kept aside as it is
    };
    // The configuration makes way for a download; a download that does not end gives it back.
    // False when the received event-log entries could not be saved and the user chose to stay.
    [[nodiscard]] bool ResetForDownload(T_DownloadReset how);
    std::string RefusedEntityText(const KovLibrary::TMessage& message) const;
    bool m_downloading{false};
    bool m_uploadRunning{false};
    // The configuration a failed download gives back (the previous one, and its turn), and the
    // one it went into; both null when a failed download has nothing to give back.
    TVynDB* m_downloadRestores{nullptr};
    TVynDB* m_downloadTarget{nullptr};
    std::uint64_t m_downloadRestoresTurn{0};
    // Counts the configurations the open location was given, so that the one shown at a time
    // is told apart from any that replaced it since.
    std::uint64_t m_configurationTurn{0};
    bool m_downloadOnConnect{false};
    T_DownloadReset m_resetAtLogin{T_DownloadReset::None};
    // The title before the link was opened, and the configuration it named (its turn): the
    // title comes back when the link goes down with that configuration shown.
    struct T_BeforeLink
    {
        QString title;
        std::uint64_t turn{0};
    };
    std::optional<T_BeforeLink> m_beforeLink;

    // State of entity changes.
    std::unique_ptr<TModelObserver> m_modelObserver;
    TVynDB* OpenConfiguration() const;
    TVynEntity* SystemEntity() const;
    bool InOpenConfiguration(const TVynEntity* entity) const;
    bool AnyAreaArmed() const;
    void ClampModuleOptions(TVynEntity* entity) const;
    void ClampSystemModules(TVynEntity* system);
    void RemoveReferenced(TVynEntity* module);
    void NameNewModule(TVynEntity* module) const;
    TVynEntity* FirstArea();
    void LinkFirstArea(TVynEntity* entity);
    void CreateMainBoard();
    void CreateHolidayDates(TVynEntity* holiday);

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
    std::vector<std::unique_ptr<TLocation>> m_temporaryLocations;
    QWidget* m_pnlApplet{nullptr};
    QLabel* m_labSrvProgress{nullptr};
    QLabel* m_labSrvNotConnected{nullptr};
    static std::uint64_t activityTick;
    static int activityPhase;

    // State of user administration and the command line.
    TPasswordForm* m_passwordForm{nullptr};
    TUserInfoForm* m_userInfoForm{nullptr};
    std::unique_ptr<TLinkParameters> m_linkParameters;
    // The temporary location of the link; only compared, never followed.
    const TLocation* m_linkLocation{nullptr};
    bool m_oldImages{false};
    bool m_showServerConsole{false};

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
