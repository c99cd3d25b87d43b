/*
 * Runs the diagnostics window: a list of the current location's entities beside a set of tabs and
 * a text log. The current tab decides which entity class the list holds, and the selected entry
 * decides which entity the main window is asked to diagnose. Entity changes and diagnostics
 * results come in as window messages through WndProc, while a timer repeats requests as long as
 * the link is connected. List items carry bare entity pointers, so an entry has to go when its
 * entity does. m_filling marks list changes made by code, which must not count as a user's
 * selection.
 */
#include "winvyn/views/DiagnForm.h"

#include "kov/runtime/Clock.h"
#include "platform/forms/Text.h"
#include "platform/forms/WindowPlacement.h"
#include "winvyn/link/LinkHost.h"
#include "winvyn/link/VynXmlClient.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynCardReader.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/shell/EntityDisplayText.h"
#include "winvyn/shell/FormBroadcast.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/TranslateForm.h"
#include "winvyn/views/DiagnFormTexts.h"
#include "winvyn/views/DiagnosticsAnswers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

TDiagnForm* DiagnForm = nullptr;

namespace
{
// The schedule's table and its class-wide tick divider and step.
constexpr int scheduleSteps[] = {0, 1, 0, 1, 0, 1, 0, 1, 2};
int tickDivider = 0;
int stepIndex = 0;

constexpr const char* entityProperty = "entity";

// Hands each row's painting to the form and fixes the row height at itemHeight, which
// SetListHeight multiplies by the row count to size the list.
class TListDelegate final : public QStyledItemDelegate
{
public:
    explicit TListDelegate(TDiagnForm& form) : QStyledItemDelegate(&form), m_form(form) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        m_form.lbEntitiesDrawItem(*painter, index.row(), option.rect, option.state & QStyle::State_Selected);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), TDiagnForm::itemHeight};
    }

private:
    TDiagnForm& m_form;
};
} // namespace

TDiagnForm::TDiagnForm(TMainFM& main, QWidget* parent) : QWidget(parent, Qt::Window), m_main(main)
{
    setObjectName("DiagnForm");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // Wide enough for the module rows with every flag named, and still inside a small screen.
    resize(1000, 620);
    MakePictures();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    bsSkinSplitter1 = new QSplitter(Qt::Horizontal, this);
    bsSkinSplitter1->setObjectName("bsSkinSplitter1");
    layout->addWidget(bsSkinSplitter1);

    scbxEntities = new QScrollArea(bsSkinSplitter1);
    scbxEntities->setObjectName("scbxEntities");
    // SetListHeight makes the list tall enough for all its rows and the scroll area moves it as a
    // whole, so automatic resizing and the list's own scroll bars are off.
    scbxEntities->setWidgetResizable(false);
    scbxEntities->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    lbEntities = new QListWidget;
    lbEntities->setObjectName("lbEntities");
    lbEntities->setItemDelegate(new TListDelegate(*this));
    lbEntities->setUniformItemSizes(true);
    lbEntities->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lbEntities->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lbEntities->setFrameShape(QFrame::NoFrame);
    scbxEntities->setWidget(lbEntities);
    connect(lbEntities, &QListWidget::itemSelectionChanged, this,
            [this]
            {
                // Filling the list can change the selection too; without this test a rebuild would
                // start diagnostics requests.
                if (!m_filling)
                    lbEntitiesClick();
            });

    auto* right = new QWidget(bsSkinSplitter1);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    pageCtrl = new QTabWidget(right);
    pageCtrl->setObjectName("pageCtrl");
    tbshAccessCtrl = new QWidget;
    tbshAccessCtrl->setObjectName("tbshAccessCtrl");
    // The Tag ties a page to an entity class; TabKind reads it back, and SelectTab searches by it.
    tbshAccessCtrl->setProperty("Tag", int(VYN_CLASS_CARD_READER));
    tbshModules = new QWidget;
    tbshModules->setObjectName("tbshModules");
    tbshModules->setProperty("Tag", int(VYN_CLASS_MODULE));
    tbshAreas = new QWidget;
    tbshAreas->setObjectName("tbshAreas");
    tbshAreas->setProperty("Tag", int(VYN_CLASS_AREA));
    pageCtrl->addTab(tbshAccessCtrl, "Access control");
    pageCtrl->addTab(tbshModules, "Modules");
    pageCtrl->addTab(tbshAreas, "Areas");
    BuildAccessTab();
    BuildModulesTab();
    BuildAreasTab();
    rightLayout->addWidget(pageCtrl, 3);
    memoDiagn = new QPlainTextEdit(right);
    memoDiagn->setObjectName("memoDiagn");
    memoDiagn->setReadOnly(true);
    rightLayout->addWidget(memoDiagn, 1);
    bsSkinSplitter1->addWidget(scbxEntities);
    bsSkinSplitter1->addWidget(right);
    bsSkinSplitter1->setSizes({220, 780});
    connect(bsSkinSplitter1, &QSplitter::splitterMoved, this, [this] { FormResize(); });
    // Connected after the pages are filled, since adding the first tab already emits
    // currentChanged and would run pageCtrlChange on a half-built form.
    connect(pageCtrl, &QTabWidget::currentChanged, this, [this] { pageCtrlChange(); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TDiagnForm::Timer1Timer);
    Timer1->start();

    TranslateForm(this, DiagnFormCaptions);
    // The tab sheets' captions are their tabs' texts.
    for (const T_CaptionText* row = DiagnFormCaptions; row->name; ++row)
    {
        for (int i = 0; i < pageCtrl->count(); ++i)
        {
            if (pageCtrl->widget(i)->objectName() == row->name)
                pageCtrl->setTabText(i, Forms::FromBytes(row->text));
        }
    }
    // Messages for WndProc come in through this handle, so it is registered only after the widgets
    // their handlers touch exist.
    m_handle = Platform::CreateWindowHandle(this);
    RegisterFormHandle(m_handle);
    DiagnForm = this;
    SetDiagnosticsGrammar(DiagnosticsAnswerGrammar());
}

TDiagnForm::~TDiagnForm()
{
    SetDiagnosticsGrammar(nullptr);
    if (DiagnForm == this)
        DiagnForm = nullptr;
    UnregisterFormHandle(m_handle);
    Platform::DestroyWindowHandle(m_handle);
}

std::uint8_t TDiagnForm::TabKind() const
{
    const QWidget* page = pageCtrl ? pageCtrl->currentWidget() : nullptr;
    return page ? std::uint8_t(page->property("Tag").toInt()) : 0;
}

void TDiagnForm::SelectTab(std::uint8_t kind)
{
    for (int i = 0; i < pageCtrl->count(); ++i)
    {
        if (pageCtrl->widget(i)->property("Tag").toInt() == kind)
            pageCtrl->setCurrentIndex(i);
    }
}

TVynEntity* TDiagnForm::FindEntity(std::uint8_t kind, std::uint32_t number) const
{
    const TLocation* location = m_main.CurrentLocation();
    const TVynDB* configuration = location ? location->Configuration() : nullptr;
    return configuration && kind ? configuration->FindEntity(static_cast<T_VynClass>(kind), number) : nullptr;
}

TVynEntity* TDiagnForm::ItemEntity(int index) const
{
    const QListWidgetItem* item = index >= 0 ? lbEntities->item(index) : nullptr;
    // The void pointer must be cast back to TVynEntity, the type InsertItem stored; a cast from
    // void adjusts nothing for a derived class.
    return item ? static_cast<TVynEntity*>(item->data(Qt::UserRole).value<void*>()) : nullptr;
}

// Compares addresses only and never reads through the pointer, which lets OnEntityRemoved pass an
// entity that is already freed. Null gives -1.
int TDiagnForm::IndexOfEntity(const TVynEntity* entity) const
{
    for (int i = 0; entity && i < lbEntities->count(); ++i)
    {
        if (ItemEntity(i) == entity)
            return i;
    }
    return -1;
}

void TDiagnForm::InsertItem(int index, TVynEntity* entity)
{
    auto* item = new QListWidgetItem(Forms::FromBytes(ShellEntityDisplayText(entity, false)));
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(entity)));
    // The old value is put back, not false, because FillEntityList calls this in a loop with the
    // flag already set.
    const bool filling = m_filling;
    m_filling = true;
    lbEntities->insertItem(index, item);
    m_filling = filling;
}

void TDiagnForm::SetListHeight()
{
    lbEntities->setFixedHeight(std::max(1, lbEntities->count() * itemHeight));
    lbEntities->setFixedWidth(std::max(scbxEntities->viewport()->width(), 120));
}

TVynEntity* TDiagnForm::SelectedEntity() const
{
    if (QCoreApplication::closingDown() || !lbEntities)
        return nullptr;
    const QList<QListWidgetItem*> selected = lbEntities->selectedItems();
    return selected.isEmpty() ? nullptr : ItemEntity(lbEntities->row(selected.first()));
}

TVynDevice* TDiagnForm::SelectedModule() const
{
    return dynamic_cast<TVynDevice*>(SelectedEntity());
}

TVynCardReader* TDiagnForm::SelectedCardReader() const
{
    return dynamic_cast<TVynCardReader*>(SelectedEntity());
}

void TDiagnForm::FillEntityList()
{
    if (!isVisible())
    {
        // A hidden form only notes the request; FormShow or FormActivate carries it out.
        m_refillPending = true;
        return;
    }
    ClearAccessGrids();
    m_filling = true;
    lbEntities->clear();
    const TLocation* location = m_main.CurrentLocation();
    const TVynDB* configuration = location ? location->Configuration() : nullptr;
    const TVynList* list =
        configuration ? configuration->GetList(static_cast<T_VynClass>(TabKind())) : nullptr;
    for (TVynEntity* entity = list ? list->First() : nullptr; entity; entity = entity->Next())
        InsertItem(lbEntities->count(), entity);
    SetListHeight();
    // Row 0 is selected with m_filling still set, so no diagnostics start here; pageCtrlChange and
    // FormShow call lbEntitiesClick themselves.
    if (lbEntities->count() > 0 && lbEntities->selectedItems().isEmpty())
        lbEntities->setCurrentRow(0);
    m_filling = false;
    // This has to follow the filling: on the areas tab it walks the list and marks each area's
    // status invalid. RefreshActiveTab then draws from the reset values.
    ResetExtDiagnostics();
    RefreshActiveTab();
    m_refillPending = false;
}

void TDiagnForm::lbEntitiesClick()
{
    TVynEntity* selected = SelectedEntity();
    // Repeated events for the same entity end here. FormShow clears m_lastSelected first to get
    // past this test.
    if (selected == m_lastSelected)
        return;
    ClearAccessGrids();
    const std::uint8_t kind = TabKind();
    // Areas are left out because ResetExtDiagnostics would void the status of each area in the
    // list, not just of the one clicked.
    if (kind == VYN_CLASS_MODULE || kind == VYN_CLASS_CARD_READER)
        ResetExtDiagnostics();
    m_lastSelected = selected;
    if (kind == VYN_CLASS_MODULE)
        SetModuleRowCount();
    if (selected)
    {
        if (const auto* module = dynamic_cast<const TVynDevice*>(selected))
            pnlModuleTestCtrls->setVisible(module->DeviceType() == 14);
        m_main.SetDiagnosedEntity(selected, 1);
        m_main.ForceExtendedDiagnostics(0);
        m_main.RequestDiagnostics(ElementToken(kind));
    }
    else
    {
        m_main.SetDiagnosedEntity(nullptr, 0);
    }
    RefreshActiveTab();
    FormResize();
}

void TDiagnForm::pageCtrlChange()
{
    FillEntityList();
    lbEntitiesClick();
}

void TDiagnForm::FormActivate()
{
    if (m_refillPending)
        FillEntityList();
}

void TDiagnForm::FormShow()
{
    if (m_refillPending)
        FillEntityList();
    ResetExtDiagnostics();
    ClearAccessGrids();
    if (TVynEntity* selected = SelectedEntity())
        m_main.SetDiagnosedEntity(selected, 1);
    for (int row = 0; row < 4; ++row)
        PutAccessText(grdCrDiagn_Card, 0, row, AccessText(15 + row));
    for (int row = 0; row < 3; ++row)
        PutAccessText(grdCrDiagn_Reader, 0, 2 - row, AccessText(19 + row));
    if (lbEntities->count() > 0 && lbEntities->selectedItems().isEmpty())
    {
        m_filling = true;
        lbEntities->setCurrentRow(0);
        m_filling = false;
    }
    m_lastSelected = nullptr;
    lbEntitiesClick();
    RefreshActiveTab();
}

void TDiagnForm::FormHide()
{
    m_main.SetDiagnosedEntity(nullptr, 0);
    // Clearing the list on hiding drops the entity pointers it held, so entities freed while the
    // form is hidden leave none dangling. OnEntityRemoved relies on this when it returns early for
    // a hidden form.
    m_filling = true;
    lbEntities->clear();
    m_filling = false;
    m_lastSelected = nullptr;
    SetListHeight();
}

void TDiagnForm::FitModuleColumns()
{
    // Column 1 takes what column 0 leaves, less 2 pixels: a 700 pixel viewport and a 200 pixel
    // first column give 498. Below 50 it stops shrinking.
    const int width = grdModuleDiagn->viewport()->width() - grdModuleDiagn->columnWidth(0) - 2;
    if (grdModuleDiagn->columnWidth(1) != width)
    {
        grdModuleDiagn->setColumnWidth(1, std::max(width, 50));
        lbEntities->update();
    }
}

void TDiagnForm::FormResize()
{
    FitModuleColumns();
    SetListHeight();
    lbEntities->update();
}

// Reader and module pages are only repainted, while the area tree holds copied texts and is built
// anew. The list is repainted as well, because on the areas tab its colours come from the same
// status.
void TDiagnForm::RefreshActiveTab()
{
    switch (TabKind())
    {
    case VYN_CLASS_CARD_READER:
        grdCrDiagn_Card->viewport()->update();
        pbxCrDiagn->update();
        grdCrDiagn_Reader->viewport()->update();
        break;
    case VYN_CLASS_MODULE:
        grdModuleDiagn->viewport()->update();
        break;
    case VYN_CLASS_AREA:
        BuildAreaTree();
        break;
    default:
        break;
    }
    lbEntities->viewport()->update();
}

void TDiagnForm::Timer1Timer()
{
    FitModuleColumns();
    if (!QCoreApplication::closingDown() && TabKind() == VYN_CLASS_MODULE)
    {
        if (m_repaintPending)
        {
            m_repaintPending = false;
            RefreshActiveTab();
        }
        DrawRefreshIndicator();
    }
    // With the link down the form hides itself, and the return keeps the schedule standing still
    // until the link is back.
    if (!m_main.Connected())
    {
        if (isVisible())
            hide();
        return;
    }
    // Steps 0 and 1 serve the open page of a visible form, except for card readers. Step 2 asks
    // for modules whatever tab is open, even while the form is hidden, provided the user is logged
    // in and the link is free.
    switch (DiagnosticsSchedule())
    {
    case 0:
        if (isVisible() && TabKind() != VYN_CLASS_CARD_READER)
            m_main.ForceExtendedDiagnostics(0);
        break;
    case 1:
        if (isVisible() && TabKind() != VYN_CLASS_CARD_READER)
            m_main.RequestDiagnostics(ElementToken(TabKind()));
        break;
    case 2:
        if (m_main.LoggedIn() && !m_main.IsLinkBusy())
            m_main.RequestDiagnostics(ElementToken(VYN_CLASS_MODULE));
        break;
    default:
        break;
    }
}

// Between resets, gives a step on every fourth call and -1 otherwise, as two counters of two are
// chained. With the timer at 500 ms that is one step in 2 seconds, and the nine-entry table
// repeats after 18.
int TDiagnForm::DiagnosticsSchedule()
{
    if (++tickDivider < 2)
        return -1;
    tickDivider = 0;
    if (++m_scheduleCounter < 2)
        return -1;
    m_scheduleCounter = 0;
    const int step = scheduleSteps[stepIndex++];
    // The 2 marks the table's end; without it stepIndex would run past the array.
    if (step == 2)
        stepIndex = 0;
    return step;
}

// m_scheduleCounter keeps its value, so the next step comes two or four ticks later.
void TDiagnForm::ResetSchedule()
{
    tickDivider = 0;
    stepIndex = 0;
}

Platform::LRESULT TDiagnForm::WndProc(Platform::UINT message, Platform::WPARAM wParam,
                                      Platform::LPARAM lParam)
{
    switch (message)
    {
    case WM_ENTITY_ADDED:
        OnEntityAdded(std::uint8_t(wParam), std::uint32_t(lParam));
        return 0;
    case WM_ENTITY_CHANGED:
        OnEntityChanged(std::uint8_t(wParam), std::uint32_t(lParam));
        return 0;
    // Unlike the two messages above, a removal carries the entity's address in lParam, not its
    // number, and it is good only for comparison.
    case WM_ENTITY_REMOVED:
        OnEntityRemoved(reinterpret_cast<const TVynEntity*>(lParam));
        return 0;
    case WM_DIAGNOSTICS_RESULT:
        OnDiagnosticsResult();
        return 0;
    default:
        return 0;
    }
}

void TDiagnForm::OnEntityAdded(std::uint8_t kind, std::uint32_t number)
{
    if (!isVisible())
        return;
    TVynEntity* entity = FindEntity(kind, number);
    if (!entity || kind != TabKind() || IndexOfEntity(entity) >= 0)
        return;
    // Number 2 goes to row 1, number 0 to row 0, and number 9 in a list of four to the end, row 4.
    // An entity already listed was turned away above, so a repeated message adds no second row.
    const int index = std::clamp(static_cast<int>(number) - 1, 0, lbEntities->count());
    InsertItem(index, entity);
    SetListHeight();
}

void TDiagnForm::OnEntityChanged(std::uint8_t kind, std::uint32_t number)
{
    if (!isVisible())
        return;
    const TVynEntity* entity = FindEntity(kind, number);
    const int index = IndexOfEntity(entity);
    if (index >= 0)
    {
        const QString text = Forms::FromBytes(ShellEntityDisplayText(entity, false));
        if (lbEntities->item(index)->text() != text)
            lbEntities->item(index)->setText(text);
    }
    if (kind == VYN_CLASS_MODULE)
        SetModuleRowCount();
}

void TDiagnForm::OnEntityRemoved(const TVynEntity* entity)
{
    // The main window's ForgetEntity let go of the entity before it was freed; by now another
    // entity may live at its address, so only the list's own item is looked for.
    if (!isVisible())
        return;
    const int index = IndexOfEntity(entity);
    if (index < 0)
        return;
    m_filling = true;
    // takeItem hands the item over, so it is deleted here. The removal itself stays silent, but
    // the selection below runs with m_filling off, so that lbEntitiesClick moves diagnostics to
    // the new entity.
    delete lbEntities->takeItem(index);
    m_filling = false;
    SetListHeight();
    if (lbEntities->selectedItems().isEmpty() && lbEntities->count() > 0)
        lbEntities->setCurrentRow(0);
}

int& TDiagnForm::CurrentIndex(std::uint16_t token)
{
    if (token == XML_OUTPUT)
        return m_currentOutput;
    if (token == XML_TAMPER)
        return m_currentTamper;
    return m_currentInput;
}

void TDiagnForm::ModuleDiagnosticsCompleted()
{
    m_lastModuleTick = KovLibrary::TClock::Current().Tick();
}

void TDiagnForm::ResetExtDiagnostics()
{
    T_ExtDiagnostics& r = ExtDiagnostics;
    r.received = false;
    r.softwareVersion.clear();
    std::fill(std::begin(r.inputIds), std::end(r.inputIds), T_ExtDiagnostics::noNumber);
    std::fill(std::begin(r.outputIds), std::end(r.outputIds), T_ExtDiagnostics::noNumber);
    std::fill(std::begin(r.tamperIds), std::end(r.tamperIds), T_ExtDiagnostics::noNumber);
    std::fill(std::begin(r.tamperConfigs), std::end(r.tamperConfigs), std::uint8_t{255});
    r.temperature = -32768;
    if (TabKind() == VYN_CLASS_AREA)
    {
        for (int i = 0; i < lbEntities->count(); ++i)
        {
            // With StatusValid at 0, BuildAreaTree shows a single line in place of the details and
            // disables both buttons, and the list draws picture 4, until the status is valid
            // again.
            if (auto* area = dynamic_cast<TVynArea*>(ItemEntity(i)))
                area->Status().StatusValid = 0;
        }
    }
    tvAreaDiagn->clear();
}

void TDiagnForm::AddDiagnosticsText(const char* text)
{
    if (!text)
        return;
    QTextDocument* document = memoDiagn->document();
    // Whole lines are dropped from the top before new text goes in, so the log can exceed
    // memoLimit by the latest piece. characterCount also counts the closing separator, hence the
    // minus 1, and the last block is kept.
    while (document->characterCount() - 1 > memoLimit && document->blockCount() > 1)
    {
        QTextCursor cursor(document->firstBlock());
        cursor.select(QTextCursor::BlockUnderCursor);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    std::string rest(text);
    std::erase(rest, '\r');
    // A piece without a line end stays open: the next piece continues it.
    const auto append = [&](const std::string& part)
    {
        if (m_memoLineOpen || document->isEmpty())
        {
            QTextCursor cursor(document);
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(Forms::FromBytes(part));
        }
        else
        {
            memoDiagn->appendPlainText(Forms::FromBytes(part));
        }
    };
    // If ab, a line feed and cd arrive, then ef and a line feed, the log shows ab and cdef. A line
    // feed with nothing before it only closes the open line, so blank lines do not appear.
    while (!rest.empty())
    {
        const std::size_t end = rest.find('\n');
        if (end == std::string::npos)
        {
            append(rest);
            m_memoLineOpen = true;
            break;
        }
        if (end > 0)
            append(rest.substr(0, end));
        m_memoLineOpen = false;
        rest.erase(0, end + 1);
    }
}

// Bit 0x40 matters only when the low four bits are 2 or 3: 0x42 gives picture 1 and 0x02 picture
// 0, while 0x45 gives 2. Low values 8 to 15 give -1, which draws no picture.
int TDiagnForm::AreaPicture(std::uint8_t state)
{
    switch (state & 0x0F)
    {
    case 0:
        return 3;
    case 1:
        return 2;
    case 2:
    case 3:
        return (state & 0x40) ? 1 : 0;
    case 4:
    case 5:
    case 6:
    case 7:
        return 2;
    default:
        return -1;
    }
}

void TDiagnForm::lbEntitiesDrawItem(QPainter& canvas, int index, const QRect& rect, bool selected)
{
    const QColor back = selected ? QColor(192, 192, 192) : QColor(Qt::white);
    // The view goes on using this painter for other rows, so restore() has to undo the pen changes
    // made here.
    canvas.save();
    canvas.fillRect(rect, back);
    canvas.setPen(back);
    canvas.drawRect(rect.adjusted(0, 0, -1, -1));
    QColor colour = Qt::black;
    int picture = -1;
    QString text;
    const TVynEntity* entity = ItemEntity(index);
    if (const QListWidgetItem* item = lbEntities->item(index))
        text = item->text();
    if (TabKind() == VYN_CLASS_AREA)
    {
        if (const auto* area = dynamic_cast<const TVynArea*>(entity))
        {
            const T_AreaStatus& status = area->Status();
            if (status.StatusValid)
            {
                // Away arming wins: green if it is possible, orange if only stay arming is, red if
                // neither.
                colour = status.CanArmAway ? QColor(0, 128, 0)
                                           : (status.CanArmStay ? QColor(255, 128, 0) : QColor(255, 0, 0));
                picture = AreaPicture(area->State());
            }
            else
            {
                picture = 4;
            }
        }
        else
        {
            text = IndexedTexts[125];
        }
    }
    if (picture >= 0)
    {
        const QPixmap& image = Picture(IMG_AREA_STATES, picture);
        canvas.drawPixmap(rect.right() - 1 - image.width(), rect.top() + (rect.height() - image.height()) / 2,
                          image);
    }
    canvas.setPen(colour);
    const QFontMetrics metrics(canvas.font());
    const int height = metrics.height();
    // drawText takes the baseline here, so the ascent is added to the centred top: a row of 20
    // with a font of height 14 and ascent 11 puts it at 14.
    canvas.drawText(QPoint(rect.left() + 2, rect.top() + (rect.height() - height) / 2 + metrics.ascent()),
                    text);
    canvas.restore();
}

void TDiagnForm::showEvent(QShowEvent* event)
{
    // Placed once; afterwards it opens where the user left it.
    if (!m_placed && !event->spontaneous())
    {
        Forms::CentreOn(*this, &m_main);
        m_placed = true;
    }
    QWidget::showEvent(event);
    // The form already counts as visible when its show event arrives, so a pending refill in
    // FormShow goes through.
    FormShow();
}

void TDiagnForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimising is a spontaneous hide and keeps the list and the diagnosed entity; hiding by the
    // program clears them.
    if (!event->spontaneous())
        FormHide();
}

void TDiagnForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TDiagnForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // ActivationChange comes on losing activation too, so isActiveWindow() picks out the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}
