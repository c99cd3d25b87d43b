// The program's entry: one running copy per user, the monitor, the windows in their order,
// the message loop.

#include "kov/console/Monitor.h"
#include "kov/runtime/Config.h"
#include "kov/runtime/FileReplacement.h"
#include "platform/forms/PlatformServices.h"
#include "platform/forms/QtTranslations.h"
#include "platform/forms/Text.h"
#include "winvyn/dialogs/ConfigForm.h"
#include "winvyn/dialogs/DateEditForm.h"
#include "winvyn/dialogs/LedColorForm.h"
#include "winvyn/model/ProgramSettings.h"
#include "winvyn/shell/LoginForm.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/MainFMLink.h"
#include "winvyn/shell/PasswordForm.h"
#include "winvyn/shell/ServerForm.h"
#include "winvyn/shell/SingleInstance.h"
#include "winvyn/shell/SmallWindows.h"
#include "winvyn/views/DiagnForm.h"
#include "winvyn/views/RegisterLiveViews.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr const char* instanceName = "WinVyn, Kovmark";

struct T_StartOptions
{
    std::string dataFolder;
    int quitAfterMs{0};
    // The rest, for the main window: its switches and a link.
    std::vector<std::string> arguments;
};

T_StartOptions ParseStartOptions(int argc, char** argv)
{
    T_StartOptions options;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--data-folder") == 0 && i + 1 < argc)
            options.dataFolder = argv[++i];
        else if (std::strcmp(argv[i], "--quit-after-ms") == 0 && i + 1 < argc)
            options.quitAfterMs = std::atoi(argv[++i]);
        else
            options.arguments.emplace_back(argv[i]);
    }
    return options;
}
} // namespace

int main(int argc, char** argv)
{
    const T_StartOptions start = ParseStartOptions(argc, argv);
    // The running copy's window; the instance socket's thread posts to it.
    static std::atomic<Platform::HWND> mainWindow{nullptr};
    static const Platform::UINT activateMessage = Platform::RegisterWindowMessage(instanceName);
    TSingleInstance instance(instanceName);
    const bool first = instance.CheckSingleInstance({
        []
        {
            if (Platform::HWND window = mainWindow.load())
                Platform::PostMessage(window, activateMessage, 0, 0);
        },
        [](std::uint32_t command)
        {
            if (Platform::HWND window = mainWindow.load())
                Platform::PostMessage(window, WM_REMOTE_COMMAND, command, 0);
        },
    });
    if (!first)
    {
        // As with a running copy that was heard, this one ends: a second copy must not open
        // the same data beside it.
        if (!instance.Answered())
            std::fprintf(stderr, "WinVyn: the running copy did not answer within %lld ms\n",
                         static_cast<long long>(TSingleInstance::defaultAnswerTime.count()));
        return 0;
    }

    // The library's settings file lives with the program's data, never in the folder the
    // program was started from.
    T_ProgramSettings settings;
    settings.dataFolder = start.dataFolder;
    const std::string dataFolder = DataFolder(settings);
    // Without it the program still starts: what it cannot save there, it tells.
    if (!KovLibrary::TFileReplacement::MakeFolders(dataFolder))
        std::fprintf(stderr, "WinVyn: cannot make the data folder %s: %s\n", dataFolder.c_str(),
                     std::strerror(errno));
    const std::string configFile = dataFolder + "/config.txt";
    KovLibrary::TConfig::SetConfigFile(configFile.c_str());
    auto monitor = std::make_unique<KovLibrary::TMonitor>("WinVyn");
    int result = 0;
    {
        QApplication application(argc, argv);
        QApplication::setApplicationName("WinVyn");
        // Qt's own buttons and dialogs speak the program's language; without the file they
        // speak English, and the program runs all the same.
        if (!Forms::InstallQtTranslations(application, "nl"))
            std::fprintf(stderr,
                         "WinVyn: Qt's Dutch texts (qtbase_nl.qm) are not in %s; its dialogs stay English\n",
                         Forms::QtTranslationsFolder().toLocal8Bit().constData());
        Forms::InstallPlatformServices();
        try
        {
            TQtPrompter prompter;
            T_MainOptions options;
            options.settings.dataFolder = start.dataFolder;
            options.prompter = &prompter;
            options.createLink = TMainFMLink::Create;
            // Read again: the application took out the options that were its own.
            options.arguments = ParseStartOptions(argc, argv).arguments;
            const char* debugging = std::getenv("WINVYN_DEBUG");
            options.debugging = debugging && std::strcmp(debugging, "1") == 0;
            if (start.quitAfterMs > 0)
                QTimer::singleShot(start.quitAfterMs, &application, [] { QCoreApplication::exit(0); });
            RegisterConfigDialogs();
            RegisterLiveViews();
            TMainFM mainForm(options);
            prompter.SetParent(&mainForm);
            if (mainForm.Constructed())
            {
                TProgressBarFM progress;
                TPasswordForm password(prompter, &mainForm);
                mainForm.SetPasswordForm(&password);
                TDateEditForm date;
                TAboutForm about(&mainForm);
                TLoginForm login(prompter);
                TledColorForm ledColor(&prompter);
                TDiagnForm diagnostics(mainForm);
                TServerForm server(mainForm);
                TPopupFm popup;
                mainForm.SetStartupForms(&progress, &about, &login, &popup, &diagnostics);
                mainWindow = mainForm.Handle();
                mainForm.showMaximized();
                result = QApplication::exec();
                mainWindow = nullptr;
            }
        }
        catch (const std::exception& error)
        {
            QMessageBox::critical(nullptr, "WinVyn", Forms::FromBytes(error.what()));
        }
        catch (...)
        {
            QMessageBox::critical(nullptr, "WinVyn", QString());
        }
    }
    monitor.reset();
    return result;
}
