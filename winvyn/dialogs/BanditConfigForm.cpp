/*
 * Sets up the fog generator dialog on the shared base, with the area list shown and an empty
 * TVynBandit as working copy.
 */
#include "winvyn/dialogs/BanditConfigForm.h"

#include "winvyn/model/kinds/VynBandit.h"

#include <QPushButton>

TBanditConfigForm::TBanditConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TBanditConfigForm");
    setWindowTitle("Mist configuratie");
    BtnNew()->hide();
    BtnDelete()->hide();
    ShowAreaList(true);
    SetWorkingEntity(new TVynBandit(0, 0));
}
