/*
 * Checks that TranslateForm finds a form and the objects below it by object name and gives each
 * the caption its table holds. One small form is built with old texts and translated twice, so the
 * second call works on what the first one left.
 */
#include "winvyn/shell/TranslateForm.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

TEST(TranslateForm, CaptionsByObjectName)
{
    QWidget form;
    form.setObjectName("MainFM");
    form.setWindowTitle("oud");
    auto* layout = new QVBoxLayout(&form);
    auto* group = new QGroupBox("groep", &form);
    layout->addWidget(group);
    auto* inner = new QVBoxLayout(group);
    auto* button = new QPushButton("knop", group); // deeper than the form's own children
    button->setObjectName("BtnSave");
    inner->addWidget(button);
    group->setObjectName("GrpLocation");
    auto* label = new QLabel("label", &form);
    label->setObjectName("labSrvNotConnected");
    auto* edit = new QLineEdit("invoer", &form);
    edit->setObjectName("EditName");
    // The action is tied to the form by its parent alone; it sits in no menu or toolbar.
    auto* action = new QAction("actie", &form);
    action->setObjectName("actSrvNewCfg");
    auto* menu = new QMenu("menu", &form);
    menu->setObjectName("mnuHelp");

    // The pair of null pointers ends the table. A name that no object bears, such as Nergens, is
    // passed over.
    const T_CaptionText captions[] = {
        {"MainFM", "Overzicht VYN Locaties"},
        {"BtnSave", "Opslaan"},
        {"GrpLocation", "Locatie"},
        {"labSrvNotConnected", "Niet verbonden"},
        {"EditName", "Naam"}, // an edit has no caption
        {"actSrvNewCfg", "Nieuw"},
        {"mnuHelp", "Caf\xE9"}, // code page 1252
        {"Nergens", "niets"},
        {nullptr, nullptr},
    };
    TranslateForm(&form, captions);
    EXPECT_EQ(form.windowTitle(), "Overzicht VYN Locaties");
    EXPECT_EQ(button->text(), "Opslaan");
    EXPECT_EQ(group->title(), "Locatie");
    EXPECT_EQ(label->text(), "Niet verbonden");
    EXPECT_EQ(edit->text(), "invoer");
    EXPECT_EQ(action->text(), "Nieuw");
    EXPECT_EQ(menu->title(), QString::fromUtf8("Caf\u00e9"));

    TranslateForm(&form, MainFormCaptions); // names this form lacks change nothing else
    EXPECT_EQ(action->text(), "Nieuw");
    EXPECT_EQ(label->text(), "Niet verbonden");
    // The title was Café after the first call, so this shows that the second table was really
    // applied.
    EXPECT_EQ(menu->title(), "Help");
}
