/*
 * Builds a row of widgets for each entry of DiffCategories and opens the difference window from a
 * row's button. The kind travels on the button as a property, and the click handler reads it back
 * to find the table row again. The choices made here are not handed to the window.
 */
#include "winvyn/views/DifferenceForm.h"

#include "platform/forms/Text.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/ShellPrompter.h"
#include "winvyn/views/DiffViewForm.h"
#include "winvyn/views/DiffViewFormTables.h"

#include <QButtonGroup>
#include <QFrame>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

namespace
{
constexpr const char* tagProperty = "Tag";
} // namespace

TDifferenceForm::TDifferenceForm(TMainFM& main, TLocation* location, QWidget* parent)
    : QDialog(parent), m_main(main), m_location(location)
{
    setObjectName("DifferenceForm");
    setWindowTitle("Synchroniseren");
    setFixedSize(582, 408);
    int top = 0;
    for (const T_DiffCategory& row : DiffCategories)
    {
        auto* panel = new QFrame(this);
        // Rows are 40 high without a gap: the ninth runs from 330 to 370, inside the fixed height
        // of 408. A tenth would end at 410.
        panel->setGeometry(10, 10 + top, 562, 40);
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        auto* button = new QPushButton(panel);
        button->setObjectName(row.button);
        button->setGeometry(8, 10, 75, 20);
        button->setProperty(tagProperty, int(row.kind));
        button->setText(Forms::FromBytes(FindText(DifferenceFormTexts, row.captionKey)));
        connect(button, &QPushButton::clicked, this, [this, button] { BtnDiffClick(button); });
        auto* group = new QButtonGroup(panel);
        const struct
        {
            const char* suffix;
            const char* caption;
            int x;
        } choices[] = {{"UpdateVyn", "Update VYN", 100},
                       {"Ignore", "Ignore", 200},
                       {"Custom", "Custom", 300},
                       {"UpdateConfiguration", "Update Configuration", 400}};
        for (const auto& choice : choices)
        {
            auto* radio = new QRadioButton(choice.caption, panel);
            // BtnDiffClick finds the Custom choice by its full name from the table; the other
            // names join prefix and suffix, as in AreaIgnore.
            radio->setObjectName(std::string(choice.suffix) == "Custom"
                                     ? QString(row.custom)
                                     : QString(row.prefix) + choice.suffix);
            radio->setGeometry(choice.x, 4, choice.x == 400 ? 145 : 95, 32);
            group->addButton(radio);
            radio->setChecked(std::string(choice.suffix) == "Ignore");
        }
        top += 40;
    }
}

void TDifferenceForm::BtnDiffClick(QAbstractButton* button)
{
    // No button gives 0, a kind no row has: no choice changes, yet the window still opens.
    const int kind = button ? button->property(tagProperty).toInt() : 0;
    for (const T_DiffCategory& row : DiffCategories)
    {
        if (row.kind == kind)
            if (auto* custom = findChild<QRadioButton*>(row.custom))
                custom->setChecked(true);
    }
    auto view = std::make_unique<TDiffViewForm>(m_main, m_location, this);
    // The global is set for the modal call and cleared before view deletes the window at the end
    // of the scope.
    DiffViewForm = view.get();
    m_main.Prompter().ExecModal(*view);
    DiffViewForm = nullptr;
}
