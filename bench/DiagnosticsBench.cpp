// The diagnostics window's poll cycle on the tests' full configuration, offscreen: the GUI
// thread's work for one cycle of nine steps (18 s) on the modules tab, with the module of the
// most inputs selected: four forced answers of that module, one answer of every module with
// every input (1,000 and more), each read by the window's grammar, and the 36 timer ticks with
// the grid repainted whenever an answer asked for it. Beside it, expat tokenizing the same
// text. Goal: under 50 ms a cycle; the share of a core is that time over 18 s.

#include "MainWindowBench.h"
#include "tests/fixtures/FullConfiguration.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/views/DiagnForm.h"
#include "winvyn/views/DiagnosticsAnswers.h"

#include <QListWidget>
#include <QTableWidget>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <expat.h>

#include <filesystem>
#include <memory>
#include <string>

namespace
{
std::string Element(const char* name, std::uint64_t value)
{
    return std::string("<") + name + ">" + std::to_string(value) + "</" + name + ">";
}

// A module's MBUS answer as the panel writes it, with every input on it.
std::string ModuleAnswer(const TVynDB& configuration, const TVynEntity& module, std::size_t& inputs)
{
    const auto* device = dynamic_cast<const TVynDeviceData*>(&module);
    std::string text = "<MBUS type=\"" + std::to_string(device ? device->Type : 1) + "\" id=\"" +
                       std::to_string(module.Index()) + "\">" + Element("SW_VERSION", 210) +
                       Element("REFERENCE", 13800) + Element("VAUX", 13650) + Element("TEMPERATURE", 41);
    int index = 0;
    const TVynList* list = configuration.GetList(VYN_CLASS_INPUT);
    for (const TVynEntity* input = list ? list->First() : nullptr; input; input = input->Next())
    {
        if (input->ConnectedEntity(VYN_CLASS_MODULE, 0) != &module)
            continue;
        const int slot = index++ % 32;
        text += "<INPUT id=\"" + std::to_string(slot) + "\">" + Element("ID_NUMBER", input->Index()) +
                Element("RESISTANCE", 5600 + std::uint64_t(index)) + "</INPUT>";
        ++inputs;
    }
    return text + "<TAMPER id=\"0\">" + Element("CONFIG", 254) + Element("STATE", 1) + "</TAMPER></MBUS>";
}

// Answers every password question, so that the first start makes its user and data password.
class TPasswordPrompter final : public TShellPrompter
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

struct TBench
{
    TBench()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "winvyn-diagn-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        main = std::make_unique<TMainFM>(Bench::QuietOptions(folder, prompter, adapters));
        main->SetAutoLogin(true);
        main->LoginAndUnlock(false);
        Bench::OpenFullConfiguration(*main, location);
        form = std::make_unique<TDiagnForm>(*main);
        form->Timer1->stop();
        form->resize(1100, 800);
        form->SelectTab(VYN_CLASS_MODULE);
        form->show();
        form->FillEntityList();
        const TVynDB& configuration = *location->Configuration();
        // The module with the most inputs is the one diagnosed.
        std::size_t most = 0;
        int row = 0;
        for (int i = 0; i < form->lbEntities->count(); ++i)
        {
            const auto* module =
                static_cast<TVynEntity*>(form->lbEntities->item(i)->data(Qt::UserRole).value<void*>());
            std::size_t count = 0;
            const std::string answer = ModuleAnswer(configuration, *module, count);
            if (count > most)
            {
                most = count;
                row = i;
                forced = "<DIAGNOSTICS>" + answer + "</DIAGNOSTICS>";
            }
        }
        form->lbEntities->setCurrentRow(row);
        all = "<DIAGNOSTICS>";
        const TVynList* modules = configuration.GetList(VYN_CLASS_MODULE);
        for (const TVynEntity* module = modules ? modules->First() : nullptr; module; module = module->Next())
            all += ModuleAnswer(configuration, *module, inputs);
        all += "</DIAGNOSTICS>";
        QCoreApplication::processEvents();
    }
    ~TBench()
    {
        form.reset();
        main.reset();
        std::filesystem::remove_all(folder);
    }
    void Feed(const std::string& text)
    {
        static const KovLibrary::_xmlFnc root[] = {
            {XML_DIAGNOSTICS, nullptr, nullptr, DiagnosticsAnswerGrammar(), true},
            {0, nullptr, nullptr, nullptr, true},
        };
        KovLibrary::T_XmlClient client{root, XmlKeywords, nullptr};
        KovLibrary::TXmlParser parser(&client);
        for (std::size_t at = 0; at < text.size(); at += 65535)
            parser.AnalyseData(text.data() + at,
                               static_cast<unsigned short>(std::min<std::size_t>(65535, text.size() - at)));
    }
    // One cycle: four forced answers and the full module answer between the 36 ticks, the
    // window painted as the timer asks.
    void Cycle()
    {
        for (int tick = 0; tick < 36; ++tick)
        {
            if (tick % 8 == 3)
                Feed(forced);
            if (tick == 35)
                Feed(all);
            form->Timer1Timer();
            // What the timer asked to repaint is painted as the event loop would.
            QCoreApplication::processEvents();
        }
    }

    std::string folder;
    TPasswordPrompter prompter;
    Bench::TOneAdapter adapters;
    std::unique_ptr<TMainFM> main;
    std::unique_ptr<TDiagnForm> form;
    TLocation* location{nullptr};
    std::string forced;
    std::string all;
    std::size_t inputs{0};
};

TBench* bench = nullptr;

TBench& Bench()
{
    if (!bench)
        bench = new TBench;
    return *bench;
}

void BM_PollCycle(benchmark::State& state)
{
    TBench& b = Bench();
    for (auto _ : state)
        b.Cycle();
    state.counters["inputs"] = double(b.inputs);
    state.counters["rows"] = b.form->grdModuleDiagn->rowCount();
}
BENCHMARK(BM_PollCycle)->Unit(benchmark::kMillisecond);

// The reference: expat tokenizing the cycle's answers.
void BM_PollCycleExpat(benchmark::State& state)
{
    TBench& b = Bench();
    for (auto _ : state)
    {
        for (const std::string* text : {&b.forced, &b.forced, &b.forced, &b.forced, &b.all})
        {
            XML_Parser parser = XML_ParserCreate("ISO-8859-1");
            XML_Parse(parser, text->data(), static_cast<int>(text->size()), 1);
            XML_ParserFree(parser);
        }
    }
}
BENCHMARK(BM_PollCycleExpat)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return Bench::RunOffscreen(argc, argv,
                               []
                               {
                                   delete bench;
                                   bench = nullptr;
                               });
}
