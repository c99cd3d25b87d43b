#pragma once

#include "winvyn/model/TextTables.h"

// Texts of the download, upload and live commands that the model's tables do not hold: the
// firmware notices of an upload, a configuration without a system, a refused entity (its kind, number and
// name), and a transfer cut off by the link going down.
enum T_TransferText : int
{
    TT_NO_ACCESS_CONTROL = 1,
    TT_NO_ANTIMASK,
    TT_UPLOAD_REFUSED,
    TT_UPLOAD_CUT,
    TT_DOWNLOAD_CUT,
    TT_DOWNLOAD_CUT_RESTORED,
    TT_NO_SYSTEM,
};
extern const T_KeyedText TransferTexts[];

inline const char* TransferText(int key)
{
    return FindText(TransferTexts, key);
}
