// The fog generator dialog: name and areas only, nothing created or deleted.

#include "DialogTestSupport.h"

#include "winvyn/dialogs/BanditConfigForm.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/kinds/VynBandit.h"

#include <QKeyEvent>
#include <QListWidget>

namespace
{
// Opens the dialog over two VYN_CLASS_BANDIT entities and two areas, edits entity 2 through the
// dialog's own controls, and reads the result back from the stored entity, while New and Delete
// stay hidden and the Delete key has to do nothing.
class BanditDialog : public TDialogTest
{
};

TEST_F(BanditDialog, NameAndAreasAreSavedAndNothingIsCreatedOrDeleted)
{
    Add(VYN_CLASS_AREA, 2);
    Add(VYN_CLASS_BANDIT, 1);
    Add(VYN_CLASS_BANDIT, 2);
    auto* form = OpenDialog<TBanditConfigForm>(15);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->BtnNew()->isHidden());
    EXPECT_TRUE(form->BtnDelete()->isHidden());
    EXPECT_FALSE(form->AreaList()->isHidden());
    ASSERT_GE(form->AreaList()->count(), 2);

    form->SelectEntity(2);
    form->EditName()->setText("Mist magazijn");
    SetItemChecked(form->AreaList(), 1, true);
    form->BtnSaveClick();
    auto* stored = Find<TVynBandit>(VYN_CLASS_BANDIT, 2);
    EXPECT_STREQ(stored->Name(), "Mist magazijn");
    // The item carries the entity's address as its object, so the area is found through its own
    // index and the test need not assume which area stands in row 1.
    const auto* area = reinterpret_cast<const TVynEntity*>(CheckListObject(form->AreaList(), 1));
    const TVynElementList* areas = stored->Connections()->GetList(VYN_CLASS_AREA);
    ASSERT_NE(areas, nullptr);
    EXPECT_NE(areas->Get(area->Index()), nullptr);

    // Delete on the tree needs the visible Delete button.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the checks below need no event loop. An
    // empty prompter shows that the key was stopped before any question was asked.
    QCoreApplication::sendEvent(form->EntityTree(), &press);
    EXPECT_NE(Find(VYN_CLASS_BANDIT, 2), nullptr);
    EXPECT_TRUE(prompter.shown.empty());
    Screenshot(form, "bandit-config-form.png");
}
} // namespace
