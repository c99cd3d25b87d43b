/*
 * Checks the text shown for an entity: an optional number, the name, and a mark that depends on
 * the entity's kind and state. ShellEntityDisplayText is passed just the entity and the number
 * flag, so the open location and the connection reach it through the fields of TFakeShell. The
 * steps of the first test build on each other, so moving one changes what the later expectations
 * see.
 */
#include "winvyn/shell/EntityDisplayText.h"
#include "tests/winvyn/model/ModelFakes.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynDutySchedule.h"
#include "winvyn/model/kinds/VynUser.h"
#include "winvyn/shell/Location.h"

#include <gtest/gtest.h>

TEST(EntityDisplayText, NumbersMarksAndModuleVersions)
{
    TFakeShell shell;
    TLocation site(1);
    site.SetProduct(55);
    site.SetVersion({0x01, 0x41, {}});
    TVynDB& db = *site.Configuration();
    TVynEntity* user = AddEntity(db, VYN_CLASS_USER, 7);
    ASSERT_TRUE(user);
    user->SetName("Jan");
    dynamic_cast<TVynUser*>(user)->SetPin("");
    // Numbers are padded to three digits, so 7 gives 007, while 1234 below keeps its four.
    EXPECT_EQ(ShellEntityDisplayText(user, true), "007. Jan (*)");
    EXPECT_EQ(ShellEntityDisplayText(user, false), "Jan (*)");
    dynamic_cast<TVynUser*>(user)->SetPin("000000");
    EXPECT_EQ(ShellEntityDisplayText(user, false), "Jan (*)");
    dynamic_cast<TVynUser*>(user)->SetPin("1234");
    EXPECT_EQ(ShellEntityDisplayText(user, true), "007. Jan");

    auto* module = dynamic_cast<TVynDevice*>(AddEntity(db, VYN_CLASS_MODULE, 1234));
    ASSERT_TRUE(module);
    module->SetName("Ingangen");
    EXPECT_EQ(ShellEntityDisplayText(module, true), "1234. Ingangen"); // no open location
    shell.location = &site;
    EXPECT_EQ(ShellEntityDisplayText(module, false), "Ingangen"); // not connected
    shell.connected = true;
    // Connected but with no version read yet, the module gets [NC]; ReadModuleVersion then puts
    // the version in its place.
    EXPECT_EQ(ShellEntityDisplayText(module, false), "Ingangen [NC]");
    module->ReadModuleVersion("01.14");
    EXPECT_EQ(ShellEntityDisplayText(module, false), "Ingangen (v01.14)");
    site.SetVersion({0x01, 0x40, {}}); // firmware that reports no module versions
    EXPECT_EQ(ShellEntityDisplayText(module, false), "Ingangen");
    EXPECT_EQ(ShellEntityDisplayText(nullptr, true), "");
}

TEST(EntityDisplayText, TemporaryDutySchedulesAreMarked)
{
    TFakeShell shell;
    TLocation site(1);
    auto* schedule =
        dynamic_cast<TVynDutySchedule*>(AddEntity(*site.Configuration(), VYN_CLASS_DUTY_SCHEDULE, 3));
    ASSERT_TRUE(schedule);
    schedule->SetName("Zomer");
    EXPECT_EQ(ShellEntityDisplayText(schedule, true), "003. Zomer");
    // The suffix follows the flag at the time of the call, so the same schedule changes its text
    // without being renamed.
    schedule->Temporary = true;
    EXPECT_EQ(ShellEntityDisplayText(schedule, true), "003. Zomer (tijdelijk)");
}
