// Every window the main window shows, at the main window's least size: each button, caption and
// check box lies whole inside the window (or inside a scroll area that reaches it), and each
// text gets the width it needs.

#include "ViewTestSupport.h"

#include "tests/fixtures/FullConfiguration.h"
#include "winvyn/shell/ConfigFormTable.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <string>

namespace
{
// The helpers report through non-fatal failures, so one run lists each misfit it meets instead of
// stopping at the first. They measure real geometry, so the window must have its size and its
// pending layout events must have run before any of them is called.
class FormFit : public TViewTest
{
protected:
    void SetUp() override
    {
        TViewTest::SetUp();
        main->resize(TMainFM::minimumClientWidth + 42, TMainFM::minimumClientHeight);
        main->CloseAllConfigForms();
        Open(FullConfiguration::largestModel);
        // Lets the posted resize and layout events run; without this the checks could measure
        // positions from before the resize.
        QCoreApplication::processEvents();
    }

    static std::string Named(const QWidget* widget)
    {
        std::string text;
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            text = label->text().toStdString();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            text = button->text().toStdString();
        return widget->metaObject()->className() + std::string(" ") + widget->objectName().toStdString() +
               " \"" + text + "\"";
    }

    // What the user sees of the widget: its rectangle cut by each parent's, up to the window; in
    // a scroll area's content, only along an axis it cannot scroll.
    static void ExpectWhole(const QWidget* widget, const QWidget* window, const std::string& where)
    {
        // Starts in the widget's own coordinates and is moved by pos() at each step, so it can be
        // compared with the parent's rectangle. A widget at x 90, 40 wide, covers 90 to 129; in a
        // parent 120 wide, which ends at 119, it is reported as cut.
        QRect seen = widget->rect();
        for (const QWidget* at = widget; at != window && at->parentWidget(); at = at->parentWidget())
        {
            const QWidget* parent = at->parentWidget();
            seen.translate(at->pos());
            const QRect room = parent->rect();
            // Scrolled to, it shows somewhere along the axis.
            if (const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
                area && area->viewport() == parent)
            {
                // On a scrollable axis the rectangle is replaced by the viewport's full extent, so
                // content below the fold passes here, while the outer parents are still checked
                // against the whole viewport. With the bar switched off nothing could bring the
                // content into view, so the true coordinates stay and a cut is reported.
                if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
                    seen.setCoords(room.left(), seen.top(), room.right(), seen.bottom());
                if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
                    seen.setCoords(seen.left(), room.top(), seen.right(), room.bottom());
            }
            if (!room.contains(seen))
            {
                ADD_FAILURE() << where << ": " << Named(widget) << " at " << seen.x() << "," << seen.y()
                              << " " << seen.width() << "x" << seen.height() << " is cut by " << Named(parent)
                              << " " << parent->width() << "x" << parent->height();
                // One report per widget is enough: the outer parents would mostly repeat the same
                // cut.
                return;
            }
        }
    }

    static void ExpectTextFits(const QWidget* widget, const std::string& where)
    {
        // This hint stands for labels, check boxes and radio buttons; other buttons replace it
        // below.
        int needed = widget->sizeHint().width();
        if (const auto* label = qobject_cast<const QLabel*>(widget))
        {
            // A wrapping label may be narrower than its hint because it breaks its text, and a
            // label with a pixmap or no text has no caption to cut.
            if (label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull())
                return;
        }
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        {
            if (button->text().isEmpty())
                return;
            // A push button's hint has a least width of its own: the caption and the frame count.
            if (!qobject_cast<const QCheckBox*>(button) && !qobject_cast<const QRadioButton*>(button))
            {
                const QStyle* style = button->style();
                // With a caption of 60 pixels, a frame of 2 and a margin of 6, the button needs 60
                // + 2 * 2 + 6 = 70 pixels.
                needed = QFontMetrics(button->font()).horizontalAdvance(button->text()) +
                         2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                         style->pixelMetric(QStyle::PM_ButtonMargin);
            }
        }
        else
            return;
        EXPECT_LE(needed, widget->width()) << where << ": " << Named(widget) << " is cut";
    }

    // Every name at the top of a tree is shown whole.
    static void ExpectItemsFit(const QTreeWidget* tree, const std::string& where)
    {
        QStyleOptionViewItem option;
        option.initFrom(tree);
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
        {
            const QModelIndex index = tree->model()->index(i, 0);
            const int needed = tree->itemDelegateForIndex(index)->sizeHint(option, index).width();
            // The x of the visual rectangle takes in the indentation before the name. A name
            // starting at 20 that needs 90 reaches 110 and fails in a viewport 100 wide.
            EXPECT_LE(tree->visualRect(index).x() + needed, tree->viewport()->width())
                << where << ": " << Named(tree) << " cuts \"" << index.data().toString().toStdString()
                << "\"";
        }
    }

    // The form is the part searched; the window is the limit for visibility and clipping. Passing
    // a form with the main window around it also catches a form that sticks out of the main
    // window.
    static void ExpectFits(QWidget* window, QWidget* form, const std::string& where)
    {
        for (QWidget* widget : form->findChildren<QWidget*>())
        {
            // Widgets on a tab page that isn't current are hidden and skipped here, so a caller
            // must bring each page to the front before it is checked.
            if (!widget->isVisibleTo(window))
                continue;
            if (qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
                qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget))
            {
                if (qobject_cast<QLineEdit*>(widget->parentWidget()) ||
                    qobject_cast<QComboBox*>(widget->parentWidget()))
                    continue; // a control's own parts
                // Line edits and combo boxes are checked for position only: ExpectTextFits returns
                // at once for them.
                ExpectWhole(widget, window, where);
                ExpectTextFits(widget, where);
            }
            if (auto* tree = qobject_cast<QTreeWidget*>(widget))
                ExpectItemsFit(tree, where);
        }
    }
};

TEST_F(FormFit, EveryConfigurationPageFitsTheLeastMainWindow)
{
    for (const T_ConfigFormRow& row : ConfigFormRows)
    {
        if (row.tag == 0)
            continue;
        // A page is seen with an entity of its kind.
        if (row.configForm && !Db().FindEntity(T_VynClass(row.tag), 1))
            if (TVynEntity* entity = main->GetOrCreateEntity(row.tag, 0, 1))
            {
                entity->SetSynced(1);
                main->CommitEntity(entity);
            }
        QWidget* form = main->OpenConfigForm(row.tag);
        QCoreApplication::processEvents();
        // Fatal, since the form is used right after; the rows that follow are then not checked.
        ASSERT_NE(form, nullptr) << row.className;
        // A form of another type gives null here and is measured as a single page, without a tree
        // selection or tabs.
        auto* dialog = dynamic_cast<TConfigForm*>(form);
        if (dialog)
        {
            QTreeWidget* tree = dialog->EntityTree();
            if (!tree->currentItem() && tree->topLevelItemCount() > 0)
                tree->setCurrentItem(tree->topLevelItem(0));
            QCoreApplication::processEvents();
        }
        QTabWidget* pages = dialog ? dialog->PageControl() : nullptr;
        const int count = pages ? pages->count() : 1;
        for (int page = 0; page < count; ++page)
        {
            if (pages)
            {
                // A hidden tab can't be reached by the user. The page number in reports and file
                // names is the tab's index, so numbers may be missing from the sequence.
                if (!pages->isTabVisible(page))
                    continue;
                pages->setCurrentIndex(page);
                QCoreApplication::processEvents();
            }
            const std::string where = std::string(row.className) + " page " + std::to_string(page);
            ExpectFits(main.get(), form, where);
            main->grab().save(QString(KOV_TEST_BINARY_DIR "/fit-%1-%2.png").arg(row.className).arg(page));
        }
        // Closed before the next row, so this form doesn't stay open while another is measured.
        main->CloseConfigForm(row.tag);
        QCoreApplication::processEvents();
    }
}
} // namespace

namespace
{
// The main window's own panels: the tool bars with a location open, the data panels of a
// location and of a group with none open.
TEST_F(FormFit, TheMainWindowsPanelsFitItsLeastSize)
{
    // The main window is both the part searched and the limit, so its tool bars and panels are
    // checked in one pass.
    ExpectFits(main.get(), main.get(), "open location");
    main->grab().save(KOV_TEST_BINARY_DIR "/fit-main-window-open.png");
    main->MenuCloseLocationClick();
    QTreeWidget* tree = main->LocationTreeView();
    QTreeWidgetItem* group = tree->topLevelItem(0);
    ASSERT_NE(group, nullptr);
    // The location is selected first, then its group. A group without children gives a null node,
    // which the assertion below stops on before it is used.
    for (QTreeWidgetItem* node : {group->child(0), group})
    {
        ASSERT_NE(node, nullptr);
        tree->setCurrentItem(node);
        QCoreApplication::processEvents();
        const std::string where = node == group ? "group data" : "location data";
        ExpectFits(main.get(), main.get(), where);
        main->grab().save(
            QString(KOV_TEST_BINARY_DIR "/fit-main-window-%1.png").arg(node == group ? "group" : "location"));
    }
}
} // namespace
