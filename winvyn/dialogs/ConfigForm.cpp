/*
 * Holds what the configuration dialogs share: a tree of entities on the left and pages that edit
 * the selected one on the right. Edits go into a working copy, which ShowEntity fills from the
 * stored entity and StoreEntity from the controls. EntityTreeChange drives the flow: it saves the
 * entity being left, then shows the next one through ShowAndRemember, which also takes the
 * snapshot used to detect edits. Group nodes in the tree carry a reference list where other nodes
 * carry an entity, so the level must be checked before the data is used.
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

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace
{
// Each node keeps its pointer under this role as a quintptr, and the drawing code reads it back in
// that form.
constexpr int dataRole = Qt::UserRole;
constexpr int keyDelete = 46;
constexpr Platform::UINT wmMove = 3;
constexpr std::uint8_t moduleTypeKeypadBus = 3;

// Counts the parents: 0 for an entity, 1 for a group such as its areas, 2 for a referenced entity
// inside that group. A null node also gives 0, so callers test for null themselves.
int NodeLevel(const QTreeWidgetItem* node)
{
    int level = 0;
    for (const QTreeWidgetItem* parent = node ? node->parent() : nullptr; parent; parent = parent->parent())
        ++level;
    return level;
}

// Lets the form colour each node before it is drawn the usual way.
class TEntityTreeDelegate final : public QStyledItemDelegate
{
public:
    TEntityTreeDelegate(const TConfigForm& form, QTreeWidget* tree) : QStyledItemDelegate(tree), m_form(form)
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call fills in the default colours, so it has to come before the form replaces
        // the text colour.
        QStyledItemDelegate::initStyleOption(option, index);
        m_form.EntityTreeAdvancedCustomDrawItem(index, *option);
    }

private:
    // The delegate is a child of the tree, and the tree sits inside the form, so the reference
    // does not outlive the form.
    const TConfigForm& m_form;
};

} // namespace

using namespace ConfigFormDetail;

TConfigForm::TConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : QWidget(parent), m_main(main), m_location(location)
{
    // Everything below works on widgets that BuildForm creates, so it stays first.
    BuildForm();
    m_editName->setMaxLength(int(TVynData::nameLength));
    const std::string wallpaper = main.ProgramFolder() + "/winvyn.bmp";
    if (QFile::exists(Forms::FromBytes(wallpaper)))
    {
        // The picture is optional. The style selector names the sheet's object name, which keeps
        // the background off the controls inside it; renaming the sheet would lose the picture.
        m_configurationSheet->setAutoFillBackground(true);
        m_configurationSheet->setStyleSheet(QString("#TabSheetConfiguration { background-image: url(%1); }")
                                                .arg(Forms::FromBytes(wallpaper)));
    }
    m_pages->setTabText(0, Forms::FromBytes(FindText(MainTexts, 76)));
    m_labName->setText(Forms::FromBytes(Text(1)));
    m_btnSave->setText(Forms::FromBytes(Text(2)));
    m_btnNew->setText(Forms::FromBytes(Text(3)));
    m_btnDelete->setText(Forms::FromBytes(Text(4)));
    FillAreaList();
    m_pages->setCurrentIndex(0);
    TranslateForm(this, ConfigFormCaptions);
    // Fills the areas again and then sets their ticks, which FillAreaList alone does not do.
    InitAreaList();
}

TConfigForm::~TConfigForm()
{
    // The tree's signals must not reach a half-destroyed dialog.
    m_tree->blockSignals(true);
}

// Builds the frame that derived dialogs add to: the top panel with number, name and buttons, then
// a splitter with the tree and the pages. Derived forms reach these widgets through the members
// set here, and some find their place through the sheet's grid.
void TConfigForm::BuildForm()
{
    setObjectName("TConfigForm");
    setAutoFillBackground(true);
    setPalette(QApplication::palette());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_topPanel = new QFrame(this);
    m_topPanel->setObjectName("TopPanel");
    m_topPanel->setFixedHeight(51);
    static_cast<QFrame*>(m_topPanel)->setFrameShape(QFrame::StyledPanel);
    auto* top = new QHBoxLayout(m_topPanel);
    top->setContentsMargins(8, 4, 8, 4);
    m_labId = new QLabel("Nr", m_topPanel);
    m_labId->setObjectName("LabId");
    m_editId = new QLineEdit(m_topPanel);
    m_editId->setObjectName("EditId");
    // With the field disabled, EditIdKeyPress does nothing; renumbering works only in a dialog
    // that enables it.
    m_editId->setEnabled(false);
    m_editId->setFixedWidth(60);
    m_labName = new QLabel(m_topPanel);
    m_labName->setObjectName("LabName");
    m_editName = new QLineEdit(m_topPanel);
    m_editName->setObjectName("EditName");
    m_editName->setFixedWidth(200);
    top->addWidget(m_labId);
    top->addWidget(m_editId);
    top->addSpacing(12);
    top->addWidget(m_labName);
    top->addWidget(m_editName);
    top->addStretch(1);
    // This order is also the order on screen, from left to right: New, Delete, Save.
    for (QPushButton** button : {&m_btnNew, &m_btnDelete, &m_btnSave})
    {
        *button = new QPushButton(m_topPanel);
        (*button)->setFixedSize(80, 25);
        top->addWidget(*button);
    }
    m_btnNew->setObjectName("BtnNew");
    m_btnDelete->setObjectName("BtnDelete");
    m_btnSave->setObjectName("BtnSave");
    // The lambdas make an ordinary virtual call at click time, so an override such as the card
    // dialog's BtnNewClick is the one that runs.
    connect(m_btnNew, &QPushButton::clicked, this, [this] { BtnNewClick(); });
    connect(m_btnDelete, &QPushButton::clicked, this, [this] { BtnDeleteClick(); });
    connect(m_btnSave, &QPushButton::clicked, this, [this] { BtnSaveClick(); });
    layout->addWidget(m_topPanel);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName("bsSkinSplitter1");
    splitter->setHandleWidth(4);
    auto* treePanel = new QWidget(splitter);
    treePanel->setObjectName("bsSkinPanel1");
    auto* treeLayout = new QVBoxLayout(treePanel);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    m_tree = new QTreeWidget(treePanel);
    m_tree->setObjectName("EntityTree");
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setIndentation(19);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets eventFilter see the Delete key before the tree does.
    m_tree->installEventFilter(this);
    m_tree->setItemDelegate(new TEntityTreeDelegate(*this, m_tree));
    treeLayout->addWidget(m_tree);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] { EntityTreeChange(); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] { EntityTreeDblClick(); });
    connect(m_editId, &QLineEdit::returnPressed, this, [this] { EditIdKeyPress('\r'); });

    // Pages wider or taller than the window scroll, so that the top panel and the list stay whole
    // on a small screen.
    auto* pagesScroller = new QScrollArea(splitter);
    pagesScroller->setObjectName("PagesScroller");
    pagesScroller->setWidgetResizable(true);
    pagesScroller->setFrameShape(QFrame::NoFrame);
    auto* right = new QWidget;
    pagesScroller->setWidget(right);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QTabWidget(right);
    m_pages->setObjectName("PageControl");
    m_configurationSheet = new QWidget;
    m_configurationSheet->setObjectName("TabSheetConfiguration");
    m_pages->addTab(m_configurationSheet, "Configuration");
    auto* sheet = new QGridLayout(m_configurationSheet);
    m_labAreas = new QLabel("Area connections", m_configurationSheet);
    m_labAreas->setObjectName("labAreas");
    m_areas = new QListWidget(m_configurationSheet);
    m_areas->setObjectName("chlbAreas");
    m_areas->setFixedWidth(200);
    sheet->addWidget(m_labAreas, 0, 0);
    sheet->addWidget(m_areas, 1, 0);
    sheet->setRowStretch(2, 1);
    // Column 0 holds the areas and column 2 takes the spare width, which leaves column 1 for a
    // derived dialog's own panel.
    sheet->setColumnStretch(2, 1);
    m_labNotSupported = new QLabel(right);
    m_labNotSupported->setObjectName("labNotSupported");
    // EntityTreeChange shows this label in place of the pages when the selected entity is not
    // available.
    m_labNotSupported->hide();
    rightLayout->addWidget(m_pages);
    rightLayout->addWidget(m_labNotSupported);
    splitter->addWidget(treePanel);
    splitter->addWidget(pagesScroller);
    splitter->setStretchFactor(0, 0);
    // Extra width goes to the pages while the tree keeps its size; the tree cannot be dragged shut
    // either.
    splitter->setStretchFactor(1, 1);
    splitter->setCollapsible(0, false);
    splitter->setSizes({220, 800});
    layout->addWidget(splitter, 1);
}

// Keys below 100 come from ConfigFormTexts and the others from ConfigFormDialogTexts: 11 is looked
// up in the first, 100 in the second. A missing text becomes an empty string, so the result can go
// straight into a std::string or a format call.
const char* TConfigForm::Text(int key)
{
    const char* text = key < 100 ? FindText(ConfigFormTexts, key) : FindText(ConfigFormDialogTexts, key);
    return text ? text : "";
}

int TConfigForm::Message(const std::string& text, T_MsgDlgType type, T_MsgDlgButtons buttons)
{
    return m_main.Prompter().MessageDlg(text, type, buttons);
}

bool TConfigForm::CanChange() const
{
    return m_main.HasRight(RIGHT_CHANGE_CONFIG);
}

// Takes ownership of the entity and destroys the previous working copy, so pointers from an
// earlier WorkingEntity call end here.
void TConfigForm::SetWorkingEntity(TVynEntity* entity)
{
    m_workingEntity.reset(entity);
}

std::string TConfigForm::DisplayText(const TVynEntity* entity) const
{
    return ShellEntityDisplayText(entity, true);
}

// Returns null for a group node, whose data is a reference list and would be misread as an entity.
// The stored void pointer must have been made from a TVynEntity pointer, not from a derived type,
// because it is cast straight back to that.
TVynEntity* TConfigForm::NodeEntity(const QTreeWidgetItem* node)
{
    if (!node || NodeLevel(node) == 1)
        return nullptr;
    return static_cast<TVynEntity*>(TreeNodeData(node));
}

// The tree takes ownership of the node. Without a parent it becomes a top-level node, and its text
// has to be set by then because InsertTopLevel sorts on it.
QTreeWidgetItem* TConfigForm::NewNode(QTreeWidgetItem* parent, const std::string& text, void* data)
{
    auto* node = new QTreeWidgetItem;
    node->setText(0, Forms::FromBytes(text));
    node->setData(0, dataRole, QVariant::fromValue(quintptr(data)));
    if (parent)
        parent->addChild(node);
    else
        InsertTopLevel(node);
    return node;
}

void TConfigForm::InsertTopLevel(QTreeWidgetItem* node)
{
    // Kept in the order of their texts, found by halving: the tree itself sorts nothing.
    int low = 0;
    int high = m_tree->topLevelItemCount();
    while (low < high)
    {
        const int middle = (low + high) / 2;
        // With A, C, E in the tree and D to insert, the middle is first 1 (C, so low becomes 2),
        // then 2 (E, so high becomes 2), and D goes in at 2. An equal text makes high move down,
        // so the new node lands before its equals.
        if (m_tree->topLevelItem(middle)->text(0) < node->text(0))
            low = middle + 1;
        else
            high = middle;
    }
    m_tree->insertTopLevelItem(low, node);
}

void TConfigForm::SetNodeText(QTreeWidgetItem* node, const std::string& text)
{
    const QString shown = Forms::FromBytes(text);
    if (node->text(0) != shown)
        node->setText(0, shown);
}

// Looks at top-level nodes only, so a reference to the same number deeper in the tree is not
// found. The number is read from the entity itself, so a renumbered entity is found under its new
// number at once.
QTreeWidgetItem* TConfigForm::EntityNode(std::uint32_t number) const
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
    {
        QTreeWidgetItem* node = m_tree->topLevelItem(i);
        const TVynEntity* entity = NodeEntity(node);
        if (entity && entity->Index() == number)
            return node;
    }
    return nullptr;
}

QTreeWidgetItem* TConfigForm::SelectedNode() const
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

TVynEntity* TConfigForm::FindEntity(std::uint32_t number) const
{
    return NodeEntity(EntityNode(number));
}

// Returns the raw data of the selected node. Unlike SelectedEntity it does not climb to the owner,
// so for a group node the result is a reference list.
void* TConfigForm::SelectedEntityAt(int index) const
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    return index >= 0 && index < selected.size() ? TreeNodeData(selected.at(index)) : nullptr;
}

// Climbs to the top-level node, so choosing a group or a reference still means the entity that
// owns it.
TVynEntity* TConfigForm::SelectedEntity() const
{
    QTreeWidgetItem* node = SelectedNode();
    while (node && node->parent())
        node = node->parent();
    return NodeEntity(node);
}

// Each row keeps its area's pointer, which ShowAreaLinks and StoreEntity read back. Without a
// location the list stays empty.
void TConfigForm::FillAreaList()
{
    m_areas->clear();
    TStrings areas;
    if (m_location)
        m_location->ListEntities(areas, VYN_CLASS_AREA);
    for (int i = 0; i < areas.Count(); ++i)
        AddCheckListItem(m_areas, areas.Strings(i), areas.Objects(i));
}

void TConfigForm::InitAreaList()
{
    FillAreaList();
    ShowAreaLinks();
}

void TConfigForm::RemoveAreaItem(const TVynEntity* area)
{
    // Counting down keeps the rows still to be visited in place when one is taken out. takeItem
    // hands the item over, so it has to be deleted here.
    for (int i = m_areas->count() - 1; i >= 0; --i)
        if (CheckListObject(m_areas, i) == reinterpret_cast<std::intptr_t>(area))
            delete m_areas->takeItem(i);
}

void TConfigForm::ShowAreaList(bool visible)
{
    m_areas->setVisible(visible);
    m_labAreas->setVisible(visible);
}

// Ticks the areas the working copy refers to, matched by area number. For a module, or without a
// working copy, the ticks are all cleared. The list ends enabled, whatever it was before.
void TConfigForm::ShowAreaLinks()
{
    m_areas->setEnabled(false);
    const TVynEntity* working = m_workingEntity.get();
    const bool linked = working && working->Kind() != VYN_CLASS_MODULE;
    for (int i = 0; i < m_areas->count(); ++i)
    {
        const auto* area = reinterpret_cast<const TVynEntity*>(CheckListObject(m_areas, i));
        const TVynElementList* list = linked ? working->Connections()->GetList(VYN_CLASS_AREA) : nullptr;
        SetItemChecked(m_areas, i, list && area && list->Get(area->Index()));
    }
    m_areas->setEnabled(true);
}

// Loads the dialog from a stored entity, or empties and disables the pages for null. Derived
// dialogs call this first and then read the refreshed working copy.
void TConfigForm::ShowEntity(TVynEntity* entity)
{
    if (entity)
    {
        // A new copy is made only when the class differs, so a pointer to the working copy stays
        // good while entities of one class are shown in turn.
        if (!m_workingEntity || !m_workingEntity->IsSameClass(entity))
            m_workingEntity.reset(TVynEntity::Create(entity->Kind(), entity->Type(), entity->Index()));
        if (m_workingEntity)
        {
            *m_workingEntity = *entity;
            // An input takes just the bypass bit from the stored state and keeps its other state
            // bits as the assignment left them; a tamper takes the whole state.
            if (auto* input = dynamic_cast<TVynInput*>(m_workingEntity.get()))
                input->SetState(std::uint8_t((input->State() & ~TVynInput::bypassedBit) |
                                             (entity->State() & TVynInput::bypassedBit)));
            else if (auto* tamper = dynamic_cast<TVynTamper*>(m_workingEntity.get()))
                tamper->SetState(entity->State());
        }
        m_editId->setText(QString::number(entity->Index()));
        m_editName->setText(Forms::FromBytes(entity->Name()));
        for (int i = 0; i < m_pages->count(); ++i)
            m_pages->widget(i)->setEnabled(true);
    }
    else
    {
        m_editId->clear();
        m_editName->clear();
        // The copy itself stays, stripped of its connections, so that derived dialogs and
        // NewEntity still have one to work with.
        if (m_workingEntity)
            m_workingEntity->DisconnectAll(0);
        for (int i = 0; i < m_pages->count(); ++i)
            m_pages->widget(i)->setEnabled(false);
    }
    ShowAreaLinks();
}

// Moves the controls into the working copy; the stored entity is not touched here. An empty name
// field leaves the name as it was.
void TConfigForm::StoreEntity()
{
    // Puts the walk over other changed entities back at its start for the next round of
    // NextChangedEntity.
    m_changedEntityCursor = 0;
    TVynEntity* working = m_workingEntity.get();
    if (!working)
        return;
    if (!m_editName->text().isEmpty())
        working->SetName(Forms::ToBytes(m_editName->text()).c_str());
    if (working->Kind() == VYN_CLASS_MODULE)
        return;
    const TVynDB* configuration = m_location ? m_location->Configuration() : nullptr;
    // Without an area list the old references are kept; clearing them below would lose links that
    // the dialog had no means to show.
    if (!configuration || !configuration->GetList(VYN_CLASS_AREA))
        return;
    // The references are rebuilt from the ticks, so an area that lost its tick drops out without a
    // separate removal.
    working->ClearReferences(VYN_CLASS_AREA);
    for (int i = 0; i < m_areas->count(); ++i)
    {
        auto* area = reinterpret_cast<TVynEntity*>(CheckListObject(m_areas, i));
        if (IsItemChecked(m_areas, i) && area && area->Kind() == VYN_CLASS_AREA)
            working->Connections()->GetOrCreateList(VYN_CLASS_AREA)->Add(area);
    }
}

// The base dialog edits nothing besides its own entity, so it reports no further changes and nulls
// both results.
bool TConfigForm::NextChangedEntity(TVynEntity*& stored, TVynEntity*& edited)
{
    stored = nullptr;
    edited = nullptr;
    return false;
}

// Builds one group per reference list that has entries, a code below 128 and a plural name. The
// references are added without looking for existing ones, so the old children must be gone first,
// as UpdateEntityNode sees to.
void TConfigForm::AddReferenceNodes(QTreeWidgetItem* node, TVynEntity* entity)
{
    for (TVynElementList* list = entity->Connections()->FirstList(); list; list = list->Next())
    {
        const std::uint8_t code = list->ListIndex();
        const char* plural = PluralName(code);
        if (!list->First() || code >= 128 || !plural)
            continue;
        QTreeWidgetItem* group = FindTreeChildByData(node, list);
        if (!group || group->text(0) != Forms::FromBytes(plural))
            group = NewNode(node, plural, list);
        QList<QTreeWidgetItem*> children;
        for (TVynElement* reference = list->First(); reference; reference = reference->Next())
        {
            if (TVynEntity* target = reference->Entity())
            {
                auto* child = new QTreeWidgetItem;
                child->setText(0, Forms::FromBytes(DisplayText(target)));
                child->setData(0, dataRole, QVariant::fromValue(quintptr(static_cast<void*>(target))));
                children.append(child);
            }
        }
        // Sorted before they join the group, since the tree does no sorting; the groups themselves
        // keep the order of the lists.
        std::stable_sort(children.begin(), children.end(),
                         [](const QTreeWidgetItem* a, const QTreeWidgetItem* b)
                         { return a->text(0) < b->text(0); });
        group->addChildren(children);
    }
}

// Brings one entity's node up to date, or creates it. Entities of another class than m_tag are
// ignored, because they appear here only as references.
void TConfigForm::UpdateEntityNode(TVynEntity* entity)
{
    if (!entity || entity->Kind() != m_tag)
        return;
    m_tree->setUpdatesEnabled(false);
    QTreeWidgetItem* node = EntityNode(entity->Index());
    if (node)
    {
        const QString text = Forms::FromBytes(DisplayText(entity));
        if (node->text(0) != text)
        {
            // A new number moves the node; the selection stays on it without a tree change.
            const QSignalBlocker quiet(m_tree);
            const bool selected = node->isSelected();
            m_tree->takeTopLevelItem(m_tree->indexOfTopLevelItem(node));
            node->setText(0, text);
            InsertTopLevel(node);
            if (selected)
                m_tree->setCurrentItem(node);
        }
        // The node may still point to an earlier object with the same number, so the pointer is
        // replaced even when the text is equal.
        node->setData(0, dataRole, QVariant::fromValue(quintptr(static_cast<void*>(entity))));
        qDeleteAll(node->takeChildren());
    }
    else
        node = NewNode(nullptr, DisplayText(entity), entity);
    AddReferenceNodes(node, entity);
    m_tree->setUpdatesEnabled(true);
    // While an empty tree is being filled, the first entity added becomes the selected one. Later
    // ones redraw the pages only if they are the entity on show.
    if (!SelectedNode())
        SelectEntity(entity->Index());
    else if (SelectedEntity() == entity)
        ShowAndRemember(entity);
}

// Removes an entity's node, and when the dialog is showing it, moves the selection away first. The
// node is deleted last because its position decides which neighbour comes next.
void TConfigForm::DeleteEntityNode(std::uint8_t kind, std::uint32_t number)
{
    if (kind != m_tag)
        return;
    QTreeWidgetItem* node = EntityNode(number);
    if (!node)
        return;
    if (m_workingEntity && m_workingEntity->Index() == number)
    {
        // A blank copy numbered 0 keeps the next tree change from saving into the entity that
        // goes, and the derived dialogs from meeting no copy at all.
        m_workingEntity.reset(TVynEntity::Create(m_workingEntity->Kind(), m_workingEntity->Type(), 0));
        m_shownEntity = nullptr;
        const int index = m_tree->indexOfTopLevelItem(node);
        QTreeWidgetItem* sibling =
            index > 0 ? m_tree->topLevelItem(index - 1) : m_tree->topLevelItem(index + 1);
        const TVynEntity* neighbour = NodeEntity(sibling);
        SelectEntity(neighbour ? std::int64_t(neighbour->Index()) : -1);
    }
    // Also covers an entity that is on show while the working copy carries another number; the
    // pointer must not outlast the node.
    if (m_shownEntity == NodeEntity(node))
        m_shownEntity = nullptr;
    delete node;
}

// Adds one reference below the entity with this number without rebuilding its node. Groups are
// recognised by their plural name, and a missing one is created.
void TConfigForm::AddReferenceNode(std::uint32_t number, TVynEntity* referenced)
{
    QTreeWidgetItem* node = EntityNode(number);
    if (!node || !referenced)
        return;
    const std::uint8_t kind = referenced->Kind();
    const char* plural = PluralName(kind);
    if ((kind & 0x80) || !plural)
        return;
    QTreeWidgetItem* group = nullptr;
    for (int i = 0; i < node->childCount() && !group; ++i)
        if (node->child(i)->text(0) == Forms::FromBytes(plural))
            group = node->child(i);
    if (!group)
    {
        TVynEntity* owner = NodeEntity(node);
        group = NewNode(node, plural, owner ? owner->Connections()->GetList(kind) : nullptr);
    }
    for (int i = 0; i < group->childCount(); ++i)
    {
        QTreeWidgetItem* child = group->child(i);
        const TVynEntity* target = NodeEntity(child);
        // A reference with this number is already listed, so it gets the new pointer and text and
        // no second node appears.
        if (target && target->Index() == referenced->Index())
        {
            child->setData(0, dataRole, QVariant::fromValue(quintptr(static_cast<void*>(referenced))));
            SetNodeText(child, DisplayText(referenced));
            return;
        }
    }
    NewNode(group, DisplayText(referenced), referenced);
    group->sortChildren(0, Qt::AscendingOrder);
}

void TConfigForm::RemoveReferenceNode(std::uint32_t number, TVynEntity* referenced)
{
    QTreeWidgetItem* node = EntityNode(number);
    const char* plural = referenced ? PluralName(referenced->Kind()) : nullptr;
    if (!node || !plural)
        return;
    for (int i = 0; i < node->childCount(); ++i)
    {
        QTreeWidgetItem* group = node->child(i);
        if (group->text(0) != Forms::FromBytes(plural))
            continue;
        for (int j = 0; j < group->childCount(); ++j)
        {
            QTreeWidgetItem* child = group->child(j);
            const TVynEntity* target = NodeEntity(child);
            if (!target || target->Index() != referenced->Index())
                continue;
            // Deselecting first lets the selection handler run while the node still exists.
            if (child->isSelected())
                child->setSelected(false);
            delete child;
            break;
        }
        // An empty group goes too, in line with AddReferenceNodes, which makes none for an empty
        // list.
        if (group->childCount() == 0)
            delete group;
        return;
    }
}

// Selects by number; zero, a negative or an unknown number clears the selection.
void TConfigForm::SelectEntity(std::int64_t number)
{
    QTreeWidgetItem* node = number > 0 ? EntityNode(std::uint32_t(number)) : nullptr;
    if (node == SelectedNode())
    {
        // The tree sends no signal when the selection stays the same, so the entity is shown again
        // directly.
        ShowAndRemember(NodeEntity(node));
        return;
    }
    if (node)
        m_tree->setCurrentItem(node);
    else
    {
        // Clearing takes two calls, so the signals are held back and EntityTreeChange runs once
        // below.
        const QSignalBlocker quiet(m_tree);
        m_tree->clearSelection();
        m_tree->setCurrentItem(nullptr);
    }
    if (!node)
        EntityTreeChange();
}

void TConfigForm::ShowSelectedEntity()
{
    QTreeWidgetItem* node = SelectedNode();
    ShowAndRemember(node ? NodeEntity(node) : nullptr);
}

void TConfigForm::ShowAndRemember(TVynEntity* entity)
{
    ShowEntity(entity);
    // Must follow ShowEntity: ControlChanged and Untouched compare against the values just filled
    // in, and an earlier snapshot would make the filling itself look like an edit.
    m_snapshot.Take(*this, {m_tree, m_editId});
}

bool TConfigForm::ControlChanged(const QWidget* control) const
{
    return m_snapshot.Changed(control);
}

bool TConfigForm::Untouched() const
{
    return m_snapshot.Untouched(m_workingEntity.get(), m_shownEntity);
}

void TConfigForm::ClearTree()
{
    // Keeps EntityTreeChange from saving or showing anything while the nodes disappear.
    m_treeEnabled = false;
    m_tree->setEnabled(false);
    m_tree->clear();
    m_shownEntity = nullptr;
    m_tree->setEnabled(true);
    m_treeEnabled = true;
}

void TConfigForm::RefreshModuleNames(int flag)
{
    if (flag != 1)
        return;
    // Visits the references as well as the top level, so a module's new name also reaches the
    // entities that refer to it.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
    {
        if (NodeLevel(*it) == 1)
            continue;
        const TVynEntity* entity = NodeEntity(*it);
        if (entity && entity->Kind() == VYN_CLASS_MODULE)
            SetNodeText(*it, DisplayText(entity));
    }
}

void TConfigForm::EnablePages(bool enable)
{
    for (int i = 0; i < m_pages->count(); ++i)
        m_pages->widget(i)->setEnabled(enable);
}

// Compares pointers, not numbers, because entities of different classes can share a number.
void TConfigForm::OnEntityChanged(std::uint8_t kind, std::uint32_t number)
{
    const TVynDB* configuration = m_location ? m_location->Configuration() : nullptr;
    const TVynEntity* entity =
        configuration ? configuration->FindEntity(static_cast<T_VynClass>(kind), number) : nullptr;
    if (!entity)
        return;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
    {
        if (NodeLevel(*it) != 1 && NodeEntity(*it) == entity)
        {
            SetNodeText(*it, DisplayText(entity));
            return;
        }
    }
}

// Runs on each change of selection. The save comes before m_shownEntity changes, so that member
// still names the entity being left while SaveEntity works.
void TConfigForm::EntityTreeChange()
{
    if (!m_treeEnabled)
        return;
    TVynEntity* p = SelectedEntity();
    // The flag counts for one change only. BtnDeleteClick sets it so that moving off a deleted
    // entity does not save it.
    if (m_skipAutoSave)
        m_skipAutoSave = false;
    else if (p && m_workingEntity && p->Index() != m_workingEntity->Index())
    {
        // Marks this save as one caused by moving on, as opposed to m_saveAsked for the Save
        // button.
        m_movingOn = true;
        SaveEntity();
        m_movingOn = false;
    }
    m_shownEntity = p;
    ShowAndRemember(p);
    // With nothing selected, the pages and the label keep the visibility they had.
    if (!p)
        return;
    const bool available = p->IsAvailable();
    m_pages->setVisible(available);
    m_labNotSupported->setVisible(!available);
    if (!available)
        m_labNotSupported->setText(Forms::FromBytes(Formatted(IndexedTexts[70], p->Name())));
}

void TConfigForm::EntityTreeAdvancedCustomDrawItem(const QModelIndex& index,
                                                   QStyleOptionViewItem& option) const
{
    // Selected nodes keep the highlight colours of the style.
    if (option.state & QStyle::State_Selected)
        return;
    // The nodes of the second level are groups: their data is a reference list.
    const bool group = index.parent().isValid() && !index.parent().parent().isValid();
    const auto* entity = reinterpret_cast<const TVynEntity*>(index.data(dataRole).value<quintptr>());
    if (!entity || group)
        return;
    option.palette.setColor(QPalette::Text,
                            entity->IsAvailable() ? QColor(Qt::black) : QColor(192, 192, 192));
}

void TConfigForm::BtnSaveClick()
{
    TVynEntity* p = SelectedEntity();
    m_btnSave->setFocus();
    // Save stores what the dialog shows, touched or not.
    m_saveAsked = true;
    const bool saved = p && SaveEntity();
    m_saveAsked = false;
    if (saved)
        ShowAndRemember(p);
}

void TConfigForm::BtnNewClick()
{
    NewEntity();
}

// Creates an entity of the dialog's class after checking the right to change and the room left in
// the panel model. Returns false if either fails or no new entity could be had. `prepare` may fill
// the working copy before values are taken from it.
bool TConfigForm::NewEntity(const std::function<void(TVynEntity& working)>& prepare)
{
    const auto kind = static_cast<T_VynClass>(m_tag);
    if (TProgressBarFM* progress = m_main.ProgressForm())
        progress->SetTag(1);
    if (!CanChange())
    {
        Message(FindText(MainTexts, 75), MT_ERROR);
        return false;
    }
    if (m_location && m_location->FreeEntityCount(m_location->ProductCode(), kind) < 1)
    {
        std::string plural = PluralName(kind) ? PluralName(kind) : "";
        std::transform(plural.begin(), plural.end(), plural.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        char text[512];
        // Text 11 serves as the format, so its placeholders must be two strings and an integer, in
        // that order: kind, model, maximum.
        std::snprintf(text, sizeof text, Text(11), plural.c_str(),
                      ModelDisplayName(m_location->ProductCode()),
                      int(MaxEntities(kind, m_location->ProductCode())));
        Message(text, MT_WARNING);
        return false;
    }
    TVynEntity* entity = m_main.GetOrCreateEntity(kind, 0, 0);
    // A class list means the entity is already stored, so it is not a new one to fill in.
    if (!entity || entity->ClassList())
    {
        Message(Text(7), MT_INFORMATION);
        return false;
    }
    m_main.SetModified(true);
    // Empties the dialog first, so that `prepare` writes into a copy that no longer belongs to a
    // selected entity.
    SelectEntity(-1);
    if (prepare && m_workingEntity)
        prepare(*m_workingEntity);
    if (TVynEntity* working = m_workingEntity.get(); working && working->Kind() == kind)
    {
        if (kind == VYN_CLASS_MODULE)
        {
            auto* device = dynamic_cast<TVynDeviceData*>(entity);
            const auto* from = dynamic_cast<const TVynDeviceData*>(working);
            if (device && from)
            {
                device->Type = from->Type;
                device->Sn = from->Sn;
                device->ConnectionType = from->ConnectionType;
            }
        }
        else if (kind == VYN_CLASS_USER)
        {
            if (auto* user = dynamic_cast<TVynUserData*>(entity))
                user->SetPin(UserPin(working));
        }
        else if (kind == VYN_CLASS_CARD && working->IsSameClass(entity))
        {
            // Assign copies the whole card, so the working copy first takes the new entity's name
            // to keep that name from being overwritten.
            working->SetName(entity->Name());
            entity->Assign(working);
        }
    }
    m_main.CommitEntity(entity);
    // A commit that took the entity has put it in a class list, which then holds it; otherwise it
    // still belongs to this method.
    if (!entity->ClassList())
        delete entity;
    return true;
}

// Deletes the selected entity after a question. The module of the keypad bus type is refused
// before the question is asked.
void TConfigForm::BtnDeleteClick()
{
    TVynEntity* p = SelectedEntity();
    if (!p)
    {
        Message(Text(6), MT_INFORMATION);
        return;
    }
    if (const auto* module = dynamic_cast<const TVynDeviceData*>(p);
        module && p->Kind() == VYN_CLASS_MODULE && module->Type == moduleTypeKeypadBus)
    {
        Message(Text(12), MT_WARNING);
        return;
    }
    if (Message(Text(5), MT_WARNING, MB_YES | MB_NO) != MR_YES)
        return;
    m_skipAutoSave = true;
    // `p` is not used after this call, since the entity may be gone.
    m_main.DeleteEntity(p->Kind(), p->Index());
    m_main.SetModified(true);
}

void TConfigForm::EntityTreeKeyDown(int key)
{
    QTreeWidgetItem* node = SelectedNode();
    // Delete works on top-level nodes only, so a reference is not mistaken for its owner. A dialog
    // that hides its Delete button, as the fog one does, loses the key as well.
    if (key == keyDelete && node && !node->parent() && m_btnDelete->isVisible())
        BtnDeleteClick();
}

void TConfigForm::EntityTreeDblClick()
{
    QTreeWidgetItem* node = SelectedNode();
    if (!node || NodeLevel(node) != 2)
        return;
    TVynEntity* entity = NodeEntity(node);
    // The handle is read before the other form opens. The message is posted, so this handler can
    // finish before the main window deals with it.
    const QVariant handle = property("Handle");
    m_main.OpenEntityForm(entity);
    if (handle.isValid())
        Platform::PostMessage(m_main.Handle(), WM_MDIDESTROY, 0, Platform::LPARAM(handle.value<quintptr>()));
}

// Renumbers the entity when Enter is pressed. On entity 12, typing 12 does nothing, while 0 or
// letters restore the old number and bring up a message, as does a number that RenumberEntity
// refuses.
void TConfigForm::EditIdKeyPress(char key)
{
    TVynEntity* entity = SelectedEntity();
    if (key != '\r' || !entity || !m_editId->isEnabled() || m_editId->isReadOnly())
        return;
    bool ok = false;
    const unsigned long number = m_editId->text().toULong(&ok);
    if (ok && number == entity->Index())
        return;
    if (ok && number != 0 && m_main.RenumberEntity(entity, std::uint32_t(number)))
    {
        // The copy must carry the new number too, or the next EntityTreeChange would take the same
        // entity for a different one and save.
        if (m_workingEntity)
            *m_workingEntity = *entity;
        UpdateEntityNode(entity);
        return;
    }
    m_editId->setText(QString::number(entity->Index()));
    Message(Text(8), MT_INFORMATION);
}

void TConfigForm::FormShow()
{
    m_pages->setCurrentWidget(m_configurationSheet);
    if (!SelectedNode())
        EnablePages(false);
}

void TConfigForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TConfigForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    FitComboDropDowns(this);
}

void TConfigForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitComboDropDowns(this);
}

bool TConfigForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tree && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete)
    {
        EntityTreeKeyDown(keyDelete);
        // The key counts as handled even when nothing was deleted, so the tree does not get it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

Platform::LRESULT TConfigForm::WndProc(Platform::UINT message, Platform::WPARAM wParam,
                                       Platform::LPARAM lParam)
{
    // The kind travels in wParam and the number in lParam.
    if (message == WM_ENTITY_CHANGED)
        OnEntityChanged(std::uint8_t(wParam), std::uint32_t(lParam));
    else if (message == wmMove || message == Platform::WM_SIZE)
        FitComboDropDowns(this);
    return 0;
}

// Sets a control up from one table row and returns that row's key. The row number stays in the
// control's Tag property. A row without text hides the control and gives 0, as does a missing
// control or table.
std::int32_t TConfigForm::SetControlFromTable(QWidget* control, const T_KeyedText* table, int row)
{
    if (!control || !table)
        return 0;
    control->setProperty("Tag", row);
    if (!table[row].text)
    {
        control->hide();
        return 0;
    }
    SetControlCaption(control, table[row].text);
    return table[row].key;
}
