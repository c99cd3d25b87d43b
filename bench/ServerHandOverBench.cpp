// A configuration document of about 1 MB handed over by the remote manager: sent over
// loopback to the remote control server, parsed on the GUI thread and built into a temporary
// location by the link's answer handlers, until the end of the document has run. Beside it,
// the link client reading the same body straight from memory, the floor of any hand-over.

#include "BenchSupport.h"

#include "MainWindowBench.h"
#include "tests/fixtures/FullConfiguration.h"
#include "winvyn/link/FileStream.h"
#include "winvyn/link/VynXmlClient.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/shell/EncryptedFile.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/MainFMLink.h"
#include "winvyn/shell/ProgramKey.h"
#include "winvyn/shell/ServerForm.h"

#include <QApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr std::size_t targetSize = 1024 * 1024;

using Bench::TOneAdapter;
using Bench::TQuietPrompter;

class TShell final : public TVynShell
{
public:
    TMainFM* main{nullptr};
    TVynLocation* location{nullptr};
    TVynLocation* CurrentLocation() const override { return main ? main->CurrentLocation() : location; }
    bool Connected() const override { return false; }
    int MessageDlg(const char*, T_MsgDlgType, T_MsgDlgButtons) override { return MR_NO; }
    void PostToAllForms(std::uint32_t, std::uintptr_t, std::intptr_t) override {}
    std::string EntityDisplayText(const TVynEntity* entity, bool numbered) const override
    {
        return entity->DisplayName(numbered);
    }
};

bool Pump(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done())
    {
        if (timer.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// A main window with its link and server form, and the document to hand over.
struct TBench
{
    std::string folder;
    TQuietPrompter prompter;
    TOneAdapter adapters;
    TShell shell;
    std::unique_ptr<TMainFM> main;
    std::unique_ptr<TServerForm> server;
    std::string body;     // the CONFIGURATION element's content
    std::string document; // the RMS document
    std::int16_t model{0};
    int peer{-1};

    // What "Save current config" writes of the open configuration, inside CONFIGURATION.
    std::string WrittenBody()
    {
        const std::string path = folder + "/config.xml";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        {
            TFileStream stream(fd);
            if (!server->WriteConfigurationXml(stream, "Bench") || !stream.Flush())
            {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                std::exit(1);
            }
        }
        ::close(fd);
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        const std::string written = text.str();
        const std::string open = "<CONFIGURATION>";
        const std::size_t from = written.find(open) + open.size();
        return written.substr(from, written.rfind("</CONFIGURATION>") - from);
    }

    TBench()
    {
        SetVynShell(&shell);
        std::string pattern = (std::filesystem::temp_directory_path() / "winvyn-handover-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        TWinVynDB db(folder);
        TCustomer* user = db.Customers().GetOrCreateCustomer(0);
        user->SetUserName("admin");
        db.Groups().GetOrCreateGroup(0)->SetName("Groep");
        KovLibrary::T_EncryptionKey key{};
        DefaultKeyRecord(key);
        std::unique_ptr<KovLibrary::TEncryption> cipher(KovLibrary::TEncryption::Create(&key));
        // A bench on a database that is not there measures nothing.
        if (!SaveProgramDatabase(db, *cipher))
            std::abort();

        T_MainOptions options = Bench::QuietOptions(folder, prompter, adapters);
        options.createLink = TMainFMLink::Create;
        main = std::make_unique<TMainFM>(options);
        shell.main = main.get();
        T_ServerSettings settings;
        settings.bindAddress = "127.0.0.1";
        settings.port = 0;
        server = std::make_unique<TServerForm>(*main, settings);

        // The full configuration of the largest model whose document is about 1 MB.
        for (std::int16_t candidate : {9620, 9120, 9100, 2850, 2750, 2650})
        {
            model = candidate;
            main->OpenTemporaryLocation(model);
            FullConfiguration::BuildFullConfiguration(*main->CurrentLocation()->Configuration(), model);
            body = WrittenBody();
            if (body.size() <= targetSize + targetSize / 4)
                break;
        }
        // Short of 1 MB, whole copies follow: each reads the same entities once more.
        const std::string once = body;
        while (body.size() + once.size() / 2 < targetSize)
            body += once;
        document = "<RMS><SET><CONFIG><NAME>Bench</NAME><CONFIGURATION>" + body +
                   "</CONFIGURATION></CONFIG></SET></RMS>";

        peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server->Port());
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        ::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address);
        Pump([&] { return server->RmsConnected(); });
    }
    ~TBench()
    {
        ::close(peer);
        server.reset();
        main.reset();
        SetVynShell(nullptr);
        std::filesystem::remove_all(folder);
    }
};

std::unique_ptr<TBench>& Holder()
{
    static std::unique_ptr<TBench> bench;
    return bench;
}

TBench& Bench()
{
    if (!Holder())
        Holder() = std::make_unique<TBench>();
    return *Holder();
}

void HandOver(benchmark::State& state)
{
    TBench& bench = Bench();
    for (auto _ : state)
    {
        const std::uint64_t until = bench.server->BytesFed() + bench.document.size();
        std::size_t at = 0;
        // The socket's buffer fills long before 1 MB: the window reads while we write.
        while (at < bench.document.size())
        {
            const ssize_t sent = ::send(bench.peer, bench.document.data() + at, bench.document.size() - at,
                                        MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0)
                at += std::size_t(sent);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        if (!Pump([&] { return bench.server->BytesFed() >= until && bench.server->ConfigurationReceived(); }))
            state.SkipWithError("the hand-over did not end");
    }
    std::size_t received = 0;
    for (const TVynList* list = bench.main->CurrentLocation()->Configuration()->FirstList(); list;
         list = list->Next())
        received += list->Size();
    state.counters["MB"] = double(bench.document.size()) / (1024.0 * 1024.0);
    state.counters["entities"] = double(received);
    state.counters["model"] = bench.model;
    state.SetBytesProcessed(std::int64_t(state.iterations() * bench.document.size()));
}

// The link client reading the same body inside a stored location's CONFIG element, into a
// location of its own: parsing and building without the socket and the server.
void LinkParse(benchmark::State& state)
{
    TBench& bench = Bench();
    auto* link = dynamic_cast<TMainFMLink*>(bench.main->XmlClient());
    const std::string text = "<LOCATION><CONFIG>" + bench.body + "</CONFIG></LOCATION>";
    for (auto _ : state)
    {
        state.PauseTiming();
        bench.main->OpenTemporaryLocation(100);
        state.ResumeTiming();
        link->Client().AnalyseReceived(text.data(), std::uint32_t(text.size()));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::RegisterBenchmark("HandOver1MB/ours", HandOver)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("HandOver1MB/link", LinkParse)->Unit(benchmark::kMillisecond);
    const int result = Bench::Main(argc, argv);
    // The window and its threads go while the application still exists.
    Holder().reset();
    return result;
}
