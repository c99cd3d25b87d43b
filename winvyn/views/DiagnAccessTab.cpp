/*
 * Builds and drives the access tab, which shows how far a presented card and the bound card reader
 * lead towards a door. OnCardEvent clears both grids, fills the reader chain and then the card
 * chain, and notes in the break rows where each one stops. The cells are the shared state: each
 * item carries a text and an unowned entity pointer, and painting reads these back to draw lines
 * between user groups and door groups. ForgetEntity must therefore drop an entity from the tab
 * before it is deleted.
 */
#include "platform/forms/Text.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynCard.h"
#include "winvyn/model/kinds/VynCardReader.h"
#include "winvyn/model/kinds/VynDoor.h"
#include "winvyn/model/kinds/VynDutySchedule.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/views/DiagnForm.h"
#include "winvyn/views/DiagnFormTexts.h"
#include "winvyn/views/DiagnPaintBox.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace
{
// Item data slot for the cell's entity, kept as a void pointer; null marks a cell with plain text.
constexpr int entityRole = Qt::UserRole;

QTableWidget* MakeAccessGrid(QWidget* parent, const char* name, int rows)
{
    auto* grid = new QTableWidget(rows, 2, parent);
    grid->setObjectName(name);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setDefaultSectionSize(130);
    grid->verticalHeader()->setDefaultSectionSize(25);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setFocusPolicy(Qt::NoFocus);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll bars are off, so the height has to show every row: 25 pixels each plus 2, which
    // is 102 for four rows and 77 for three.
    grid->setFixedHeight(rows * 25 + 2);
    QFont font("Tahoma");
    font.setBold(true);
    grid->setFont(font);
    return grid;
}

// The list of references of that kind, null when the entity has none.
TVynElementList* References(const TVynEntity* entity, std::uint8_t kind)
{
    return entity && entity->Connections() ? entity->Connections()->GetList(kind) : nullptr;
}

// A card number read as "%llu" from the start of the text.
bool ReadCardNumber(const char* text, unsigned long long& value)
{
    // Reading stops at the first character that is not a digit, so "12ab" gives 12. Text that does
    // not start with a number fails.
    return text && std::sscanf(text, "%llu", &value) == 1;
}

// Filters the grids' mouse presses to the window's handler.
class TGridClicks final : public QObject
{
public:
    // The grid is the QObject parent and deletes the filter along with itself.
    TGridClicks(TDiagnForm& form, QTableWidget* grid) : QObject(grid), m_form(form), m_grid(grid) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
        {
            // The filter sits on the viewport, so the position is already in the coordinates that
            // rowAt and columnAt expect. Both give -1 outside the cells.
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            const int row = m_grid->rowAt(at.y());
            const int column = m_grid->columnAt(at.x());
            if (row >= 0 && column >= 0)
                m_form.grdCrDiagn_CardMouseDown(column, row);
        }
        // The press is passed on, so the grid still gets it.
        return false;
    }

private:
    TDiagnForm& m_form;
    QTableWidget* m_grid;
};
} // namespace

void TDiagnForm::BuildAccessTab()
{
    auto* layout = new QVBoxLayout(tbshAccessCtrl);
    grdCrDiagn_Card = MakeAccessGrid(tbshAccessCtrl, "grdCrDiagn_Card", 4);
    grdCrDiagn_Reader = MakeAccessGrid(tbshAccessCtrl, "grdCrDiagn_Reader", 3);
    for (QTableWidget* grid : {grdCrDiagn_Card, grdCrDiagn_Reader})
    {
        // One drawing method serves both grids, so the delegate tells it which grid it is
        // painting.
        grid->setItemDelegate(new TDiagnCellDelegate(
            grid, [this, grid](QPainter& canvas, int column, int row, const QRect& rect)
            { grdCrDiagn_CardDrawCell(grid, canvas, column, row, rect); }));
        // In a Qt item view the viewport receives the mouse events, so a filter on the grid itself
        // would miss these presses.
        grid->viewport()->installEventFilter(new TGridClicks(*this, grid));
    }
    pbxCrDiagn = new TDiagnPaintBox(tbshAccessCtrl, [this](QPainter& canvas) { pbxCrDiagnPaint(canvas); });
    pbxCrDiagn->setObjectName("pbxCrDiagn");
    pbxCrDiagn->setMinimumHeight(160);
    scbCrDiagn = new QScrollBar(Qt::Horizontal, tbshAccessCtrl);
    scbCrDiagn->setObjectName("scbCrDiagn");
    scbCrDiagn->setMinimum(0);
    // One bar moves both grids. The lines take their ends from the column positions on screen, so
    // the paint box between the grids has to be redrawn too.
    connect(scbCrDiagn, &QScrollBar::valueChanged, this,
            [this](int value)
            {
                for (QTableWidget* grid : {grdCrDiagn_Card, grdCrDiagn_Reader})
                    grid->horizontalScrollBar()->setValue(value);
                pbxCrDiagn->update();
            });
    layout->addWidget(grdCrDiagn_Card);
    layout->addWidget(pbxCrDiagn, 1);
    layout->addWidget(grdCrDiagn_Reader);
    layout->addWidget(scbCrDiagn);
    SetAccessColumns(2);
}

void TDiagnForm::SetAccessColumns(int count)
{
    // Both grids keep the same number and width of columns, because they scroll together.
    grdCrDiagn_Card->setColumnCount(count);
    grdCrDiagn_Reader->setColumnCount(count);
    for (int column = 0; column < count; ++column)
    {
        grdCrDiagn_Card->setColumnWidth(column, 130);
        grdCrDiagn_Reader->setColumnWidth(column, 130);
    }
    // The bar counts columns, not pixels: with two columns it runs from 0 to 1.
    scbCrDiagn->setMaximum(count - 1);
    grdCrDiagn_Card->horizontalScrollBar()->setRange(0, count - 1);
}

void TDiagnForm::PutAccessText(QTableWidget* grid, int column, int row, const std::string& text)
{
    // Grows both grids on demand. The third user group, in column 3, raises the count to 4.
    if (column + 1 > grid->columnCount())
        SetAccessColumns(column + 1);
    QTableWidgetItem* item = grid->item(row, column);
    if (!item)
    {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    item->setText(Forms::FromBytes(text));
    // Drops the entity of an earlier use of the cell, so plain text is not taken for an entity.
    item->setData(entityRole, QVariant::fromValue(static_cast<void*>(nullptr)));
}

void TDiagnForm::PutAccessCell(QTableWidget* grid, int column, int row, TVynEntity* entity)
{
    PutAccessText(grid, column, row, entity ? entity->Name() : "");
    // Must follow PutAccessText, which makes the item when it is missing and sets its pointer to
    // null. Note that Qt takes the row first, while the methods here take the column first.
    grid->item(row, column)->setData(entityRole, QVariant::fromValue(static_cast<void*>(entity)));
}

TVynEntity* TDiagnForm::AccessCellEntity(QTableWidget* grid, int column, int row) const
{
    const QTableWidgetItem* item = grid->item(row, column);
    // The pointer was stored as a TVynEntity pointer and must be cast back to that same type. A
    // missing item and plain text both give null.
    return item ? static_cast<TVynEntity*>(item->data(entityRole).value<void*>()) : nullptr;
}

std::string TDiagnForm::AccessCellText(QTableWidget* grid, int column, int row) const
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? Forms::ToBytes(item->text()) : std::string();
}

void TDiagnForm::ClearAccessGrids()
{
    // Nothing is cleared while the window is hidden, so cells can keep their entity pointers.
    // ForgetEntity has no such check and reaches hidden cells too.
    if (!isVisible())
        return;
    // noBreak means that no chain has been judged, so no marks are drawn. The value -1 is a judged
    // state with its own meaning in each grid.
    m_cardBreakRow = noBreak;
    m_readerBreakRow = noBreak;
    for (QTableWidget* grid : {grdCrDiagn_Card, grdCrDiagn_Reader})
    {
        for (int row = 0; row < grid->rowCount(); ++row)
        {
            // Column 0, drawn as the caption, is kept. takeItem gives up ownership, so the item
            // has to be deleted here; deleting null does nothing.
            for (int column = 1; column < grid->columnCount(); ++column)
                delete grid->takeItem(row, column);
        }
    }
    SetAccessColumns(2);
    pbxCrDiagn->update();
    grdCrDiagn_Card->viewport()->update();
    grdCrDiagn_Reader->viewport()->update();
}

void TDiagnForm::ForgetEntity(const TVynEntity* entity)
{
    if (!entity)
        return;
    if (m_boundEntity == entity)
        m_boundEntity = nullptr;
    if (m_lastSelected == entity)
        m_lastSelected = nullptr;
    // The list of door groups was taken from this door's references, so it must go together with
    // the door.
    if (m_door == entity)
    {
        m_door = nullptr;
        m_doorGroups = nullptr;
    }
    if (m_cardReader == entity)
        m_cardReader = nullptr;
    bool dropped = false;
    for (QTableWidget* grid : {grdCrDiagn_Card, grdCrDiagn_Reader})
    {
        for (int row = 0; row < grid->rowCount(); ++row)
        {
            for (int column = 1; column < grid->columnCount(); ++column)
            {
                // Only the addresses are compared; the entity itself is not read here.
                if (AccessCellEntity(grid, column, row) == entity)
                {
                    // Empty text also clears the stored pointer, and with it the lines that
                    // painting would draw from this cell.
                    PutAccessText(grid, column, row, "");
                    dropped = true;
                }
            }
        }
    }
    if (dropped)
    {
        pbxCrDiagn->update();
        grdCrDiagn_Card->viewport()->update();
        grdCrDiagn_Reader->viewport()->update();
    }
}

// Works from the bottom row up: the reader in row 2, its door in row 1, the door groups in row 0.
// The first link that fails is shown as a text, and its row becomes the break row.
void TDiagnForm::FillReaderChain()
{
    m_door = nullptr;
    m_doorGroups = nullptr;
    // Null when nothing is bound and also when the bound entity is of another kind.
    m_cardReader = dynamic_cast<TVynCardReader*>(m_boundEntity);
    if (!m_cardReader)
    {
        PutAccessText(grdCrDiagn_Reader, 1, 2, AccessText(3));
        m_readerBreakRow = 2;
        return;
    }
    PutAccessCell(grdCrDiagn_Reader, 1, 2, m_cardReader);
    m_door = m_cardReader->ConnectedEntity(VYN_CLASS_DOOR, 0);
    const auto* door = dynamic_cast<const TVynDoor*>(m_door);
    // A door with option bit 0x01 ends the chain as well, with a text of its own. The cell then
    // holds no entity, so pbxCrDiagnPaint draws no lines, although m_door stays set.
    if (!door || (door->Options & 0x01))
    {
        PutAccessText(grdCrDiagn_Reader, 1, 1, AccessText(door ? 4 : 3));
        m_readerBreakRow = 1;
        return;
    }
    PutAccessCell(grdCrDiagn_Reader, 1, 1, m_door);
    m_doorGroups = References(m_door, VYN_CLASS_DOOR_GROUP);
    if (m_doorGroups && m_doorGroups->Count() > 0)
    {
        int column = 1;
        for (TVynElement* element = m_doorGroups->First(); element; element = element->Next())
            PutAccessCell(grdCrDiagn_Reader, column++, 0, element->Entity());
        // One above the top row: row minus -1 gives 1, 2 and 3, so the drawing code marks all
        // three rows as passed.
        m_readerBreakRow = -1;
    }
    else
    {
        PutAccessText(grdCrDiagn_Reader, 1, 0, AccessText(3));
        m_readerBreakRow = 0;
    }
}

TVynEntity* TDiagnForm::FindCardByNumber(const char* number, std::size_t length,
                                         const TVynCardReader* reader) const
{
    if (!number || length == 0)
        return nullptr;
    // Only the first 18 characters count.
    std::string text(number, std::min<std::size_t>(length, 18));
    const std::uint32_t options = reader ? reader->Options : 0;
    // Keeps the last 16 characters and zeroes those before them: 991234567890123456 becomes
    // 001234567890123456. The length stays 18, which the choice of mask below depends on.
    if ((options & 0x08) && text.size() > 16)
    {
        for (std::size_t i = 0; i < text.size() - 16; ++i)
            text[i] = '0';
    }
    unsigned long long presented = 0;
    if (!ReadCardNumber(text.c_str(), presented))
        return nullptr;
    // All bits count unless option 0x04 is set and the text has one of the listed lengths. With
    // six digits 16 bits remain, so 009029 (0x2345) also matches card 74565 (0x12345).
    unsigned long long mask = ~0ULL;
    if (options & 0x04)
    {
        // The reader cannot read every bit of longer numbers: compare what it can.
        if (text.size() == 6)
            mask = 0xFFFFULL;
        else if (text.size() == 10 || text.size() == 16 || text.size() == 18)
            mask = 0xFFFFFFFFULL;
    }
    const TLocation* location = m_main.CurrentLocation();
    const TVynDB* configuration = location ? location->Configuration() : nullptr;
    const TVynList* cards = configuration ? configuration->GetList(VYN_CLASS_CARD) : nullptr;
    // Both numbers are masked before they are compared, and the first match in list order wins.
    // Without a location, configuration or card list the loop does not run and the result is null.
    for (TVynEntity* entity = cards ? cards->First() : nullptr; entity; entity = entity->Next())
    {
        const auto* card = dynamic_cast<const TVynCard*>(entity);
        unsigned long long value = 0;
        if (card && ReadCardNumber(card->CardNumber, value) && (value & mask) == (presented & mask))
            return entity;
    }
    return nullptr;
}

void TDiagnForm::OnCardEvent(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element)
{
    // Clearing comes first because it resets both break rows; FillReaderChain then sets the one of
    // the reader grid.
    ClearAccessGrids();
    FillReaderChain();
    switch (element->token)
    {
    case XML_CARD_INSERTED:
    {
        const std::string number = XmlAttributeText(instance, element, XML_ATTR_NR);
        // This cell is also the source of the number that grdCrDiagn_CardMouseDown passes to
        // ShowCard.
        PutAccessText(grdCrDiagn_Card, 1, 0, number);
        TVynEntity* card = FindCardByNumber(number.c_str(), number.size(), SelectedCardReader());
        m_cardPresented = true;
        if (!card)
        {
            PutAccessText(grdCrDiagn_Card, 1, 1, AccessText(3));
            // The card chain runs downwards: number, card, user, user groups in rows 0 to 3. Row 1
            // is the break for an unknown card, which also makes its caption clickable.
            m_cardBreakRow = 1;
            break;
        }
        PutAccessCell(grdCrDiagn_Card, 1, 1, card);
        TVynEntity* user = card->ConnectedEntity(VYN_CLASS_USER, 0);
        if (!user)
        {
            PutAccessText(grdCrDiagn_Card, 1, 2, AccessText(3));
            m_cardBreakRow = 2;
            break;
        }
        PutAccessCell(grdCrDiagn_Card, 1, 2, user);
        const TVynElementList* groups = References(user, VYN_CLASS_USER_GROUP);
        if (groups && groups->Count() > 0)
        {
            // Each user group gets its own column in row 3, where CardGroupX looks it up again.
            int column = 1;
            for (TVynElement* reference = groups->First(); reference; reference = reference->Next())
                PutAccessCell(grdCrDiagn_Card, column++, 3, reference->Entity());
            // One past the last row, so 4 minus the row is positive for rows 0 to 3 and all of
            // them are marked as passed.
            m_cardBreakRow = 4;
        }
        else
        {
            PutAccessText(grdCrDiagn_Card, 1, 3, AccessText(3));
            m_cardBreakRow = 3;
        }
        break;
    }
    case XML_CARD_ERROR:
        PutAccessText(grdCrDiagn_Card, 1, 0, AccessText(6));
        m_cardBreakRow = 0;
        break;
    case XML_CARD_LEARNING:
        PutAccessText(grdCrDiagn_Card, 1, 0, XmlAttributeText(instance, element, XML_ATTR_NR));
        PutAccessText(grdCrDiagn_Card, 1, 1, AccessText(5));
        // Here -1 minus the row is negative for every row, so the card grid shows no marks. In the
        // reader grid the same value means that all rows passed.
        m_cardBreakRow = -1;
        break;
    case XML_CARD_NR_TOO_LONG:
        PutAccessText(grdCrDiagn_Card, 1, 0, AccessText(7));
        m_cardBreakRow = 0;
        break;
    case XML_CARD_UNAUTHORIZED:
        PutAccessText(grdCrDiagn_Card, 1, 0, AccessText(8));
        m_cardBreakRow = 0;
        break;
    // Other elements leave the card grid without a result, but the reader chain has been filled
    // again.
    default:
        break;
    }
    pbxCrDiagn->update();
    grdCrDiagn_Card->viewport()->update();
    grdCrDiagn_Reader->viewport()->update();
}

// Gives 0 when nothing stands in the way, otherwise a set of reasons: 0x01 the user group lacks
// the door group, 0x02 no shared active schedule, 0x08 the door has no areas, 0x10 all its areas
// are in state 2 and the group has none of them, 0x20 and 0x40 no schedules for the user group or
// the door group.
std::uint32_t TDiagnForm::EvaluateAccess(TVynEntity* group, TVynEntity* door, TVynEntity* doorGroup) const
{
    std::uint32_t flags = 0;
    const TVynElementList* groupDoorGroups = References(group, VYN_CLASS_DOOR_GROUP);
    const bool joined = groupDoorGroups && doorGroup && groupDoorGroups->Get(doorGroup->Index());
    if (!joined)
        flags |= 0x01;
    const TVynElementList* areas = References(door, VYN_CLASS_AREA);
    if (areas && areas->Count() > 0)
    {
        bool allArmed = true;
        bool groupInArea = false;
        const TVynElementList* groupAreas = References(group, VYN_CLASS_AREA);
        for (TVynElement* reference = areas->First(); reference; reference = reference->Next())
        {
            const TVynEntity* area = reference->Entity();
            // Only the low four bits of the state count. A reference without an entity counts as
            // not being in state 2.
            if (!area || (area->State() & 0x0F) != 2)
                allArmed = false;
            if (area && groupAreas && groupAreas->Get(area->Index()))
                groupInArea = true;
        }
        // One area in another state, or one area shared with the group, is enough to keep 0x10
        // away.
        if (allArmed && !groupInArea)
            flags |= 0x10;
    }
    else
    {
        flags |= 0x08;
    }
    const TVynElementList* groupSchedules = References(group, VYN_CLASS_DUTY_SCHEDULE);
    const TVynElementList* doorGroupSchedules = References(doorGroup, VYN_CLASS_DUTY_SCHEDULE);
    if (!groupSchedules || groupSchedules->Count() == 0)
        flags |= 0x20;
    if (!doorGroupSchedules || doorGroupSchedules->Count() == 0)
        flags |= 0x40;
    // Set beforehand and cleared only by an active schedule that both sides refer to. With
    // schedules 1 and 2 for the user group and 2 for the door group, only schedule 2 can clear it.
    // It stays set when the door group is not shared.
    flags |= 0x02;
    if (!(flags & 0x01) && groupSchedules)
    {
        for (TVynElement* reference = groupSchedules->First(); reference; reference = reference->Next())
        {
            const auto* schedule = dynamic_cast<const TVynDutySchedule*>(reference->Entity());
            if (schedule && schedule->Active && doorGroupSchedules &&
                doorGroupSchedules->Get(schedule->Index()))
            {
                flags &= ~0x02u;
                break;
            }
        }
    }
    return flags;
}

// Gives the middle of the group's column as it is scrolled now: a column at 130 with width 130
// gives 195. A null or absent group gives -1.
int TDiagnForm::CardGroupX(const TVynEntity* group) const
{
    for (int column = 1; group && column < grdCrDiagn_Card->columnCount(); ++column)
    {
        if (AccessCellEntity(grdCrDiagn_Card, column, 3) == group)
            return grdCrDiagn_Card->columnViewportPosition(column) + grdCrDiagn_Card->columnWidth(column) / 2;
    }
    return -1;
}

int TDiagnForm::ReaderGroupX(const TVynEntity* doorGroup) const
{
    for (int column = 1; doorGroup && column < grdCrDiagn_Reader->columnCount(); ++column)
    {
        if (AccessCellEntity(grdCrDiagn_Reader, column, 0) == doorGroup)
            return grdCrDiagn_Reader->columnViewportPosition(column) +
                   grdCrDiagn_Reader->columnWidth(column) / 2;
    }
    return -1;
}

void TDiagnForm::DrawChainMark(QPainter& canvas, int x, int y, bool passed, bool readerGrid)
{
    // Picture 2 marks the break; a passed row gets picture 0 in the card grid and 1 in the reader
    // grid. The image is centred on the given point.
    const QPixmap& image = Picture(IMG_22X22, passed ? (readerGrid ? 1 : 0) : 2);
    canvas.drawPixmap(x - image.width() / 2, y - image.height() / 2, image);
}

void TDiagnForm::grdCrDiagn_CardDrawCell(QTableWidget* grid, QPainter& canvas, int column, int row,
                                         const QRect& rect)
{
    canvas.fillRect(rect, column == 0 ? QColor(236, 236, 236) : QColor(Qt::white));
    canvas.setPen(QColor(160, 160, 160));
    // A one pixel pen draws the right and bottom edges just outside the rectangle, so it is made a
    // pixel smaller to stay in the cell.
    canvas.drawRect(rect.adjusted(0, 0, -1, -1));
    QFont font = grid->font();
    font.setBold(column == 0);
    canvas.setFont(font);
    canvas.setPen(Qt::black);
    const QString text = grid->item(row, column) ? grid->item(row, column)->text() : QString();
    const QFontMetrics metrics(font);
    if (column == 0)
        canvas.drawText(QPoint(rect.left() + 2, rect.top() + 2 + metrics.ascent()), text);
    else
        canvas.drawText(QPoint(rect.left() + (rect.width() - metrics.horizontalAdvance(text)) / 2,
                               rect.top() + 2 + metrics.ascent()),
                        text);
    if (column != 0)
        return;
    const bool readerGrid = grid == grdCrDiagn_Reader;
    const int breakRow = readerGrid ? m_readerBreakRow : m_cardBreakRow;
    if (breakRow != noBreak)
    {
        // The chains run in opposite directions, so the difference is turned round. With break row
        // 2 in the card grid, rows 0 and 1 are passed, row 2 has the break mark and row 3 has
        // none. With break row 1 in the reader grid, row 2 is passed, row 1 is the break and row 0
        // has no mark.
        const int difference = readerGrid ? row - breakRow : breakRow - row;
        const int sign = difference > 0 ? 1 : (difference < 0 ? -1 : 0);
        if (sign == 0 || sign == 1)
            DrawChainMark(canvas, rect.right() - 12, rect.center().y(), sign == 1, readerGrid);
    }
    // The same condition as in grdCrDiagn_CardMouseDown, so this small text appears just when a
    // click on the cell has an effect. Change both together.
    if (!readerGrid && row == 1 && m_cardBreakRow == 1 && m_cardPresented)
    {
        QFont small = grid->font();
        small.setBold(false);
        small.setPointSize(7);
        canvas.setFont(small);
        const QFontMetrics smallMetrics(small);
        canvas.drawText(
            QPoint(rect.left() + 2, rect.bottom() - smallMetrics.height() + smallMetrics.ascent()),
            AccessText(22));
    }
}

void TDiagnForm::grdCrDiagn_CardMouseDown(int column, int row)
{
    if (column == 0 && row == 1 && m_cardBreakRow == 1 && m_cardPresented)
        m_main.ShowCard(AccessCellText(grdCrDiagn_Card, 1, 0));
}

void TDiagnForm::pbxCrDiagnPaint(QPainter& canvas)
{
    canvas.fillRect(pbxCrDiagn->rect(), QColor(240, 240, 240));
    // Taken from the cell instead of m_door, since the cell holds an entity only when the chain
    // got past the door.
    auto* door = dynamic_cast<TVynDoor*>(AccessCellEntity(grdCrDiagn_Reader, 1, 1));
    const TVynElementList* doorGroups = References(door, VYN_CLASS_DOOR_GROUP);
    if (doorGroups && doorGroups->Count() > 0)
    {
        for (int column = 1; column < grdCrDiagn_Card->columnCount(); ++column)
        {
            TVynEntity* group = AccessCellEntity(grdCrDiagn_Card, column, 3);
            if (!group || group->Kind() != VYN_CLASS_USER_GROUP)
                continue;
            const TVynElementList* groupDoorGroups = References(group, VYN_CLASS_DOOR_GROUP);
            for (TVynElement* reference = groupDoorGroups ? groupDoorGroups->First() : nullptr; reference;
                 reference = reference->Next())
            {
                TVynEntity* doorGroup = reference->Entity();
                const int x1 = CardGroupX(group);
                const int x2 = ReaderGroupX(doorGroup);
                // Skips door groups that are not in the reader grid (-1) and columns scrolled off
                // to the left: a column at -130 with width 130 has its middle at -65.
                if (x1 <= 0 || x2 <= 0)
                    continue;
                const std::uint32_t flags = EvaluateAccess(group, door, doorGroup);
                const bool arming = flags & (0x08 | 0x10);
                const bool schedule = flags & (0x02 | 0x20 | 0x40);
                QPen pen(QColor(255, 0, 0), 1, Qt::SolidLine);
                // Green means no objection. Otherwise the red line's style tells the kind: 0x02
                // gives dashes, 0x08 dots, and 0x0A, which has both kinds, dash-dot.
                // DrawAccessLegend repeats these pens and must stay in step.
                if (flags == 0)
                    pen = QPen(QColor(0, 128, 0), 2, Qt::SolidLine);
                else if (arming && schedule)
                    pen.setStyle(Qt::DashDotLine);
                else if (arming)
                    pen.setStyle(Qt::DotLine);
                else if (schedule)
                    pen.setStyle(Qt::DashLine);
                canvas.setPen(pen);
                // Runs the full height, as the box lies between the two grids: from the user group
                // above to the door group below.
                canvas.drawLine(x1, 0, x2, pbxCrDiagn->height());
            }
        }
    }
    // Drawn last, so that it covers lines passing behind it. It is as wide as the caption column
    // and leaves 14 pixels above and below.
    DrawAccessLegend(canvas, 0, 14, grdCrDiagn_Card->font(), pbxCrDiagn->height() - 28,
                     grdCrDiagn_Card->columnWidth(0));
}

void TDiagnForm::DrawAccessLegend(QPainter& canvas, int x, int y, const QFont& font, int height, int width)
{
    canvas.fillRect(QRect(x, y, width, height), Qt::white);
    QFont bold = font;
    bold.setBold(true);
    QFont regular = font;
    regular.setBold(false);
    const QFontMetrics metrics(regular);
    const int h = metrics.height();
    const int left = x + 3;
    int line = y + 10;
    // Both helpers work on the shared variable line, the top of the next text. This one does not
    // move it; sample does, by one text height before its stroke and one after.
    const auto text = [&](const char* words, const QFont& with)
    {
        canvas.setFont(with);
        canvas.setPen(Qt::black);
        canvas.drawText(QPoint(left, line + metrics.ascent()), words);
    };
    const auto sample = [&](const char* words, const QPen& pen)
    {
        line += h;
        canvas.setPen(pen);
        canvas.drawLine(left, line, left + metrics.horizontalAdvance(words), line);
        line += h;
    };
    text(AccessText(9), bold);
    // With y at 14 and a text height of 12, the heading starts at 24, the first entry at 42, its
    // stroke lies at 54 and the next entry starts at 66.
    line += static_cast<int>(1.5 * h);
    text(AccessText(10), regular);
    sample(AccessText(10), QPen(QColor(255, 0, 0), 1, Qt::DashLine));
    text(AccessText(11), regular);
    sample(AccessText(11), QPen(QColor(255, 0, 0), 1, Qt::DotLine));
    // This text has no stroke of its own: it moves on by one line only, and the stroke after the
    // next text serves both.
    text(AccessText(12), regular);
    line += h;
    text(AccessText(13), regular);
    sample(AccessText(13), QPen(QColor(255, 0, 0), 1, Qt::DashDotLine));
    text(AccessText(14), regular);
    sample(AccessText(14), QPen(QColor(0, 128, 0), 2, Qt::SolidLine));
}
