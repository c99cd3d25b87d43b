// The configuration dialogs on the tests' full configuration (largest family), through the main
// window offscreen: opening the area, panel-user and input dialog (built and its tree filled),
// and moving the selection to the next entity with an edit of the one shown, which saves it on
// the move (validated and committed through the main window). The argument is the kind (3
// areas, 4 panel users, 6 inputs). Goal: open under 300 ms, each move under 20 ms.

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
        Bench::OpenFullConfiguration(*main, location);
    }
    ~TBench()
    {
        main.reset();
        std::filesystem::remove_all(folder);
    }
    TConfigForm* Open(std::uint8_t kind)
    {
        main->CloseAllConfigForms();
        auto* form = dynamic_cast<TConfigForm*>(main->OpenConfigForm(kind));
        QCoreApplication::processEvents();
        return form;
    }
    std::vector<std::uint32_t> Numbers(std::uint8_t kind) const
    {
        std::vector<std::uint32_t> numbers;
        for (const TVynEntity* entity = location->Configuration()->GetList(T_VynClass(kind))->First(); entity;
             entity = entity->Next())
            numbers.push_back(entity->Index());
        return numbers;
    }

    std::string folder;
    TAnswerPrompter prompter;
    Bench::TOneAdapter adapters;
    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
};

TBench& Fixture()
{
    static TBench bench;
    return bench;
}

void OpenDialog(benchmark::State& state)
{
    TBench& bench = Fixture();
    const auto kind = std::uint8_t(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        bench.main->CloseAllConfigForms();
        state.ResumeTiming();
        auto* form = dynamic_cast<TConfigForm*>(bench.main->OpenConfigForm(kind));
        QCoreApplication::processEvents();
        if (!form || !form->SelectedEntity())
            state.SkipWithError("not opened");
    }
    state.counters["entities"] = double(bench.Numbers(kind).size());
}

// 100 moves per iteration; the time per move is the iteration's over 100.
void MoveWithEdit(benchmark::State& state)
{
    TBench& bench = Fixture();
    const auto kind = std::uint8_t(state.range(0));
    const std::vector<std::uint32_t> numbers = bench.Numbers(kind);
    TConfigForm* form = bench.Open(kind);
    if (!form || numbers.empty())
    {
        state.SkipWithError("not opened");
        return;
    }
    std::size_t at = 0;
    unsigned edits = 0;
    std::uint32_t edited = 0;
    for (auto _ : state)
    {
        for (int move = 0; move < 100; ++move)
        {
            edited = numbers[at];
            form->EditName()->setText(QString("Naam %1").arg(++edits));
            at = (at + 1) % numbers.size();
            form->SelectEntity(numbers[at]);
        }
    }
    const TVynEntity* last = bench.location->Configuration()->FindEntity(T_VynClass(kind), edited);
    if (!last || std::string(last->Name()) != "Naam " + std::to_string(edits))
        state.SkipWithError("the last edit was not saved");
    state.counters["move_ms"] = benchmark::Counter(double(state.iterations()) * 100,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(OpenDialog)
    ->Arg(VYN_CLASS_AREA)
    ->Arg(VYN_CLASS_USER)
    ->Arg(VYN_CLASS_INPUT)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MoveWithEdit)
    ->Arg(VYN_CLASS_AREA)
    ->Arg(VYN_CLASS_USER)
    ->Arg(VYN_CLASS_INPUT)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return Bench::RunOffscreen(argc, argv, [] { Fixture().main.reset(); });
}
