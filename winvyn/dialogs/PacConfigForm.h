#pragma once

#include "winvyn/dialogs/ConfigForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class TVynPac;

// The connections to alarm receiving centres (PACs): how each reaches its centre, its account,
// primary or backup, polling, ISDN and PSTN parameters. PACs are not made or deleted one by
// one: "Toevoegen PAC's" adds every PAC the panel allows. Which settings show depends on the
// connection type (or, with the ATP class set at system level, on the interface type); an
// "ATS5 PLUS" primary goes with an "ATS5 GPRS" backup, and the dialog offers to change the
// partner when one side changes.
class TPacConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    // The panel kinds the connection rules tell apart.
    enum E_PacPanel
    {
        PANEL_OLDER,
        PANEL_NEWER,
        PANEL_RANGE2,
    };

    TPacConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    void ShowEntity(TVynEntity* entity) override;
    void StoreEntity() override;

    E_PacPanel PanelKind() const;
    // The connection-type key last shown or accepted; a refused change goes back to it.
    std::uint8_t LastConnectionType() const { return m_lastConnectionType; }
    // The key of the selected item, or the fallback when none is selected.
    std::int32_t SelectedType(std::int32_t fallback = -1) const;
    std::int32_t SelectedMode(std::int32_t fallback = -1) const;
    std::int32_t SelectedInterface(std::int32_t fallback = -1) const;
    // Selects the first item of the key; none when no item carries it.
    void SelectType(std::int32_t key);
    void SelectMode(std::int32_t key);

    // The connection rules.
    void UpdateVisibility();
    void HideAllSettings();
    // The system's ATP class is not "ATS1 - ATS6": the connection is chosen per system.
    bool AtpClassAtSystemLevel() const;
    // The partner of the working PAC in the configuration, or null.
    TVynPac* FindPrimaryPac() const;
    TVynPac* FindBackupPac() const;
    void ComboConnectionTypeChange();
    void ComboConnectionModeChange();
    void CheckBoxGprsClick();

    // Asks, then adds every PAC the panel allows beyond those there are.
    void btnAddPacsClick();
    // Key filters: a dropped key becomes 0. Digits only (control keys pass); a dial number
    // takes digits, T and P (upper-cased) and backspace.
    static void EditPacAddressKeyPress(char& key);
    static void EditAccountCodeKeyPress(char& key) { EditPacAddressKeyPress(key); }
    static void edPstnDialNrKeyPress(char& key);

    // Controls.
    QGroupBox* GroupBoxConnectionType() const { return m_groupConnectionType; }
    QComboBox* ComboConnectionType() const { return m_comboConnectionType; }
    QLabel* labSystemAtpClass() const { return m_labSystemAtpClass; }
    QCheckBox* CheckBoxGprs() const { return m_checkGprs; }
    QGroupBox* GroupBoxConnectionMode() const { return m_groupConnectionMode; }
    QComboBox* ComboConnectionMode() const { return m_comboConnectionMode; }
    QGroupBox* grpbInterfaceType() const { return m_groupInterfaceType; }
    QComboBox* cbInterfaceType() const { return m_comboInterfaceType; }
    QGroupBox* GroupBoxSiaWithText() const { return m_groupSia; }
    QCheckBox* CheckBoxSiaWithText() const { return m_checkSiaWithText; }
    QCheckBox* CheckBoxPollWithTest() const { return m_checkPollWithTest; }
    QGroupBox* GroupBoxAccountInfo() const { return m_groupAccount; }
    QLineEdit* EditPacAddress() const { return m_editPacAddress; }
    QLineEdit* EditPacIpAddress() const { return m_editPacIpAddress; }
    QLineEdit* EditAccountCode() const { return m_editAccountCode; }
    QLineEdit* edManNumber() const { return m_editManNumber; }
    QPushButton* btnAddPacs() const { return m_btnAddPacs; }
    QLabel* labAddPacs() const { return m_labAddPacs; }
    QGroupBox* GroupBoxDialParameters() const { return m_groupDial; }
    QSpinBox* EditActivePolltime() const { return m_editActivePollTime; }
    QComboBox* ComboActivePollUnit() const { return m_comboActivePollUnit; }
    QSpinBox* EditDeactivePolltime() const { return m_editDeactivePollTime; }
    QComboBox* ComboDeactivePollUnit() const { return m_comboDeactivePollUnit; }
    QSpinBox* EditCallAttempts() const { return m_editCallAttempts; }
    QGroupBox* grpbPstn() const { return m_groupPstn; }
    QLineEdit* edPstnDialNr() const { return m_editDialNumber; }
    QSpinBox* edPstnRetryDelay() const { return m_editRetryDelay; }
    QSpinBox* edPstnMaxRetry() const { return m_editMaxRetry; }
    QComboBox* cmbDialer() const { return m_comboDialer; }
    QGroupBox* GroupBoxIsdnSettings() const { return m_groupIsdn; }
    QSpinBox* EditTei() const { return m_editTei; }
    QSpinBox* EditCug() const { return m_editCug; }
    QComboBox* ComboLtc() const { return m_comboLtc; }
    QComboBox* ComboHtc() const { return m_comboHtc; }
    QGroupBox* GroupBoxStatusToOtherPacs() const { return m_groupStatus; }
    QListWidget* CheckListBoxStatusToOtherPacs() const { return m_statusList; }
    QWidget* TabSheetMsn() const { return m_msnSheet; }
    QGroupBox* GroupBoxMsnSelection() const { return m_groupMsn; }
    // Whether the MSN page's tab shows.
    bool MsnTabVisible() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildSheet();
    void BuildMsnSheet();
    void FillLists();
    void OfferAddPacs();
    void FillDialers();
    void ShowDefaults();
    void ShowPac(const TVynPac& pac);
    void StorePac(TVynPac& pac);
    void SetMsnSelection(std::uint8_t bits);
    std::uint8_t MsnSelection() const;
    void SetMsnTabVisible(bool visible);
    // Labels follow the controls they name.
    void SyncLabels();
    // The configuration's PAC of the number, or null.
    TVynPac* StoredPac(std::uint32_t number) const;
    // Asks a question of the connection rules; true only for Yes.
    bool Ask(const char* format, const TVynPac* partner);
    // Commits the partner with the new type (and mode, when not negative) as a save would;
    // false when that was refused.
    bool ChangePartner(TVynPac* partner, std::uint8_t type, int mode);
    void Undo(std::int32_t& type);
    void SetType(std::int32_t key, std::int32_t& type);

    std::uint8_t m_lastConnectionType{0};
    bool m_handlersAttached{true};

    QGroupBox* m_groupConnectionType;
    QComboBox* m_comboConnectionType;
    QLabel* m_labSystemAtpClass;
    QCheckBox* m_checkGprs;
    QGroupBox* m_groupConnectionMode;
    QComboBox* m_comboConnectionMode;
    QGroupBox* m_groupInterfaceType;
    QComboBox* m_comboInterfaceType;
    QGroupBox* m_groupSia;
    QCheckBox* m_checkSiaWithText;
    QCheckBox* m_checkPollWithTest;
    QGroupBox* m_groupAccount;
    QLineEdit* m_editPacAddress;
    QLineEdit* m_editPacIpAddress;
    QLineEdit* m_editAccountCode;
    QLineEdit* m_editManNumber;
    QPushButton* m_btnAddPacs;
    QLabel* m_labAddPacs;
    QGroupBox* m_groupDial;
    QSpinBox* m_editActivePollTime;
    QComboBox* m_comboActivePollUnit;
    QSpinBox* m_editDeactivePollTime;
    QComboBox* m_comboDeactivePollUnit;
    QSpinBox* m_editCallAttempts;
    QGroupBox* m_groupPstn;
    QLineEdit* m_editDialNumber;
    QSpinBox* m_editRetryDelay;
    QSpinBox* m_editMaxRetry;
    QComboBox* m_comboDialer;
    QGroupBox* m_groupIsdn;
    QSpinBox* m_editTei;
    QSpinBox* m_editCug;
    QComboBox* m_comboLtc;
    QComboBox* m_comboHtc;
    QGroupBox* m_groupStatus;
    QListWidget* m_statusList;
    QWidget* m_msnSheet;
    QGroupBox* m_groupMsn;
};

// The number of the location's PACs but the given one (by number) whose connection type is
// the key; 0 without a PAC list.
int CountOtherPacsOfType(const TLocation* location, std::uint8_t type, const TVynEntity* pac);

// The dialog's tables: poll units, ATP classes, its messages by key, its captions.
extern const T_KeyedText PacIntervalUnitTexts[];
// Ended by key 0; shared with the system dialog.
extern const T_KeyedText AtpClassTexts[];
extern const T_KeyedText PacFormTexts[];
extern const T_CaptionText PacConfigFormCaptions[];

// The keys of PacFormTexts.
enum E_PacFormText
{
    PAC_TEXT_ONLY_PRIMARY = 1,
    PAC_TEXT_NO_BACKUP,
    PAC_TEXT_BACKUP_TO_ATS5_GPRS,
    PAC_TEXT_BACKUP_TO_ATS3_GPRS,
    PAC_TEXT_NOT_FOR_PRIMARY,
    PAC_TEXT_MODE_TO_BACKUP,
    PAC_TEXT_PRIMARY_TO_ATS5_PLUS,
    PAC_TEXT_PRIMARY_TO_ATS5,
    PAC_TEXT_ONLY_ONE,
    PAC_TEXT_PRIMARY_MODE_REFUSED,
    PAC_TEXT_BACKUP_MODE_REFUSED,
    PAC_TEXT_STORED_AS_ATS5,
    PAC_TEXT_ADD_OFFER,
    PAC_TEXT_ADD_QUESTION,
    PAC_TEXT_ADDED,
    PAC_TEXT_SET_ON_SYSTEM_LEVEL,
};
