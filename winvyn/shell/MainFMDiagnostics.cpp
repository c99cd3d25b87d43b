/*
 * Opens the diagnostics window with a freshly filled entity list, and passes a card number to the
 * dialog of form 26, opening that dialog first if needed.
 */
#include "winvyn/shell/DiagnosticsView.h"
#include "winvyn/shell/EntityDialog.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"

#include <QWidget>

void TMainFM::BtnDiagnosticsClick()
{
    auto* view = dynamic_cast<TDiagnosticsView*>(m_diagnostics);
    if (!view)
        return;
    view->FillEntityList();
    // Older firmware cannot follow a window that stays open beside the editing.
    const bool modeless = m_currentLocation && m_currentLocation->VersionAtLeast(2, 0x20);
    // Qt applies a changed modality when a window is shown, so a visible one is left with what it
    // had.
    if (!m_diagnostics->isVisible())
        m_diagnostics->setWindowModality(modeless ? Qt::NonModal : Qt::ApplicationModal);
    m_diagnostics->show();
    if (m_diagnostics->isMinimized())
        m_diagnostics->showNormal();
    m_diagnostics->raise();
}

void TMainFM::ShowCard(const std::string& number)
{
    QWidget* form = OpenConfigForm(26);
    if (!form)
        form = ConfigFormOfKind(26);
    if (TEntityDialog* dialog = AsEntityDialog(form))
        dialog->AddCardNumber(number);
}
