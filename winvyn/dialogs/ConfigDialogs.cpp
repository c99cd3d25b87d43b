/*
 * Connects entity class numbers to the dialogs that edit them. RegisterConfigDialogs hands each
 * number a maker function, so whoever opens a dialog needs only the number, the main window and
 * the location, not the form's type. It has to run before a dialog is looked up by number. The
 * date and time dialog is passed on as a plain function instead.
 */
#include "winvyn/dialogs/AreaConfigForm.h"
#include "winvyn/dialogs/BanditConfigForm.h"
#include "winvyn/dialogs/CardConfigForm.h"
#include "winvyn/dialogs/ConfigForm.h"
#include "winvyn/dialogs/DoorConfigForm.h"
#include "winvyn/dialogs/DoorCtrlConfigForm.h"
#include "winvyn/dialogs/DoorGroupCfgForm.h"
#include "winvyn/dialogs/GeConfigForm.h"
#include "winvyn/dialogs/InovonicsBtnCfgForm.h"
#include "winvyn/dialogs/InovonicsConfigFm.h"
#include "winvyn/dialogs/InputConfigForm.h"
#include "winvyn/dialogs/KeyfobConfigForm.h"
#include "winvyn/dialogs/KeypadConfigForm.h"
#include "winvyn/dialogs/LedTabletConfigForm.h"
#include "winvyn/dialogs/ModuleConfigForm.h"
#include "winvyn/dialogs/OutputConfigForm.h"
#include "winvyn/dialogs/PacConfigForm.h"
#include "winvyn/dialogs/ReaderConfigForm.h"
#include "winvyn/dialogs/ScheduleConfigForm.h"
#include "winvyn/dialogs/SetDateTimeForm.h"
#include "winvyn/dialogs/SmokeConfigForm.h"
#include "winvyn/dialogs/SystemConfigForm.h"
#include "winvyn/dialogs/TamperConfigForm.h"
#include "winvyn/dialogs/UserConfigForm.h"
#include "winvyn/dialogs/UserGroupConfigFM.h"

namespace
{
// Gives every form the same function signature, so that the makers fit one table. A form used here
// needs a constructor that takes the main window and location. No parent is passed, so the caller
// has to take charge of the new widget.
template <class T_Form> QWidget* Make(TMainFM& main, TLocation* location)
{
    return new T_Form(main, location);
}
} // namespace

void RegisterConfigDialogs()
{
    RegisterConfigForm(1, Make<TModuleConfigForm>);
    RegisterConfigForm(2, Make<TSystemConfigForm>);
    RegisterConfigForm(3, Make<TAreaConfigForm>);
    RegisterConfigForm(4, Make<TUserConfigForm>);
    RegisterConfigForm(5, Make<TKeypadConfigForm>);
    RegisterConfigForm(6, Make<TInputConfigForm>);
    RegisterConfigForm(7, Make<TOutputConfigForm>);
    RegisterConfigForm(8, Make<TTamperConfigForm>);
    RegisterConfigForm(13, Make<TPacConfigForm>);
    RegisterConfigForm(14, Make<TScheduleConfigForm>);
    RegisterConfigForm(15, Make<TBanditConfigForm>);
    RegisterConfigForm(20, Make<TKeyfobConfigForm>);
    RegisterConfigForm(25, Make<TGeConfigForm>);
    RegisterConfigForm(26, Make<TCardConfigForm>);
    RegisterConfigForm(27, Make<TReaderConfigForm>);
    RegisterConfigForm(28, Make<TDoorConfigForm>);
    RegisterConfigForm(29, Make<TDoorGroupCfgForm>);
    RegisterConfigForm(30, Make<TUserGroupConfigFM>);
    RegisterConfigForm(31, Make<TDoorCtrlConfigForm>);
    RegisterConfigForm(36, Make<TLedTabletConfigForm>);
    RegisterConfigForm(37, Make<TSmokeConfigForm>);
    RegisterConfigForm(38, Make<TInovonicsBtnCfgForm>);
    RegisterConfigForm(39, Make<TInovonicsConfigFm>);
    // The same function goes to both places, so the panel time and the system dialog open one and
    // the same window.
    RegisterPanelTimeDialog(ShowSetDateTimeDialog);
    TSystemConfigForm::SetDateTimeDialog(ShowSetDateTimeDialog);
}
