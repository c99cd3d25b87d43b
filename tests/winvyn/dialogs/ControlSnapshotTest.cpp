// What the snapshot of a dialog's controls calls a change.

#include "winvyn/dialogs/ControlSnapshot.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QWidget>

namespace
{
// Takes a snapshot of a form, leaves one control out of it, changes the others and asks Changed
// about each. The read-only edit, the read-only spin box and the label do not count although their
// contents differ. The control that was left out and the one made after Take count as changed
// although nothing touched them, so a control the snapshot does not hold is reported as changed.
TEST(ControlSnapshot, WhatCountsAsChanged)
{
    QWidget form;
    auto* name = new QLineEdit("Naam", &form);
    auto* derived = new QLineEdit("Ingang 1", &form);
    derived->setReadOnly(true);
    auto* note = new QLabel("Niet ondersteund", &form);
    auto* shownSpin = new QSpinBox(&form);
    shownSpin->setReadOnly(true);
    auto* option = new QCheckBox(&form);
    auto* left = new QLineEdit(&form);
    TControlSnapshot snapshot;
    snapshot.Take(form, {left});
    auto* later = new QLineEdit(&form);

    // The program writes what only shows; the user writes the others.
    derived->setText("Ingang 2");
    note->setText("");
    shownSpin->setValue(5);
    option->setChecked(true);
    const struct
    {
        const char* what;
        const QWidget* control;
        bool changed;
    } cases[] = {
        {"edit as it was", name, false},      {"read-only edit", derived, false}, {"label", note, false},
        {"read-only spin", shownSpin, false}, {"check box", option, true},        {"left out", left, true},
        {"made after", later, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(snapshot.Changed(c.control), c.changed) << c.what;
    // The answer compares with the text at Take and keeps no memory of edits: "Hernoemd" is a
    // change, and going back to "Naam" undoes it.
    name->setText("Hernoemd");
    EXPECT_TRUE(snapshot.Changed(name));
    name->setText("Naam");
    EXPECT_FALSE(snapshot.Changed(name));
}
} // namespace
