#include "winvyn/shell/FormBroadcast.h"

#include "platform/forms/Window.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace
{
// The handles of the windows that take messages without being a TWindow (the configuration
// windows), in the order they were made.
std::vector<Platform::HWND>& FormHandles()
{
    static std::vector<Platform::HWND> handles;
    return handles;
}

// The modal forms made active, the last one on top.
std::vector<Platform::HWND>& ActiveHandles()
{
    static std::vector<Platform::HWND> handles;
    return handles;
}
} // namespace

void ActivateFormHandle(Platform::HWND handle)
{
    ActiveHandles().push_back(handle);
}

void DeactivateFormHandle(Platform::HWND handle)
{
    auto& handles = ActiveHandles();
    handles.erase(std::remove(handles.begin(), handles.end(), handle), handles.end());
}

Platform::HWND ActiveFormHandle()
{
    return ActiveHandles().empty() ? nullptr : ActiveHandles().back();
}

void RegisterFormHandle(Platform::HWND handle)
{
    FormHandles().push_back(handle);
}

void UnregisterFormHandle(Platform::HWND handle)
{
    auto& handles = FormHandles();
    handles.erase(std::remove(handles.begin(), handles.end(), handle), handles.end());
}

void PostToScreenForms(Platform::UINT message, Platform::WPARAM wParam, Platform::LPARAM lParam)
{
    for (QWidget* top : QApplication::topLevelWidgets())
    {
        if (auto* form = qobject_cast<Forms::TWindow*>(top))
            Platform::PostMessage(form->Handle(), message, wParam, lParam);
        for (Forms::TWindow* form : top->findChildren<Forms::TWindow*>())
            Platform::PostMessage(form->Handle(), message, wParam, lParam);
    }
    for (Platform::HWND handle : FormHandles())
        Platform::PostMessage(handle, message, wParam, lParam);
}
