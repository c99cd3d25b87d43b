/*
 * Runs the main window's periodic tick and switches its interface between usable and blocked. The
 * tick starts the first login, steps the progress dialog and, once a countdown ends with a full
 * progress bar, unblocks the interface through EnableUi. EnableUi records the blocked state in
 * m_uiDisabled, which IsCommandEnabled reads before a command may run. The rest opens the
 * configuration view and a few dialogs.
 */
#include "platform/forms/Text.h"
#include "winvyn/shell/EntityDialog.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/ProgressDialog.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/SmallWindows.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace
{
// A top tool bar button's own state, kept while the interface is disabled.
constexpr const char* ownEnabledProperty = "ownEnabled";
} // namespace

void TMainFM::TimerTimer()
{
    if (QCoreApplication::closingDown())
        return;
    if (m_progressDialog)
        m_progressDialog->Step();
    if (m_firstTick)
    {
        // Cleared before the call, so a tick that arrives while the login is still running does
        // not start it again.
        m_firstTick = false;
        LoginAndUnlock(false);
    }
    if (m_progressCountdown != 0)
    {
        --m_progressCountdown;
        // Tested once, on the tick that takes the count from 1 to 0. A bar that is not full at
        // that moment leaves the interface as it is.
        if (m_progressCountdown == 0 && m_progress && (m_progress->Tag() == 0 || !m_progress->isVisible()) &&
            m_progress->ProgressBar()->value() == m_progress->ProgressBar()->maximum())
        {
            m_progress->hide();
            EnableUi(true);
        }
    }
    for (QFrame* led : {m_ledRx, m_ledTx})
    {
        led->setStyleSheet("background-color: rgb(128,128,128); border-radius: 6px;");
        led->setProperty("colour", "grey");
    }
}

void TMainFM::EnableUi(bool enable)
{
    m_uiDisabled = !enable;
    // The tool bar's Verbreken stays at hand while connected: it is how the user stops a long
    // transfer, which is what disables the rest. The other buttons get back what they had.
    for (QToolButton* button : m_topToolBar->findChildren<QToolButton*>())
    {
        // A valid property means the button's state is already saved. Without that test a second
        // EnableUi(false) would save the disabled state over the real one, and the button would
        // stay off after EnableUi(true).
        const QVariant own = button->property(ownEnabledProperty);
        if (enable && own.isValid())
        {
            button->setProperty(ownEnabledProperty, QVariant());
            button->setEnabled(own.toBool());
        }
        else if (!enable && !own.isValid() && !(m_connected && button->objectName() == "BtnConnect"))
        {
            // The attribute tells whether the button itself was disabled; isEnabled() would also
            // be false because of a disabled parent.
            button->setProperty(ownEnabledProperty, !button->testAttribute(Qt::WA_ForceDisabled));
            button->setEnabled(false);
        }
    }
    if (enable)
        m_topToolBar->setEnabled(true);
    m_sideToolBar->setEnabled(enable);
    if (QMdiSubWindow* active = m_mdi->activeSubWindow(); active && active->widget())
    {
        if (TEntityDialog* dialog = AsEntityDialog(active->widget()))
            dialog->EnablePages(enable);
        else
            active->widget()->setEnabled(enable);
    }
    // Queued events are handled before this returns, so other slots may run in the middle of the
    // caller.
    QCoreApplication::processEvents();
}

bool TMainFM::IsCommandEnabled(QObject* sender) const
{
    auto* action = qobject_cast<QAction*>(sender);
    if (!action)
        return !m_uiDisabled ||
               (m_connected && sender == m_topToolBar->findChild<QToolButton*>("BtnConnect"));
    if (!action->isEnabled())
        return false;
    // The parent item is the menu action of the menu the item sits in.
    auto* menu = qobject_cast<QMenu*>(action->parent());
    // A menu's own action has that menu as its parent in Qt. The comparison ends the recursion
    // there; without it the call would repeat on the same action forever.
    if (menu && menu->menuAction() != action)
        return IsCommandEnabled(menu->menuAction());
    return !m_uiDisabled;
}

void TMainFM::ShowConfigurationView()
{
    if (m_currentLocation && ConfigurationEditable())
    {
        OpenConfigForm(HasRight(RIGHT_USER_CONFIG_ONLY) ? 4 : 2);
        m_sideToolBar->show();
    }
    else
    {
        m_sideToolBar->hide();
        OpenConfigForm(0);
    }
}

int TMainFM::MessageDlgDefault(const std::string& text, T_MsgDlgType type, int defaultResult,
                               T_MsgDlgButtons buttons)
{
    m_defaultDialogResult = defaultResult;
    const int result = m_prompter->MessageDlg(text, type, buttons, defaultResult);
    m_defaultDialogResult = 0;
    return result;
}

void TMainFM::mnuAboutClick()
{
    if (m_about && IsCommandEnabled(sender()))
        m_prompter->ExecModal(*m_about);
}

void TMainFM::mnuOnlinesupportClick()
{
    QDesktopServices::openUrl(QUrl(QString::fromStdString(m_options.onlineSupportAddress)));
}
