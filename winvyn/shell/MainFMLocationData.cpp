/*
 * Shows the node selected in the location tree in the edit panel and writes accepted edits back to
 * the program's database. A selection clears the marks and fills the fields; typing or choosing
 * then marks a field and shows the accept button. Accepting checks the input, compares the fields
 * with the stored location, applies the differences, and ends by filling the panel again, so it
 * shows what was really stored. m_filling tells the typing handlers that the code and not the user
 * changes a field, and m_selectedPath follows the selection and names the folder a rename moves.
 */
#include "platform/forms/Text.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/shell/IpText.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/ShellTexts.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <cstdio>
#include <filesystem>

namespace
{
// The contact edits in the order of the record's slots they show.
constexpr unsigned nawSlots[9] = {TNaw::NAW_NAME,     TNaw::NAW_COMPANY, TNaw::NAW_ADDRESS,
                                  TNaw::NAW_POSTCODE, TNaw::NAW_PLACE,   TNaw::NAW_PHONE,
                                  TNaw::NAW_MOBILE,   TNaw::NAW_FAX,     TNaw::NAW_EMAIL};

// One pass that goes on behind each inserted text, so the new text may contain the old one:
// turning \n into \r\n does not find its own \n again. The result is not searched anew: three \r
// with \r\r to \r leave two. The text searched for must not be empty, as an empty one is found at
// every position.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The masked edit takes each octet up to its dot; what it gives back is padded before the
// zeros are stripped.
QString IpEditText(const std::string& ip)
{
    return QString::fromLatin1(ip.c_str());
}

// Takes the blanks and underscores of the mask out. An untouched mask leaves only its five colons,
// which count as no address; with just the first group filled, 12::::: is kept as typed.
std::string MacEditText(const QLineEdit* edit)
{
    std::string text;
    for (char c : Forms::ToBytes(edit->text()))
        if (c != ' ' && c != '_')
            text += c;
    return text == ":::::" ? std::string() : text;
}
} // namespace

bool TMainFM::IsMarkedChanged(const QWidget* control)
{
    return control->property("changed").toBool();
}

void TMainFM::SetMarked(QWidget* control, bool changed)
{
    control->setProperty("changed", changed);
    const char* type = control->metaObject()->className();
    control->setStyleSheet(changed ? QString("%1 { background-color: rgb(250,128,114); }").arg(type)
                                   : QString());
}

void TMainFM::LocationTreeViewChange(QTreeWidgetItem* node)
{
    QWidget* controls[] = {m_editLocationName, m_editIp,      m_editIsdn,    m_editMac,     m_comboProduct,
                           m_comboVersion,     m_memo,        m_chbRms,      m_nawEdits[0], m_nawEdits[1],
                           m_nawEdits[2],      m_nawEdits[3], m_nawEdits[4], m_nawEdits[5], m_nawEdits[6],
                           m_nawEdits[7],      m_nawEdits[8]};
    for (QWidget* control : controls)
    {
        SetMarked(control, false);
        control->setEnabled(false);
    }
    auto* locationMenu = findChild<QMenu*>("MenuLocation");
    const int level = NodeLevel(node);
    if (locationMenu)
        locationMenu->setEnabled(node != nullptr);
    // Held while the fields are filled, so that EditBoxKeyDown and MemoKeyPress take nothing of it
    // for the user's typing. It must be cleared on the way out, or no typing would be marked any
    // more.
    m_filling = true;
    if (level == 0)
    {
        TLocationDB* group = NodeGroup(node);
        m_selectedPath = m_dataFolder + "/" + group->Name();
        for (QLineEdit* edit : {m_editIp, m_editIsdn, m_editMac})
            edit->clear();
        for (QLineEdit* edit : m_nawEdits)
            edit->clear();
        m_memo->clear();
        m_editLocationName->setText(Forms::FromBytes(group->Name()));
        m_comboProduct->setCurrentIndex(-1);
        m_comboVersion->setCurrentIndex(-1);
        for (const char* name : {"MenuDeleteLocation", "MenuModifyLocation"})
            findChild<QAction*>(name)->setEnabled(false);
    }
    else if (level >= 1)
    {
        // A file node, level 2, shows the data of the location above it; only the path differs and
        // gets the file's name at its end, as in data/group/location/file.dat.
        QTreeWidgetItem* locationNode = level == 1 ? node : node->parent();
        TLocation* location = NodeLocation(locationNode);
        TLocationDB* group = NodeGroup(locationNode->parent());
        m_selectedPath = m_dataFolder + "/" + group->Name() + "/" + location->Name();
        for (QWidget* control : controls)
            control->setEnabled(true);
        FillLocationData(location);
        for (const char* name : {"MenuDeleteLocation", "MenuModifyLocation"})
            findChild<QAction*>(name)->setEnabled(true);
        if (level == 2)
            m_selectedPath += "/" + Forms::ToBytes(node->text(0));
    }
    m_filling = false;
}

// The IP and MAC texts go through their edits, and what comes back is compared with the stored
// address, so one the edit writes differently is corrected in the location at once. This touches
// the object in memory; no save is made here.
void TMainFM::FillLocationData(TLocation* location)
{
    m_editIp->setText(IpEditText(location->IpAddress()));
    std::string ip = location->IpAddress();
    if (SetIpText(ip, Forms::ToBytes(m_editIp->text())))
        location->SetIpAddress(ip);

    std::string mac = ReplaceAll(ReplaceAll(location->MacAddress(), ".", ":"), "-", ":");
    m_editMac->setText(Forms::FromBytes(mac));
    std::string storedMac = location->MacAddress();
    if (SetHeapText(storedMac, MacEditText(m_editMac)))
        location->SetMacAddress(storedMac);

    {
        // chbRmsLocationClick does not look at m_filling, so the box's signals are blocked while
        // it is filled.
        const QSignalBlocker quiet(m_chbRms);
        m_chbRms->setChecked(location->IsRmsLocation());
    }
    m_editIsdn->setText(Forms::FromBytes(location->IsdnAddress()));
    for (unsigned i = 0; i < 9; ++i)
        m_nawEdits[i]->setText(Forms::FromBytes(location->Naw().Text(nawSlots[i])));
    m_editLocationName->setText(Forms::FromBytes(location->Name()));
    // Stored line ends may be \n or \r\n. The first step turns a stored \r\n into \r\r\n, the
    // second takes the doubled \r out again, and both kinds end as \n for the edit.
    std::string memo = ReplaceAll(ReplaceAll(location->Text(), "\n", "\r\n"), "\r\r", "\r");
    m_memo->setPlainText(Forms::FromBytes(ReplaceAll(memo, "\r\n", "\n")));
    // A code missing from the list gives index -1, an empty choice, which BtnAcceptLocationClick
    // refuses.
    m_comboProduct->setCurrentIndex(m_comboProduct->findData(int(location->ProductCode())));
    m_comboVersion->setCurrentIndex(m_comboVersion->findData(int(location->VersionRange())));
    const bool range = location->InModelSet(ModelSetA) || location->ProductCode() == PRODUCT_AUTO;
    m_labProductVersion->setVisible(range);
    m_comboVersion->setVisible(range);
}

void TMainFM::EditBoxKeyDown(QLineEdit* edit)
{
    if (m_filling || !SelectedLocation())
        return;
    SetMarked(edit, true);
    m_btnAccept->show();
}

void TMainFM::MemoKeyPress()
{
    if (m_filling)
        return;
    SetMarked(m_memo, true);
    m_btnAccept->show();
}

// Compares with the stored code where the edits test m_filling: setting the combo to the
// location's own code is no change and marks nothing.
void TMainFM::ComboProductTypeChange()
{
    TLocation* location = NodeLocation(m_tree->currentItem());
    if (location && m_comboProduct->currentData().toInt() != location->ProductCode())
    {
        SetMarked(m_comboProduct, true);
        m_btnAccept->show();
    }
}

void TMainFM::ComboVersionRangeChange()
{
    TLocation* location = NodeLocation(m_tree->currentItem());
    if (location && std::uint32_t(m_comboVersion->currentData().toInt()) != location->VersionRange())
    {
        SetMarked(m_comboVersion, true);
        m_btnAccept->show();
    }
}

void TMainFM::chbRmsLocationClick()
{
    m_btnAccept->show();
}

void TMainFM::BtnAcceptLocationClick()
{
    QTreeWidgetItem* node = m_tree->currentItem();
    if (!node)
        return;
    const int code = m_comboProduct->currentIndex() < 0 ? 0 : m_comboProduct->currentData().toInt();
    if (code <= 0)
    {
        Message(MainText(113), MT_ERROR);
        m_comboProduct->setFocus();
        return;
    }
    // An address no connection can reach is refused here, not at every connect.
    const std::string typedIp = Forms::ToBytes(m_editIp->text());
    if (std::uint8_t address[4]; !CleanIpText(typedIp).empty() && !ParseIpText(typedIp, address))
    {
        char text[96];
        std::snprintf(text, sizeof text, invalidIpText, typedIp.c_str());
        Message(text, MT_WARNING);
        m_editIp->setFocus();
        return;
    }
    if (NodeLevel(node) == 1)
    {
        TLocation* location = NodeLocation(node);
        TLocationDB* group = NodeGroup(node->parent());
        const std::string name = Forms::ToBytes(m_editLocationName->text());
        if (LocationNamed(group, name, location))
        {
            Message(MainText(81), MT_ERROR);
            return;
        }
        // The name is checked as a folder name only when it changes, so a location that already
        // has an unfit one can still take other edits.
        if (name != location->Name() && !IsFolderName(name))
        {
            Message(ShellText(ST_BAD_NAME), MT_ERROR);
            return;
        }
        // The same edits for the location of a copy of the database and then for the program's
        // own: what changed, the copy's saved first.
        const auto edit = [&](TLocation* location)
        {
            bool changed = false;
            for (unsigned i = 0; i < 9; ++i)
            {
                std::string text = location->Naw().Text(nawSlots[i]);
                if (SetHeapText(text, Forms::ToBytes(m_nawEdits[i]->text())))
                {
                    location->Naw().SetText(nawSlots[i], text.c_str());
                    changed = true;
                }
            }
            auto take = [&changed](const std::string& stored, const std::string& typed, auto setter)
            {
                std::string text = stored;
                if (SetHeapText(text, typed))
                {
                    setter(text);
                    changed = true;
                }
            };
            std::string ip = location->IpAddress();
            if (SetIpText(ip, Forms::ToBytes(m_editIp->text())))
            {
                location->SetIpAddress(ip);
                changed = true;
            }
            take(location->IsdnAddress(), Forms::ToBytes(m_editIsdn->text()),
                 [location](const std::string& text) { location->SetIsdnAddress(text); });
            take(location->MacAddress(), MacEditText(m_editMac),
                 [location](const std::string& text) { location->SetMacAddress(text); });
            if (location->IsRmsLocation() != m_chbRms->isChecked())
            {
                location->SetRmsLocation(m_chbRms->isChecked());
                changed = true;
            }
            // The edit gives \n and the record holds \r\n, so the text is converted before it is
            // compared; otherwise a memo of several lines would differ at every accept.
            take(location->Text(), ReplaceAll(Forms::ToBytes(m_memo->toPlainText()), "\n", "\r\n"),
                 [location](const std::string& text) { location->SetText(text); });
            if (code != location->ProductCode())
            {
                location->SetProduct(std::int16_t(code));
                changed = true;
            }
            // With no range chosen, currentData() would read as 0 and overwrite the stored range.
            if (m_comboVersion->currentIndex() >= 0 &&
                std::uint32_t(m_comboVersion->currentData().toInt()) != location->VersionRange())
            {
                location->SetVersionRange(std::uint32_t(m_comboVersion->currentData().toInt()));
                changed = true;
            }
            return changed;
        };
        const std::uint32_t id = location->Index();
        const auto change = [&](TWinVynDB& db)
        {
            // db may be a copy, so the location is looked up by group and index; the pointer taken
            // from the tree would change the program's own.
            TLocation* same = SameGroup(db, group)->Get(id);
            same->SetName(name);
            return edit(same);
        };
        const std::string oldName = location->Name();
        // The folder follows the name; when it cannot, the user is told and the old name stays
        // for both, with the other edits.
        if (name != oldName)
        {
            // A location node is selected, so m_selectedPath is still the folder under the old
            // name. The answer of the edits is dropped for true, because the new name alone is
            // already a change.
            if (RenameWithFolder(m_selectedPath, GroupFolder(group) + "/" + name,
                                 [&](TWinVynDB& db)
                                 {
                                     change(db);
                                     return true;
                                 }))
                SetNodeText(node, name);
        }
        else
            static_cast<void>(ChangeProgramDb(change));
    }
    m_btnAccept->hide();
    // Fills the panel from what is stored: the marks go, a name that could not be taken gives way
    // to the old one, and m_selectedPath follows a new name.
    LocationTreeViewChange(node);
}
