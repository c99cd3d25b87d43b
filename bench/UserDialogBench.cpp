// The panel-user dialog on the tests' full configuration (largest family) through the main
// window, offscreen: opening it from the side tool bar's tag, and moving the selection from
// user to user with the name edited each time, so that every move validates and commits the
// user left. Goal: open under 300 ms, each move under 20 ms.

#include "MainWindowBench.h"
#include "tests/fixtures/FullConfiguration.h"
#include "winvyn/dialogs/ConfigForm.h"
#include "winvyn/dialogs/UserConfigForm.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/LoginForm.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/SmallWindows.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr const char* userPassword = "bench";

// Logs in as the first user and answers every box with OK.
class TLoginPrompter final : public TShellPrompter
{
public:
    int MessageDlg(const std::string&, T_MsgDlgType, std::uint16_t, int) override { return MR_OK; }
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    bool PasswordQuery(const std::string&, const std::string&, std::string& value) override
    {
        value = "data1";
        return true;
    }
    int ExecModal(QDialog& dialog) override { return Bench::AnswerLogin(dialog, userPassword); }
};

struct TBench
{
    TBench()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "winvyn-userdialog-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        RegisterConfigDialogs();
        main = std::make_unique<TMainFM>(Bench::QuietOptions(folder, prompter, adapters));
        progress = std::make_unique<TProgressBarFM>();
        about = std::make_unique<TAboutForm>();
        login = std::make_unique<TLoginForm>(prompter);
        popup = std::make_unique<TPopupFm>();
        main->SetStartupForms(progress.get(), about.get(), login.get(), popup.get(), nullptr);
        main->SetUserPassword(*main->ProgramDb().Customers().First(), userPassword);
        main->TimerTimer();
        if (main->CurrentUser())
            main->CurrentUser()->SetRights(ALL_RIGHTS);
        Bench::OpenFullConfiguration(*main, location);
        main->resize(1280, 860);
        main->show();
        for (const TVynEntity* user = location->Configuration()->GetList(VYN_CLASS_USER)->First(); user;
             user = user->Next())
            users.push_back(user->Index());
    }
    ~TBench() { std::filesystem::remove_all(folder); }
    // The windows go while the application still exists.
    void Shutdown()
    {
        main->CloseAllConfigForms();
        main.reset();
        popup.reset();
        login.reset();
        about.reset();
        progress.reset();
    }

    TUserConfigForm* Open()
    {
        main->CloseAllConfigForms();
        auto* form = dynamic_cast<TUserConfigForm*>(main->OpenConfigForm(4));
        QCoreApplication::processEvents();
        return form;
    }

    std::string folder;
    TLoginPrompter prompter;
    Bench::TOneAdapter adapters;
    std::unique_ptr<TProgressBarFM> progress;
    std::unique_ptr<TAboutForm> about;
    std::unique_ptr<TLoginForm> login;
    std::unique_ptr<TPopupFm> popup;
    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
    std::vector<std::uint32_t> users;
};

TBench& Fixture()
{
    static TBench bench;
    return bench;
}

void OpenUserDialog(benchmark::State& state)
{
    TBench& bench = Fixture();
    for (auto _ : state)
    {
        if (!bench.Open())
            state.SkipWithError("no dialog");
    }
    state.counters["users"] = double(bench.users.size());
    state.counters["goal_ms"] = 300;
}

// One iteration: a new name for the shown user, then the next of 100 users selected.
void MoveWithEdit(benchmark::State& state)
{
    TBench& bench = Fixture();
    TUserConfigForm* form = bench.Open();
    if (!form || bench.users.size() < 101)
    {
        state.SkipWithError("no dialog or too few users");
        return;
    }
    std::size_t at = 0;
    unsigned edits = 0;
    std::uint32_t edited = 0;
    form->SelectEntity(bench.users[0]);
    for (auto _ : state)
    {
        edited = bench.users[at];
        form->EditName()->setText(QString("Bewoner %1").arg(++edits));
        at = at % 100 + 1;
        form->SelectEntity(bench.users[at]);
    }
    const TVynEntity* last = bench.location->Configuration()->FindEntity(VYN_CLASS_USER, edited);
    if (!last || std::string(last->Name()) != "Bewoner " + std::to_string(edits))
        state.SkipWithError("the edit was not committed");
    state.counters["goal_ms"] = 20;
}
} // namespace

BENCHMARK(OpenUserDialog)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(MoveWithEdit)->Unit(benchmark::kMillisecond)->Iterations(100);

int main(int argc, char** argv)
{
    return Bench::RunOffscreen(argc, argv, [] { Fixture().Shutdown(); });
}
