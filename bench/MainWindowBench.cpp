// Opening and saving a location's configuration file through the main window (offscreen):
// File > Save of the tests' full configuration (largest family, newer generation) and
// File > Open of that file, with its event-log files, through the window's own link client.
// Goal: each under 1 s.

#include "MainWindowBench.h"
#include "tests/fixtures/FullConfiguration.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/MainFMLink.h"

#include <QApplication>
#include <QFileDialog>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace
{
// Chooses the one file in every file dialog and agrees to nothing else.
class TFilePrompter final : public TShellPrompter
{
public:
    // Declines wherever a No button is offered and says OK otherwise, so no question from the
    // window stops the run.
    int MessageDlg(const std::string&, T_MsgDlgType, T_MsgDlgButtons buttons, int) override
    {
        return (buttons & MB_NO) ? MR_NO : MR_OK;
    }
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    bool PasswordQuery(const std::string&, const std::string&, std::string& value) override
    {
        value = "bench";
        return true;
    }
    int ExecModal(QDialog& dialog) override
    {
        // The cast is unchecked, so this prompter may only be handed file dialogs. The dialog is
        // never shown: the file is selected and Accepted returned at once.
        static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(file));
        return QDialog::Accepted;
    }
    std::string file;
};

// The options keep pointers to prompter and adapters, so both are declared before main and outlive
// it.
struct TBench
{
    TBench()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "winvyn-mainwindow-XXXXXX").string();
        // mkdtemp replaces the X characters in place, which is why the pattern must be a writable
        // string.
        folder = mkdtemp(pattern.data());
        T_MainOptions options = Bench::QuietOptions(folder, prompter, adapters);
        options.createLink = TMainFMLink::Create;
        main = std::make_unique<TMainFM>(options);
        entities = Bench::OpenFullConfiguration(*main, location);
        prompter.file = main->SelectedPath() + "/site.dat";
    }
    ~TBench()
    {
        // The window goes first, while its data folder still exists. After the reset in main()
        // this does nothing.
        main.reset();
        std::filesystem::remove_all(folder);
    }

    std::string folder;
    TFilePrompter prompter;
    Bench::TOneAdapter adapters;
    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
    std::size_t entities{0};
};

TBench& Fixture()
{
    // Built on first use, which must come after RunOffscreen has created the QApplication that the
    // window needs.
    static TBench bench;
    return bench;
}

void Report(benchmark::State& state, const TBench& bench)
{
    // file_size throws when the file is missing, so a save must have come first.
    state.counters["entities"] = static_cast<double>(bench.entities);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(bench.prompter.file));
}

void FileSave(benchmark::State& state)
{
    TBench& bench = Fixture();
    for (auto _ : state)
    {
        // Set before each save, so that a flag still set afterwards shows that the save failed.
        bench.main->SetModified(true);
        bench.main->MenuSaveFileClick();
        if (bench.main->Modified())
            state.SkipWithError("not saved");
    }
    Report(state, bench);
}

void FileOpen(benchmark::State& state)
{
    TBench& bench = Fixture();
    // With a benchmark filter FileOpen can run without FileSave, so the file is then written here,
    // outside the timed loop.
    if (!std::filesystem::exists(bench.prompter.file))
        bench.main->MenuSaveFileClick();
    for (auto _ : state)
    {
        bench.main->MenuOpenFileClick();
        const TVynList* areas = bench.location->Configuration()->GetList(VYN_CLASS_AREA);
        if (!bench.main->PreviousConfiguration() || !areas || areas->Size() == 0)
            state.SkipWithError("not read");
    }
    Report(state, bench);
}
} // namespace

BENCHMARK(FileSave)->Unit(benchmark::kMillisecond);
BENCHMARK(FileOpen)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The static fixture is destroyed only at exit, after the application, so its window is
    // released here.
    return Bench::RunOffscreen(argc, argv, [] { Fixture().main.reset(); });
}
