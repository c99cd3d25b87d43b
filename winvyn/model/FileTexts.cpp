/*
 * Builds the Dutch message about a failed file action from a key, a path and an error number.
 */
#include "winvyn/model/FileTexts.h"

#include <cstdio>
#include <cstring>

const T_KeyedText FileTexts[] = {
    {FT_NOT_REMOVED, "%s kon niet worden verwijderd (%s) en blijft staan."},
    {FT_NOT_RENAMED, "%s kon niet worden hernoemd (%s); het staat nog onder de oude naam."},
    {FT_FOLDER_NOT_MADE, "De map %s kan niet worden gemaakt (%s)."},
    {FT_UNSYNCED,
     "%s is opgeslagen, maar de schijf heeft het niet bevestigd: bij een stroomonderbreking kan de "
     "vorige versie terugkomen. Sla opnieuw op om zeker te zijn."},
    {0, nullptr},
};

std::string FileText(int key, const std::string& path, int error)
{
    char text[2048];
    // The path fills the first %s and the reason the second; a row with one %s leaves the reason
    // unused. Longer texts are cut at 2047 characters.
    std::snprintf(text, sizeof text, FindText(FileTexts, key), path.c_str(), std::strerror(error));
    return text;
}
