#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/VkCntctForm.h"

void TMainFM::mnuVirtualKeypadClick()
{
    TVkCntctForm form(this);
    form.Fill(m_programDb->publicIp, m_programDb->forcePublicIp, m_programDb->vkPort);
    if (m_prompter->ExecModal(form) != QDialog::Accepted)
        return;
    m_programDb->publicIp = form.PublicIp();
    m_programDb->forcePublicIp = form.Force();
    m_programDb->vkPort = form.Port();
    StoreProgramDb();
}
