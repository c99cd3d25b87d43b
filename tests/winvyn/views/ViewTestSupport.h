#pragma once

// The live views' tests: the real main window offscreen with the dialogs and the views
// registered and a location open (fake link).

#include "tests/winvyn/dialogs/DialogTestSupport.h"
#include "winvyn/views/RegisterLiveViews.h"

class TViewTest : public TDialogTest
{
protected:
    void SetUp() override
    {
        RegisterLiveViews();
        TDialogTest::SetUp();
    }
};
