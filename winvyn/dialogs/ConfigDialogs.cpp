#include "winvyn/dialogs/AreaConfigForm.h"
#include "winvyn/dialogs/ConfigForm.h"

namespace
{
template <class T_Form> QWidget* Make(TMainFM& main, TLocation* location)
{
    return new T_Form(main, location);
}
} // namespace

void RegisterConfigDialogs()
{
    RegisterConfigForm(3, Make<TAreaConfigForm>);
}
