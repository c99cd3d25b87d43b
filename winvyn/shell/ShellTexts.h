#pragma once

#include "winvyn/model/TextTables.h"

// Texts of the main window and the small windows that the model's tables do not hold.

// The version range list: 0 "Auto", 1 "< 2.45", 2 ">= 2.45" (ended by key -1).
extern const T_KeyedText VersionRangeTexts[];
// The "Editing disabled" placeholder's captions.
extern const T_CaptionText EditDisabledFormCaptions[];

// The shell's own messages, beyond the text tables: first start, an unreadable database,
// names that cannot be folder names, a folder that could not be renamed, a failed upload,
// a finished upload, a login tried again too soon, an unreadable database with a good copy,
// a new location's folder that already holds files, a server port that could not be opened, a
// missing database with a good copy; the headings of the file lists of a data-password change;
// a database not as the program saved it with a good copy, one such kept aside by a save, and
// one such without a good copy; a
// data-password change cut short, undone at the start or not; a user's damaged record in the
// database while the good copy knows the password given; a change's journal that could not be
// put aside or removed; a database copy that could not take a new data password; received
// event-log entries that could not be saved or erased, or whose erasing the next opening
// finishes; what could not be removed; a folder an interrupted change left that a start could
// not put where the database names it.
enum T_ShellText : int
{
    ST_CHOOSE_PASSWORD = 1,
    ST_FIRST_START,
    ST_DB_UNREADABLE,
    ST_DB_KEPT_AS,
    ST_BAD_NAME,
    ST_RENAME_FAILED,
    ST_UPLOAD_FAILED,
    ST_UPLOAD_DONE,
    ST_LOGIN_WAIT,
    ST_PATH_OUTSIDE,
    ST_DB_BACKUP,
    ST_FOLDER_IN_USE,
    ST_SERVER_PORT_TAKEN,
    ST_DB_MISSING_BACKUP,
    ST_FILES_UNDER_NEW_PASSWORD,
    ST_FILES_UNDER_OLD_PASSWORD,
    ST_FILES_NOT_UNDER_OLD_PASSWORD,
    ST_DB_CHANGED_BACKUP,
    ST_DB_KEPT_ASIDE,
    ST_DB_CHANGED_NO_BACKUP,
    ST_DATA_PASSWORD_UNDONE,
    ST_DATA_PASSWORD_NOT_UNDONE,
    ST_LOGIN_DAMAGED_RECORD,
    ST_DATA_PASSWORD_NO_ADAPTER,
    ST_DATA_PASSWORD_JOURNAL_DAMAGED,
    ST_DATA_PASSWORD_GO_ON,
    ST_FILES_UNDER_EITHER_PASSWORD,
    ST_FILES_UNDER_STORED_PASSWORD,
    ST_FILES_UNDER_OTHER_PASSWORD,
    ST_DATA_PASSWORD_JOURNAL_STAYS,
    ST_DATA_PASSWORD_JOURNAL_LEFT,
    ST_DB_COPY_REMOVED,
    ST_DB_COPY_NOT_REMOVED,
    ST_LOG_NOT_SAVED,
    ST_LOG_NOT_ERASED,
    ST_LOG_ERASED_AT_OPENING,
    ST_FOLDER_NOT_PLACED,
};
extern const T_KeyedText ShellTexts[];

inline const char* ShellText(int key)
{
    return FindText(ShellTexts, key);
}
inline const char* MainText(int key)
{
    return FindText(MainTexts, key);
}
