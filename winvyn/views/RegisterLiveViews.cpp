/*
 * Connects the view windows to the shell by handing over functions that create them, so the code
 * that opens a window needs no knowledge of its class. Nothing is created here; each function runs
 * when its window is asked for.
 */
#include "winvyn/views/RegisterLiveViews.h"

#include "winvyn/dialogs/KeypadConfigForm.h"
#include "winvyn/shell/EntityDialog.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/views/DifferenceForm.h"
#include "winvyn/views/EventForm.h"
#include "winvyn/views/PrintConfigForm.h"
#include "winvyn/views/VirtualKeypadStart.h"

#include <memory>

void RegisterLiveViews()
{
    // The event form is made without a parent and returned as a plain pointer, unlike the modal
    // windows below, which are children of the main window held by a unique_ptr.
    RegisterConfigForm(
        18, [](TMainFM& main, TLocation* location) -> QWidget* { return new TEventForm(main, location); });
    RegisterModalView(T_ModalView::Difference, [](TMainFM& main, TLocation* location)
                      { return std::make_unique<TDifferenceForm>(main, location, &main); });
    RegisterModalView(T_ModalView::Print, [](TMainFM& main, TLocation* location)
                      { return std::make_unique<TPrintConfigForm>(main, location, &main); });
    TKeypadConfigForm::SetVirtualKeypad([](TMainFM& main, const TVynEntity* keypad, bool buttonKeypad)
                                        { OpenVirtualKeypad(main, keypad, buttonKeypad); });
}
