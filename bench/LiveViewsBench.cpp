// The live views on the tests' full configuration (largest family), through the main window
// offscreen: the comparison of two full configurations (both trees of every tab built; a
// quarter of the entities renamed), the printout's preview of every category, and the event
// window filled with 10,000 log lines and filtered by text. Beside each, a reference: the
// model's own comparison of the two configurations, the same reports written into a string,
// and 10,000 rows put into a plain tree. Goals: comparison under 1 s, preview under 1 s, event
// window shown and filtered under 300 ms.

#include "MainWindowBench.h"
#include "tests/fixtures/FullConfiguration.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynLogEntry.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/views/DiffViewForm.h"
#include "winvyn/views/DisplayFrame.h"
#include "winvyn/views/EventForm.h"
#include "winvyn/views/PrintConfigForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace
{
// The checks in EventWindow expect exactly a tenth of the lines to pass the filter, so this should
// stay a multiple of 10.
constexpr std::uint32_t logLines = 10000;

struct TBench
{
    TBench()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "winvyn-views-XXXXXX").string();
        // mkdtemp replaces the six X characters inside the pattern itself, so it needs a writable
        // string, and it creates the folder under the resulting name.
        folder = mkdtemp(pattern.data());
        main = std::make_unique<TMainFM>(Bench::QuietOptions(folder, prompter, adapters));
        main->SetAutoLogin(true);
        main->LoginAndUnlock(false);
        main->resize(1280, 860);
        main->show();
        Bench::OpenFullConfiguration(*main, location);
        // The full configuration becomes the previous one; the open one is a second full one
        // with a quarter of its entities renamed and a log of 10,000 lines.
        main->NewConfiguration();
        // The second configuration is completed apart from the window and handed over in one step
        // at the end, so the window does not see it half filled.
        auto changed = std::make_unique<TVynDB>();
        FullConfiguration::BuildFullConfiguration(*changed);
        for (TVynList* list = changed->FirstList(); list; list = list->Next())
        {
            // The count starts again for each list, so entities 0, 4, 8 and so on are renamed in
            // each. A list of 6 gets two new names, and a list of one entity has that one renamed.
            unsigned n = 0;
            for (TVynEntity* entity = list->First(); entity; entity = entity->Next())
                if (n++ % 4 == 0)
                    entity->SetName("Gewijzigd");
        }
        TVynList* log = changed->GetOrCreateList(VYN_CLASS_LOGENTRY);
        // Drops the log entries that the full configuration brought along, so that the list holds
        // exactly logLines entries.
        log->RemoveAll();
        for (std::uint32_t n = 1; n <= logLines; ++n)
        {
            auto* entry = dynamic_cast<TVynLogEntry*>(TVynEntity::Create(VYN_CLASS_LOGENTRY, 0, n));
            entry->Datetime = {2026, 3, std::uint8_t(1 + n % 28), std::uint8_t(n % 24), std::uint8_t(n % 60),
                               0,    0};
            entry->Event = std::uint8_t(5 + n % 40);
            entry->Actor = VYN_CLASS_INPUT;
            entry->ActorNr = n % 500;
            entry->Victim = VYN_CLASS_AREA;
            entry->VictimNr = n % 64;
            // Every tenth line gets the text that EventWindow filters on, 1,000 of the 10,000.
            entry->Text = n % 10 == 0 ? "Achterdeur" : "Ingang";
            log->Add(entry);
        }
        // Ownership moves to the location, and the local pointer is empty afterwards.
        location->ReplaceConfiguration(std::move(changed));
    }
    ~TBench()
    {
        // The window goes before its data folder is removed. When main's callback has already
        // destroyed it, this reset does nothing.
        main.reset();
        std::filesystem::remove_all(folder);
    }

    std::string folder;
    Bench::TAnswerPrompter prompter;
    Bench::TOneAdapter adapters;
    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
};

TBench& Fixture()
{
    // Built by the first benchmark that asks for it. The constructor creates widgets, so the
    // QApplication must exist by then.
    static TBench bench;
    return bench;
}

void Comparison(benchmark::State& state)
{
    TBench& bench = Fixture();
    // The form is made once, outside the loop; what is timed is showing the kinds, tab by tab.
    TDiffViewForm view(*bench.main, bench.location);
    int nodes = 0;
    for (auto _ : state)
    {
        nodes = 0;
        for (int tab = 0; tab < TDiffViewForm::tabCount; ++tab)
        {
            view.ShowKind(TDiffViewForm::TabKind(tab));
            nodes += view.LeftTree()->topLevelItemCount() + view.RightTree()->topLevelItemCount();
        }
    }
    state.counters["entity_nodes"] = nodes;
}

// Takes the entities of the open configuration and looks each up by index in the previous one,
// with no view involved. A missing left list leaves the loop without a start.
void ComparisonReference(benchmark::State& state)
{
    TBench& bench = Fixture();
    int differing = 0;
    for (auto _ : state)
    {
        differing = 0;
        for (int tab = 0; tab < TDiffViewForm::tabCount; ++tab)
        {
            const auto kind = T_VynClass(TDiffViewForm::TabKind(tab));
            const TVynList* left = bench.location->Configuration()->GetList(kind);
            const TVynList* right = bench.main->PreviousConfiguration()->GetList(kind);
            for (const TVynEntity* e = left ? left->First() : nullptr; e; e = e->Next())
            {
                const TVynEntity* other = right ? right->Get(e->Index()) : nullptr;
                // An entity without a counterpart counts as differing, and the test for null comes
                // first so that the comparison never dereferences it.
                differing += !other || *e != *other;
            }
        }
        benchmark::DoNotOptimize(differing);
    }
    state.counters["differing"] = differing;
}

void PrintPreview(benchmark::State& state)
{
    TBench& bench = Fixture();
    TPrintConfigForm form(*bench.main, bench.location);
    form.resize(618, 563);
    for (auto _ : state)
        form.btnSelAllClick();
    KovLibrary::TDisplay& display = form.DisplayFrame()->Display();
    // Read once after the loop: the lines that have scrolled away and those still on the screen,
    // together the length of the preview.
    state.counters["lines"] = double(display.ScrollBack().Count() + display.Screen().Count());
}

void PrintPreviewReference(benchmark::State& state)
{
    TBench& bench = Fixture();
    std::size_t size = 0;
    for (auto _ : state)
    {
        std::string text;
        for (const TVynList* list = bench.location->Configuration()->FirstList(); list; list = list->Next())
            for (const TVynEntity* entity = list->First(); entity; entity = entity->Next())
            {
                entity->Print(text, 0);
                // Each entity adds 81 bytes beyond its report: a newline, 79 hyphens and another
                // newline. They are included in the reported size.
                text += "\n" + std::string(79, '-') + "\n";
            }
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(size);
}

void EventWindow(benchmark::State& state)
{
    TBench& bench = Fixture();
    TEventForm form(*bench.main, bench.location);
    int rows = 0;
    for (auto _ : state)
    {
        // The previous iteration left the text filter on. It has to be off before the first
        // refresh, or rows would hold the filtered number. One iteration therefore times two
        // refreshes, one of all lines and one filtered.
        form.findChild<QCheckBox*>("chbContainsText")->setChecked(false);
        form.btnRefreshClick();
        rows = form.findChild<QTreeWidget*>("ListViewEvents")->topLevelItemCount();
        form.findChild<QCheckBox*>("chbContainsText")->setChecked(true);
        form.findChild<QLineEdit*>("edContainsText")->setText("achter");
        form.btnRefreshClick();
    }
    // Checked after the loop on the last pass: 10,000 rows without the filter and 1,000 with it.
    // The filter text is in lower case while the entries start with a capital, so the check also
    // depends on matching without regard to case.
    if (rows != int(logLines) ||
        form.findChild<QTreeWidget*>("ListViewEvents")->topLevelItemCount() != int(logLines / 10))
        state.SkipWithError("wrong rows");
    state.counters["rows"] = rows;
}

void EventWindowReference(benchmark::State& state)
{
    QTreeWidget tree;
    tree.setColumnCount(5);
    for (auto _ : state)
    {
        // Deletes the rows of the previous pass, which is timed from the second iteration on.
        tree.clear();
        QList<QTreeWidgetItem*> items;
        for (std::uint32_t n = 0; n < logLines; ++n)
            items << new QTreeWidgetItem(QStringList{"01-03-2026 10:00:00", "ZONE ALARM", "Ingang 5",
                                                     "Blok 3", n % 10 == 0 ? "Achterdeur" : "Ingang"});
        // The rows go in with one call, after which the tree owns them; adding them singly would
        // measure something else.
        tree.insertTopLevelItems(0, items);
    }
}
} // namespace

BENCHMARK(Comparison)->Unit(benchmark::kMillisecond);
BENCHMARK(ComparisonReference)->Unit(benchmark::kMillisecond);
BENCHMARK(PrintPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(PrintPreviewReference)->Unit(benchmark::kMillisecond);
BENCHMARK(EventWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(EventWindowReference)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The fixture is static and lives until after main returns, but widgets must not outlive the
    // QApplication. The callback therefore destroys the window earlier.
    return Bench::RunOffscreen(argc, argv, [] { Fixture().main.reset(); });
}
