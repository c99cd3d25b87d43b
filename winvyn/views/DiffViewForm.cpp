/*
 * Shows side by side, one kind of entity per tab, what differs between the open configuration and
 * the one it replaced. Showing the form or changing the tab leads to ShowKind, which compares the
 * two lists by entity number and has AddEntityNode build a node with fields and references for
 * each difference. The nodes keep plain pointers to the entities, which later clicks read, so the
 * entities must outlive the nodes. Ticking an entity in one tree clears its counterpart in the
 * other.
 */
#include "winvyn/views/DiffViewForm.h"

#include "platform/forms/Text.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/VynList.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/views/DiffViewFormTables.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

TDiffViewForm* DiffViewForm = nullptr;

namespace
{
// Holds the entity as an untyped pointer that the node does not own; group nodes store null here.
constexpr int entityRole = Qt::UserRole;

// The zero padding makes SortTopNodes' text order match the number order up to 999: 7 becomes
// "007. " and so comes before "012. ".
std::string NumberedName(const TVynEntity* entity)
{
    char text[64];
    std::snprintf(text, sizeof text, "%03u. ", entity->Index());
    return text + std::string(entity->Name());
}

// The plural names start after entry 40 of ClassNames, so kind 3 reads entry 43. Kind 0, a kind
// out of range or a missing name gives an empty text.
const char* PluralName(std::uint8_t kind)
{
    const char* name = kind && kind < VYN_CLASS_COUNT ? ClassNames[40 + kind] : nullptr;
    return name ? name : "";
}

// Null for a missing node as well as for a group node, so callers have to test the result.
TVynEntity* NodeEntity(const QTreeWidgetItem* node)
{
    return node ? static_cast<TVynEntity*>(node->data(0, entityRole).value<void*>()) : nullptr;
}

// By text, top-level nodes only: their fields and references keep their order.
void SortTopNodes(QTreeWidget* tree)
{
    // Taking a node out hands its ownership to this list until addTopLevelItems gives it back, so
    // nothing in between may return early.
    QList<QTreeWidgetItem*> nodes;
    while (tree->topLevelItemCount())
        nodes << tree->takeTopLevelItem(0);
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const QTreeWidgetItem* a, const QTreeWidgetItem* b)
                     { return a->text(0) < b->text(0); });
    tree->addTopLevelItems(nodes);
}

QTreeWidget* MakeTree(QWidget* parent, const char* name, const char* colour)
{
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(name);
    tree->setHeaderHidden(true);
    tree->setIndentation(19);
    QFont font("Courier New");
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(8);
    tree->setFont(font);
    tree->setStyleSheet(QString("QTreeWidget { background: %1; }").arg(colour));
    return tree;
}
} // namespace

// Only builds the controls; the trees stay empty until showEvent. The location may be null, which
// ShowKind treats as having no open configuration.
TDiffViewForm::TDiffViewForm(TMainFM& main, TLocation* location, QWidget* parent)
    : QDialog(parent), m_main(main), m_location(location)
{
    setObjectName("DiffViewForm");
    setWindowTitle("Verschillen");
    resize(828, 732);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName("TabControl");
    // A tab's index is also its index in DiffTabKinds, which TabKind relies on, so tabs must be
    // added in that order and not be moved.
    for (int tab = 0; tab < tabCount; ++tab)
        m_tabs->addTab(Forms::FromBytes(PluralName(DiffTabKinds[tab])));
    layout->addWidget(m_tabs);

    m_topPanel = new QFrame(this);
    m_topPanel->setObjectName("TopPanel");
    m_topPanel->setFixedHeight(25);
    static_cast<QFrame*>(m_topPanel)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* top = new QHBoxLayout(m_topPanel);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    auto label = [&](const char* name)
    {
        auto* made = new QLabel(m_topPanel);
        made->setObjectName(name);
        QFont font = made->font();
        font.setBold(true);
        font.setPixelSize(16);
        made->setFont(font);
        made->setAlignment(Qt::AlignCenter);
        return made;
    };
    m_label1 = label("Label1");
    auto* bevel = new QFrame(m_topPanel);
    bevel->setObjectName("Bevel1");
    bevel->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    bevel->setLineWidth(2);
    m_label2 = label("Label2");
    top->addWidget(m_label1);
    top->addWidget(bevel);
    top->addWidget(m_label2, 1);
    layout->addWidget(m_topPanel);
    // The left tree holds the open configuration and the right one the configuration it
    // replaced, so each header names what is under it.
    m_label1->setText(Forms::FromBytes(FindText(DifferenceViewTexts, 2)));
    m_label2->setText(Forms::FromBytes(FindText(DifferenceViewTexts, 1)));

    auto* trees = new QHBoxLayout;
    trees->setSpacing(0);
    m_tree1 = MakeTree(this, "TreeView1", "#A6CAF0");
    m_tree2 = MakeTree(this, "TreeView2", "#C0DCC0");
    m_tree1->setFixedWidth(400);
    trees->addWidget(m_tree1);
    trees->addWidget(m_tree2, 1);
    layout->addLayout(trees, 1);

    // Connected after the tabs are added, because adding the first tab already emits
    // currentChanged and would fill the trees too early.
    connect(m_tabs, &QTabBar::currentChanged, this, &TDiffViewForm::TabControlChange);
    for (QTreeWidget* tree : {m_tree1, m_tree2})
        connect(tree, &QTreeWidget::itemClicked, this,
                [this, tree](QTreeWidgetItem* node, int)
                {
                    // Only the tick itself toggles, as a click on a state image does.
                    const QPoint cursor = tree->viewport()->mapFromGlobal(QCursor::pos());
                    // itemClicked carries no position, so the cursor is mapped to the viewport,
                    // whose coordinates visualItemRect uses as well.
                    const QRect row = tree->visualItemRect(node);
                    if (cursor.x() - row.left() <= 20)
                        TreeViewMouseDown(tree, node);
                });
}

// Returns 0, which stands for no kind, when the index is out of range, such as the -1 of a tab bar
// without a current tab.
std::uint8_t TDiffViewForm::TabKind(int index)
{
    return index >= 0 && index < tabCount ? DiffTabKinds[index] : 0;
}

void TDiffViewForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Setting the index emits nothing if the first tab is already current, so ShowKind is called
// directly; the blocker keeps it from running twice if another tab was current.
void TDiffViewForm::FormShow()
{
    const QSignalBlocker quiet(m_tabs);
    m_tabs->setCurrentIndex(0);
    ShowKind(TabKind(0));
}

void TDiffViewForm::TabControlChange(int index)
{
    if (const std::uint8_t kind = TabKind(index))
        ShowKind(kind);
}

// Goes back to the first tab with signals blocked, so that closing does not refill the trees.
void TDiffViewForm::done(int result)
{
    const QSignalBlocker quiet(m_tabs);
    m_tabs->setCurrentIndex(0);
    QDialog::done(result);
}

void TDiffViewForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

// Gives the left tree half the header's width and its label 3 pixels less: 828 makes 414 and 411.
// The lower bound keeps the label's width from going negative while the form is very narrow.
void TDiffViewForm::FormResize()
{
    m_tree1->setFixedWidth(m_topPanel->width() / 2);
    m_label1->setFixedWidth(std::max(0, m_tree1->width() - 3));
}

bool TDiffViewForm::Ticked(const QTreeWidgetItem* node)
{
    return node && node->checkState(0) == Qt::Checked;
}

// Setting a check state is also what gives a node its tick box; field, group and reference nodes
// never get one and so show none.
void TDiffViewForm::SetTicked(QTreeWidgetItem* node, bool ticked)
{
    node->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
}

// An entity that is equal on both sides appears in neither tree. A changed one starts ticked on
// the left and unticked on the right; one that exists on a single side starts ticked there. If a
// configuration or list is missing, everything on the other side counts as different.
void TDiffViewForm::ShowKind(std::uint8_t kind)
{
    TVynDB* own = m_location ? m_location->Configuration() : nullptr;
    TVynDB* previous = m_main.PreviousConfiguration();
    TVynList* left = own ? own->GetList(T_VynClass(kind)) : nullptr;
    TVynList* right = previous ? previous->GetList(T_VynClass(kind)) : nullptr;
    // Must come before the filling: AddEntityNode reuses a node with the same number, and would
    // otherwise pick up one of the previous tab's kind.
    m_tree1->clear();
    m_tree2->clear();
    // PINs show only to a user who may see them.
    const TVynData::TSecretsHidden secrets(!m_main.HasRight(RIGHT_VIEW_USER_CODES));
    for (TVynEntity* entity = left ? left->First() : nullptr; entity; entity = entity->Next())
    {
        const TVynEntity* counterpart = right ? right->Get(entity->Index()) : nullptr;
        if (!counterpart || *entity != *counterpart)
            AddEntityNode(m_tree1, entity, true);
    }
    for (TVynEntity* entity = right ? right->First() : nullptr; entity; entity = entity->Next())
    {
        const TVynEntity* counterpart = left ? left->Get(entity->Index()) : nullptr;
        if (!counterpart || *entity != *counterpart)
            AddEntityNode(m_tree2, entity, counterpart == nullptr);
    }
    // Nodes were appended in list order, so sorting waits until both trees are full.
    SortTopNodes(m_tree1);
    SortTopNodes(m_tree2);
}

// Compares the low 16 bits only, so 65537 would match 1. Returns null if the tree has no such
// entity.
QTreeWidgetItem* TDiffViewForm::FindTopNode(QTreeWidget* tree, std::uint32_t number) const
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
    {
        const TVynEntity* entity = NodeEntity(tree->topLevelItem(i));
        if (entity && std::uint16_t(entity->Index()) == std::uint16_t(number))
            return tree->topLevelItem(i);
    }
    return nullptr;
}

// If the tree already has the number, its node is refreshed and keeps its tick; the ticked
// argument counts only for a new node.
void TDiffViewForm::AddEntityNode(QTreeWidget* tree, TVynEntity* entity, bool ticked)
{
    const QString text = Forms::FromBytes(NumberedName(entity));
    QTreeWidgetItem* node = FindTopNode(tree, entity->Index());
    // takeChildren hands over ownership, so the old children have to be deleted here.
    if (node)
        qDeleteAll(node->takeChildren());
    else
    {
        node = new QTreeWidgetItem(tree);
        // Leaves out Qt::ItemIsUserCheckable, so Qt does not toggle the box itself and
        // TreeViewMouseDown stays in charge of it.
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        SetTicked(node, ticked);
    }
    node->setText(0, text);
    node->setData(0, entityRole, QVariant::fromValue(static_cast<void*>(entity)));
    AddFieldNodes(node, entity);
    for (const TVynElementList* list = entity->Connections() ? entity->Connections()->FirstList() : nullptr;
         list; list = list->Next())
    {
        const TVynElement* first = list->First();
        if (!first)
            continue;
        // A list index below VYN_CLASS_COUNT is itself the kind. For a higher one the first
        // referenced entity decides; without an entity the index stays and PluralName gives an
        // empty heading.
        const std::uint8_t kind = list->ListIndex() < VYN_CLASS_COUNT || !first->Entity()
                                      ? list->ListIndex()
                                      : std::uint8_t(first->Entity()->Kind());
        auto* group = new QTreeWidgetItem(node, QStringList(Forms::FromBytes(PluralName(kind))));
        group->setData(0, entityRole, QVariant::fromValue(static_cast<void*>(nullptr)));
        AddReferenceNodes(group, first);
    }
}

// Uses the first DiffKindFields row of the entity's kind, then stops. A kind of 0 ends the table
// and a bit of 0 ends a row's list; an entity whose kind has no row gets no field nodes.
void TDiffViewForm::AddFieldNodes(QTreeWidgetItem* parent, const TVynEntity* entity)
{
    for (const T_DiffKindFields* row = DiffKindFields; row->kind; ++row)
    {
        if (row->kind != entity->Kind())
            continue;
        for (const std::int32_t* bit = row->bits; *bit; ++bit)
        {
            // A bit without a label in this row is left out of the tree.
            if (!FindText(row->labels, *bit, 0))
                continue;
            std::string text;
            entity->Print(text, *bit);
            auto* field = new QTreeWidgetItem(parent, QStringList(Forms::FromBytes(text)));
            field->setData(0, entityRole,
                           QVariant::fromValue(static_cast<void*>(const_cast<TVynEntity*>(entity))));
        }
        return;
    }
}

// Goes one level deep and does not follow the references of the referenced entities, so entities
// that refer to each other cannot cause endless nesting.
void TDiffViewForm::AddReferenceNodes(QTreeWidgetItem* parent, const TVynElement* first)
{
    for (const TVynElement* reference = first; reference; reference = reference->Next())
    {
        TVynEntity* entity = reference->Entity();
        if (!entity)
            continue;
        auto* node = new QTreeWidgetItem(parent, QStringList(Forms::FromBytes(NumberedName(entity))));
        node->setData(0, entityRole, QVariant::fromValue(static_cast<void*>(entity)));
    }
}

// Ticking 012 in one tree unticks 012 in the other, so a click never leaves both sides chosen.
// Unticking leaves the counterpart alone, so neither may be chosen. Child nodes have no tick and
// are ignored.
void TDiffViewForm::TreeViewMouseDown(QTreeWidget* tree, QTreeWidgetItem* node)
{
    if (!node || node->parent())
        return;
    if (Ticked(node))
    {
        SetTicked(node, false);
        return;
    }
    SetTicked(node, true);
    const TVynEntity* entity = NodeEntity(node);
    if (!entity)
        return;
    if (QTreeWidgetItem* other = FindTopNode(tree == m_tree1 ? m_tree2 : m_tree1, entity->Index()))
        SetTicked(other, false);
}
