#pragma once
// The download and upload buttons pressed through their handlers: the tool bar enables them by
// the connection state, which the tests and benches set up by hand.

#include "winvyn/shell/MainFM.h"

#include <QToolButton>

#include <string>

// True when the name is one of the two transfer buttons (and it was pressed).
inline bool PressTransferButton(TMainFM& main, const std::string& name)
{
    auto* button = main.findChild<QToolButton*>(QString::fromStdString(name));
    if (name == "BtnUpload")
        main.BtnUploadClick(button);
    else if (name == "BtnDownload")
        main.BtnDownloadClick(button);
    else
        return false;
    return true;
}
