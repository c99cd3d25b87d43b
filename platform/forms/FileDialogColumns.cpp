/*
 * Widens the size, type and date columns of the file dialog at once, but leaves widening the
 * dialog itself to an event filter that acts at its first show. The steps are apart because the
 * column widths depend on font, style and locale alone, while the shortfall needs the view's
 * laid-out width. FitFileDialogColumns must therefore run before the dialog is shown.
 */
#include "platform/forms/FileDialogColumns.h"

#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QScreen>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

namespace Forms
{

namespace
{
enum T_Column
{
    SizeColumn = 1,
    TypeColumn = 2,
    DateColumn = 3,
};

// A child of the dialog, so it goes with a dialog that is never shown; otherwise it acts once and
// deletes itself.
class TWidenAtFirstShow : public QObject
{
public:
    TWidenAtFirstShow(QFileDialog& dialog, QTreeView& view) : QObject(&dialog), m_dialog(dialog), m_view(view)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_dialog && event->type() == QEvent::Show)
        {
            // Removed so that a later show keeps the size the user gave the dialog. The deletion
            // is deferred because this object's own eventFilter is still running.
            m_dialog.removeEventFilter(this);
            Widen();
            deleteLater();
        }
        return false;
    }

private:
    void Widen()
    {
        const QHeaderView* header = m_view.header();
        int columnsWidth = 0;
        for (int column = 0; column < header->count(); ++column)
            if (!header->isSectionHidden(column))
                columnsWidth += header->sectionSize(column);
        // Columns of 620 and a scroll bar of 16 over a viewport of 500 fall short by 136, so a
        // dialog 640 wide grows to 776.
        const int scrollBar = m_view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &m_view);
        const int shortfall = columnsWidth + scrollBar - m_view.viewport()->width();
        if (shortfall <= 0)
            return;
        int width = m_dialog.width() + shortfall;
        if (const QScreen* screen = m_dialog.screen())
            width = std::min(width, screen->availableGeometry().width());
        m_dialog.resize(width, m_dialog.height());
    }

    QFileDialog& m_dialog;
    QTreeView& m_view;
};
} // namespace

void FitFileDialogColumns(QFileDialog& dialog)
{
    auto* view = dialog.findChild<QTreeView*>("treeView");
    // A native dialog has no such child view, and then nothing changes.
    if (!view)
        return;
    QHeaderView* header = view->header();
    const QFontMetrics metrics(view->font());
    const QLocale locale = QLocale::system();
    // The file model's size and date at their widest in its own formats; a type as long as the
    // usual ones ("onbekend", "Map").
    const struct
    {
        T_Column column;
        // Used for measuring only: 1023 * 1024 + 1023 bytes is one byte short of 1 MiB, so it is
        // still written in KiB.
        QString widest;
    } columns[] = {
        {SizeColumn, locale.formattedDataSize(1023 * 1024 + 1023)},
        {TypeColumn, QStringLiteral("wwwwwwwww")},
        {DateColumn, locale.toString(QDateTime(QDate(2000, 12, 28), QTime(20, 58)), QLocale::ShortFormat)},
    };
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
                        2 * metrics.horizontalAdvance(QLatin1Char(' '));
    for (const auto& column : columns)
    {
        if (column.column >= header->count())
            continue;
        const int width = std::max(metrics.horizontalAdvance(column.widest) + margins,
                                   header->sectionSizeHint(column.column));
        if (header->sectionSize(column.column) < width)
            header->resizeSection(column.column, width);
    }
    // Qt opens the dialog narrower than its columns together; at its first showing, once its
    // layout has set the view's width, it widens by the shortfall, within its screen.
    dialog.installEventFilter(new TWidenAtFirstShow(dialog, *view));
}

} // namespace Forms
