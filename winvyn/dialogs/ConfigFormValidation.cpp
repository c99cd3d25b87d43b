/*
 * Carries an edited entity from the dialog's controls to the main window and decides whether it
 * may go there. SaveEntity first commits the further pairs NextChangedEntity hands out, then
 * stores the controls into the working copy and commits that against the shown entity.
 * CommitEntity compares each pair, has ValidateEntity judge it, checks the change right and passes
 * on what differs. The checks show their own messages and may correct the edited copy, so a
 * difference can also arise during validation. A false result from SaveEntity means that nothing
 * was committed or the right was missing, not necessarily that a check failed.
 */
#include "winvyn/dialogs/ConfigForm.h"

#include "kov/device/drivers/InputMode.h"
#include "platform/forms/Text.h"
#include "winvyn/dialogs/ConfigFormDetail.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/FunctionSupport.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynBandit.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynInovonicsButton.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynTamper.h"
#include "winvyn/model/kinds/VynUser.h"
#include "winvyn/shell/EntityDisplayText.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/SmallWindows.h"
#include "winvyn/shell/TranslateForm.h"

#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace
{
constexpr std::uint8_t outputFunctionGprsPower = 30;
// Replaces an input's antimask mode when the user agrees to the change in ValidateEntity.
constexpr std::uint8_t inputMode5k6Double = 3;

// Compares two pincodes on the length of the shorter one; a stored pincode that is empty
// stands for none and matches nothing.
bool SamePincode(const char* code, const char* stored)
{
    if (!stored || !*stored)
        return false;
    // With the shorter length deciding, a code also collides with any longer one it begins: "1234"
    // against "123456" compares four characters and matches, while "1243" does not.
    const std::size_t n = std::min(std::strlen(code), std::strlen(stored));
    return std::strncmp(code, stored, n) == 0;
}

// An empty code counts as all zeros too, so CheckPincode refuses a master or installer pincode
// that is left blank.
bool AllZeros(const char* code)
{
    const std::size_t length = std::strlen(code);
    return length <= 6 && std::all_of(code, code + length, [](char c) { return c == '0'; });
}

// True for an empty string, so callers that need a number test for emptiness themselves.
bool AllDigits(const char* code)
{
    return std::all_of(code, code + std::strlen(code), [](unsigned char c) { return std::isdigit(c); });
}

// The pincode's value; -1 for one that is no number (empty included).
long long PincodeValue(const char* code)
{
    // Keeping -1 apart from 0 matters to the callers: "0000" gives 0 and gets the exemptions of
    // pin 0, while "" and "12a" give -1 and do not.
    if (!*code || !AllDigits(code))
        return -1;
    return std::strtoll(code, nullptr, 10);
}

// A pincode the dialog did not change is not judged again: the panel or the file gave it.
bool SameText(const char* stored, const char* edited)
{
    return std::strcmp(stored, edited) == 0;
}

// Bit 7 switches the tamper off whatever the low four bits say; with it clear, any low value other
// than bypassed counts as on. Bits 4 to 6 play no part.
bool TamperOn(std::uint8_t mode)
{
    return !(mode & 0x80) && (mode & 0x0F) != TVynTamper::bypassed;
}
} // namespace

using namespace ConfigFormDetail;

// The stars keep the length of the code: "1234" shows as "****" without the right.
std::string TConfigForm::PincodeText(const char* pin) const
{
    const std::string code = pin ? pin : "";
    return m_main.HasRight(RIGHT_VIEW_USER_CODES) ? code : std::string(code.size(), '*');
}

// Validation and commit.

bool TConfigForm::SaveEntity()
{
    bool ok = false;
    const unsigned long number = m_editId->text().toULong(&ok);
    // The number in the edit must still be that of the working copy; otherwise the controls and
    // the copy may belong to different entities, and storing would write one into the other.
    if (!ok || !m_workingEntity || number != m_workingEntity->Index())
        return false;
    if (m_skipAutoSave)
    {
        // The flag holds for one save only: it is cleared here, so the next call goes through
        // again.
        m_skipAutoSave = false;
        return false;
    }
    // The controls are not stored when the user changed none since the entity was shown (Save
    // stores them all the same): the store would write what they cannot show, and an untouched
    // entity stays as the panel or the file gave it. Its checks still run but on a move.
    const bool controlsUntouched = !m_saveAsked && Untouched();
    if (controlsUntouched && m_movingOn)
        return false;
    bool committed = false;
    bool notAllowed = false;
    TVynEntity* stored = nullptr;
    TVynEntity* edited = nullptr;
    // Entities the dialog changed besides its own are committed first, each through the same
    // checks. An incomplete pair is passed over.
    while (!controlsUntouched && NextChangedEntity(stored, edited))
    {
        if (!stored || !edited)
            continue;
        // Takes over the edited copy, which is this caller's to delete, so it is freed on the
        // early return as well.
        std::unique_ptr<TVynEntity> copy(edited);
        committed |= CommitEntity(stored, copy.get(), notAllowed);
        if (notAllowed)
        {
            Message(FindText(MainTexts, 75), MT_ERROR);
            return false;
        }
    }
    if (!controlsUntouched)
        StoreEntity();
    // Moving on from an entity the user left untouched saves nothing and judges nothing: what
    // the panel or the file gave stays as it was.
    const bool untouched = TControlSnapshot::SameAsShown(m_workingEntity.get(), m_shownEntity);
    // The comparison comes after StoreEntity, so it sees the values just taken from the controls.
    // An explicit save of an unchanged entity still gets here and is validated, and CommitEntity
    // then finds nothing to write.
    if (m_shownEntity && !(m_movingOn && untouched))
        committed |= CommitEntity(m_shownEntity, m_workingEntity.get(), notAllowed);
    if (notAllowed)
    {
        Message(FindText(MainTexts, 75), MT_ERROR);
        return false;
    }
    if (committed)
        m_main.SetModified(true);
    return committed;
}

// Returns true only when the configuration data was handed to the main window. A change of bypass
// or tamper state alone is sent but gives false, so it does not mark the configuration as
// modified.
bool TConfigForm::CommitEntity(TVynEntity* stored, TVynEntity* edited, bool& notAllowed)
{
    if (!stored || !edited)
        return false;
    // Taken before validation, which can only raise it: a correction made there must be committed
    // even if the user changed nothing.
    bool changed = *edited != *stored;
    if (!ValidateEntity(edited, changed))
        return false;
    int inputState = -1;
    int tamperState = -1;
    // The exclusive or leaves the bypass bit set only when the two states differ in it. The value
    // sent is the reverse of that bit: bypassed gives 0, active gives 1, and -1 means there is
    // nothing to send.
    if (edited->Kind() == VYN_CLASS_INPUT &&
        ((edited->State() ^ stored->State()) & TVynInput::bypassedBit) != 0)
        inputState = (edited->State() & TVynInput::bypassedBit) ? 0 : 1;
    if (edited->Kind() == VYN_CLASS_TAMPER && TamperOn(edited->State()) != TamperOn(stored->State()))
        tamperState = TamperOn(edited->State()) ? 1 : 0;
    // Leaving before the rights check means a user without the change right gets no error for a
    // save that would change nothing.
    if (!changed && inputState < 0 && tamperState < 0)
        return false;
    // The state goes to the panel only for a user who may change the configuration.
    if (!CanChange())
    {
        notAllowed = true;
        return false;
    }
    if (inputState >= 0)
        m_main.SetEntityState(stored, std::uint8_t(inputState));
    if (tamperState >= 0)
        m_main.SetEntityState(stored, std::uint8_t(tamperState));
    if (!changed)
        return false;
    // Set before the hand-over, so that the entity the main window receives is already marked as
    // not synced.
    edited->SetSynced(0);
    m_main.CommitEntity(edited);
    return true;
}

// A failed check does not end the run: the later ones still execute and may show their own
// messages, and the general refusal comes last. Corrections are made in the edited entity itself,
// so they stay in the copy even when the result is false.
bool TConfigForm::ValidateEntity(TVynEntity* edited, bool& changed)
{
    bool result = true;
    bool removed = false;
    if (!VerifyFunctionSupport(edited, &removed))
        result = false;
    // The comparison in CommitEntity was made before this step, so what the check removed has to
    // be reported separately or the commit would be skipped.
    if (removed)
        changed = true;

    const auto kind = edited->Kind();
    // The limit concerns only an entity that starts to count. If the shown one is counted already
    // it occupies its place, and editing it must remain possible when no places are free.
    if (m_location && m_location->FreeEntityCount(m_location->ProductCode(), kind) < 1 &&
        TLocation::IsCountedEntity(edited) && !(m_shownEntity && TLocation::IsCountedEntity(m_shownEntity)))
    {
        Message(Formatted(Text(100), PluralName(kind)), MT_WARNING);
        result = false;
    }

    switch (kind)
    {
    case VYN_CLASS_SYSTEM:
        if (const auto* system = dynamic_cast<const TVynSystemData*>(edited))
        {
            // Each of the two pincodes is skipped only when it equals its own stored value, so
            // changing one does not bring the other up for judgement. Without a shown system both
            // are checked.
            const auto* stored = dynamic_cast<const TVynSystemData*>(m_shownEntity);
            if (!(stored && SameText(stored->MasterPin, system->MasterPin)) &&
                !CheckPincode(system->MasterPin, nullptr, true, false))
                result = false;
            if (!(stored && SameText(stored->InstPin, system->InstPin)) &&
                !CheckPincode(system->InstPin, nullptr, false, true))
                result = false;
        }
        break;
    case VYN_CLASS_USER:
        // The length is tested first, and a wrong length spares the user a second message from
        // CheckPincode.
        if (const char* pin = UserPin(edited); !(m_shownEntity && m_shownEntity->Kind() == VYN_CLASS_USER &&
                                                 SameText(UserPin(m_shownEntity), pin)))
        {
            if (!HasPinCodeLength(pin) || !CheckPincode(pin, edited, false, false))
                result = false;
        }
        break;
    case VYN_CLASS_INPUT:
        // Judged only while connected, because the answer depends on the module's connection and
        // its antimask support.
        if (auto* input = dynamic_cast<TVynInputData*>(edited);
            input && m_main.Connected() && IsAntimaskInputMode(input->Config))
        {
            const TVynEntity* module = edited->ConnectedEntity(VYN_CLASS_MODULE, 0);
            const auto* device = dynamic_cast<const TVynDevice*>(module);
            // Fails for an input without a module, for a module that is no device, and for one
            // that is not connected or lacks antimask support. The message names the device and
            // its version if there is one.
            if (!(device && device->Connected && device->SupportsAntimask()))
            {
                std::string moduleText = Text(101);
                if (device)
                {
                    moduleText.clear();
                    TVynData::AppendFormat(moduleText, Text(102), module->Name(), device->Version);
                }
                // Yes replaces the mode and lets the save go on; any other answer refuses it and
                // leaves the mode as entered.
                if (Message(Formatted(Text(13), moduleText.c_str()), MT_WARNING, MB_YES | MB_ABORT) == MR_YES)
                {
                    input->Config = inputMode5k6Double;
                    changed = true;
                }
                else
                    result = false;
            }
        }
        break;
    case VYN_CLASS_OUTPUT:
        if (auto* output = dynamic_cast<TVynOutputData*>(edited);
            output && output->Function == outputFunctionGprsPower)
        {
            // The user is told only when bit 0 was off, that is, when the line below the message
            // really alters the option.
            if (!(output->Options & 1))
            {
                const bool setA = m_location && m_location->InModelSet(ModelSetA);
                const char* function = setA ? "" : FindText(OutputFunctionTexts, outputFunctionGprsPower);
                std::string text;
                TVynData::AppendFormat(text, Text(9), edited->Name(), function ? function : "");
                Message(text, MT_INFORMATION);
            }
            output->Options |= 1;
            changed = true;
        }
        break;
    case VYN_CLASS_SMOKE:
        if (const auto* smoke = dynamic_cast<const TVynSmokeData*>(edited);
            smoke && !IsUidByteFree(smoke->Uid, m_shownEntity))
        {
            Message(IndexedTexts[67], MT_INFORMATION);
            result = false;
        }
        break;
    case VYN_CLASS_INOVONICS_BUTTON:
        if (const auto* button = dynamic_cast<const TVynInovonicsButtonData*>(edited))
        {
            if (!IsUidTextValid(button->Uid))
            {
                Message(IndexedTexts[81], MT_WARNING);
                result = false;
            }
            // Runs even after a malformed text, so both messages can appear in one save.
            if (!IsUidTextFree(button->Uid, m_shownEntity))
                result = false;
        }
        break;
    default:
        break;
    }
    if (!result)
        Message(Text(10), MT_WARNING);
    return result;
}

// The master and installer pincodes are each tested for zeros in place of being compared with
// themselves, and against the other one. A user pincode is compared with both. These tests need a
// stored system; the digit and uniqueness tests run without one.
bool TConfigForm::CheckPincode(const char* code, const TVynEntity* user, bool isMaster, bool isInstaller)
{
    code = code ? code : "";
    const char* label = Text(isMaster ? 103 : isInstaller ? 104 : 105);
    const TVynDB* configuration = m_location ? m_location->Configuration() : nullptr;
    const TVynList* systems = configuration ? configuration->GetList(VYN_CLASS_SYSTEM) : nullptr;
    if (const auto* system = systems ? dynamic_cast<const TVynSystemData*>(systems->First()) : nullptr)
    {
        if (isMaster ? AllZeros(code) : SamePincode(code, system->MasterPin))
        {
            Message(isMaster ? Formatted(IndexedTexts[76], code) : IndexedTexts[78], MT_WARNING);
            return false;
        }
        if (isInstaller ? AllZeros(code) : SamePincode(code, system->InstPin))
        {
            Message(isInstaller ? Formatted(IndexedTexts[75], code) : IndexedTexts[79], MT_WARNING);
            return false;
        }
    }
    // Needed before the uniqueness test, which does not itself refuse a code that is no number.
    if (!AllDigits(code))
    {
        Message(IndexedTexts[80], MT_WARNING);
        return false;
    }
    return IsPincodeUnique(code, user, label);
}

bool TConfigForm::HasPinCodeLength(const char* code)
{
    code = code ? code : "";
    // A length of 0 stands for no fixed length. With length 4, "1234" and "0" pass, while "123"
    // and an empty code are refused.
    const int length = m_location ? m_location->PinCodeLength() : 0;
    // Pin 0 (any number of zeros) grants access without a code.
    if (length == 0 || std::strlen(code) == std::size_t(length) || PincodeValue(code) == 0)
        return true;
    std::string text;
    TVynData::AppendFormat(text, IndexedTexts[77], length);
    Message(text, MT_WARNING);
    return false;
}

bool TConfigForm::IsPincodeUnique(const char* code, const TVynEntity* user, const char* label)
{
    code = code ? code : "";
    // Any number of users may share pin 0.
    if (PincodeValue(code) == 0)
        return true;
    const TVynDB* configuration = m_location ? m_location->Configuration() : nullptr;
    const TVynList* users = configuration ? configuration->GetList(VYN_CLASS_USER) : nullptr;
    for (const TVynEntity* other = users ? users->First() : nullptr; other; other = other->Next())
    {
        // The user being edited is recognised by number, not by address, because the edited entity
        // is a copy of the stored one. Master and installer pincodes come with a null user and are
        // therefore compared with every user.
        if (user && other->Index() == user->Index())
            continue;
        if (SamePincode(code, UserPin(other)))
        {
            Message(Formatted(IndexedTexts[66], label), MT_INFORMATION);
            return false;
        }
    }
    return true;
}

// Looks through the entities in the tree, not the configuration's list. The stored entity is left
// out by address, so callers must pass the stored one and not the working copy, or its own UID
// would count as taken.
bool TConfigForm::IsUidByteFree(std::uint8_t uid, const TVynEntity* stored) const
{
    if (uid == 0)
        return true;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
    {
        const TVynEntity* entity = NodeEntity(m_tree->topLevelItem(i));
        const auto* smoke = dynamic_cast<const TVynSmokeData*>(entity);
        if (entity != stored && smoke && smoke->Uid == uid)
            return false;
    }
    return true;
}

bool TConfigForm::IsUidTextValid(const char* text)
{
    if (!text)
        return false;
    // A shorter text is refused at its terminator, which is neither a blank nor a hex digit, so
    // nothing past the end is read. "0A 1B 2C 3D" passes; "0a 1B 2C 3D" fails on the lower-case
    // letter.
    for (int i = 0; i < 11; ++i)
    {
        const char c = text[i];
        if (i == 2 || i == 5 || i == 8)
        {
            if (c != ' ')
                return false;
        }
        else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    // Reached only after eleven accepted characters, so this position exists; it rejects a longer
    // text.
    return text[11] == '\0';
}

bool TConfigForm::IsUidTextFree(const char* text, const TVynEntity* stored)
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
    {
        const TVynEntity* entity = NodeEntity(m_tree->topLevelItem(i));
        const auto* button = dynamic_cast<const TVynInovonicsButtonData*>(entity);
        // An exact comparison is enough for valid texts, since IsUidTextValid allows just one
        // spelling of each UID.
        if (entity != stored && button && std::strcmp(button->Uid, text) == 0)
        {
            Message(Formatted(IndexedTexts[82], entity->Name()), MT_WARNING);
            return false;
        }
    }
    return true;
}
