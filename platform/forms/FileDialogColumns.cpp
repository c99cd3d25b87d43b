#include "platform/forms/FileDialogColumns.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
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
} // namespace

void FitFileDialogColumns(QFileDialog& dialog)
{
    auto* view = dialog.findChild<QTreeView*>("treeView");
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
}

} // namespace Forms
