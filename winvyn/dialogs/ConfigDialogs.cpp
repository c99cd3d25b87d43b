#include "winvyn/dialogs/AreaConfigForm.h"
#include "winvyn/dialogs/ConfigForm.h"
#include "winvyn/dialogs/InputConfigForm.h"
#include "winvyn/dialogs/KeypadConfigForm.h"
#include "winvyn/dialogs/LedTabletConfigForm.h"
#include "winvyn/dialogs/ModuleConfigForm.h"
#include "winvyn/dialogs/OutputConfigForm.h"
#include "winvyn/dialogs/ReaderConfigForm.h"
#include "winvyn/dialogs/SmokeConfigForm.h"
#include "winvyn/dialogs/TamperConfigForm.h"
#include "winvyn/dialogs/UserConfigForm.h"
#include "winvyn/dialogs/UserGroupConfigFM.h"

namespace
{
template <class T_Form> QWidget* Make(TMainFM& main, TLocation* location)
{
    return new T_Form(main, location);
}
} // namespace

void RegisterConfigDialogs()
{
    RegisterConfigForm(1, Make<TModuleConfigForm>);
    RegisterConfigForm(3, Make<TAreaConfigForm>);
    RegisterConfigForm(4, Make<TUserConfigForm>);
    RegisterConfigForm(5, Make<TKeypadConfigForm>);
    RegisterConfigForm(6, Make<TInputConfigForm>);
    RegisterConfigForm(7, Make<TOutputConfigForm>);
    RegisterConfigForm(8, Make<TTamperConfigForm>);
    RegisterConfigForm(27, Make<TReaderConfigForm>);
    RegisterConfigForm(30, Make<TUserGroupConfigFM>);
    RegisterConfigForm(36, Make<TLedTabletConfigForm>);
    RegisterConfigForm(37, Make<TSmokeConfigForm>);
}
