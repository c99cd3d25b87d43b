// Qt's own texts in Dutch: the test binaries install them as the program does; a missing file
// installs nothing and leaves what was there.

#include "tests/support/QtTestSupport.h"

#include "platform/forms/QtTranslations.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
QString ButtonText(QMessageBox& box, QMessageBox::StandardButton which)
{
    return box.button(which)->text().remove('&');
}
} // namespace

TEST(QtTranslations, StandardButtonsReadDutch)
{
    QMessageBox box(QMessageBox::Question, "WinVyn", "?",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(ButtonText(box, QMessageBox::Yes), "Ja");
    EXPECT_EQ(ButtonText(box, QMessageBox::No), "Nee");
    EXPECT_EQ(ButtonText(box, QMessageBox::Cancel), "Annuleren");
}

TEST(QtTranslations, AMissingFileInstallsNothingAndTheProgramGoesOn)
{
    const QString nowhere =
        QString::fromStdString((std::filesystem::temp_directory_path() / "winvyn-no-translations").string());
    ASSERT_FALSE(std::filesystem::exists(nowhere.toStdString()));
    EXPECT_FALSE(Forms::InstallQtTranslations(*QCoreApplication::instance(), "nl", nowhere));
    EXPECT_FALSE(Forms::InstallQtTranslations(*QCoreApplication::instance(), "xx"));
    // The Dutch the test binaries installed at their start is still there.
    {
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove('&'), "Annuleren");
    }
    EXPECT_TRUE(Forms::InstallQtTranslations(*QCoreApplication::instance(), "nl"));
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove('&'), "Annuleren");
}
