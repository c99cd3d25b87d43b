#include "winvyn/shell/FormBroadcast.h"

#include "platform/forms/Window.h"

#include <QApplication>
#include <QWidget>

void PostToScreenForms(Platform::UINT message, Platform::WPARAM wParam, Platform::LPARAM lParam)
{
    for (QWidget* top : QApplication::topLevelWidgets())
    {
        if (auto* form = qobject_cast<Forms::TWindow*>(top))
            Platform::PostMessage(form->Handle(), message, wParam, lParam);
        for (Forms::TWindow* form : top->findChildren<Forms::TWindow*>())
            Platform::PostMessage(form->Handle(), message, wParam, lParam);
    }
}
