// The configuration dialogs on the tests' full configuration (largest family), through the main
// window offscreen: opening the area dialog (built and its tree filled), and moving the selection
// to the next area with an edit of the one shown, which saves it on the move (validated and
// committed through the main window). Goal: open under 300 ms, each move under 20 ms.

#include "MainWindowBench.h"
#include "tests/fixtures/FullConfiguration.h"
#include "winvyn/dialogs/ConfigForm.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace
{
class TAnswerPrompter final : public TShellPrompter
{
public:
    int MessageDlg(const std::string&, T_MsgDlgType, std::uint16_t, int) override { return MR_OK; }
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    bool PasswordQuery(const std::string&, const std::string&, std::string& value) override
    {
        value = "bench";
        return true;
    }
    int ExecModal(QDialog&) override { return 0; }
};

struct TBench
{
    TBench()
    {
        RegisterConfigDialogs();
        std::string pattern = (std::filesystem::temp_directory_path() / "winvyn-dialogs-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        main = std::make_unique<TMainFM>(Bench::QuietOptions(folder, prompter, adapters));
        main->SetAutoLogin(true);
        main->LoginAndUnlock(false);
        main->resize(1280, 860);
        main->show();
        location = main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "10.0.0.5");
        location->SetProduct(FullConfiguration::largestModel);
        location->SetVersionRange(2);
        main->OpenLocation(location);
        auto full = std::make_unique<TVynDB>();
        FullConfiguration::BuildFullConfiguration(*full);
        location->ReplaceConfiguration(std::move(full));
        for (const TVynEntity* area = location->Configuration()->GetList(VYN_CLASS_AREA)->First(); area;
             area = area->Next())
            areas.push_back(area->Index());
    }
    ~TBench()
    {
        main.reset();
        std::filesystem::remove_all(folder);
    }
    TConfigForm* Open()
    {
        main->CloseAllConfigForms();
        auto* form = dynamic_cast<TConfigForm*>(main->OpenConfigForm(VYN_CLASS_AREA));
        QCoreApplication::processEvents();
        return form;
    }

    std::string folder;
    TAnswerPrompter prompter;
    Bench::TOneAdapter adapters;
    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
    std::vector<std::uint32_t> areas;
};

TBench& Fixture()
{
    static TBench bench;
    return bench;
}

void OpenAreaDialog(benchmark::State& state)
{
    TBench& bench = Fixture();
    for (auto _ : state)
    {
        state.PauseTiming();
        bench.main->CloseAllConfigForms();
        state.ResumeTiming();
        auto* form = dynamic_cast<TConfigForm*>(bench.main->OpenConfigForm(VYN_CLASS_AREA));
        QCoreApplication::processEvents();
        if (!form || !form->SelectedEntity())
            state.SkipWithError("not opened");
    }
    state.counters["areas"] = double(bench.areas.size());
}

// 100 moves per iteration; the time per move is the iteration's over 100.
void MoveWithEdit(benchmark::State& state)
{
    TBench& bench = Fixture();
    TConfigForm* form = bench.Open();
    if (!form)
    {
        state.SkipWithError("not opened");
        return;
    }
    std::size_t at = 0;
    unsigned edits = 0;
    for (auto _ : state)
    {
        for (int move = 0; move < 100; ++move)
        {
            form->EditName()->setText(QString("Blok %1").arg(++edits));
            at = (at + 1) % bench.areas.size();
            form->SelectEntity(bench.areas[at]);
        }
    }
    if (!bench.main->Modified())
        state.SkipWithError("nothing saved");
    state.counters["move_ms"] = benchmark::Counter(double(state.iterations()) * 100,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(OpenAreaDialog)->Unit(benchmark::kMillisecond);
BENCHMARK(MoveWithEdit)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return Bench::RunOffscreen(argc, argv, [] { Fixture().main.reset(); });
}
