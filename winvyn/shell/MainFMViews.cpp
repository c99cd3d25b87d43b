/*
 * Click handlers that open modal views of the main window, and the lookup of its event view. A
 * click checks its preconditions, asks the view's factory for a dialog and runs it through the
 * prompter; with no factory, or one that returns null, nothing opens.
 */
#include "winvyn/shell/LiveViews.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"

#include <QDialog>

namespace
{
constexpr int eventFormTag = 18;
} // namespace

void TMainFM::BtnPrintClick(QObject*)
{
    if (!m_currentLocation)
    {
        Message(MainText(79), MT_ERROR);
        return;
    }
    if (const T_ModalViewFactory* factory = ModalViewFactory(T_ModalView::Print))
        if (std::unique_ptr<QDialog> form = (*factory)(*this, m_currentLocation))
            m_prompter->ExecModal(*form);
}

void TMainFM::BtnSyncClick(QObject*)
{
    if (!HasRight(RIGHT_CHANGE_CONFIG))
    {
        Message(MainText(75), MT_ERROR);
        return;
    }
    // Without a previous configuration or a current location the click ends silently, unlike the
    // refusal above.
    if (!m_previousConfiguration || !m_currentLocation)
        return;
    if (const T_ModalViewFactory* factory = ModalViewFactory(T_ModalView::Difference))
        if (std::unique_ptr<QDialog> form = (*factory)(*this, m_currentLocation))
            m_prompter->ExecModal(*form);
}

TEventView* TMainFM::EventView() const
{
    return AsEventView(RegisteredForm(eventFormTag));
}
