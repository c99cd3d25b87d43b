// panelsim keeps what it is sent in its file: every change is written (private to the user)
// before it is answered, an upload whole once it is over, so a panelsim that is killed loses
// nothing;
// a change it cannot write is refused; a link that changed nothing leaves the file alone; a
// module it is sent comes back after a restart with the sub-entities the panel made for it;
// every kind goes through the file unchanged; its event log outlives it; its log tells a
// download and an upload in one line each, and every change; and a link that reads none of its
// answers holds up no other.

#include "tests/fixtures/FullConfiguration.h"
#include "tests/support/CrashPoints.h"
#include "tests/support/Patience.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/panelsim/PanelSimLink.h"
#include "tools/common/LoopbackSockets.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "tools/panelsim/PanelConnection.h"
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
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr std::int16_t sampleModel = 55; // VYN32NX_B, panelsim's own

// panelsim on a file.
class TFilePanel : public TPanelSimProcess
{
public:
    explicit TFilePanel(const std::string& file, const std::string& save = {},
                        std::vector<std::string> more = {})
        : TPanelSimProcess(Arguments(file, save.empty() ? file : save, std::move(more)))
    {
    }

private:
    static std::vector<std::string> Arguments(const std::string& file, const std::string& save,
                                              std::vector<std::string> more)
    {
        more.insert(more.end(), {"--config", file, "--save", save});
        return more;
    }
};

using TLink = TPanelSimLink;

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

    // An upload begun as the program begins one: the system removed, then area 1 sent. True
    // when both were answered.
    static bool BeginUpload(TLink& link)
    {
        std::unique_ptr<TVynEntity> area(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
        return !link.Ask("<CONFIG><REMOVE class=\"SYSTEM\" id=\"1\"/></CONFIG>").empty() &&
               !link.Ask(Request("CREATE", *area)).empty();
    }

    static constexpr const char* queryArea2 = "<QUERY type=\"CONFIG\" class=\"AREA\" id=\"2\"/>";
    static constexpr const char* queryUser3 = "<QUERY type=\"CONFIG\" class=\"USER\" id=\"3\"/>";
    TTempFolder folder;
    const std::string file = folder / "panel.xml";
};

TEST_F(PanelSimFile, AnAnsweredUpdateIsInThePrivateFileWhenPanelsimIsKilled)
{
    TFilePanel panel(file);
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

// What panelsim answers as applied is what it gives back after it was killed: numbers set with
// SET, and texts with control characters in them.
TEST_F(PanelSimFile, WhatItAnswersAsAppliedComesBackAfterAKill)
{
    const std::string name = "Gang\x01"
                             "Oost\tWest";
    {
        TFilePanel panel(file);
        TLink link(panel.plainPort);
        ASSERT_TRUE(link.LogIn());
        EXPECT_NE(link.Ask("<SET><MSN id=\"2\">0201234567</MSN></SET>").find("errorcode=\"0\""),
                  std::string::npos);
        EXPECT_NE(link.Ask("<SET><CLIP id=\"7\">0612345678</CLIP></SET>").find("errorcode=\"0\""),
                  std::string::npos);
        const std::string update = "<CONFIG><UPDATE class=\"AREA\" id=\"2\"><NAME>Gang&#1;Oost&#9;West</NAME>"
                                   "</UPDATE></CONFIG>";
        EXPECT_NE(link.Ask(update).find("errorcode=\"2\""), std::string::npos);
        EXPECT_NE(link.Ask(queryArea2).find("<NAME>" + name + "</NAME>"), std::string::npos);
        panel.Kill();
    }
    TFilePanel restarted(file);
    TLink link(restarted.plainPort);
    ASSERT_TRUE(link.LogIn());
    const std::string msn = link.Ask("<QUERY type=\"MSN_LIST\"/>");
    EXPECT_NE(msn.find("<MSN id=\"2\">0201234567</MSN>"), std::string::npos) << msn;
    const std::string clip = link.Ask("<QUERY type=\"CLIP_LIST\"/>");
    EXPECT_NE(clip.find("<CLIP id=\"7\">0612345678</CLIP>"), std::string::npos) << clip;
    const std::string area = link.Ask(queryArea2);
    EXPECT_NE(area.find("<NAME>" + name + "</NAME>"), std::string::npos) << area;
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
        TFilePanel panel(file);
        TLink link(panel.plainPort);
        ASSERT_TRUE(link.LogIn());
        ASSERT_NE(link.Ask(Request("CREATE", *module)).find("errorcode=\"3\""), std::string::npos);
    }
    TFilePanel restarted(file);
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
    TFilePanel panel(file);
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
    // As the program asks for an entity again once its upload has ended.
    ASSERT_FALSE(link.Ask("<QUERY type=\"CONFIG\" class=\"AREA\" id=\"1\"/>").empty());
    EXPECT_EQ(panel.WaitLine("upload "), "upload ended: 2 entities stored, 0 refused");
}

TEST_F(PanelSimFile, ALinkThatChangesNothingLeavesTheFileAlone)
{
    TFilePanel panel(file);
    struct stat before
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    {
        TLink link(panel.plainPort);
        ASSERT_TRUE(link.LogIn());
        ASSERT_FALSE(link.Ask("<QUERY type=\"CONFIG\" class=\"AREA\"/>", 2).empty());
    }
    // The close is logged once the file holds everything, and it says "saved" only for a write.
    ASSERT_FALSE(panel.WaitLine("closed ").empty());
    const auto lines = panel.LinesSoFar();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "saved"), 0);
    struct stat after
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was written anew";
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A save file apart from the file served holds the configuration from the start, before any
// link; a link that changes nothing then leaves it alone.
TEST_F(PanelSimFile, ASaveFileOfItsOwnHoldsTheConfigurationFromTheStart)
{
    const std::string save = folder / "saved.xml";
    TFilePanel panel(file, save);
    TVynDB saved;
    ASSERT_TRUE(ReadPanelConfigurationFile(saved, save));
    const auto served = Saved();
    for (std::uint8_t cls = 1; cls < VYN_CLASS_COUNT; ++cls)
    {
        const TVynList* left = saved.GetList(static_cast<T_VynClass>(cls));
        const TVynList* right = served->GetList(static_cast<T_VynClass>(cls));
        EXPECT_EQ(left ? left->Size() : 0u, right ? right->Size() : 0u) << "class " << int{cls};
    }
    struct stat before
    {
    };
    ASSERT_EQ(::stat(save.c_str(), &before), 0);
    {
        TLink link(panel.plainPort);
        ASSERT_TRUE(link.LogIn());
    }
    ASSERT_FALSE(panel.WaitLine("closed ").empty());
    const auto lines = panel.LinesSoFar();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "saved"), 1) << "once, at the start";
    struct stat after
    {
    };
    ASSERT_EQ(::stat(save.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was written anew";
}

// A change that cannot be written is answered as refused and undone: the panel answers as
// before it, and the next change that can be written does not carry it into the file.
TEST_F(PanelSimFile, AChangeThatCannotBeWrittenIsRefusedAndUndone)
{
    const std::string save = folder / "saved.xml";
    // A folder where the file goes: nothing can be renamed over it.
    ASSERT_EQ(::mkdir(save.c_str(), 0700), 0);
    TFilePanel panel(file, save);
    TLink link(panel.plainPort);
    ASSERT_TRUE(link.LogIn());
    std::unique_ptr<TVynEntity> area(TVynEntity::Create(VYN_CLASS_AREA, 0, 2));
    area->SetName("Onbewaard");
    EXPECT_NE(link.Ask(Request("UPDATE", *area)).find("errorcode=\"-1\""), std::string::npos);
    EXPECT_NE(link.Ask("<CONFIG><REMOVE class=\"USER\" id=\"3\"/></CONFIG>").find("errorcode=\"-1\""),
              std::string::npos);
    EXPECT_EQ(panel.WaitLine("save failed"), "save failed");
    EXPECT_EQ(link.Ask(queryArea2).find("Onbewaard"), std::string::npos);
    EXPECT_NE(link.Ask(queryUser3).find("<USER id=\"3\">"), std::string::npos);

    ASSERT_EQ(::rmdir(save.c_str()), 0);
    std::unique_ptr<TVynEntity> other(TVynEntity::Create(VYN_CLASS_AREA, 0, 3));
    other->SetName("Gang");
    EXPECT_NE(link.Ask(Request("UPDATE", *other)).find("errorcode=\"3\""), std::string::npos);
    TVynDB saved;
    ASSERT_TRUE(ReadPanelConfigurationFile(saved, save));
    const TVynEntity* stored = saved.FindEntity(VYN_CLASS_AREA, 3);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->Name(), "Gang");
    stored = saved.FindEntity(VYN_CLASS_AREA, 2);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->Name(), Saved()->FindEntity(VYN_CLASS_AREA, 2)->Name());
    EXPECT_NE(saved.FindEntity(VYN_CLASS_USER, 3), nullptr);
}

// While one link uploads, another link's changes are refused as busy rather than answered and
// left for the upload's end: the file then holds the upload alone.
TEST_F(PanelSimFile, AnotherLinksChangeDuringAnUploadIsRefusedAsBusy)
{
    TFilePanel panel(file);
    TLink uploading(panel.plainPort);
    ASSERT_TRUE(uploading.LogIn());
    ASSERT_TRUE(BeginUpload(uploading));
    TLink other(panel.plainPort);
    ASSERT_TRUE(other.LogIn());
    std::unique_ptr<TVynEntity> area(TVynEntity::Create(VYN_CLASS_AREA, 0, 5));
    area->SetName("Tussendoor");
    std::unique_ptr<TVynEntity> first(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
    first->SetName("Tussendoor");
    for (const std::string& request : {Request("CREATE", *area), Request("UPDATE", *first),
                                       std::string("<CONFIG><REMOVE class=\"AREA\" id=\"1\"/></CONFIG>"),
                                       std::string("<SET><MSN id=\"2\">0201234567</MSN></SET>"),
                                       std::string("<CONFIG><REMOVE class=\"SYSTEM\" id=\"1\"/></CONFIG>")})
    {
        SCOPED_TRACE(request);
        const std::string answer = other.Ask(request);
        EXPECT_NE(answer.find("errorcode=\"-5\""), std::string::npos) << answer;
    }
    EXPECT_EQ(panel.WaitLine("refused REMOVE SYSTEM"), "refused REMOVE SYSTEM 1: an upload is under way");
    ASSERT_FALSE(uploading.Ask("<QUERY type=\"CONFIG\" class=\"AREA\" id=\"1\"/>").empty());
    EXPECT_EQ(panel.WaitLine("upload "), "upload ended: 1 entities stored, 0 refused");
    const auto saved = Saved();
    const TVynEntity* stored = saved->FindEntity(VYN_CLASS_AREA, 1);
    ASSERT_NE(stored, nullptr);
    EXPECT_STRNE(stored->Name(), "Tussendoor");
    EXPECT_EQ(saved->FindEntity(VYN_CLASS_AREA, 5), nullptr);
    TVynDB configuration;
    T_PanelNumbers numbers;
    ASSERT_TRUE(ReadPanelConfigurationFile(configuration, file, &numbers));
    EXPECT_EQ(numbers.msn[2], "");
    EXPECT_EQ(other.Ask("<QUERY type=\"MSN_LIST\"/>").find("0201234567"), std::string::npos);
}

// An upload whose link falls quiet does not keep the other links' changes refused: past the
// time-out it is ended as though its link had closed, undone, and its link closed; the other
// link's change is then applied.
TEST_F(PanelSimFile, AnUploadThatFallsQuietIsEndedAndUndone)
{
    TFilePanel panel(file, file, {"--upload-timeout", "300"});
    TLink uploading(panel.plainPort);
    ASSERT_TRUE(uploading.LogIn());
    ASSERT_TRUE(BeginUpload(uploading));
    TLink other(panel.plainPort);
    ASSERT_TRUE(other.LogIn());
    EXPECT_EQ(panel.WaitLine("upload quiet"), "upload quiet for 300 ms: ended and undone");
    EXPECT_EQ(panel.WaitLine("upload "), "upload ended: 1 entities stored, 0 refused");
    EXPECT_EQ(panel.WaitLine("undone"), "undone: the configuration is as its file holds it");
    EXPECT_EQ(uploading.Ask(queryUser3), "") << "the quiet uploader's link is closed";
    EXPECT_NE(other.Ask(queryUser3).find("<USER id=\"3\">"), std::string::npos);
    std::unique_ptr<TVynEntity> area(TVynEntity::Create(VYN_CLASS_AREA, 0, 2));
    area->SetName("Na de upload");
    EXPECT_NE(other.Ask(Request("UPDATE", *area)).find("errorcode=\"2\""), std::string::npos);
    const auto saved = Saved();
    EXPECT_NE(saved->FindEntity(VYN_CLASS_USER, 3), nullptr);
    const TVynEntity* stored = saved->FindEntity(VYN_CLASS_AREA, 2);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->Name(), "Na de upload");
}

// Without a save file, an upload that falls quiet is undone all the same, to the configuration
// as it was when the upload began: with the changes answered before it.
TEST_F(PanelSimFile, AnUploadThatFallsQuietWithoutASaveFileIsUndoneToWhereItBegan)
{
    TPanelSimProcess panel({"--config", file, "--upload-timeout", "300"});
    TLink other(panel.plainPort);
    ASSERT_TRUE(other.LogIn());
    std::unique_ptr<TVynEntity> area(TVynEntity::Create(VYN_CLASS_AREA, 0, 2));
    area->SetName("Voor de upload");
    EXPECT_NE(other.Ask(Request("UPDATE", *area)).find("errorcode=\"2\""), std::string::npos);
    EXPECT_NE(other.Ask("<SET><MSN id=\"2\">0201234567</MSN></SET>").find("errorcode=\"0\""),
              std::string::npos);
    TLink uploading(panel.plainPort);
    ASSERT_TRUE(uploading.LogIn());
    ASSERT_TRUE(BeginUpload(uploading));
    EXPECT_EQ(panel.WaitLine("upload quiet"), "upload quiet for 300 ms: ended and undone");
    EXPECT_EQ(panel.WaitLine("undone"), "undone: the configuration is as its file holds it");
    EXPECT_NE(other.Ask(queryArea2).find("<NAME>Voor de upload</NAME>"), std::string::npos);
    EXPECT_NE(other.Ask(queryUser3).find("<USER id=\"3\">"), std::string::npos);
    EXPECT_NE(other.Ask("<QUERY type=\"MSN_LIST\"/>").find("0201234567"), std::string::npos);
}

// An upload's entities are answered as applied and written whole at its end: when that write
// fails, the uploading link is told so before the answer to its next request, and the panel
// holds what its file holds.
TEST_F(PanelSimFile, AnUploadThatCannotBeWrittenIsToldToTheUploadingLinkAndUndone)
{
    const std::string save = folder / "saved.xml";
    TFilePanel panel(file, save);
    TLink link(panel.plainPort);
    ASSERT_TRUE(link.LogIn());
    ASSERT_TRUE(BeginUpload(link));
    // The file's place taken by a folder: the upload's end cannot be written.
    ASSERT_EQ(::rename(save.c_str(), (save + ".kept").c_str()), 0);
    ASSERT_EQ(::mkdir(save.c_str(), 0700), 0);
    const std::string answer = link.Ask(queryUser3, 2);
    ASSERT_EQ(::rmdir(save.c_str()), 0);
    ASSERT_EQ(::rename((save + ".kept").c_str(), save.c_str()), 0);
    const std::size_t message = answer.find("<ERRORMSG>");
    EXPECT_NE(message, std::string::npos) << answer;
    EXPECT_LT(message, answer.find("<USER id=\"3\">")) << answer;
    EXPECT_EQ(panel.WaitLine("save failed"), "save failed");
}

// A module of an upload comes as the program sends it, and counts in the upload's one line.
// (That the upload goes on past a pause longer than a download's quiet, PanelTransferTest
// shows on a clock of its own.)
TEST_F(PanelSimFile, AModuleOfAnUploadComesWithNothingThePanelMakes)
{
    TFilePanel panel(file);
    TLink link(panel.plainPort);
    ASSERT_TRUE(link.LogIn());
    ASSERT_TRUE(BeginUpload(link));
    // A module of the upload comes with what the program sends of it, nothing the panel makes.
    std::unique_ptr<TVynEntity> module(TVynEntity::Create(VYN_CLASS_MODULE, 0, 1));
    auto* device = dynamic_cast<TVynDevice*>(module.get());
    ASSERT_NE(device, nullptr);
    device->TVynDeviceData::Type = 1;
    device->Sn = 100001;
    ASSERT_FALSE(link.Ask(Request("CREATE", *module)).empty());
    ASSERT_FALSE(link.Ask("<QUERY type=\"CONFIG\" class=\"AREA\" id=\"1\"/>").empty());
    EXPECT_EQ(panel.WaitLine("upload "), "upload ended: 2 entities stored, 0 refused");
    const auto saved = Saved();
    const TVynList* inputs = saved->GetList(VYN_CLASS_INPUT);
    EXPECT_TRUE(!inputs || !inputs->First()) << "the panel made the module's inputs";
}

// Another link's answers and close write nothing of an upload under way; its end does, even
// when that is the link's close.
TEST_F(PanelSimFile, AnUploadIsWrittenWholeWhateverAnotherLinkDoes)
{
    TFilePanel panel(file);
    TLink uploading(panel.plainPort);
    ASSERT_TRUE(uploading.LogIn());
    ASSERT_TRUE(BeginUpload(uploading));
    {
        TLink other(panel.plainPort);
        ASSERT_TRUE(other.LogIn());
        ASSERT_FALSE(other.Ask("<QUERY type=\"CONFIG\" class=\"AREA\"/>", 2).empty());
        EXPECT_NE(Saved()->FindEntity(VYN_CLASS_USER, 3), nullptr) << "written at another link's answer";
    }
    ASSERT_FALSE(panel.WaitLine("closed ").empty());
    EXPECT_NE(Saved()->FindEntity(VYN_CLASS_USER, 3), nullptr) << "written at another link's close";

    std::unique_ptr<TVynEntity> more(TVynEntity::Create(VYN_CLASS_AREA, 0, 2));
    ASSERT_FALSE(uploading.Ask(Request("CREATE", *more)).empty());
    uploading.Close();
    EXPECT_EQ(panel.WaitLine("upload "), "upload ended: 2 entities stored, 0 refused");
    EXPECT_EQ(panel.WaitLine("saved"), "saved");
    EXPECT_FALSE(panel.WaitLine("closed ").empty());
    const auto saved = Saved();
    EXPECT_EQ(saved->FindEntity(VYN_CLASS_USER, 3), nullptr);
    EXPECT_NE(saved->FindEntity(VYN_CLASS_AREA, 1), nullptr);
    EXPECT_NE(saved->FindEntity(VYN_CLASS_AREA, 2), nullptr);
}

// A removal is logged as the panel's other changes are, and so is one it refuses.
TEST_F(PanelSimFile, ItsLogTellsEveryChange)
{
    TFilePanel panel(file);
    TLink link(panel.plainPort);
    ASSERT_TRUE(link.LogIn());
    std::unique_ptr<TVynEntity> area(TVynEntity::Create(VYN_CLASS_AREA, 0, 2));
    const struct
    {
        std::string request;
        const char* line;
    } cases[] = {{Request("UPDATE", *area), "applied UPDATE AREA 2"},
                 {"<CONFIG><REMOVE class=\"USER\" id=\"3\"/></CONFIG>", "applied REMOVE USER 3"},
                 {"<CONFIG><REMOVE class=\"USER\" id=\"3\"/></CONFIG>", "refused REMOVE USER 3"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        ASSERT_FALSE(link.Ask(c.request).empty());
        const std::string word = std::string(c.line).substr(0, std::string(c.line).find(' ') + 1);
        EXPECT_EQ(panel.WaitLine(word), c.line);
    }
    EXPECT_EQ(Saved()->FindEntity(VYN_CLASS_USER, 3), nullptr);
}

// The panel keeps its event log, private to the user, and numbers on from it after a restart.
TEST_F(PanelSimFile, TheEventLogOutlivesARestart)
{
    unsigned last = 0;
    {
        TFilePanel panel(file);
        panel.Command("event 5 Voor de herstart");
        ASSERT_EQ(std::sscanf(panel.WaitLine("done event ").c_str(), "done event %u", &last), 1);
    }
    const std::string events = folder / "panel.events";
    struct stat status
    {
    };
    ASSERT_EQ(::stat(events.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the log names users and what they did";

    TFilePanel restarted(file);
    restarted.Command("event 6 Na de herstart");
    EXPECT_EQ(restarted.WaitLine("done event "), "done event " + std::to_string(last + 1));
    TLink link(restarted.plainPort);
    ASSERT_TRUE(link.LogIn());
    const std::string log =
        link.Ask("<QUERY type=\"LOGENTRY\" id=\"0\" from=\"" + std::to_string(last) + "\" count=\"2\"/>", 2);
    EXPECT_NE(log.find("<LOGENTRY id=\"" + std::to_string(last) + "\">"), std::string::npos) << log;
    EXPECT_NE(log.find("Voor de herstart"), std::string::npos) << log;
    EXPECT_NE(log.find("Na de herstart"), std::string::npos) << log;
}

// panelsim's own count of what its links hold and of the writes of its file.
struct T_Stats
{
    std::size_t links{0};
    std::size_t held{0};
    std::size_t writes{0};
};

T_Stats Stats(TPanelSimProcess& panel)
{
    panel.Command("stats");
    T_Stats stats;
    const std::string line = panel.WaitLine("stats: ");
    EXPECT_EQ(std::sscanf(line.c_str(), "stats: %zu links hold %zu bytes, %zu writes", &stats.links,
                          &stats.held, &stats.writes),
              3)
        << line;
    return stats;
}

// The changes of a pass are written once, and answered after that: two hundred UPDATEs in one
// document cost one write, and each of them is in the file once its answer has come.
TEST_F(PanelSimFile, TheChangesOfABatchAreWrittenOnceBeforeTheyAreAnswered)
{
    TFilePanel panel(file);
    TLink link(panel.plainPort);
    ASSERT_TRUE(link.LogIn());
    const std::size_t before = Stats(panel).writes;
    constexpr int count = 200;
    std::string batch = "<CONFIG>";
    for (int i = 0; i < count; ++i)
        batch += "<UPDATE class=\"AREA\" id=\"2\"><NAME>Hal " + std::to_string(i) + "</NAME></UPDATE>";
    batch += "</CONFIG>";
    const std::string answers = link.Ask(batch, count);
    EXPECT_EQ(Stats(panel).writes, before + 1);
    EXPECT_NE(answers.find("errorcode=\"2\""), std::string::npos) << answers.substr(0, 200);
    EXPECT_EQ(answers.find("errorcode=\"-"), std::string::npos);
    panel.Kill();
    const auto saved = Saved();
    const TVynEntity* stored = saved->FindEntity(VYN_CLASS_AREA, 2);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->Name(), ("Hal " + std::to_string(count - 1)).c_str());
}

// One link that sends requests and reads none of the answers: panelsim goes on serving the
// others, keeps what the link has not read, and drops the link once that passes its cap.
class PanelSimStalledLink : public PanelSimFile
{
protected:
    // panelsim with a log whose whole is an answer of megabytes, and the stalled link, which
    // asks for it once and reads it: its size tells how many answers fill what.
    void Start(std::vector<std::string> more = {})
    {
        more.insert(more.end(), {"--events", "20000"});
        panel = std::make_unique<TFilePanel>(file, file, std::move(more));
        stalled = std::make_unique<TLink>(panel->plainPort, smallBuffer);
        ASSERT_TRUE(stalled->LogIn());
        stalled->Ask(queryLog, 0);
        answerSize = stalled->ReadUntil(logEnd, 1);
        ASSERT_GT(answerSize, 0u);
    }
    // Asks for the log count times in one segment, and reads none of it.
    static void AskUnread(TLink& link, std::size_t count)
    {
        std::string requests;
        for (std::size_t i = 0; i < count; ++i)
            requests += queryLog;
        link.Ask(requests, 0);
    }
    void AskUnread(std::size_t count) { AskUnread(*stalled, count); }

    // Events the logins of the test do not push out of the log: every answer is the same.
    static constexpr const char* queryLog =
        "<QUERY type=\"LOGENTRY\" id=\"0\" from=\"100\" count=\"19000\"/>";
    static constexpr const char* logEnd = "<RESULT class=\"LOGENTRY\"/>";
    // The stalled link's receive buffer: small, so that socketsHold stands on any host.
    static constexpr int smallBuffer = 64 * 1024;
    // More than loopback sockets hold for a link that does not read.
    static constexpr std::size_t socketsHold = std::size_t{12} << 20;
    // More than the sockets of one link hold when it does not read (panelsim's send buffer at
    // its largest, the small receive buffer) and than panelsim queues before it holds a link.
    static std::size_t SocketsHoldOne()
    {
        unsigned long most = 4ul << 20;
        if (std::FILE* sizes = std::fopen("/proc/sys/net/ipv4/tcp_wmem", "r"))
        {
            if (std::fscanf(sizes, "%*u %*u %lu", &most) != 1)
                most = 4ul << 20;
            std::fclose(sizes);
        }
        return most + 2 * smallBuffer + (std::size_t{2} << 20);
    }
    std::unique_ptr<TFilePanel> panel;
    std::unique_ptr<TLink> stalled;
    std::size_t answerSize{0};
};

TEST_F(PanelSimStalledLink, HoldsUpNoOtherLink)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::size_t count = socketsHold / answerSize + 1;
    ASSERT_LT(count * answerSize, T_PanelSimOptions{}.maxQueued);
    AskUnread(count);
    TLink other(panel->plainPort);
    EXPECT_TRUE(other.LogIn());
    // What it had not read is all there when it reads at last.
    EXPECT_GE(stalled->ReadUntil(logEnd, static_cast<int>(count)), count * answerSize);
}

TEST_F(PanelSimStalledLink, IsDroppedOnceItsUnreadAnswersPassTheCap)
{
    constexpr std::size_t cap = std::size_t{1} << 20;
    // Held no sooner than it passes the cap.
    ASSERT_NO_FATAL_FAILURE(
        Start({"--max-queued", std::to_string(cap), "--hold-queued", std::to_string(cap)}));
    AskUnread((cap + socketsHold) / answerSize + 1);
    EXPECT_EQ(panel->WaitLine("dropped").rfind("dropped: ", 0), 0u);
    TLink other(panel->plainPort);
    EXPECT_TRUE(other.LogIn());
}

// The answers of one segment of requests stop at the cap: the link is dropped then, not once
// every request of the segment has been answered.
TEST_F(PanelSimStalledLink, IsDroppedInTheMiddleOfASegmentOnceItsQueuePassesTheCap)
{
    constexpr std::size_t cap = std::size_t{1} << 20;
    // Held no sooner than it passes the cap.
    ASSERT_NO_FATAL_FAILURE(
        Start({"--max-queued", std::to_string(cap), "--hold-queued", std::to_string(cap)}));
    AskUnread(8);
    std::size_t queued = 0;
    ASSERT_EQ(std::sscanf(panel->WaitLine("dropped").c_str(), "dropped: %zu", &queued), 1);
    EXPECT_LE(queued, cap + answerSize);
}

// A large answer is built a piece at a time while the link's queue is below the hold mark: a
// link that reads none of four whole event logs holds the hold mark and a piece, not four logs,
// a new link is answered meanwhile, and the held one finds all of its answers when it reads.
TEST_F(PanelSimStalledLink, HoldsTheHoldMarkAndAPieceOfALargeAnswer)
{
    constexpr std::size_t hold = std::size_t{64} << 10;
    ASSERT_NO_FATAL_FAILURE(Start({"--hold-queued", std::to_string(hold)}));
    constexpr int count = 4;
    AskUnread(count);
    ASSERT_EQ(panel->WaitLine("held").rfind("held: ", 0), 0u);
    const T_Stats stats = Stats(*panel);
    EXPECT_EQ(stats.links, 1u);
    EXPECT_LE(stats.held, hold + TPanelConnection::answerPiece + 4096);
    TLink other(panel->plainPort);
    EXPECT_TRUE(other.LogIn());
    EXPECT_EQ(stalled->ReadUntil(logEnd, count), count * answerSize);
}

// Twenty links that ask for more than sockets hold and read nothing are each held once their
// answers wait (a line each: the barrier), and a new link is served meanwhile; each of them
// finds all its answers when it reads at last.
TEST_F(PanelSimStalledLink, ANewLinkIsServedWhileTwentyOthersDoNotRead)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::size_t count = SocketsHoldOne() / answerSize + 1;
    std::vector<std::unique_ptr<TLink>> others;
    for (int i = 0; i < 20; ++i)
    {
        others.push_back(std::make_unique<TLink>(panel->plainPort, smallBuffer));
        ASSERT_TRUE(others.back()->LogIn());
        AskUnread(*others.back(), count);
    }
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(panel->WaitLine("held").rfind("held: ", 0), 0u) << i;
    TLink other(panel->plainPort);
    EXPECT_TRUE(other.LogIn());
    for (auto& link : others)
        EXPECT_GE(link->ReadUntil(logEnd, static_cast<int>(count)), count * answerSize);
    const auto lines = panel->LinesSoFar();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("dropped", 0) == 0; }),
              0);
}

// A change whose write fails is refused and undone, whichever call of the write fails: the
// file that panelsim restarts from holds it only when it was answered as applied. (A failed
// sync of the folder leaves the new file in place: the file is written anew with the next write,
// as a link's close makes one.)
TEST_F(PanelSimFile, AChangeRefusedForAFailedWriteIsNotInTheFileItRestartsFrom)
{
    const std::string name = Saved()->FindEntity(VYN_CLASS_AREA, 2)->Name();
    const std::string original = ReadFile(file);
    const auto prepare = [&]
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        WriteFile(file, original);
    };
    // 0: the change written; 1: refused; 2: panelsim did not start.
    const auto scenario = [&]
    {
        std::fclose(stdout);
        T_PanelSimOptions options;
        options.configPath = file;
        options.savePath = file;
        options.encipheredPort = 0;
        options.plainPort = 0;
        options.livePeriodMs = 0;
        options.seedEvents = 0;
        TPanelSim sim(options);
        SetVynShell(&sim);
        std::string error;
        if (!sim.Start(error))
            return 2;
        sim.Panel().FindEntity(VYN_CLASS_AREA, 2)->SetName("Onbewaard");
        sim.Changed();
        const bool refused = sim.SaveChanges() == TPanelSim::T_Saved::Failed;
        if (refused)
            sim.Undo();
        // As the link's close does.
        sim.SaveChanges();
        SetVynShell(nullptr);
        return refused ? 1 : 0;
    };
    for (const int error : {EIO, ENOSPC})
    {
        const auto check = [&](const TCrashPointRun& run)
        {
            SCOPED_TRACE(Described(run, error));
            ASSERT_TRUE(run.exitCode >= 0 && run.exitCode <= 2) << run.exitCode;
            const auto saved = Saved();
            const TVynEntity* area = saved->FindEntity(VYN_CLASS_AREA, 2);
            ASSERT_NE(area, nullptr);
            EXPECT_EQ(area->Name(), run.exitCode == 0 ? std::string("Onbewaard") : name);
        };
        if (ForEveryFailurePoint(folder.Path(), error, prepare, scenario, check) == 0)
            GTEST_SKIP() << "no tracing on this machine";
    }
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
