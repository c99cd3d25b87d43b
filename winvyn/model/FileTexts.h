#pragma once

#include "winvyn/model/TextTables.h"

#include <string>

// What the program tells of a file it could not change as asked, each naming the file: one not
// removed, one not renamed, a folder not made, and one put in place whose folder did not sync.
enum T_FileText : int
{
    FT_NOT_REMOVED = 1,
    FT_NOT_RENAMED,
    FT_FOLDER_NOT_MADE,
    FT_UNSYNCED,
};
extern const T_KeyedText FileTexts[];

// The text of the key filled in with the path and the reason the error number gives (which
// FT_UNSYNCED does not tell).
std::string FileText(int key, const std::string& path, int error);
