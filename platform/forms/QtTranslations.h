#pragma once

// Qt's own texts (the standard buttons, the file and input dialogs) in the program's language;
// the texts the program gives itself are not touched.

#include <QString>

class QCoreApplication;

namespace Forms
{

// Where Qt keeps the translations of its own texts.
QString QtTranslationsFolder();

// Loads Qt's translation of its own texts into the language ("nl": qtbase_nl.qm) from the folder
// (empty: QtTranslationsFolder) and installs it in the application, which owns it. False, with
// nothing installed, when the file is missing or cannot be read: Qt's texts then stay English.
bool InstallQtTranslations(QCoreApplication& application, const QString& language,
                           const QString& folder = {});

} // namespace Forms
