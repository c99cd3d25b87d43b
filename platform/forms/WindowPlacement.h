#pragma once

// Where new windows come up. A dialog belongs to the window that opened it and comes up above
// it, also when that window stays on top; a window of its own is placed in the middle of its
// owner or screen rather than where the window system puts an unplaced window (without a
// window manager: over the main window's menus at the screen's corner).

#include <QPointer>
#include <QWidget>

#include <utility>

namespace Forms
{

// The window a dialog opened now belongs to: the modal dialog in front, else the program's
// active window, else the fallback (may be null).
QWidget* DialogOwner(QWidget* fallback = nullptr);

// A dialog made for an owner that may be closed and freed while the dialog waits for the user
// (which frees the dialog with it): null from then on; what is left is freed with this.
template <typename T> class TOwnedDialog final
{
public:
    template <typename... A>
    explicit TOwnedDialog(A&&... arguments) : m_dialog(new T(std::forward<A>(arguments)...))
    {
    }
    TOwnedDialog(const TOwnedDialog&) = delete;
    TOwnedDialog& operator=(const TOwnedDialog&) = delete;
    ~TOwnedDialog() { delete m_dialog.data(); }
    T* get() const { return m_dialog.data(); }
    T* operator->() const { return m_dialog.data(); }
    explicit operator bool() const { return !m_dialog.isNull(); }

private:
    QPointer<T> m_dialog;
};

// A dialog of an owner that stays on top stays on top as well: the window manager would
// otherwise keep the owner in its higher layer, above the dialog it waits for. Call before
// the dialog is shown.
void KeepAboveOwner(QWidget& dialog);

// Centres the window on the owner when the owner is shown, else on the owner's screen (the
// primary screen without one), keeping its top left corner on that screen's free area.
void CentreOn(QWidget& window, const QWidget* owner);

// Centres the window on the screen the widget is on (the primary screen without one).
void CentreOnScreen(QWidget& window, const QWidget* onScreenOf);

} // namespace Forms
