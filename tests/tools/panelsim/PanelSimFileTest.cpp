// panelsim keeps what it is sent in its file: every change is written (private to the user)
// before it is answered, so a panelsim that is killed loses nothing; a module it is sent comes
// back after a restart with the sub-entities the panel made for it; every kind goes through
// the file unchanged; and its log tells a download and an upload in one line each.

#include "tests/fixtures/FullConfiguration.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Patience.h"
#include "tests/support/TestFiles.h"
#include "tools/common/LoopbackSockets.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "tools/panelsim/PanelSim.h"
#include "tools/panelsim/SampleConfiguration.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/model/kinds/VynDevice.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace
{
constexpr std::int16_t sampleModel = 55; // VYN32NX_B, panelsim's own

// panelsim on a file, on free ports, its log lines collected.
class TPanelSimProcess : public TChildProcess
{
public:
    explicit TPanelSimProcess(const std::string& file)
        : TChildProcess(PANELSIM_PATH, {"--config", file, "--save", file, "--enc-port", "0", "--plain-port",
                                        "0", "--live-period", "0"})
    {
        std::sscanf(WaitLine("listening ").c_str(), "listening %*u %hu", &plainPort);
    }
    // The first line from the last one found on that starts with the prefix; empty after patience.
    std::string WaitLine(const std::string& prefix)
    {
        std::unique_lock lock(m_lock);
        std::string found;
        const bool seen = m_changed.wait_for(lock, TestSupport::patience,
                                             [&]
                                             {
                                                 for (; m_consumed < m_lines.size(); ++m_consumed)
                                                 {
                                                     if (m_lines[m_consumed].rfind(prefix, 0) == 0)
                                                     {
                                                         found = m_lines[m_consumed++];
                                                         return true;
                                                     }
                                                 }
                                                 return m_ended;
                                             });
        return seen ? found : std::string();
    }

    std::uint16_t plainPort{0};
};

// The program's side of a plain link.
class TLink
{
public:
    explicit TLink(std::uint16_t port)
        : m_handle(ToolSockets::ConnectIpv4("127.0.0.1", port)), m_connected(m_handle >= 0)
    {
    }
    ~TLink()
    {
        if (m_connected)
            ::close(m_handle);
    }
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;

    // Sends the request and reads up to the end of its answer (the n-th "</RESULT>" or
    // "<RESULT .../>" from now); what was read, empty when the link ended first.
    std::string Ask(const std::string& request, int answers = 1)
    {
        if (!m_connected ||
            (!request.empty() && ::send(m_handle, request.data(), request.size(), MSG_NOSIGNAL) < 0))
            return {};
        std::string read;
        static const std::regex end("</RESULT>|<RESULT[^>]*/>");
        const auto ends = [&]
        {
            return static_cast<int>(
                std::distance(std::sregex_iterator(read.begin(), read.end(), end), std::sregex_iterator()));
        };
        while (ends() < answers)
        {
            pollfd watched{m_handle, POLLIN, 0};
            char bytes[4096];
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(TestSupport::patience);
            if (::poll(&watched, 1, static_cast<int>(wait.count())) != 1)
                return {};
            const ssize_t n = ::recv(m_handle, bytes, sizeof bytes, 0);
            if (n <= 0)
                return {};
            read.append(bytes, static_cast<std::size_t>(n));
        }
        return read;
    }
    // Past the protocol version the panel announces, logged in with the installer's password.
    bool LogIn()
    {
        return Ask("").find("PROT_VERSION") != std::string::npos &&
               Ask("<LOGIN><USERNAME>WinVyn</USERNAME><PASS>Tazmol</PASS></LOGIN>").find("errorcode=\"0\"") !=
                   std::string::npos &&
               Ask("<PASSWORD>5203</PASSWORD>").find("errorcode=\"0\"") != std::string::npos;
    }

private:
    int m_handle{-1};
    bool m_connected{false};
};

const char* ClassName(std::uint8_t kind)
{
    return GetKeyword(XmlKeywords, ElementToken(kind))->keyword;
}

// A CREATE or UPDATE of the entity, as the program writes it.
std::string Request(const char* request, const TVynEntity& entity)
{
    KovLibrary::TBuffer buffer(65535);
    entity.WriteXml(&buffer, 0);
    std::string text = std::string("<CONFIG><") + request + " class=\"" + ClassName(entity.Kind()) +
                       "\" id=\"" + std::to_string(entity.Index()) + "\">";
    text.append(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
    return text + "</" + request + "></CONFIG>";
}

class PanelSimFile : public testing::Test
{
protected:
    PanelSimFile()
    {
        TVynDB sample;
        BuildSampleConfiguration(sample, sampleModel);
        EXPECT_TRUE(WritePanelConfigurationFile(sample, file));
        // As an older panelsim or a hand-made file left it.
        ::chmod(file.c_str(), 0644);
    }
    std::unique_ptr<TVynDB> Saved() const
    {
        auto saved = std::make_unique<TVynDB>();
        EXPECT_TRUE(ReadPanelConfigurationFile(*saved, file));
        return saved;
    }

    TTempFolder folder;
    const std::string file = folder / "panel.xml";
};

TEST_F(PanelSimFile, AnAnsweredUpdateIsInThePrivateFileWhenPanelsimIsKilled)
{
    TPanelSimProcess panel(file);
    TLink link(panel.plainPort);
    ASSERT_TRUE(link.LogIn());
    std::unique_ptr<TVynEntity> area(TVynEntity::Create(VYN_CLASS_AREA, 0, 2));
    area->SetName("Hal");
    ASSERT_NE(link.Ask(Request("UPDATE", *area)).find("errorcode=\"2\""), std::string::npos);
    panel.Kill();

    const auto saved = Saved();
    const TVynEntity* stored = saved->FindEntity(VYN_CLASS_AREA, 2);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->Name(), "Hal");
    struct stat status
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the file holds user codes in the clear";
}

TEST_F(PanelSimFile, AModuleItIsSentComesBackWithItsSubEntitiesAfterARestart)
{
    // A keypad module with a card reader, as the program sends it; the panel makes what the
    // module carries, and the program only asks for it.
    std::unique_ptr<TVynEntity> module(TVynEntity::Create(VYN_CLASS_MODULE, 0, 3));
    auto* device = dynamic_cast<TVynDevice*>(module.get());
    ASSERT_NE(device, nullptr);
    device->TVynDeviceData::Type = 3;
    device->Sn = 0x03800007;
    const auto before = Saved();
    const auto count = [](const TVynDB& db, T_VynClass cls)
    {
        const TVynList* list = db.GetList(cls);
        return list ? list->Size() : 0u;
    };
    {
        TPanelSimProcess panel(file);
        TLink link(panel.plainPort);
        ASSERT_TRUE(link.LogIn());
        ASSERT_NE(link.Ask(Request("CREATE", *module)).find("errorcode=\"3\""), std::string::npos);
    }
    TPanelSimProcess restarted(file);
    TLink link(restarted.plainPort);
    ASSERT_TRUE(link.LogIn());
    const std::string keypads = link.Ask("<QUERY type=\"CONFIG\" class=\"KEYPAD\"/>", 2);
    EXPECT_NE(keypads.find("<KEYPAD id=\"2\">"), std::string::npos) << keypads;
    const auto after = Saved();
    const TVynEntity* keypad = after->FindEntity(VYN_CLASS_KEYPAD, 2);
    ASSERT_NE(keypad, nullptr);
    EXPECT_EQ(keypad->ConnectedEntity(VYN_CLASS_MODULE, 0), after->FindEntity(VYN_CLASS_MODULE, 3));
    EXPECT_EQ(count(*after, VYN_CLASS_TAMPER), count(*before, VYN_CLASS_TAMPER) + 1);
    EXPECT_EQ(count(*after, VYN_CLASS_CARD_READER), count(*before, VYN_CLASS_CARD_READER) + 1);
}

TEST_F(PanelSimFile, ItsLogTellsADownloadAndAnUploadInOneLineEach)
{
    TPanelSimProcess panel(file);
    TLink link(panel.plainPort);
    ASSERT_TRUE(link.LogIn());
    const auto sample = Saved();
    std::size_t entities = 0;
    std::string queries;
    int answers = 0;
    for (const T_KindOrder* row = KindOrderTable; row->kind; ++row)
    {
        const TVynList* list = sample->GetList(static_cast<T_VynClass>(row->kind));
        if (!list || !list->First())
            continue;
        entities += list->Size();
        queries += std::string("<QUERY type=\"CONFIG\" class=\"") + ClassName(list->Kind()) + "\"/>";
        answers += 2;
    }
    // In the kind order, the system first, as the program's download asks.
    ASSERT_FALSE(link.Ask(queries, answers).empty());
    EXPECT_EQ(panel.WaitLine("download "), "download sent " + std::to_string(entities) + " entities");

    std::unique_ptr<TVynEntity> area(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
    ASSERT_FALSE(link.Ask("<CONFIG><REMOVE class=\"SYSTEM\" id=\"1\"/></CONFIG>").empty());
    ASSERT_FALSE(link.Ask(Request("CREATE", *area)).empty());
    ASSERT_FALSE(link.Ask(Request("UPDATE", *area)).empty());
    EXPECT_EQ(panel.WaitLine("upload "), "upload ended: 2 entities stored, 0 refused");
}

TEST(PanelConfigurationFile, EveryKindGoesThroughTheFileUnchanged)
{
    // Under the largest model, as panelsim plays it.
    T_PanelSimOptions options;
    options.product = ModelName(FullConfiguration::largestModel);
    options.livePeriodMs = 0;
    TPanelSim sim(options);
    SetVynShell(&sim);
    TVynDB full;
    FullConfiguration::BuildFullConfiguration(full);
    TTempFolder folder;
    ASSERT_TRUE(WritePanelConfigurationFile(full, folder / "panel.xml"));
    TVynDB read;
    ASSERT_TRUE(ReadPanelConfigurationFile(read, folder / "panel.xml"));
    SetVynShell(nullptr);
    for (T_VynClass cls : FullConfiguration::Classes())
    {
        const TVynList* list = read.GetList(cls);
        EXPECT_TRUE(list && list->Size() == full.GetList(cls)->Size()) << "class " << int{cls};
    }
    std::string difference;
    EXPECT_TRUE(SameConfiguration(read, full, &difference)) << difference;
}
} // namespace
