#pragma once
// What the benches of the main window share: a prompter that answers everything at once, one
// fixed network adapter, the login and the tests' full configuration opened as a location.

#include "tests/fixtures/FullConfiguration.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/LoginForm.h"
#include "winvyn/shell/MainFM.h"

#include <QApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Bench
{
class TQuietPrompter final : public TShellPrompter
{
public:
    int MessageDlg(const std::string&, T_MsgDlgType, T_MsgDlgButtons, int) override { return MR_OK; }
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    bool PasswordQuery(const std::string&, const std::string&, std::string&) override { return false; }
    int ExecModal(QDialog&) override { return 0; }
};

// Says OK to every box and gives "bench" for every password (the first start's data password).
class TAnswerPrompter final : public TShellPrompter
{
public:
    int MessageDlg(const std::string&, T_MsgDlgType, T_MsgDlgButtons, int) override { return MR_OK; }
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    bool PasswordQuery(const std::string&, const std::string&, std::string& value) override
    {
        value = "bench";
        return true;
    }
    int ExecModal(QDialog&) override { return 0; }
};

class TOneAdapter final : public TAdapterSource
{
public:
    explicit TOneAdapter(std::string name = "eth0", std::string address = "10.0.0.2")
        : m_name(std::move(name)), m_address(std::move(address))
    {
    }
    std::vector<T_NetworkAdapter> Adapters() const override
    {
        return {{m_name, m_address, "00:11:22:33:44:55"}};
    }

private:
    std::string m_name;
    std::string m_address;
};

// A main window on the folder without its timer, asking the prompter and seeing the adapters.
inline T_MainOptions QuietOptions(const std::string& folder, TShellPrompter& prompter,
                                  const TAdapterSource& adapters)
{
    T_MainOptions options;
    options.settings.dataFolder = folder;
    options.prompter = &prompter;
    options.adapters = &adapters;
    options.startTimer = false;
    return options;
}

// Answers the login window as "admin" with the password; any other dialog is rejected.
inline int AnswerLogin(QDialog& dialog, const std::string& password)
{
    auto* login = dynamic_cast<TLoginForm*>(&dialog);
    if (!login)
        return QDialog::Rejected;
    login->UsernameEdit()->setText("admin");
    login->PasswordEdit()->setText(QString::fromStdString(password));
    login->PasswordEditKeyDown(Qt::Key_Return);
    return dialog.result();
}

// A new location of the first group with the tests' full configuration (largest family, newer
// generation, version range 2), open in the main window; the number of entities built.
inline std::size_t OpenFullConfiguration(TMainFM& main, TLocation*& location)
{
    location = main.CreateLocation(main.ProgramDb().Groups().First(), "Kantoor", "10.0.0.5");
    location->SetProduct(FullConfiguration::largestModel);
    location->SetVersionRange(2);
    location->SetVersion(T_VynProductVersion{0xFD, 0xFF, {}});
    main.OpenLocation(location);
    auto full = std::make_unique<TVynDB>();
    const std::size_t entities = FullConfiguration::BuildFullConfiguration(*full).entities;
    location->ReplaceConfiguration(std::move(full));
    return entities;
}

// Runs the registered benchmarks under an offscreen application; windows that live beyond the
// benchmarks go in beforeShutdown, while the application still exists.
inline int RunOffscreen(int argc, char** argv, const std::function<void()>& beforeShutdown = {})
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (beforeShutdown)
        beforeShutdown();
    benchmark::Shutdown();
    return 0;
}
} // namespace Bench
