#pragma once

#include "winvyn/model/TextTables.h"

class QObject;
class QWidget;

// Puts the texts of a caption table on a window: a row naming the window itself sets its
// title; a row naming a control the window holds (by object name, at any depth) sets that
// control's caption. Controls without a caption (edits, lists) and names that match nothing
// are left alone. Called once while a window is built.
void TranslateForm(QWidget* form, const T_CaptionText* captions);

// Sets the caption of a control that has one (buttons, labels, actions, group boxes, menus);
// false for any other object, which is left as it was.
bool SetControlCaption(QObject* control, const char* text);
