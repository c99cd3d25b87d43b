#pragma once

#include "winvyn/dialogs/ConfigForm.h"

#include <array>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;
class TModelSet;

namespace Forms
{
class TRadioGroup;
}

// The system dialog's tables (SystemConfigFormTexts.cpp); its key table of keys 1 to 13 is the
// model's SystemFormTexts, SystemDialogTexts holds the messages from key 20.
extern const T_KeyedText SystemDialogTexts[];
// External access rows in box order (box n takes row n - 1), newer and older panels.
extern const T_KeyedText SystemAccessRowsA[];
extern const T_KeyedText SystemAccessRows[];
// Alarm transmission events by key k (bit k - 1 of the selection); older panels list keys
// up to 38.
extern const T_KeyedText AlarmTxTexts[];
extern const T_KeyedText UpsTypeTexts[];
extern const T_KeyedText MobitexUseTexts[];
extern const T_KeyedText AtpClassTexts[];
extern const T_KeyedText OperatorKindTexts[];
extern const T_KeyedText OperatorCountryTexts[];
extern const T_KeyedText SystemPhonebookTexts[];
extern const T_CaptionText SystemConfigFormCaptions[];
// The 802.1x supplicant template: EAP type, identity, password.
extern const char* const Dot1xTemplate;

// The dialog of the one system entity: delays, PINs, external access, PAC connections, test
// transmissions, time zone, UPS, options and the alarm transmission selection; the location's
// MSN and CLIP numbers; and the companion entities (servers, Ethernet, GPRS, Mobitex), which a
// save commits one by one before the system itself.
class TSystemConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    TSystemConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    void ShowEntity(TVynEntity* entity) override;
    void StoreEntity() override;
    // Starts the companion steps from the first, whatever an earlier save left.
    bool SaveEntity() override;
    // Steps 0 to 8: the VoP, RMS, update, NTP and UVS servers, WAN, LAN, GPRS and Mobitex;
    // a missing companion gives no pair. False after the last step.
    bool NextChangedEntity(TVynEntity*& stored, TVynEntity*& edited) override;
    // Fills the Communication tab from the companions the configuration holds.
    void ShowCommunication(TVynEntity* entity) override;
    void ShowMsnList();
    void ShowClipList();
    void ShowPhonebook(TVynEntity* entity);
    void StorePhonebook(TVynEntity* working);
    // Edits the grid's current row in the phone entry dialog; false when cancelled.
    bool EditPhonebookEntry();

    // The supplicant text of the template; Dot1xFieldAllowed says whether a field may enter
    // it (no quote, backslash or line end, which would end the value or add directives).
    static std::string MakeDot1xConfig(const std::string& eap, const std::string& login,
                                       const std::string& password);
    static bool Dot1xFieldAllowed(const std::string& text);
    // Reads the EAP type, identity and password lines back; a value missing from the text
    // leaves its argument as it was. Quotes around identity and password are dropped.
    static void ParseDot1xConfig(const std::string& text, std::string& eap, bool& eapFound,
                                 std::string& login, std::string& password);
    // The text with the password value shown as stars.
    static std::string MaskDot1xPassword(const std::string& text);

    // Handlers.
    void EditMasterPincodeChange();
    static void edFlashPasswordKeyPress(char& key);
    // Key filter of the sixteen MSN and CLIP edits: "*" alone or up to 16 digits.
    static void EditMsn1KeyPress(const QLineEdit* edit, char& key);
    void btnSetVynTimeClick();
    void TabSheetCommunicationShow();
    void CheckBoxDhcpEth0Click();
    void CheckBoxDhcpEth1Click();
    void cbOperatorKindChange();
    void cbOperatorCountryChange();
    void chbUse802_1x_1Click();
    void btn802_1_CfgGenClick();
    void btn802_1_AllowManualClick();
    void btnAddPhonebookEntryClick();
    void btnEditPhonebookEntryClick();
    void btnDeletePhonebookEntryClick();

    // What opens the panel date and time dialog; the button asks for it while connected.
    static void SetDateTimeDialog(std::function<void(TMainFM&)> open);

    QCheckBox* SecurityBox(int n) const { return m_security.at(std::size_t(n - 1)); }
    QCheckBox* PacBox(int n) const { return m_pacs.at(std::size_t(n - 1)); }
    QLineEdit* MsnEdit(int n) const { return m_msn.at(std::size_t(n - 1)); }
    QLineEdit* ClipEdit(int n) const { return m_clip.at(std::size_t(n - 1)); }
    // Whether the page of the tab widget is offered (its tab visible).
    static bool IsTabShown(const QWidget* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool InSet(const TModelSet& set) const;
    bool ModelA() const;
    void BuildConfigurationTab();
    void BuildListTabs();
    void BuildCommunicationTab();
    void BuildExtAccessTab();
    void BuildSmsTab();
    void BuildDot1xTab();
    void ApplyModelRules();
    void ApplyAccessRules();
    void ShowPins(const std::string& master, const std::string& installer);
    void AdjustPinLength();
    void StoreNumbers(bool clip);
    void ShowNumbers(bool clip);
    void ShowDot1xText(const std::string& stored);
    std::string StoredDot1xText() const;
    TVynEntity* Companion(std::uint8_t kind, std::uint32_t number) const;
    void ShowServers();
    void ShowNetwork();
    void ShowGprs();
    void SetTabShown(QWidget* page, bool shown);

    std::array<QSpinBox*, 8> m_delays{};
    QLineEdit* m_masterPin{nullptr};
    QLineEdit* m_installerPin{nullptr};
    std::array<QCheckBox*, 6> m_security{};
    std::array<std::uint8_t, 6> m_securityKeys{};
    QLineEdit* m_flashPassword{nullptr};
    std::array<QCheckBox*, 8> m_pacs{};
    QListWidget* m_testHours{nullptr};
    QSpinBox* m_testMinutes{nullptr};
    QComboBox* m_timeZoneName{nullptr};
    QComboBox* m_timeZone{nullptr};
    QCheckBox* m_dst{nullptr};
    QComboBox* m_useUps{nullptr};
    QLineEdit* m_upsIp{nullptr};
    QLineEdit* m_upsCommunity{nullptr};
    QListWidget* m_options{nullptr};
    QListWidget* m_alarmTx{nullptr};
    QPushButton* m_setVynTime{nullptr};

    // Communication.
    QLineEdit* m_vopIp{nullptr};
    QLineEdit* m_vopVsn{nullptr};
    QSpinBox* m_vopPort{nullptr};
    QLineEdit* m_hostName{nullptr};
    QLineEdit* m_rmsIp{nullptr};
    QSpinBox* m_rmsPort{nullptr};
    QLineEdit* m_rmsId{nullptr};
    QLineEdit* m_updateIp{nullptr};
    QSpinBox* m_updatePort{nullptr};
    QLineEdit* m_ntpIp{nullptr};
    QLineEdit* m_ntpDomain{nullptr};
    QSpinBox* m_ntpPort{nullptr};
    QLineEdit* m_uvsIp{nullptr};
    QSpinBox* m_uvsPort{nullptr};
    std::array<QLineEdit*, 3> m_wan{}; // address, mask, gateway
    QCheckBox* m_dhcpEth0{nullptr};
    QCheckBox* m_use8021x0{nullptr};
    std::array<QLineEdit*, 4> m_lan{}; // address, mask, pool start, pool end
    QCheckBox* m_dhcpEth1{nullptr};
    QCheckBox* m_use8021x1{nullptr};
    QLineEdit* m_gprsApn{nullptr};
    QLineEdit* m_gprsUser{nullptr};
    QLineEdit* m_gprsPassword{nullptr};
    QLineEdit* m_gprsPin{nullptr};
    QComboBox* m_operatorKind{nullptr};
    QComboBox* m_operatorCountry{nullptr};
    QComboBox* m_gprsOperator{nullptr};
    QSpinBox* m_operatorIdManual{nullptr};
    QLineEdit* m_pingIp1{nullptr};
    QLineEdit* m_pingIp2{nullptr};
    QSpinBox* m_pingInterval{nullptr};
    QSpinBox* m_pingTimeout{nullptr};
    QSpinBox* m_pingRetries{nullptr};
    QLabel* m_supportedYesNo{nullptr};
    QComboBox* m_gprsPortNr{nullptr};
    Forms::TRadioGroup* m_useMobitex{nullptr};
    QComboBox* m_atpClass{nullptr};
    QSpinBox* m_permanentPort{nullptr};
    QSpinBox* m_nonPermanentPort{nullptr};
    std::array<QLineEdit*, 8> m_msn{};
    std::array<QLineEdit*, 8> m_clip{};
    QListWidget* m_msnMask{nullptr};
    QListWidget* m_clipMask{nullptr};

    // 802.1x and SMS.
    QComboBox* m_eapType{nullptr};
    QLineEdit* m_dot1xLogin{nullptr};
    QLineEdit* m_dot1xPassword{nullptr};
    QPushButton* m_allowManual{nullptr};
    QPlainTextEdit* m_dot1xMemo{nullptr};
    // The supplicant text as stored; the memo shows its password as stars without right 256.
    std::string m_dot1xText;
    QSpinBox* m_gsmSupervision{nullptr};
    QLineEdit* m_acFailMsg{nullptr};
    QTableWidget* m_phonebook{nullptr};
};
