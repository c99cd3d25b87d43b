/*
 * Opens, closes and finds the configuration windows in the MDI area and keeps the tool bars in
 * step with them. A window is known by its tag, which selects its row in m_configForms.
 * OpenConfigForm makes and fills a window, and posts a message naming the handle of the one that
 * was there before. OnMdiDestroy later finds that one by its handle and closes it, so the old and
 * the new window can exist side by side for a while. Lookups by kind go through the rows, which
 * CloseConfigForm clears.
 */
#include "platform/forms/Text.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/shell/EntityDialog.h"
#include "winvyn/shell/FormBroadcast.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/SmallWindows.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QToolButton>

namespace
{
constexpr const char* tagProperty = "Tag";
constexpr const char* handleProperty = "Handle";

// The window handle of a configuration window, which goes with the window: messages posted
// to it reach the window's own procedure when it has one.
class TFormHandle final : public QObject, public Platform::TWindowProc
{
public:
    // The form owns this object as its QObject parent, so the handle ends with the form. It is
    // also stored as a property, from which FormHandle can read it off a plain QWidget.
    explicit TFormHandle(QWidget* form) : QObject(form), m_handle(Platform::CreateWindowHandle(this))
    {
        form->setProperty(handleProperty, QVariant::fromValue(quintptr(m_handle)));
        RegisterFormHandle(m_handle);
    }
    ~TFormHandle() override
    {
        // Unregistered first, so that the registry does not hold a handle already destroyed.
        UnregisterFormHandle(m_handle);
        Platform::DestroyWindowHandle(m_handle);
    }
    TFormHandle(const TFormHandle&) = delete;
    TFormHandle& operator=(const TFormHandle&) = delete;

    Platform::LRESULT WndProc(Platform::UINT message, Platform::WPARAM wParam,
                              Platform::LPARAM lParam) override
    {
        if (auto* procedure = dynamic_cast<Platform::TWindowProc*>(parent()))
            return procedure->WndProc(message, wParam, lParam);
        return 0;
    }

private:
    Platform::HWND m_handle;
};

Platform::HWND FormHandle(const QWidget* form)
{
    return form ? reinterpret_cast<Platform::HWND>(form->property(handleProperty).value<quintptr>())
                : nullptr;
}

// -1 for a window without a tag.
int FormTag(const QWidget* form)
{
    const QVariant tag = form ? form->property(tagProperty) : QVariant();
    return tag.isValid() ? tag.toInt() : -1;
}

// The placeholder, or the dialog registered for the tag; null for a tag without one.
QWidget* CreateConfigForm(TMainFM& main, int tag)
{
    if (tag == 0)
        return new TEditDisabledForm;
    const T_ConfigFormFactory* factory = ConfigFormFactory(tag);
    return factory ? (*factory)(main, main.CurrentLocation()) : nullptr;
}
} // namespace

// ModelSetA locations can be edited once their version range is nonzero; the others just need a
// product code other than PRODUCT_AUTO.
bool TMainFM::ConfigurationEditable() const
{
    if (!m_currentLocation || m_currentLocation->ProductCode() == PRODUCT_AUTO)
        return false;
    if (!m_currentLocation->InModelSet(ModelSetA))
        return true;
    return m_currentLocation->VersionRange() != 0;
}

// Returns a window only when it has just made one. Null can also mean that the first child already
// has this tag, that the row holds a window, or that a right or factory is lacking. ShowCard falls
// back to ConfigFormOfKind for this reason.
QWidget* TMainFM::OpenConfigForm(int tag)
{
    m_openedFormTag = tag;
    const QList<QMdiSubWindow*> children = m_mdi->subWindowList();
    if (!children.isEmpty() && FormTag(children.first()->widget()) == tag)
        return nullptr;
    // Posted rather than closed here, so the old window goes after the new one is in place. If it
    // has gone by then, OnMdiDestroy finds no match and does nothing.
    if (!children.isEmpty())
        Platform::PostMessage(m_handle, WM_MDIDESTROY, 0,
                              reinterpret_cast<Platform::LPARAM>(FormHandle(children.first()->widget())));
    if (tag == 18 && !HasRight(RIGHT_VIEW_LOG))
    {
        Message(MainText(75), MT_ERROR);
        return nullptr;
    }
    QWidget* made = nullptr;
    const int row = ConfigFormRowIndex(tag);
    // Tag 0 gets a new placeholder even while its row still holds one, which is why CloseMdiChild
    // compares the window with the row.
    if (row >= 0 && (tag == 0 || !m_configForms[row]))
        made = CreateConfigForm(*this, tag);
    if (made)
    {
        m_configForms[row] = made;
        made->setProperty(tagProperty, tag);
        new TFormHandle(made);
        QMdiSubWindow* window = m_mdi->addSubWindow(made, Qt::FramelessWindowHint);
        // Closing then deletes the window together with its form, and the QPointer in the row
        // turns null by itself.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->showMaximized();
    }
    SelectSideToolBarItem(tag);
    if (TEntityDialog* dialog = AsEntityDialog(made))
    {
        dialog->SetKind(std::uint8_t(tag));
        if (const TVynList* list = m_currentLocation ? EntityList(std::uint8_t(tag)) : nullptr)
        {
            const TVynEntity* first = list->First();
            for (TVynEntity* entity = list->First(); entity; entity = entity->Next())
                dialog->UpdateEntityNode(entity);
            dialog->SelectEntity(first ? first->Index() : 0);
        }
    }
    return made;
}

void TMainFM::SelectSideToolBarItem(int tag)
{
    for (QToolButton* item : m_sideToolBar->findChildren<QToolButton*>())
    {
        if (item->property(tagProperty).toInt() == tag)
        {
            item->setCheckable(true);
            item->setChecked(true);
            for (QToolButton* other : m_sideToolBar->findChildren<QToolButton*>())
            {
                if (other != item)
                    other->setChecked(false);
            }
            return;
        }
    }
}

void TMainFM::SideToolBarSectionsItemClick(QObject* item)
{
    if (m_itemClicking || !item)
        return;
    if (!m_currentLocation)
    {
        Message(MainText(79), MT_INFORMATION);
        return;
    }
    const int tag = item->property(tagProperty).toInt();
    if (tag == 18 && !HasRight(RIGHT_VIEW_LOG))
    {
        Message(MainText(75), MT_WARNING);
        // The click may already have moved the mark, so it goes back to the button of the current
        // window.
        if (QMdiSubWindow* active = m_mdi->currentSubWindow())
            SelectSideToolBarItem(FormTag(active->widget()));
        return;
    }
    // Under this right, tags 18 and 4 still pass: a click on tag 2 shows the message and puts the
    // mark on 4.
    if (tag != 18 && tag != 4 && HasRight(RIGHT_USER_CONFIG_ONLY))
    {
        Message(MainText(75), MT_WARNING);
        SelectSideToolBarItem(4);
        return;
    }
    // Blocks a nested click while the form opens. It is reset on an exception too, or the side bar
    // would ignore clicks from then on.
    m_itemClicking = true;
    try
    {
        OpenConfigForm(tag);
    }
    catch (...)
    {
        m_itemClicking = false;
        throw;
    }
    m_itemClicking = false;
}

void TMainFM::ReopenConfigForm()
{
    QMdiSubWindow* active = m_mdi->currentSubWindow();
    const int tag = active ? FormTag(active->widget()) : -1;
    if (tag < 0 || !ConfigFormOfKind(std::uint8_t(tag)))
        return;
    // Has to empty the row first: for a tag other than 0, OpenConfigForm makes nothing while the
    // row holds a window.
    CloseConfigForm(tag);
    OpenConfigForm(tag);
}

void TMainFM::CloseConfigForm(int tag)
{
    const int row = ConfigFormRowIndex(tag);
    if (row < 0)
        return;
    QWidget* form = m_configForms[row];
    // Cleared before closing, so that lookups made during the close no longer find the form.
    m_configForms[row] = nullptr;
    if (!form)
        return;
    if (auto* window = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        window->close();
    else
        form->close();
}

void TMainFM::OnMdiDestroy(Platform::LPARAM lParam)
{
    const auto handle = reinterpret_cast<Platform::HWND>(lParam);
    if (!handle)
        return;
    for (QMdiSubWindow* child : m_mdi->subWindowList())
    {
        QWidget* form = child->widget();
        if (FormHandle(form) != handle)
            continue;
        CloseMdiChild(child);
        return;
    }
}

void TMainFM::CloseMdiChild(QMdiSubWindow* child)
{
    // The row may hold a newer window of the same tag by now: only this one goes.
    QWidget* form = child->widget();
    const int tag = FormTag(form);
    const int row = ConfigFormRowIndex(tag);
    if (row >= 0 && m_configForms[row] == form)
        CloseConfigForm(tag);
    else
        child->close();
}

// Pending messages are flushed and events handled first; the main queue then stays disabled until
// the last window is gone.
void TMainFM::CloseAllConfigForms()
{
    if (m_diagnostics)
        m_diagnostics->hide();
    if (m_mainQueue)
        m_mainQueue->FlushMessages(nullptr);
    QCoreApplication::processEvents();
    if (m_mainScheduler)
        m_mainScheduler->Disable(m_mainQueue);
    for (QList<QMdiSubWindow*> children; !(children = m_mdi->subWindowList()).isEmpty();)
    {
        QPointer<QMdiSubWindow> first = children.first();
        CloseMdiChild(first);
        // A local loop around processEvents does not carry out deferred deletes, so they are sent
        // explicitly. The QPointer then shows whether the window really went.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        // A window that would not close still goes, so that the loop ends.
        if (first && m_mdi->subWindowList().contains(first.data()))
            delete first.data();
    }
    if (m_mainScheduler)
        m_mainScheduler->Enable(m_mainQueue);
}

QWidget* TMainFM::RegisteredForm(int tag) const
{
    const int row = ConfigFormRowIndex(tag);
    return row >= 0 ? m_configForms[row].data() : nullptr;
}

// Unlike RegisteredForm, this passes over windows whose row is not marked configForm.
QWidget* TMainFM::ConfigFormOfKind(std::uint8_t kind) const
{
    const int row = ConfigFormRowIndex(kind);
    return row >= 0 && ConfigFormRows[row].configForm ? m_configForms[row].data() : nullptr;
}

TEntityDialog* TMainFM::EntityDialogOfKind(std::uint8_t kind) const
{
    return AsEntityDialog(ConfigFormOfKind(kind));
}

TEntityDialog* TMainFM::ActiveEntityDialog() const
{
    return AsEntityDialog(ActiveConfigForm());
}

TEntityDialog* TMainFM::FirstChildDialog() const
{
    const QList<QMdiSubWindow*> children = m_mdi->subWindowList();
    return children.isEmpty() ? nullptr : AsEntityDialog(children.first()->widget());
}

// Goes by number, not by focus: with kinds 5 and 9 both registered, the window of kind 5 is
// returned.
QWidget* TMainFM::ActiveConfigForm() const
{
    for (std::uint8_t kind = 0; kind < 128; ++kind)
    {
        if (QWidget* form = ConfigFormOfKind(kind))
            return form;
    }
    return nullptr;
}

std::vector<Platform::HWND> TMainFM::ConfigFormHandles() const
{
    std::vector<Platform::HWND> handles;
    for (const QPointer<QWidget>& form : m_configForms)
    {
        if (Platform::HWND handle = FormHandle(form))
            handles.push_back(handle);
    }
    return handles;
}

// Without a location, access control counts as supported. Where the location lacks it and the
// current window is of such a kind, form 2 is opened instead.
void TMainFM::RefreshToolBars(bool connected)
{
    const bool access = !m_currentLocation || m_currentLocation->SupportsAccessControl(connected);
    if (QMdiSubWindow* active = m_mdi->currentSubWindow();
        active && !access && IsAccessControlKind(std::uint8_t(FormTag(active->widget()))))
        OpenConfigForm(2);
    for (QToolButton* item : m_sideToolBar->findChildren<QToolButton*>())
        item->setEnabled(access || !IsAccessControlKind(std::uint8_t(item->property(tagProperty).toInt())));
    const bool editable = m_currentLocation && ConfigurationEditable();
    const bool open = m_currentLocation != nullptr;
    const bool diagnostics = open && m_currentLocation->InModelSet(ModelSetA) && connected;
    // Offline with a configuration that cannot be edited, just BtnDownload is enabled. Connected,
    // it is BtnPrint, BtnSave and, on ModelSetA, BtnDiagnostics.
    const struct
    {
        const char* name;
        bool enabled;
    } buttons[] = {
        {"BtnNew", open && editable && !connected},
        {"BtnOpen", open && editable && !connected},
        {"BtnDownload", open && !connected},
        {"BtnUpload", open && editable && !connected},
        {"BtnPrint", open && (editable || connected)},
        {"BtnSave", open && (editable || connected)},
        {"BtnDiagnostics", diagnostics},
    };
    for (const auto& button : buttons)
    {
        if (auto* control = m_topToolBar->findChild<QWidget*>(button.name))
            control->setEnabled(button.enabled);
    }
}

// Passing true also enables buttons that RefreshToolBars had disabled, so that method has to run
// afterwards where their states matter.
void TMainFM::EnableTopToolBar(bool enabled)
{
    m_topToolBar->setEnabled(enabled);
    for (QWidget* control : m_topToolBar->findChildren<QWidget*>())
        control->setEnabled(enabled);
}
