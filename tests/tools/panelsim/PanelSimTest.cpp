// panelsim's own parts: its options and its configuration document.

#include "tools/panelsim/PanelSim.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/XmlVocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Runs the option parser on an argument vector shaped like main's. "panelsim" goes in front as the
// program name, so the lists given by the tests hold options alone. The caller keeps options and
// error, which lets a test parse twice into the same objects.
bool Parse(std::vector<std::string> arguments, T_PanelSimOptions& options, std::string& error)
{
    arguments.insert(arguments.begin(), "panelsim");
    // The pointers lead into the strings of arguments, so they are collected after the insert: a
    // vector that grows or shifts moves its strings and would leave earlier pointers stale. They
    // hold until this function returns.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    return ParsePanelSimOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}
} // namespace

// The empty list has to leave the defaults standing. The second call then sets options to other
// values than those checked before, so an option that is accepted but not stored shows up.
TEST(PanelSimOptions, DefaultsAreThePanelsAndEveryOptionIsRead)
{
    T_PanelSimOptions options;
    std::string error;
    ASSERT_TRUE(Parse({}, options, error));
    EXPECT_EQ(options.encipheredPort, 20000);
    EXPECT_EQ(options.plainPort, 20001);
    EXPECT_EQ(options.loginPassword, "Tazmol");
    EXPECT_EQ(options.panelPassword, "5203");
    EXPECT_TRUE(options.announce);
    EXPECT_TRUE(options.sendProduct);
    // In milliseconds, so one minute.
    EXPECT_EQ(options.uploadTimeoutMs, 60000u);

    // The same options object is parsed into again. An ASSERT, as the checks below mean nothing
    // after a refused list; the parser's reason is printed with the failure.
    ASSERT_TRUE(Parse({"--enc-port",
                       "0",
                       "--plain-port",
                       "30001",
                       "--drop-after-bytes",
                       "123456789012",
                       "--drop-after-entity",
                       "7",
                       "--slow",
                       "25",
                       "--refuse-entity",
                       "3",
                       "--garbage",
                       "--fragment",
                       "--no-announce",
                       "--product",
                       "VYN9130",
                       "--version",
                       "V 02.45",
                       "--no-product",
                       "--max-queued",
                       "4096",
                       "--upload-timeout",
                       "250"},
                      options, error))
        << error;
    // Port 0 has to pass as a real value, not as a missing one: TPanelSimProcess gives it for both
    // ports to get free ones.
    EXPECT_EQ(options.encipheredPort, 0);
    EXPECT_EQ(options.plainPort, 30001);
    // The value needs more than 32 bits: cut down to 32 it would read back as 3197704724.
    EXPECT_EQ(options.dropAfterBytes, 123456789012u);
    EXPECT_EQ(options.dropAfterEntity, 7u);
    EXPECT_EQ(options.slowMs, 25u);
    EXPECT_EQ(options.refuseEntity, 3u);
    // These four are switches without a value. If --garbage took the next argument as its value,
    // --fragment would be swallowed and fragment would stay false.
    EXPECT_TRUE(options.garbage && options.fragment && !options.announce && !options.sendProduct);
    EXPECT_EQ(options.product, "VYN9130");
    // The blank is part of one argument and has to come through unsplit.
    EXPECT_EQ(options.version, "V 02.45");
    EXPECT_EQ(options.maxQueued, 4096u);
    EXPECT_EQ(options.uploadTimeoutMs, 250u);
}

// Each case has one thing wrong, and the reason has to name the option at fault. A value that is
// out of range, not a number or absent gives the same kind of message; an option that is not known
// gives its own.
TEST(PanelSimOptions, BadOptionsAreRefusedWithTheReason)
{
    struct T_Case
    {
        std::vector<std::string> arguments;
        const char* reason;
    };
    // 65536 is one more than a 16-bit port can hold; narrowed without a check it would become 0,
    // which is a valid port option. --slow and --config stand last, so there is no argument left
    // to read as their value.
    for (const T_Case& test : std::vector<T_Case>{{{"--enc-port", "65536"}, "bad value for --enc-port"},
                                                  {{"--plain-port", "x"}, "bad value for --plain-port"},
                                                  {{"--slow"}, "bad value for --slow"},
                                                  {{"--config"}, "bad value for --config"},
                                                  {{"--louder"}, "unknown option --louder"}})
    {
        // Made anew for each case, so a reason left from the case before cannot satisfy the
        // comparison.
        T_PanelSimOptions options;
        std::string error;
        EXPECT_FALSE(Parse(test.arguments, options, error));
        EXPECT_EQ(error, test.reason);
    }
}

TEST(PanelConfigurationDocument, BareAndListedClassesReadBackInAnyOrder)
{
    // Bare entities stand before and after list elements; none may take the later lists'
    // entities with it.
    const std::string text =
        "<CONFIGURATION><ETH id=\"1\"></ETH><AREAS><AREA id=\"2\"></AREA></AREAS>"
        "<GPRS id=\"1\"/><PACS><PAC id=\"3\"></PAC></PACS><INOVONICS id=\"4\"></INOVONICS>"
        "<USERS><USER id=\"5\"></USER></USERS></CONFIGURATION>";
    TVynDB db;
    TPanelConfigurationReader reader(db);
    ASSERT_TRUE(reader.Read(text));
    // Apart from ETH and GPRS, which both have number 1, the numbers differ. An entity filed under
    // a neighbour's class is therefore not found under its own.
    for (const auto& [cls, number] :
         std::vector<std::pair<T_VynClass, std::uint32_t>>{{VYN_CLASS_ETH, 1},
                                                           {VYN_CLASS_AREA, 2},
                                                           {VYN_CLASS_GPRS, 1},
                                                           {VYN_CLASS_PAC, 3},
                                                           {VYN_CLASS_INOVONICS, 4},
                                                           {VYN_CLASS_USER, 5}})
        EXPECT_NE(db.FindEntity(cls, number), nullptr) << int{cls};
    // Written back: lists in the kind order, classes whose list and element share a name bare;
    // from the first trip on the document does not change.
    const std::string written = WritePanelConfiguration(db);
    // This text would also be found inside a list element, so the next check is needed to rule out
    // the wrapper.
    EXPECT_NE(written.find("<INOVONICS id=\"4\">"), std::string::npos);
    EXPECT_EQ(written.find("<INOVONICS><INOVONICS"), std::string::npos);
    TVynDB again;
    TPanelConfigurationReader second(again);
    // The comparison is between the results of one trip and of two, not with db: the first write
    // may still bring the hand-written text into the writer's own form.
    ASSERT_TRUE(second.Read(written));
    TVynDB third;
    TPanelConfigurationReader last(third);
    ASSERT_TRUE(last.Read(WritePanelConfiguration(again)));
    std::string difference;
    EXPECT_TRUE(SameConfiguration(again, third, &difference)) << difference;
}

// Two equal configurations are made to differ first in a name, then in the number of entities, and
// the text has to point at the first place where they part.
TEST(PanelConfigurationDocument, SameConfigurationNamesTheFirstDifference)
{
    TVynDB a;
    TVynDB b;
    for (TVynDB* db : {&a, &b})
        db->GetOrCreateList(VYN_CLASS_AREA)->Add(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
    // The text is optional: without a third argument only the answer is given.
    EXPECT_TRUE(SameConfiguration(a, b));
    // The name alone is changed; class and number still match, so this shows that names are
    // compared too.
    b.FindEntity(VYN_CLASS_AREA, 1)->SetName("Anders");
    std::string difference;
    EXPECT_FALSE(SameConfiguration(a, b, &difference));
    EXPECT_NE(difference.find("class 3 number 1"), std::string::npos);
    b.GetOrCreateList(VYN_CLASS_USER)->Add(TVynEntity::Create(VYN_CLASS_USER, 0, 1));
    // The area has to be equal again before the user can be reported: class 3 comes before class
    // 4, and only the first difference is told.
    a.FindEntity(VYN_CLASS_AREA, 1)->SetName("Anders");
    EXPECT_FALSE(SameConfiguration(a, b, &difference));
    // Compared whole, while the string still held the area's text before the call. It has to be
    // replaced, not added to.
    EXPECT_EQ(difference, "class 4: fewer entities in the first");
}
