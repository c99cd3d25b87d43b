// The receiving-centre dialog's connection rules: which settings a connection type shows, and
// how an "ATS5 PLUS" primary and its "ATS5 GPRS" backup are kept together.

#include "winvyn/dialogs/PacConfigForm.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynPac.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include <initializer_list>
#include <memory>

namespace
{
// These are keys carried by the combo items and compared with stored PACs, not list positions. A
// stored connection type is a std::uint8_t, so a key has to stay within 0 to 255; 128 still fits.
constexpr std::int32_t typeUnused = 9;
constexpr std::int32_t typeAts5Plus = 10;
constexpr std::int32_t typeAts5Gprs = 128;
constexpr std::int32_t typeAts5 = 2;
constexpr std::int32_t typeAts3Gprs = 5;
constexpr std::int32_t typeIsdnFsk = 48;
constexpr std::int32_t modePrimary = 0;
constexpr std::int32_t modeBackup = 2;

bool OneOf(std::int32_t key, std::initializer_list<std::int32_t> keys)
{
    for (std::int32_t one : keys)
        if (key == one)
            return true;
    return false;
}

std::string Formatted(const char* format, const char* name)
{
    std::string text;
    TVynData::AppendFormat(text, format, name ? name : "");
    return text;
}
} // namespace

// PACs are told apart by index rather than by pointer, so an edited working copy still excludes
// its stored original. With a null pac nothing is excluded and every PAC of the type counts.
int CountOtherPacsOfType(const TLocation* location, std::uint8_t type, const TVynEntity* pac)
{
    const TVynDB* configuration = location ? location->Configuration() : nullptr;
    const TVynList* pacs = configuration ? configuration->GetList(VYN_CLASS_PAC) : nullptr;
    int count = 0;
    for (const TVynEntity* other = pacs ? pacs->First() : nullptr; other; other = other->Next())
    {
        const auto* record = dynamic_cast<const TVynPac*>(other);
        if (record && (!pac || other->Index() != pac->Index()) && record->ConnectionType() == type)
            ++count;
    }
    return count;
}

bool TPacConfigForm::AtpClassAtSystemLevel() const
{
    const TVynDB* configuration = Location() ? Location()->Configuration() : nullptr;
    const auto* system =
        configuration ? dynamic_cast<const TVynSystemData*>(configuration->FindEntity(VYN_CLASS_SYSTEM, 0))
                      : nullptr;
    // The system record's ATP class uses the same value 9 as an unused connection type to say that
    // nothing is set here. Without a configuration or system record the answer is false, so the
    // connection type stays the deciding key.
    return system && system->AtpClass != typeUnused;
}

void TPacConfigForm::HideAllSettings()
{
    // The connection-type and interface-type groups are left out on purpose: the user needs them
    // to choose something that brings the settings back. The area list and its label may be
    // absent, hence the null test.
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_groupConnectionMode, m_groupSia, m_groupAccount, m_groupDial, m_groupPstn, m_groupIsdn,
             m_groupStatus, m_checkGprs, AreaList(), findChild<QWidget*>("labAreas")})
        if (control)
            control->hide();
}

void TPacConfigForm::SyncLabels()
{
    for (QLabel* label : findChildren<QLabel*>())
        if (QWidget* named = label->buddy())
            label->setVisible(!named->isHidden());
}

void TPacConfigForm::UpdateVisibility()
{
    // The kind decides how key is read, because the same number means different things per kind: 5
    // is an interface type under INTERFACE but a connection type under RANGE2. Test the kind
    // together with the key in any new rule.
    enum
    {
        INTERFACE,
        RANGE2,
        NEWER,
        OLDER
    } kind;
    std::int32_t key = 0;
    const E_PacPanel panel = PanelKind();
    if (panel == PANEL_RANGE2 && AtpClassAtSystemLevel())
    {
        kind = INTERFACE;
        key = SelectedInterface(0);
        m_comboConnectionType->hide();
        const TVynDB* configuration = Location()->Configuration();
        const auto* system =
            dynamic_cast<const TVynSystemData*>(configuration->FindEntity(VYN_CLASS_SYSTEM, 0));
        const char* atpClass = FindText(AtpClassTexts, system->AtpClass);
        std::string text = atpClass ? atpClass : "";
        text += FindText(PacFormTexts, PAC_TEXT_SET_ON_SYSTEM_LEVEL, 0);
        m_labSystemAtpClass->setText(Forms::FromBytes(text));
        m_labSystemAtpClass->show();
        m_groupInterfaceType->show();
        if (key == 0)
        {
            HideAllSettings();
            return;
        }
    }
    else if (panel == PANEL_RANGE2)
    {
        kind = RANGE2;
        m_comboConnectionType->show();
        m_labSystemAtpClass->hide();
        m_groupInterfaceType->hide();
        // No selection is treated as the unused type, so both end in hidden settings.
        key = SelectedType(typeUnused);
        if (key == typeUnused)
        {
            HideAllSettings();
            return;
        }
    }
    else
    {
        key = SelectedType();
        if (key < 0)
        {
            HideAllSettings();
            return;
        }
        kind = panel == PANEL_NEWER ? NEWER : OLDER;
        // The key for "not used" differs per panel: 9 on the newer kind, 0 on the older one. On an
        // older panel 9 therefore passes as an ordinary key.
        if ((kind == NEWER && key == typeUnused) || (kind == OLDER && key == 0))
        {
            HideAllSettings();
            return;
        }
    }

    const bool older = kind == OLDER;
    const bool viaIp = OneOf(key, {96, 112});
    for (QWidget* group : std::initializer_list<QWidget*>{m_groupConnectionMode, m_groupSia, m_groupAccount})
        group->show();
    // The GPRS box must be settled before the switch below, since the OLDER case reads its hidden
    // and checked state to decide on poll-with-test. Clearing the tick on other panels keeps a
    // hidden choice from lingering.
    if (older)
        m_checkGprs->setVisible(key == 112 && Location()->InModelSet(GprsModels));
    else
    {
        m_checkGprs->hide();
        m_checkGprs->setChecked(false);
    }
    switch (kind)
    {
    case INTERFACE:
        m_checkPollWithTest->show();
        m_editPacIpAddress->setVisible(OneOf(key, {1, 2, 5}));
        break;
    case RANGE2:
        m_checkPollWithTest->setVisible(key == typeAts3Gprs);
        m_editPacIpAddress->setVisible(key != 18);
        break;
    case NEWER:
        m_checkPollWithTest->setVisible(key == typeAts3Gprs);
        m_editPacIpAddress->setVisible(key != 12);
        break;
    case OLDER:
        m_checkPollWithTest->setVisible(!m_checkGprs->isHidden() && m_checkGprs->isChecked());
        m_editPacIpAddress->setVisible(viaIp);
        break;
    }
    // From here older panels are split by viaIp. Key 32 shows the PAC address, dial group, call
    // attempts, ISDN group and MSN tab; key 112 hides all of these and leaves the IP address shown
    // by the switch above.
    m_editPacAddress->setVisible(older && !viaIp);
    m_groupDial->setVisible(older ? !viaIp : kind != INTERFACE && OneOf(key, {16, 17}));
    if (older)
    {
        m_editActivePollTime->show();
        m_comboActivePollUnit->show();
        m_editDeactivePollTime->hide();
        m_comboDeactivePollUnit->hide();
    }
    m_editCallAttempts->setVisible(older && OneOf(key, {32, 48, 64, 80}));
    m_groupIsdn->setVisible(older && OneOf(key, {16, 32}));
    SetMsnTabVisible(older && !viaIp);
    m_groupStatus->setVisible(older);
    m_editManNumber->setVisible((kind == INTERFACE && key == 3) || (kind == NEWER && key == 12));
    // PSTN settings belong to interface type 4 when the system sets the class, and to connection
    // type 18 otherwise; older panels do not show this group.
    m_groupPstn->setVisible(kind == INTERFACE ? key == 4 : (kind == RANGE2 || kind == NEWER) && key == 18);
    if (!older)
        m_groupInterfaceType->setVisible(kind == INTERFACE);
    // Comes last because it copies the visibility that the lines above have given each control.
    SyncLabels();
}

TVynPac* TPacConfigForm::FindPrimaryPac() const
{
    const TVynEntity* working = WorkingEntity();
    // Index 0 has to leave here: the numbers are unsigned, so 0 - 1 would wrap to a huge start
    // value. The mode comes from the combo, so a choice not yet stored already counts.
    if (!working || working->Index() == 0 || SelectedMode() != modeBackup)
        return nullptr;
    // Searches downwards for the nearest used primary, passing over gaps, unused PACs and other
    // backups. For backup 4 with 3 a backup, 2 unused and 1 primary, the result is PAC 1, so
    // several backups can share one primary.
    for (std::uint32_t number = working->Index() - 1; number >= 1; --number)
    {
        TVynPac* pac = StoredPac(number);
        if (pac && pac->Mode == modePrimary && pac->ConnectionType() != typeUnused)
            return pac;
    }
    return nullptr;
}

TVynPac* TPacConfigForm::FindBackupPac() const
{
    const TVynEntity* working = WorkingEntity();
    if (!working || SelectedMode() != modePrimary)
        return nullptr;
    const auto count = std::uint32_t(Main().EntityCount(VYN_CLASS_PAC));
    // Only the first used PAC after the primary can be its backup. With 1 primary, 2 unused and 3
    // a backup, the result is PAC 3; if 3 is a primary, there is none. Unlike the search for a
    // primary, a missing number ends this one.
    for (std::uint32_t number = working->Index() + 1; number <= count; ++number)
    {
        TVynPac* pac = StoredPac(number);
        if (!pac)
            return nullptr;
        if (pac->ConnectionType() == typeUnused)
            continue;
        return pac->Mode == modeBackup ? pac : nullptr;
    }
    return nullptr;
}

bool TPacConfigForm::Ask(const char* format, const TVynPac* partner)
{
    const std::string text = Formatted(format, partner ? partner->Name() : "");
    // Closing the question or choosing Abort counts as a refusal, so callers put the old type back
    // unless the answer is a clear Yes.
    return Message(text, MT_CONFIRMATION, MB_YES | MB_ABORT) == MR_YES;
}

// Works on a separate copy that is freed on return, so a refused commit leaves the partner without
// the new values. A negative mode keeps the partner's own mode.
bool TPacConfigForm::ChangePartner(TVynPac* partner, std::uint8_t type, int mode)
{
    // The partner goes the road of every saved entity: the change right, the checks and, while
    // connected, the panel.
    std::unique_ptr<TVynEntity> edited(TVynEntity::Create(VYN_CLASS_PAC, partner->Type(), partner->Index()));
    auto* pac = dynamic_cast<TVynPac*>(edited.get());
    if (!pac)
        return false;
    *edited = *partner;
    // The qualified name picks the data field; plain Type is also the name of the entity's method
    // called above.
    pac->TVynPacData::Type = type;
    if (mode >= 0)
        pac->Mode = std::uint8_t(mode);
    bool notAllowed = false;
    const bool committed = CommitEntity(partner, edited.get(), notAllowed);
    if (notAllowed)
        Message(FindText(MainTexts, 75, 0), MT_ERROR);
    if (committed)
        Main().SetModified(true);
    return committed;
}

// Reads the selection back instead of assuming it, so type becomes -1 when no item carries the
// last key. The caller's later checks then work with what the combo really shows.
void TPacConfigForm::Undo(std::int32_t& type)
{
    SelectType(m_lastConnectionType);
    type = SelectedType();
}

void TPacConfigForm::SetType(std::int32_t key, std::int32_t& type)
{
    SelectType(key);
    type = key;
}

// The checks run in sequence on one running type: each may put back or replace it, and the next
// judges the result. Partner changes are committed at once, before this PAC itself is stored.
// Visibility and the remembered type follow only when the type is final.
void TPacConfigForm::ComboConnectionTypeChange()
{
    std::int32_t type = SelectedType();
    const std::int32_t mode = SelectedMode();
    if (type < 0 || mode < 0)
        return;
    if (Location() && Location()->InModelSet(ModelSetA))
    {
        if (type == typeAts5Plus && mode == modeBackup)
        {
            Message(FindText(PacFormTexts, PAC_TEXT_ONLY_PRIMARY, 0), MT_INFORMATION);
            Undo(type);
        }
        if (type == typeAts5Plus)
        {
            TVynPac* backup = FindBackupPac();
            // A missing backup only gives a warning and the type stays. An existing one must
            // become 128, and the short-circuit makes sure ChangePartner runs only after a Yes.
            if (!backup)
                Message(FindText(PacFormTexts, PAC_TEXT_NO_BACKUP, 0), MT_WARNING);
            else if (backup->ConnectionType() != typeAts5Gprs)
            {
                if (!Ask(FindText(PacFormTexts, PAC_TEXT_BACKUP_TO_ATS5_GPRS, 0), backup) ||
                    !ChangePartner(backup, typeAts5Gprs, -1))
                    Undo(type);
            }
        }
        else if (mode == modePrimary)
        {
            TVynPac* backup = FindBackupPac();
            // The primary is leaving type 10 while its backup is still 128. On Yes the backup
            // becomes 5; on refusal this PAC returns to 10 outright, because that is the type the
            // unchanged backup needs, whatever was last accepted.
            if (backup && backup->ConnectionType() == typeAts5Gprs)
            {
                if (!Ask(FindText(PacFormTexts, PAC_TEXT_BACKUP_TO_ATS3_GPRS, 0), backup) ||
                    !ChangePartner(backup, typeAts3Gprs, -1))
                    SetType(typeAts5Plus, type);
            }
        }
        if (type == typeAts5Gprs && mode == modePrimary)
        {
            std::string text = FindText(PacFormTexts, PAC_TEXT_NOT_FOR_PRIMARY, 0);
            bool agreed = false;
            // Switching this PAC to backup is offered only while the mode combo may be changed;
            // otherwise the message just informs and the type is undone. After a switch,
            // FindPrimaryPac below sees the new mode, since it reads the combo.
            if (m_comboConnectionMode->isEnabled())
            {
                text += "\r\n";
                text += FindText(PacFormTexts, PAC_TEXT_MODE_TO_BACKUP, 0);
                agreed = Message(text, MT_CONFIRMATION, MB_YES | MB_ABORT) == MR_YES;
                if (agreed)
                    SelectMode(modeBackup);
            }
            else
                Message(text, MT_CONFIRMATION, MB_OK);
            if (!agreed)
                Undo(type);
            type = SelectedType();
        }
        if (type == typeAts5Gprs)
        {
            // Both branches act only when this PAC is a backup, as FindPrimaryPac returns null in
            // other modes. Example: primary 10, backup changed from 128 to 5. Yes makes the
            // primary 2; a refusal sets the backup to 128 again.
            TVynPac* primary = FindPrimaryPac();
            if (primary && primary->ConnectionType() != typeAts5Plus)
            {
                if (!Ask(FindText(PacFormTexts, PAC_TEXT_PRIMARY_TO_ATS5_PLUS, 0), primary) ||
                    !ChangePartner(primary, typeAts5Plus, modePrimary))
                    Undo(type);
            }
        }
        else
        {
            TVynPac* primary = FindPrimaryPac();
            if (primary && primary->ConnectionType() == typeAts5Plus)
            {
                if (!Ask(FindText(PacFormTexts, PAC_TEXT_PRIMARY_TO_ATS5, 0), primary) ||
                    !ChangePartner(primary, typeAts5, -1))
                    SetType(typeAts5Gprs, type);
            }
        }
        if (type != typeUnused)
            m_editCallAttempts->setValue(1);
    }
    else if (type == typeIsdnFsk && CountOtherPacsOfType(Location(), typeIsdnFsk, WorkingEntity()) != 0)
    {
        Message(FindText(PacFormTexts, PAC_TEXT_ONLY_ONE, 0), MT_WARNING);
        // Falls back to the last item in the list, whatever its key, and reads the type again so
        // that the visibility and the remembered type match it.
        m_comboConnectionType->setCurrentIndex(m_comboConnectionType->count() - 1);
        type = SelectedType();
    }
    UpdateVisibility();
    // Without a selection the earlier key is kept, so a later undo still has a type to return to.
    if (type >= 0)
        m_lastConnectionType = std::uint8_t(type);
}

void TPacConfigForm::ComboConnectionModeChange()
{
    const std::int32_t type = SelectedType();
    if (type < 0)
        return;
    std::int32_t mode = SelectedMode();
    // At most one of the two corrections can apply, as the type does not change here: 128 forces
    // backup and 10 forces primary. Both come before the poll-time controls, which must follow the
    // corrected mode.
    if (mode == modePrimary && type == typeAts5Gprs)
    {
        Message(FindText(PacFormTexts, PAC_TEXT_PRIMARY_MODE_REFUSED, 0), MT_INFORMATION);
        SelectMode(modeBackup);
        mode = modeBackup;
    }
    if (mode == modeBackup && type == typeAts5Plus)
    {
        Message(FindText(PacFormTexts, PAC_TEXT_BACKUP_MODE_REFUSED, 0), MT_INFORMATION);
        SelectMode(modePrimary);
        mode = modePrimary;
    }
    const bool backup = mode == modeBackup;
    for (QWidget* control : std::initializer_list<QWidget*>{findChild<QWidget*>("LabDeactivePollTime"),
                                                            m_editDeactivePollTime, m_comboDeactivePollUnit})
        control->setVisible(backup);
}

void TPacConfigForm::CheckBoxGprsClick()
{
    // With the class set at system level, UpdateVisibility shows poll-with-test regardless of the
    // GPRS box, so a click must not hide it.
    if (AtpClassAtSystemLevel())
        return;
    const bool shown = !m_checkGprs->isHidden() && m_checkGprs->isChecked();
    m_checkPollWithTest->setVisible(shown);
    // Turning GPRS on also ticks poll-with-test as a starting value. Turning it off only hides
    // that box and leaves its tick as it was.
    if (shown)
        m_checkPollWithTest->setChecked(true);
}
