/*
 * Walks a caption table until a row without a name and matches rows to objects by object name, so
 * names must be set before the call. The object's type decides whether the caption is set as text
 * or as title.
 */
#include "winvyn/shell/TranslateForm.h"

#include "platform/forms/Text.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QWidget>

bool SetControlCaption(QObject* control, const char* text)
{
    const QString caption = Forms::FromBytes(text ? text : "");
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(caption);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(caption);
    else if (auto* action = qobject_cast<QAction*>(control))
        action->setText(caption);
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(caption);
    else if (auto* menu = qobject_cast<QMenu*>(control))
        menu->setTitle(caption);
    else
        return false;
    return true;
}

void TranslateForm(QWidget* form, const T_CaptionText* captions)
{
    if (!form || !captions)
        return;
    for (const T_CaptionText* row = captions; row->name; ++row)
    {
        const QString name = QString::fromLatin1(row->name);
        if (form->objectName() == name)
        {
            // A form embedded in another widget has no title bar, so it is treated as a control,
            // such as a group box.
            if (form->isWindow())
                form->setWindowTitle(Forms::FromBytes(row->text ? row->text : ""));
            else
                SetControlCaption(form, row->text);
            continue;
        }
        // The search yields one object, so a second control with the same name keeps its caption.
        if (QObject* control = form->findChild<QObject*>(name))
            SetControlCaption(control, row->text);
    }
}
