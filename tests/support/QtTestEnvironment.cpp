// The one application object of a GUI test binary, made before the first test and removed
// after the last; the runner sets QT_QPA_PLATFORM=offscreen. Qt's own texts are Dutch, as the
// program makes them, so that the tests see what users see. What Qt keeps of its own between
// runs (the file dialog's columns and folders) goes to a folder of the binary's own, so that no
// run starts from what an earlier one or the user left.

#include "platform/forms/QtTranslations.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
class TQtEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        Forms::InstallQtTranslations(*m_application, "nl");
        m_settings = std::make_unique<QTemporaryDir>();
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, m_settings->path());
    }
    void TearDown() override
    {
        m_application.reset();
        m_settings.reset();
    }

private:
    int m_argc{1};
    char m_name[16] = "tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
    std::unique_ptr<QTemporaryDir> m_settings;
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new TQtEnvironment);
} // namespace
