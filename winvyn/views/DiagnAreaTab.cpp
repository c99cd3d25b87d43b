/*
 * Builds the areas page of the diagnostics form, redraws its status tree and passes arm and disarm
 * commands on. BuildAreaTree works from the area selected in the form's entity list: it empties
 * the tree, fills it from the area's state byte and status record, then puts the scroll position
 * back. For an area, the same pass sets the enabled state of the two buttons. SetSelectedAreaArmed
 * looks the selection up again and checks the user's right before the command goes to the main
 * window.
 */
#include "platform/forms/Text.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/views/DiagnForm.h"
#include "winvyn/views/DiagnFormTexts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

void TDiagnForm::BuildAreasTab()
{
    auto* layout = new QVBoxLayout(tbshAreas);
    tvAreaDiagn = new QTreeWidget(tbshAreas);
    tvAreaDiagn->setObjectName("tvAreaDiagn");
    tvAreaDiagn->setHeaderHidden(true);
    scbAreaDiagn = tvAreaDiagn->verticalScrollBar();
    scbAreaDiagn->setObjectName("scbAreaDiagn");
    layout->addWidget(tvAreaDiagn);
    auto* buttons = new QHBoxLayout;
    btnArm = new QPushButton("Arm", tbshAreas);
    btnArm->setObjectName("btnArm");
    btnDisarm = new QPushButton("Disarm", tbshAreas);
    btnDisarm->setObjectName("btnDisarm");
    // Both start disabled because no status is known yet; BuildAreaTree sets them from a valid
    // one.
    btnArm->setEnabled(false);
    btnDisarm->setEnabled(false);
    connect(btnArm, &QPushButton::clicked, this, &TDiagnForm::btnArmClick);
    connect(btnDisarm, &QPushButton::clicked, this, &TDiagnForm::btnDisarmClick);
    buttons->addWidget(btnArm);
    buttons->addWidget(btnDisarm);
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

void TDiagnForm::BuildAreaTree()
{
    // Position, range and top line are read before clear(), which deletes the items; the text is
    // copied because oldTop dangles afterwards.
    const int position = scbAreaDiagn->value();
    const int maximum = scbAreaDiagn->maximum();
    const QTreeWidgetItem* oldTop = tvAreaDiagn->itemAt(0, 0);
    const QString topText = oldTop ? oldTop->text(0) : QString();
    tvAreaDiagn->setUpdatesEnabled(false);
    tvAreaDiagn->clear();
    const auto* area = dynamic_cast<const TVynArea*>(SelectedEntity());
    if (!area)
    {
        tvAreaDiagn->setUpdatesEnabled(true);
        return;
    }
    const auto add = [](QTreeWidgetItem* parent, const std::string& text)
    {
        auto* node = new QTreeWidgetItem(parent);
        node->setText(0, Forms::FromBytes(text));
        return node;
    };
    auto* root = new QTreeWidgetItem(tvAreaDiagn);
    root->setText(0, Forms::FromBytes(area->DisplayName(true)));
    const T_AreaStatus& status = area->Status();
    if (status.StatusValid)
    {
        // The low four bits select one state name and each set high bit adds a flag line: 0x52
        // gives the name for 2, then the lines for 0x10 and 0x40.
        const std::uint8_t state = area->State();
        QTreeWidgetItem* statusNode = add(root, IndexedTexts[111]);
        add(statusNode, FindText(AreaStateNames, state & 0x0F));
        for (std::uint8_t flag : {0x10, 0x20, 0x40, 0x80})
        {
            if (state & flag)
                add(statusNode, FindText(AreaFlagNames, flag));
        }
        const auto yesNo = [](std::uint8_t value) { return std::string(IndexedTexts[value ? 128 : 129]); };
        add(root, std::string(IndexedTexts[126]) + " " + yesNo(status.CanArmAway));
        add(root, std::string(IndexedTexts[127]) + " " + yesNo(status.CanArmStay));
        QTreeWidgetItem* zones = add(root, IndexedTexts[130]);
        for (const T_StatusEntry& zone : status.OpenZones)
            add(zones, zone.text);
        if (status.OpenZones.empty())
            add(zones, IndexedTexts[131]);
        QTreeWidgetItem* troubles = add(root, IndexedTexts[132]);
        for (const T_StatusEntry& trouble : status.Troubles)
            add(troubles, std::string(TroubleName(int(trouble.object))) + ", " + trouble.text);
        if (status.Troubles.empty())
            add(troubles, IndexedTexts[131]);
        btnArm->setEnabled(status.CanArmAway != 0);
        // Only the low four bits decide: 0x46 gives 6 and enables Disarm, while 0x43 gives 3 and
        // leaves it disabled.
        const std::uint8_t arming = state & 0x0F;
        btnDisarm->setEnabled(arming == 2 || arming == 4 || arming == 6);
    }
    else
    {
        add(root, IndexedTexts[133]);
        btnArm->setEnabled(false);
        btnDisarm->setEnabled(false);
    }
    tvAreaDiagn->expandAll();
    tvAreaDiagn->setUpdatesEnabled(true);
    const QTreeWidgetItem* newTop = tvAreaDiagn->topLevelItem(0);
    // Unless the root line was on top before, the old offset is scaled to the new range: 30 of 120
    // becomes 20 of 80. An old maximum of zero is excluded because it is the divisor.
    if (newTop && newTop->text(0) != topText && maximum != 0)
        scbAreaDiagn->setValue(
            static_cast<int>(std::lround(double(scbAreaDiagn->maximum()) * position / maximum)));
    // If the old top line still exists, it wins over the scaled position; among lines with equal
    // text the first is taken.
    if (!topText.isEmpty())
    {
        const QList<QTreeWidgetItem*> found =
            tvAreaDiagn->findItems(topText, Qt::MatchExactly | Qt::MatchRecursive);
        if (!found.isEmpty())
            tvAreaDiagn->scrollToItem(found.first(), QAbstractItemView::PositionAtTop);
    }
}

void TDiagnForm::SetSelectedAreaArmed(bool arm)
{
    const auto* area = dynamic_cast<const TVynArea*>(SelectedEntity());
    if (!area)
        return;
    // Arming and disarming from afar are rights of their own in the user table.
    if (!m_main.HasRight(arm ? RIGHT_ARM_AREAS : RIGHT_DISARM_AREAS))
    {
        m_main.Prompter().MessageDlg(MainText(75), MT_ERROR, MB_OK);
        return;
    }
    m_main.SetAreaArmed(area->Index(), arm, 0);
}
