// The configuration dialogs on the tests' full configuration (largest family), through the main
// window offscreen: opening the area, panel-user and input dialog (built and its tree filled),
// and moving the selection to the next entity with an edit of the one shown, which saves it on
// the move (validated and committed through the main window). The argument is the kind (3
// areas, 4 panel users, 6 inputs; 2 opens the system dialog). Goal: open under 300 ms, each move
// under 20 ms. SaveSystem saves the system dialog with the system and every companion entity
// changed (servers, both Ethernet interfaces, GPRS, Mobitex), each committed on its own. Goal:
// under 300 ms.

#include "MainWindowBench.h"
#include "platform/forms/RadioGroup.h"
#include "tests/fixtures/FullConfiguration.h"
#include "winvyn/dialogs/ConfigForm.h"
#include "winvyn/dialogs/SystemConfigForm.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynMobitex.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"

#include <QApplication>
#include <QLineEdit>
#include <QSpinBox>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace
{
struct TBench
{
    // The dialogs are registered before one is opened by its kind. The window gets a fresh
    // temporary folder, whose name mkdtemp makes unique by replacing the X's in pattern, so that
    // runs do not share files.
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
    // The window goes first, while its folder still exists. When the program's end has already
    // reset it, the reset here does nothing and just the folder is removed.
    ~TBench()
    {
        main.reset();
        std::filesystem::remove_all(folder);
    }
    // Gives null when nothing was opened or the form is of another type, so callers test the
    // result. Pending events are run before the return, so that work queued by the opening does
    // not fall into the caller's measurement.
    TConfigForm* Open(std::uint8_t kind)
    {
        main->CloseAllConfigForms();
        auto* form = dynamic_cast<TConfigForm*>(main->OpenConfigForm(kind));
        QCoreApplication::processEvents();
        return form;
    }
    // The numbers come in list order and need not be consecutive, which is why MoveWithEdit steps
    // through this vector and does not count up. The configuration must have a list for the kind.
    std::vector<std::uint32_t> Numbers(std::uint8_t kind) const
    {
        std::vector<std::uint32_t> numbers;
        for (const TVynEntity* entity = location->Configuration()->GetList(T_VynClass(kind))->First(); entity;
             entity = entity->Next())
            numbers.push_back(entity->Index());
        return numbers;
    }

    std::string folder;
    Bench::TAnswerPrompter prompter;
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
        // Closing the form of the previous iteration is kept out of the time, which covers just
        // the opening and the events it queues.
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
    // The first edit counts on the form opening at the first entity of the list. After that at and
    // the selection move together: with three entities the edits go to places 0, 1, 2, 0 and so
    // on.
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
    // An edit is saved by the move that follows it, so the last one must be in the configuration
    // once the loop ends. After two iterations the entity edited last has to be called Naam 200.
    const TVynEntity* last = bench.location->Configuration()->FindEntity(T_VynClass(kind), edited);
    if (!last || std::string(last->Name()) != "Naam " + std::to_string(edits))
        state.SkipWithError("the last edit was not saved");
    state.counters["move_ms"] = benchmark::Counter(double(state.iterations()) * 100,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void SaveSystem(benchmark::State& state)
{
    TBench& bench = Fixture();
    auto* form = dynamic_cast<TSystemConfigForm*>(bench.Open(VYN_CLASS_SYSTEM));
    if (!form || !form->SelectedEntity())
    {
        state.SkipWithError("not opened");
        return;
    }
    // Widgets are found by type and object name, and findChild gives null when either does not
    // match, so a renamed widget in the dialog must be renamed here too.
    const auto edit = [form](const char* name, const QString& text)
    { form->findChild<QLineEdit*>(name)->setText(text); };
    const auto number = [form](const char* name, int value)
    { form->findChild<QSpinBox*>(name)->setValue(value); };
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // n runs from 1 to 200 and differs between neighbouring rounds: round 1 gives 2, round 199
        // gives 200, round 200 gives 1. Each save therefore finds changed fields, and n still fits
        // the last part of an IP address.
        const int n = ++round % 200 + 1;
        edit("EditVopIpAddress", QString("10.0.0.%1").arg(n));
        edit("edHostName", QString("rms%1.example").arg(n));
        number("edUpdateSwPort", 1000 + n);
        number("edNtpPort", 2000 + n);
        number("edUvsServerPort", 3000 + n);
        edit("EditIpAddressEth0", QString("10.1.0.%1").arg(n));
        edit("EditIpAddressEth1", QString("10.2.0.%1").arg(n));
        edit("EditGprsApn", QString("apn%1").arg(n));
        form->findChild<Forms::TRadioGroup*>("rgUseMobitex")->SetItemIndex(n % 3);
        number("EditAutoArmDelay", n % 120);
        state.ResumeTiming();
        form->BtnSaveClick();
    }
    const auto* system =
        dynamic_cast<const TVynSystem*>(bench.location->Configuration()->FindEntity(VYN_CLASS_SYSTEM, 0));
    const auto* mobitex =
        dynamic_cast<const TVynMobitex*>(bench.location->Configuration()->FindEntity(VYN_CLASS_MOBITEX, 0));
    // The same n is worked out again from the last round. After round 150 it is 151, so the delay
    // must be 31 and the Mobitex choice 1. The two values sit in different entities, so this also
    // shows that a companion was committed.
    if (!system || system->PreAutoArm != (round % 200 + 1) % 120 || !mobitex ||
        mobitex->UseMobitex != (round % 200 + 1) % 3)
        state.SkipWithError("the last save was not committed");
}
} // namespace

BENCHMARK(OpenDialog)
    ->Arg(VYN_CLASS_SYSTEM)
    ->Arg(VYN_CLASS_AREA)
    ->Arg(VYN_CLASS_USER)
    ->Arg(VYN_CLASS_INPUT)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SaveSystem)->Unit(benchmark::kMillisecond);
BENCHMARK(MoveWithEdit)
    ->Arg(VYN_CLASS_AREA)
    ->Arg(VYN_CLASS_USER)
    ->Arg(VYN_CLASS_INPUT)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The fixture is a static object that would otherwise keep the window until the program's
    // exit. Resetting main here destroys the window earlier and leaves the folder to the fixture's
    // destructor.
    return Bench::RunOffscreen(argc, argv, [] { Fixture().main.reset(); });
}
