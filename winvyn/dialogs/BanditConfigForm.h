#pragma once

#include "winvyn/dialogs/ConfigForm.h"

// The fog generators: their name and areas. They come with their modules, so there is no New
// or Delete.
class TBanditConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    TBanditConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);
};
