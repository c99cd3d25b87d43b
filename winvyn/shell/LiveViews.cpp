/*
 * Keeps one factory for each modal view, where a later registration replaces an earlier one, and
 * finds the event window's interface behind a plain widget by a cast.
 */
#include "winvyn/shell/LiveViews.h"

#include <QDialog>

#include <map>

namespace
{
std::map<T_ModalView, T_ModalViewFactory>& Factories()
{
    static std::map<T_ModalView, T_ModalViewFactory> factories;
    return factories;
}
} // namespace

TEventView* AsEventView(QWidget* form)
{
    return dynamic_cast<TEventView*>(form);
}

void RegisterModalView(T_ModalView view, T_ModalViewFactory factory)
{
    Factories()[view] = std::move(factory);
}

const T_ModalViewFactory* ModalViewFactory(T_ModalView view)
{
    const auto found = Factories().find(view);
    return found == Factories().end() ? nullptr : &found->second;
}
