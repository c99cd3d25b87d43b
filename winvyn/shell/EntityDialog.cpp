/*
 * Holds the registered dialog factories by tag and the one panel time function, and hands them out
 * as pointers that are null until something callable is registered.
 */
#include "winvyn/shell/EntityDialog.h"

#include <QWidget>

#include <map>

namespace
{
std::map<int, T_ConfigFormFactory>& Factories()
{
    // Built on first use, so a registration made during static initialization finds the map ready.
    static std::map<int, T_ConfigFormFactory> factories;
    return factories;
}
} // namespace

void RegisterConfigForm(int tag, T_ConfigFormFactory factory)
{
    Factories()[tag] = std::move(factory);
}

const T_ConfigFormFactory* ConfigFormFactory(int tag)
{
    const auto found = Factories().find(tag);
    // An empty function counts as unregistered, so a caller may invoke whatever a non-null result
    // points to.
    return found == Factories().end() || !found->second ? nullptr : &found->second;
}

namespace
{
T_PanelTimeDialog& PanelTime()
{
    static T_PanelTimeDialog show;
    return show;
}
} // namespace

void RegisterPanelTimeDialog(T_PanelTimeDialog show)
{
    PanelTime() = std::move(show);
}

const T_PanelTimeDialog* PanelTimeDialog()
{
    return PanelTime() ? &PanelTime() : nullptr;
}

TEntityDialog* AsEntityDialog(QWidget* form)
{
    return dynamic_cast<TEntityDialog*>(form);
}
