/*
 * Loads Qt's own translation and keeps the translator only if both loading and installing succeed.
 */
#include "platform/forms/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace Forms
{

QString QtTranslationsFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool InstallQtTranslations(QCoreApplication& application, const QString& language, const QString& folder)
{
    // The application as parent keeps the translator alive while its texts are in use.
    auto* translator = new QTranslator(&application);
    if (translator->load("qtbase_" + language, folder.isEmpty() ? QtTranslationsFolder() : folder) &&
        QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

} // namespace Forms
