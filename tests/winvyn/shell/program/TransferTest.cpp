// The main window's download, upload and live commands against a fake link: the questions
// and checks before an upload, the report of what the firmware refused, a transfer cut off
// by the link going down, and the gate of the live commands.

#include "ProgramTestSupport.h"
#include "TransferButtons.h"

#include "winvyn/link/LinkHost.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynEth.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynTamper.h"
#include "winvyn/model/kinds/VynUser.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/TransferTexts.h"

#include <QToolButton>

#include <cstring>
#include <thread>

namespace
{
// The upload checks and the live commands branch on ModelSetA and on Ethernet. These codes combine
// the two differently, so that a case shows which of them decides.
constexpr std::int16_t modelSetA = 9100;   // ModelSetA, Ethernet
constexpr std::int16_t otherModel = 2630;  // neither ModelSetA nor Ethernet
constexpr std::int16_t ethernetOther = 44; // Ethernet, outside ModelSetA

// Each test starts logged in, with a current location and the link down. Entities go straight into
// the location's configuration, the handlers run on the main window, and the outcome is read from
// two records: the requests that reached the fake link and the messages that reached the prompter.
class Transfer : public TProgramTest
{
protected:
    void SetUp() override
    {
        main = MakeMain();
        LogIn(*main);
        location = main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "10.0.0.5");
        Model(modelSetA, 2, 0x41);
        main->SetCurrentLocation(location);
        // The top tool bar, as opening the location enables it.
        main->EnableUi(true);
        // Drops whatever the login and the set-up showed, so that tests can count messages from
        // zero. The focused buttons are indexed alongside the messages, so both go together.
        prompter.shown.clear();
        prompter.focused.clear();
    }

    // The minor version holds its two decimal digits as hex digits: 0x41 is firmware .41 and 0x39
    // comes just before 0x40. Call this before Connect(), which reports the model and version the
    // location has at that moment.
    void Model(std::int16_t code, std::uint8_t major, std::uint8_t minor)
    {
        location->SetProduct(code);
        T_VynProductVersion version{};
        version.major = major;
        version.minor = minor;
        location->SetVersion(version);
    }
    // The link up after the identification, as the main queue reports it.
    void Connect(bool uploading = false)
    {
        // The parameter packs the product code into the upper 16 bits, the major version into bits
        // 8 to 15 and the minor into bits 0 to 7: 9100 (0x238C) with 2 and 0x41 gives 0x238C0241.
        // State 3 is a link opened for an upload, 1 any other open link.
        main->OnLinkState(uploading ? 3 : 1,
                          Platform::LPARAM(std::uint32_t(std::uint16_t(location->ProductCode())) << 16 |
                                           std::uint32_t(location->Version().major) << 8 |
                                           location->Version().minor));
        ASSERT_TRUE(main->Connected());
    }
    // State 0 reports the link as down. Tests that loop over cases end each one with it, so that
    // the next Connect() starts from a closed link.
    void Disconnect() { main->OnLinkState(0, 0); }

    // Makes an entity and puts it in the list of its kind, which is created on first use. The
    // result is null when T does not match what Create() makes for the kind, and it must not be
    // used after the configuration has been replaced.
    template <typename T> T* Add(T_VynClass kind, std::uint32_t number, std::uint8_t type = 0)
    {
        TVynEntity* entity = TVynEntity::Create(kind, type, number);
        // As from a file or the panel: no defaults of a new entity.
        entity->SetSynced(1);
        EXPECT_TRUE(location->Configuration()->GetOrCreateList(kind)->Add(entity));
        return dynamic_cast<T*>(entity);
    }

    // The message comes in through the main window's queue, so its effect is there only after
    // events have run: wait with Shown() or RunEventsUntil() before checking.
    void Post(std::uint16_t id, std::uint32_t param, const std::string& data = {})
    {
        PostFromLinkThread(*main, id, param, data);
    }
    // Waits for at least this many messages. A test that allows no more than that has to check the
    // size itself.
    bool Shown(std::size_t count)
    {
        return RunEventsUntil([&] { return prompter.shown.size() >= count; });
    }
    // The transfer buttons go straight to their handlers, whatever their enabled state. Another
    // button gets a real click, which Qt ignores while the button is disabled.
    void Click(const std::string& name)
    {
        if (!PressTransferButton(*main, name))
            main->findChild<QToolButton*>(QString::fromStdString(name))->click();
    }
    // Compares whole lines, so a request that carries arguments is counted only when they are
    // given too.
    std::size_t Requests(const std::string& line) const
    {
        return std::size_t(std::count(link->requests.begin(), link->requests.end(), line));
    }

    // What was shown but the connection's own report of the link going down.
    std::vector<std::string> Told() const
    {
        std::vector<std::string> told;
        for (const auto& shown : prompter.shown)
        {
            if (shown.text != MainText(71))
                told.push_back(shown.text);
        }
        return told;
    }

    // Members of this class are destroyed before those of its base, so the main window goes first,
    // while what TProgramTest owns still exists.
    std::unique_ptr<TMainFM> main;
    // Points into the main window's own data and is not to be deleted here.
    TLocation* location{nullptr};
};
} // namespace

TEST_F(Transfer, UnsupportedEntitiesAreReportedFiveToALineAndTheLinkCloses)
{
    struct T_Case
    {
        int names;
        const char* joined;
    };
    // The counts lie around the line breaks: 5 names fill a line, the 6th opens the second and the
    // 11th the third. A comma separates names within a line, CR LF separates lines, and nothing
    // trails the last name.
    const T_Case cases[] = {
        {0, nullptr},
        {1, "a"},
        {5, "a, b, c, d, e"},
        {6, "a, b, c, d, e\r\nf"},
        {7, "a, b, c, d, e\r\nf, g"},
        {11, "a, b, c, d, e\r\nf, g, h, i, j\r\nk"},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.names);
        prompter.shown.clear();
        link->closes = 0;
        for (int i = 0; i < c.names; ++i)
            main->AddUnsupportedEntity(std::string(1, char('a' + i)).c_str());
        main->ReportUnsupportedEntities();
        if (!c.joined)
        {
            // With nothing to report the link stays open. The close belongs to the report, not to
            // the call.
            EXPECT_TRUE(prompter.shown.empty());
            EXPECT_EQ(link->closes, 0);
            continue;
        }
        ASSERT_EQ(prompter.shown.size(), 1u);
        EXPECT_EQ(prompter.shown[0].text, Formatted(MainText(108), c.joined));
        EXPECT_EQ(prompter.shown[0].type, MT_WARNING);
        EXPECT_EQ(link->closes, 1);
        // The list was emptied with the report.
        main->ReportUnsupportedEntities();
        EXPECT_EQ(prompter.shown.size(), 1u);
    }
}

TEST_F(Transfer, OnlyYesToTheQuestionUploadsAndEnterMeansNo)
{
    struct T_Case
    {
        const char* name;
        std::uint32_t rights;
        std::optional<int> answer; // none: Enter, the focused button
        bool asked;
        bool uploads;
    };
    const T_Case cases[] = {
        {"yes", ALL_RIGHTS, MR_YES, true, true},
        {"no", ALL_RIGHTS, MR_NO, true, false},
        {"cancel", ALL_RIGHTS, MR_CANCEL, true, false},
        {"enter", ALL_RIGHTS, std::nullopt, true, false},
        {"without right 2", ALL_RIGHTS & ~RIGHT_CHANGE_CONFIG, MR_YES, false, false},
    };
    // The upload checks want a system. Without one a second message would follow the question and
    // upset the count below.
    Add<TVynEntity>(VYN_CLASS_SYSTEM, 1);
    Connect();
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without the right to change the configuration the handler stops before the question, so
        // neither a message nor a request may appear.
        main->CurrentUser()->SetRights(c.rights);
        link->requests.clear();
        prompter.shown.clear();
        prompter.focused.clear();
        // An answer that no question used up would otherwise be handed to the next case.
        prompter.messageAnswers.clear();
        prompter.whileOpen = nullptr;
        // Enter presses whatever button has the focus, which is known only once the question is
        // open. The hook therefore queues the focused button as the answer at that moment. It is
        // reset for each case, since a leftover hook would queue a second answer.
        if (c.answer)
            prompter.messageAnswers.push_back(*c.answer);
        else
            prompter.whileOpen = [&](const std::string&)
            { prompter.messageAnswers.push_back(prompter.focused.back()); };
        Click("BtnUpload");
        ASSERT_EQ(prompter.shown.size(), c.asked ? 1u : 0u);
        if (c.asked)
        {
            EXPECT_EQ(prompter.shown[0].text, MainText(68));
            EXPECT_EQ(prompter.shown[0].type, MT_WARNING);
            EXPECT_EQ(prompter.focused[0], MR_NO);
        }
        EXPECT_EQ(Requests("upload"), c.uploads ? 1u : 0u);
    }
}

TEST_F(Transfer, AnUploadWhileNotConnectedIsLeftToTheConnection)
{
    prompter.messageAnswers = {MR_YES};
    Click("BtnUpload");
    // The connection runs the checks once it is open; nothing went out here.
    EXPECT_EQ(Requests("upload"), 0u);
    // No route is chosen here, so no wish to upload may stay behind and start one at a later
    // connection.
    EXPECT_FALSE(main->UploadOnConnect());
}

TEST_F(Transfer, UploadChecksStopTheUploadBeforeAnythingIsSent)
{
    struct T_Case
    {
        const char* name;
        std::int16_t model;
        bool ethernet;
        std::uint8_t dhcp;
        std::array<std::uint8_t, 4> ip;
        int extraAreas; // beyond the model's limit
        bool uploads;
        int textKey; // shown, 0: nothing, -1: the missing system
    };
    const T_Case cases[] = {
        {"fixed 0.0.0.0", modelSetA, true, 0, {0, 0, 0, 0}, 0, false, 115},
        {"fixed 0.0.0.0, Ethernet outside ModelSetA", ethernetOther, true, 0, {0, 0, 0, 0}, 0, false, 115},
        {"DHCP with 0.0.0.0", modelSetA, true, 1, {0, 0, 0, 0}, 0, true, 0},
        {"fixed address", modelSetA, true, 0, {10, 0, 0, 9}, 0, true, 0},
        {"no Ethernet interface", modelSetA, false, 0, {}, 0, true, 0},
        {"too many areas", modelSetA, false, 0, {}, 1, false, 114},
        {"no system", modelSetA, false, 0, {}, 0, false, -1},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts the case with an empty configuration, or the entities of the case before would
        // count in its checks.
        location->ReplaceConfiguration(nullptr);
        Model(c.model, 2, 0x41);
        if (c.textKey != -1)
            Add<TVynEntity>(VYN_CLASS_SYSTEM, 1);
        if (c.ethernet)
        {
            auto* ethernet = Add<TVynEth>(VYN_CLASS_ETH, 1);
            ethernet->Dhcp = c.dhcp;
            std::memcpy(ethernet->Ip, c.ip.data(), 4);
        }
        // Goes over the model's limit by the extra amount: with a limit of 8 and 1 extra, 9 areas
        // are made and the message reads "9 / 8". The other cases add no areas at all.
        const std::int32_t areas = c.extraAreas ? MaxEntries(VYN_CLASS_AREA, c.model) + c.extraAreas : 0;
        for (std::int32_t i = 1; i <= areas; ++i)
            Add<TVynArea>(VYN_CLASS_AREA, std::uint32_t(i));
        Connect();
        link->requests.clear();
        prompter.shown.clear();
        prompter.messageAnswers = {MR_YES};
        Click("BtnUpload");
        EXPECT_EQ(Requests("upload"), c.uploads ? 1u : 0u);
        // The question before the upload is always the first message, so what a check has to say
        // is the second.
        ASSERT_EQ(prompter.shown.size(), c.textKey ? 2u : 1u);
        if (c.textKey == -1)
        {
            EXPECT_EQ(prompter.shown[1].text, TransferText(TT_NO_SYSTEM));
        }
        if (c.textKey == 115)
        {
            EXPECT_EQ(prompter.shown[1].text, MainText(115));
        }
        if (c.textKey == 114)
        {
            char line[64];
            // The limit message takes its class name from the second half of ClassNames, offset by
            // VYN_CLASS_COUNT, while the report of a refused entity uses the first half.
            std::snprintf(line, sizeof line, "%s: %d / %d\r\n", ClassNames[VYN_CLASS_COUNT + VYN_CLASS_AREA],
                          areas, areas - c.extraAreas);
            EXPECT_EQ(prompter.shown[1].text, Formatted(MainText(114), line));
        }
        if (c.textKey)
        {
            EXPECT_EQ(prompter.shown[1].type, MT_WARNING);
        }
        // Entity sends are never left suppressed.
        EXPECT_FALSE(link->suppressed);
        // The fake link notes for each request whether sends were suppressed at that moment. Both
        // this and the final state matter: a request made under suppression would not count as
        // sent.
        for (std::size_t i = 0; i < link->requests.size(); ++i)
            EXPECT_FALSE(link->suppressedAt[i]) << link->requests[i];
        Disconnect();
    }
}

TEST_F(Transfer, WhatTheFirmwareCannotTakeIsAskedAboutWithSendsSuppressed)
{
    struct T_Case
    {
        const char* name;
        int answer;
        bool uploads;
        bool optionKept;
    };
    // Declining leaves the user's option as it was and sends nothing. Agreeing takes the option
    // away first and then uploads.
    const T_Case cases[] = {
        {"refused", MR_ABORT, false, true},
        {"changed", MR_YES, true, false},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        location->ReplaceConfiguration(nullptr);
        Model(modelSetA, 2, 0x20);
        Add<TVynEntity>(VYN_CLASS_SYSTEM, 1);
        auto* user = Add<TVynUser>(VYN_CLASS_USER, 1);
        // The location has firmware 02.20, below the 02.25 this option needs, which is what brings
        // up the second question.
        user->Options |= 0x20000; // from firmware 02.25 on
        Connect();
        link->requests.clear();
        prompter.shown.clear();
        std::vector<bool> suppressedWhileShown;
        prompter.whileOpen = [&](const std::string&) { suppressedWhileShown.push_back(link->suppressed); };
        // Answers are used in order: the first Yes is for the upload question, the second for the
        // firmware question. Only the latter comes with sends suppressed, hence false, true below.
        prompter.messageAnswers = {MR_YES, c.answer};
        Click("BtnUpload");
        // The hook refers to a vector that ends with this pass of the loop, and Disconnect() shows
        // a message of its own.
        prompter.whileOpen = nullptr;
        ASSERT_EQ(prompter.shown.size(), 2u);
        EXPECT_EQ(suppressedWhileShown, (std::vector<bool>{false, true}));
        EXPECT_EQ(Requests("upload"), c.uploads ? 1u : 0u);
        EXPECT_EQ((user->Options & 0x20000) != 0, c.optionKept);
        EXPECT_FALSE(link->suppressed);
        Disconnect();
    }
}

TEST_F(Transfer, TheWanAddressCountsOnlyWhereEthernetMayBe)
{
    const std::uint8_t zero[4]{};
    const std::uint8_t address[4]{10, 0, 0, 9};
    EXPECT_FALSE(main->CheckWanAddress(zero));
    EXPECT_TRUE(main->CheckWanAddress(address));
    Model(otherModel, 2, 0x41);
    EXPECT_TRUE(main->CheckWanAddress(zero));
    // One message for three calls: only the zero address on a model with Ethernet is reported. The
    // valid address passes silently, and so does the zero address on the model without Ethernet.
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].text, MainText(115));
}

TEST_F(Transfer, AnUploadThatConnectsTellsWhatTheFirmwareLacksWithSendsSuppressed)
{
    struct T_Case
    {
        const char* name;
        std::int16_t model;
        std::uint8_t major;
        std::uint8_t minor;
        bool noAccessControl;
        bool noAntimask;
    };
    // The first two cases stand on either side of firmware 01.40. The third has a later version
    // but lacks access control by its model, so the version alone does not decide.
    const T_Case cases[] = {
        {"ModelSetA before 01.40", modelSetA, 1, 0x39, true, true},
        {"ModelSetA from 01.40", modelSetA, 1, 0x40, false, false},
        {"outside ModelSetA", otherModel, 2, 0x41, true, false},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        location->ReplaceConfiguration(nullptr);
        Model(c.model, c.major, c.minor);
        Add<TVynEntity>(VYN_CLASS_CARD, 1);
        Add<TVynArea>(VYN_CLASS_AREA, 1)->Options = 0x200; // an anti-mask option
        std::vector<bool> suppressedWhileShown;
        prompter.whileOpen = [&](const std::string&) { suppressedWhileShown.push_back(link->suppressed); };
        prompter.shown.clear();
        // No button is pressed and no question is asked: with state 3 the connection itself runs
        // the checks, so all messages here come from them.
        Connect(true);
        EXPECT_EQ(prompter.WasShown(TransferText(TT_NO_ACCESS_CONTROL)), c.noAccessControl);
        EXPECT_EQ(prompter.WasShown(TransferText(TT_NO_ANTIMASK)), c.noAntimask);
        // The expected list is as long as the number of messages, each of which must have been
        // shown under suppression. Where nothing is missing, both lists are empty.
        EXPECT_EQ(suppressedWhileShown, std::vector<bool>(prompter.shown.size(), true));
        EXPECT_FALSE(link->suppressed);
        prompter.whileOpen = nullptr;
        Disconnect();
    }
}

TEST_F(Transfer, UploadEndsAreToldWithTheRefusedEntity)
{
    Add<TVynArea>(VYN_CLASS_AREA, 7)->SetName("Kelder");
    // Packs the entity as the link would send it. The string is built with its length because the
    // bytes may include zeros, at which a plain C string would end.
    const auto refused = [](std::uint8_t kind, std::uint32_t number)
    {
        const auto data = PackRefusedEntity(kind, number);
        return std::string(reinterpret_cast<const char*>(data.data()), data.size());
    };
    struct T_Case
    {
        const char* name;
        std::uint32_t param;
        std::string data;
        std::string text;
        T_MsgDlgType type;
    };
    const std::string area = ClassNames[VYN_CLASS_AREA];
    // Parameter 0 means done, 1 failed, and the data decides how much a failure can tell. An
    // entity found in the configuration is given with its name, one no longer there by number
    // alone. 70000 does not fit in 16 bits: cut short it would read 4464.
    const T_Case cases[] = {
        {"done", 0, "", ShellText(ST_UPLOAD_DONE), MT_INFORMATION},
        {"refused", 1, refused(VYN_CLASS_AREA, 7),
         Formatted(TransferText(TT_UPLOAD_REFUSED), area + " 7 (\"Kelder\")"), MT_ERROR},
        {"refused and gone", 1, refused(VYN_CLASS_AREA, 70000),
         Formatted(TransferText(TT_UPLOAD_REFUSED), area + " 70000"), MT_ERROR},
        {"failed without an entity", 1, "", ShellText(ST_UPLOAD_FAILED), MT_ERROR},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        prompter.shown.clear();
        Post(MSG_UPLOAD_DONE, c.param, c.data);
        ASSERT_TRUE(Shown(1));
        EXPECT_EQ(prompter.shown[0].text, c.text);
        EXPECT_EQ(prompter.shown[0].type, c.type);
    }
}

TEST_F(Transfer, ALinkLostDuringAnUploadTellsThePanelIsPartial)
{
    Add<TVynEntity>(VYN_CLASS_SYSTEM, 1);
    Connect();
    // Starts the upload past the button and its question, so that the link is lost with an upload
    // under way.
    EXPECT_TRUE(main->StartUploadChecked());
    prompter.shown.clear();
    Disconnect();
    EXPECT_EQ(Told(), std::vector<std::string>{TransferText(TT_UPLOAD_CUT)});
    // Once told, a later link loss is not an upload's.
    Connect();
    prompter.shown.clear();
    Disconnect();
    EXPECT_TRUE(Told().empty());
}

TEST_F(Transfer, DownloadWhileNotConnectedKeepsThePreviousConfigurationAndGivesItBackWhenCut)
{
    // Kept as a pointer because the test is about identity: after a cut the very same
    // configuration must be back, not an equal copy.
    TVynDB* before = location->Configuration();
    // Marks the old configuration. The one that takes its place at the login must not contain this
    // area.
    Add<TVynArea>(VYN_CLASS_AREA, 1);
    // The connect dialog cancelled: nothing was replaced.
    Click("BtnDownload");
    EXPECT_EQ(location->Configuration(), before);
    EXPECT_EQ(main->PreviousConfiguration(), nullptr);
    struct T_Case
    {
        const char* name;
        bool loggedIn; // the download began
        bool finished;
        bool restored;
        const char* text;
    };
    // The cases share one location, and each needs the old configuration back in place. The
    // finished case keeps the panel's, so it has to come last. A cut before the login is silent
    // because nothing had been replaced yet.
    const T_Case cases[] = {
        {"cut before the login", false, false, true, nullptr},
        {"cut during the download", true, false, true, TransferText(TT_DOWNLOAD_CUT_RESTORED)},
        {"finished", true, true, false, nullptr},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(location->Configuration(), before);
        link->requests.clear();
        link->downloads = 0;
        prompter.modals.push_back(ChooseRoute());
        Click("BtnDownload");
        Connect();
        // The configuration makes way only when the panel's begins to come.
        EXPECT_EQ(location->Configuration(), before);
        EXPECT_EQ(Requests("load logs"), 0u);
        if (c.loggedIn)
        {
            // The exchange happens here and not at the connection: the old configuration moves
            // aside, an empty one takes its place, and the logs and the download are requested.
            main->OnPanelLoggedIn();
            EXPECT_EQ(main->PreviousConfiguration(), before);
            ASSERT_NE(location->Configuration(), before);
            EXPECT_EQ(location->Configuration()->FindEntity(VYN_CLASS_AREA, 1), nullptr);
            EXPECT_EQ(Requests("load logs"), 1u);
            EXPECT_EQ(link->downloads, 1);
            EXPECT_TRUE(main->Downloading());
        }
        if (c.finished)
        {
            // The download ends when the answer for the last queried kind arrives. Setting that
            // kind by hand lets a single message finish it.
            main->SetLastQueriedKind(VYN_CLASS_INOVONICS);
            Post(MSG_QUERY_DONE, VYN_CLASS_INOVONICS);
            ASSERT_TRUE(RunEventsUntil([&] { return !main->Downloading(); }));
        }
        prompter.shown.clear();
        Disconnect();
        EXPECT_FALSE(main->Downloading());
        // Compares two truth values, so the finished case also proves that the old configuration
        // did not come back.
        EXPECT_EQ(location->Configuration() == before, c.restored);
        if (c.text)
            EXPECT_EQ(Told(), std::vector<std::string>{c.text});
        else
            EXPECT_TRUE(Told().empty());
        if (c.finished)
        {
            // The download stands; the one it replaced is kept for the comparison.
            EXPECT_EQ(main->PreviousConfiguration(), before);
        }
        else
            EXPECT_EQ(main->PreviousConfiguration(), nullptr);
    }
}

TEST_F(Transfer, DownloadWhileConnectedStartsAtOnce)
{
    Connect();
    // The link is already up, so no route is queued, and the download starts within the click,
    // without waiting for a login.
    Click("BtnDownload");
    EXPECT_EQ(link->downloads, 1);
    EXPECT_TRUE(main->Downloading());
    EXPECT_EQ(main->ProgressCountdown(), 200);
}

TEST_F(Transfer, OfflineStateChangesTheStoredEntity)
{
    struct T_Case
    {
        const char* name;
        T_VynClass kind;
        std::uint8_t state;
        std::uint8_t value;
        std::uint8_t expected;
    };
    // An area takes the value as its state. An input looks at bit 0 alone: 1 sets 0x80, so 0x01
    // becomes 0x81, while 2 has bit 0 clear and leaves 0x01. A tamper works the other way round: 0
    // bypasses it, turning 0x23 into 0x25 with the 0x20 kept, and 1 clears the state to 0x00.
    const T_Case cases[] = {
        {"area", VYN_CLASS_AREA, 1, 2, 2},
        {"input bypassed", VYN_CLASS_INPUT, 0x01, 1, 0x81},
        {"input restored", VYN_CLASS_INPUT, 0x81, 0, 0x01},
        {"input by bit 0 only", VYN_CLASS_INPUT, 0x01, 2, 0x01},
        {"tamper bypassed", VYN_CLASS_TAMPER, 0x23, 0, 0x25},
        {"tamper restored", VYN_CLASS_TAMPER, 0x25, 1, 0x00},
    };
    // Counts on across the cases, which share one configuration, so that no two entities of a kind
    // get the same number.
    std::uint32_t number = 0;
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* entity = Add<TVynEntity>(c.kind, ++number);
        // The starting state is set through the concrete class, while the result is read through
        // the base class.
        if (auto* area = dynamic_cast<TVynArea*>(entity))
            area->SetState(c.state);
        else if (auto* input = dynamic_cast<TVynInput*>(entity))
            input->SetState(c.state);
        else if (auto* tamper = dynamic_cast<TVynTamper*>(entity))
            tamper->SetState(c.state);
        main->SetEntityState(entity, c.value);
        EXPECT_EQ(entity->State(), c.expected);
    }
    // Without a connection the change is purely local: no request goes out and the user is told
    // nothing.
    EXPECT_TRUE(link->requests.empty());
    EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(Transfer, StateChangesNeedRight2AndGoToThePanelWhenConnected)
{
    auto* area = Add<TVynArea>(VYN_CLASS_AREA, 3);
    area->SetState(1);
    main->CurrentUser()->SetRights(ALL_RIGHTS & ~RIGHT_CHANGE_CONFIG);
    main->SetEntityState(area, 2);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].text, MainText(75));
    EXPECT_EQ(area->State(), 1);
    main->CurrentUser()->SetRights(ALL_RIGHTS);
    Connect();
    main->SetEntityState(area, 2);
    // The request holds class, number and value. When connected, the change goes to the panel
    // only, and the stored state stays at 1. The requests were not cleared after Connect(), so
    // this also shows that connecting sent none of its own.
    EXPECT_EQ(link->requests, std::vector<std::string>{"state 3 3 2"});
    EXPECT_EQ(area->State(), 1);
}

TEST_F(Transfer, LiveCommandsGoOutOnlyThroughTheGate)
{
    struct T_Case
    {
        const char* name;
        bool connected;
        std::int16_t model;
        std::uint8_t minor;
        bool open;
    };
    // The gate needs a connection, a model in ModelSetA and firmware 00.20 or later. Each closed
    // case fails just one of these, with 0x19 the last version before the limit.
    const T_Case cases[] = {
        {"open", true, modelSetA, 0x20, true},
        {"not connected", false, modelSetA, 0x20, false},
        {"outside ModelSetA", true, otherModel, 0x20, false},
        {"firmware before 00.20", true, modelSetA, 0x19, false},
    };
    auto* area = Add<TVynArea>(VYN_CLASS_AREA, 5);
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Model(c.model, 0, c.minor);
        if (c.connected)
            Connect();
        link->requests.clear();
        prompter.shown.clear();
        main->ForceExtendedDiagnostics(1);
        main->SendModuleTest("T1");
        main->RequestDiagnostics(XML_INPUT);
        main->SetAreaArmed(5, true, 0);
        main->SetDiagnosedEntity(area, 1);
        std::vector<std::string> expected;
        if (c.open)
            expected = {"force 1", "moduletest T1", "diagnostics " + std::to_string(XML_INPUT), "arm 5 1"};
        // The diagnosed entity does not pass through the gate: a connection is enough, whatever
        // the model or firmware.
        if (c.connected)
            expected.push_back("diagnosed 3 5 1");
        EXPECT_EQ(link->requests, expected);
        // Arming is the one that tells the user it cannot.
        const bool told = c.connected && !c.open;
        ASSERT_EQ(prompter.shown.size(), told ? 1u : 0u);
        if (told)
        {
            EXPECT_EQ(prompter.shown[0].text, IndexedTexts[109]);
        }
        Disconnect();
    }
}

TEST_F(Transfer, TheOtherLiveCommands)
{
    location->SetMsn(0, "0301");
    location->SetClip(7, "0302");
    // Not connected: the link counts as busy, so the views skip their polling; the events are
    // asked from entry 0.
    link->busy = false;
    EXPECT_TRUE(main->IsLinkBusy());
    main->RequestEvents();
    // The request asks for class 18, the log entries, from entry 0, and the busy time follows it.
    // The windows stay enabled, since without a connection no answer will come to enable them
    // again.
    EXPECT_EQ(link->requests, (std::vector<std::string>{"range 18 0 0 0", "busy 3000"}));
    EXPECT_FALSE(main->UiDisabled());

    Connect();
    EXPECT_FALSE(main->IsLinkBusy());
    link->busy = true;
    EXPECT_TRUE(main->IsLinkBusy());
    Add<TVynEntity>(VYN_CLASS_LOGENTRY, 41);
    link->requests.clear();
    main->RequestEvents();
    // Entry 41 is already held, so the request starts at 42. This time the windows are disabled
    // while the events come in.
    EXPECT_EQ(link->requests, (std::vector<std::string>{"range 18 0 42 0", "busy 3000"}));
    EXPECT_TRUE(main->UiDisabled());
    EXPECT_EQ(main->ProgressCountdown(), 200);
    main->EnableUi(true);

    link->requests.clear();
    main->SendMsnList();
    main->SendClipList();
    main->SendEntityUpdate(location->Configuration()->FindEntity(VYN_CLASS_LOGENTRY, 41));
    // A null entity is passed over: the list below has a single update, the one for entry 41.
    main->SendEntityUpdate(nullptr);
    main->ExtendBusyTimer(0);
    main->ClearEvents();
    // The numbers go out as eight slots with a space between them, empty slots included. The MSN
    // in slot 0 is therefore followed by seven spaces, and the CLIP in slot 7 has seven before it,
    // besides the one after the keyword.
    EXPECT_EQ(link->requests,
              (std::vector<std::string>{"numbers " + std::to_string(XML_MSN) + " 0301       ",
                                        "numbers " + std::to_string(XML_CLIP) + "        0302",
                                        "update 18 41", "busy 0", "erase logs"}));
    // Clearing erases the panel's log and empties the program's own list, which itself remains in
    // the configuration.
    EXPECT_EQ(location->Configuration()->GetList(VYN_CLASS_LOGENTRY)->Size(), 0u);
}
