#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/VkCntctForm.h"

void TMainFM::mnuVirtualKeypadClick()
{
    TVkCntctForm form(this);
    form.Fill(m_programDb->publicIp, m_programDb->forcePublicIp, m_programDb->vkPort);
    if (m_prompter->ExecModal(form) != QDialog::Accepted)
        return;
    // Told when it fails; the settings then stay as the database holds them.
    static_cast<void>(ChangeProgramDb(
        [&](TWinVynDB& db)
        {
            db.publicIp = form.PublicIp();
            db.forcePublicIp = form.Force();
            db.vkPort = form.Port();
            return true;
        }));
}
