// Qt's own dialogs as the program opens them: in Dutch, and with room for what they show.

#include "ProgramTestSupport.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include <fstream>

namespace
{
class StandardDialogs : public TProgramTest
{
protected:
    void SetUp() override
    {
        main = MakeMain();
        LogIn(*main);
        location = main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "10.0.0.5");
        location->SetProduct(9620);
        ASSERT_TRUE(main->OpenLocation(location));
    }
    // A file of the size with bytes as enciphered as a configuration's.
    void WriteFile(const std::string& name, std::size_t size)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = char((i * 151 + 7) & 0xFF);
        std::ofstream(main->SelectedPath() + "/" + name, std::ios::binary) << bytes;
    }

    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
};

// The save dialog in Dutch, every column wide enough for its caption and its texts: a size of
// four digits before the comma is not cut to "10….KiB".
TEST_F(StandardDialogs, TheSaveDialogSpeaksDutchAndShowsItsColumnsWhole)
{
    WriteFile("kantoor.dat", 17800);
    WriteFile("magazijn.dat", 1048000);
    QFileDialog* dialog = main->SaveDialog();
    dialog->resize(900, 400);
    dialog->show();
    auto* view = dialog->findChild<QTreeView*>("treeView");
    ASSERT_NE(view, nullptr);
    auto* model = qobject_cast<QFileSystemModel*>(view->model());
    ASSERT_NE(model, nullptr);
    const QModelIndex folder = model->index(QString::fromStdString(main->SelectedPath()));
    ASSERT_TRUE(RunEventsUntil([&] { return model->rowCount(folder) == 2; }));
    // The sizes, types and dates are read in the background; the rows then know them.
    ASSERT_TRUE(RunEventsUntil(
        [&]
        {
            for (int row = 0; row < 2; ++row)
                if (model->index(row, 1, folder).data().toString().isEmpty())
                    return false;
            return true;
        }));
    QCoreApplication::processEvents();
    dialog->grab().save(KOV_TEST_BINARY_DIR "/save-dialog-files.png");

    EXPECT_EQ(dialog->findChild<QLabel*>("lookInLabel")->text(), "Zoeken in:");
    EXPECT_EQ(dialog->findChild<QLabel*>("fileTypeLabel")->text(), "Bestanden van type:");
    EXPECT_EQ(dialog->windowTitle(), "Save file") << "the program's own texts stay";
    QHeaderView* header = view->header();
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Grootte");
    QStyleOptionViewItem option;
    option.initFrom(view);
    for (int column = 1; column < 4; ++column)
    {
        SCOPED_TRACE(model->headerData(column, Qt::Horizontal).toString().toStdString());
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
        for (int row = 0; row < 2; ++row)
        {
            const QModelIndex index = model->index(row, column, folder);
            EXPECT_GE(header->sectionSize(column),
                      view->itemDelegateForIndex(index)->sizeHint(option, index).width())
                << index.data().toString().toStdString();
        }
    }
    dialog->hide();
}

// At the size it opens with, every column is whole within the view: no caption cut ("Datum
// ge…") and no horizontal scroll.
TEST_F(StandardDialogs, TheSaveDialogOpensWideEnoughForItsColumns)
{
    WriteFile("kantoor.dat", 17800);
    QFileDialog* dialog = main->SaveDialog();
    dialog->show();
    auto* view = dialog->findChild<QTreeView*>("treeView");
    ASSERT_NE(view, nullptr);
    QCoreApplication::processEvents();
    dialog->grab().save(KOV_TEST_BINARY_DIR "/save-dialog-opened.png");
    QHeaderView* header = view->header();
    int total = 0;
    for (int column = 0; column < header->count(); ++column)
    {
        SCOPED_TRACE(column);
        if (column > 0)
        {
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
        }
        total += header->sectionSize(column);
    }
    EXPECT_LE(total, view->viewport()->width()) << "a horizontal scroll";
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
    dialog->hide();
}
} // namespace
