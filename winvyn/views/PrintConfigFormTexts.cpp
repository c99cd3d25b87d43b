/*
 * Holds the print window's tables: the category boxes and the button captions. One row of the
 * first table drives both the making of a box and the later printing of its category, which finds
 * the box again by name.
 */
#include "winvyn/views/PrintConfigFormTexts.h"

// Column and row count from 1: CheckBoxUsers at 2, 5 lands on columnX[1] and rowY[4], which is
// 152, 84. Names must stay unique, and there is no end row, so printCategoryCount has to match.
constinit const T_PrintCategory PrintCategories[printCategoryCount] = {
    {"CheckBoxDevices", 1, 4, 1, true},
    {"CheckBoxSystem", 1, 1, 2, true},
    {"CheckBoxAreas", 1, 2, 3, true},
    {"CheckBoxUsers", 2, 5, 4, true},
    {"CheckBoxKeypads", 1, 3, 5, true},
    {"CheckBoxInputs", 1, 6, 6, true},
    {"CheckBoxOutputs", 1, 5, 7, true},
    {"CheckBoxTampers", 1, 7, 8, true},
    {"CheckBoxPacs", 2, 1, 13, true},
    {"CheckBoxDutySchedules", 2, 3, 14, true},
    {"CheckBoxHolidaySchedules", 2, 4, 19, true},
    {"CheckBoxBandits", 2, 7, 15, false},
    {"CheckBoxEvents", 2, 2, 18, true},
    {"CheckBoxUserGroups", 2, 6, 30, true},
    {"CheckBoxCards", 3, 1, 26, true},
    {"CheckBoxCardReaders", 3, 2, 27, true},
    {"CheckBoxDoors", 3, 3, 28, true},
    {"CheckBoxDoorGroups", 3, 4, 29, true},
};

constinit const T_CaptionText PrintConfigFormCaptions[] = {
    {"btnSelAll", "Selecteer alles"},
    {"btnDeselAll", "Deselecteer alles"},
    {"BtnPrint", "Print"},
    {nullptr, nullptr},
};
