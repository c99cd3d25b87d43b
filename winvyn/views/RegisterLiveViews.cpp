#include "winvyn/views/RegisterLiveViews.h"

#include "winvyn/shell/EntityDialog.h"
#include "winvyn/views/EventForm.h"

void RegisterLiveViews()
{
    RegisterConfigForm(
        18, [](TMainFM& main, TLocation* location) -> QWidget* { return new TEventForm(main, location); });
}
