/*
 * Feeds raw bytes to the serial and network protocol analysers and checks what each sends back,
 * what it shows on the display and how many bytes it keeps for later. A rig holds one analyser
 * with its display: Feed hands in the bytes of one call, and Answers returns the blocks sent since
 * it was last read, so each check sees just the newest replies. Bytes that do not yet make a whole
 * frame stay in the analyser, where Waiting counts them and a later Feed completes them. The
 * Telnet part also follows the data handed on through a receive callback.
 */
#include "kov/console/Palette.h"
#include "kov/device/analysers/Hostpad.h"
#include "kov/device/analysers/SiaInterpreter.h"
#include "kov/device/analysers/Telnet.h"

#include "../AnalyserTestSupport.h"
#include "../MbusTestSupport.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace KovLibrary;
using MbusTest::Bytes;

TEST(Analyser, TheFactoryKnowsItsTypes)
{
    TDisplay display;
    for (unsigned type = 0; type < 10; ++type)
    {
        std::unique_ptr<TAnalyser> analyser(InitAnalyser(static_cast<unsigned char>(type), &display));
        // Types 0, 6, 8 and 9 must give a null pointer, so a caller has to check the result before
        // using it.
        const bool known = type == 1 || type == 2 || type == 3 || type == 4 || type == 5 || type == 7;
        EXPECT_EQ(analyser != nullptr, known) << type;
    }
    std::unique_ptr<TAnalyser> echo(InitAnalyser(5, &display));
    EXPECT_STREQ(echo->ClassName(), "TComportEcho");
}

TEST(Analyser, EchoReturnsEachCallsBytesAsOneBlock)
{
    TAnalyserRig<TComportEcho> rig;
    rig.Feed("abc");
    rig.Feed(Bytes({0x01, 0x02}));
    EXPECT_EQ(rig.Answers(), (std::vector<std::string>{"abc", Bytes({0x01, 0x02})}));
    EXPECT_NE(rig.Shown().find("abc"), std::string::npos);
    EXPECT_EQ(rig.analyser->Waiting(), 0u);
}

TEST(Analyser, BytesWaitWhileAnotherThreadHoldsTheLock)
{
    TAnalyserRig<TComportEcho> rig;
    std::promise<void> locked, fed;
    std::thread holder(
        [&]
        {
            rig.analyser->Lock();
            locked.set_value();
            // The lock is held until Feed has returned on the main thread. If Feed waited for the
            // lock instead of storing the bytes, neither thread could go on and the test would
            // hang.
            fed.get_future().wait();
            rig.analyser->Unlock();
        });
    locked.get_future().wait();
    rig.Feed("ab");
    EXPECT_EQ(rig.analyser->Waiting(), 2u);
    fed.set_value();
    holder.join();
    // Letting go of the lock does not process the stored bytes. The next Feed does, which is why
    // "ab" and "c" come back as the single block "abc".
    EXPECT_EQ(rig.analyser->TxBufferSize(), 0);
    rig.Feed("c");
    EXPECT_EQ(rig.Answers(), std::vector<std::string>{"abc"});
}

TEST(Analyser, ThePrintBufferShowsPercentSignsLiterally)
{
    TAnalyserRig<TComportEcho> rig;
    // The result is the 11 characters of "50% done %s". The inserted "%s" is now plain text, and a
    // second formatting pass while displaying it would look for an argument that does not exist.
    EXPECT_EQ(rig.analyser->PrintToBuffer("%d%% done %s", 50, "%s"), 11);
    rig.analyser->DisplayPrintBuffer();
    EXPECT_NE(rig.Shown().find("50% done %s"), std::string::npos);
    rig.analyser->ClearPrintBuffer();
    EXPECT_TRUE(rig.analyser->PrintBuffer().empty());
    const std::string longText(3000, 'x');
    // The return value is the full length of the text, 3000, while the buffer keeps 1023
    // characters, so it cannot serve as the size of what was stored.
    EXPECT_EQ(rig.analyser->PrintToBuffer("%s", longText.c_str()), 3000);
    EXPECT_EQ(rig.analyser->PrintBuffer().size(), 1023u);
}

TEST(Hostpad, AStatusFrameIsShownAndAcknowledged)
{
    TAnalyserRig<THostpad> rig;
    // The count 0x05 covers the three message bytes, the checksum and the end byte 0x03. The
    // checksum is the XOR of the message: 0x00 ^ 0x01 ^ 0x15 = 0x14.
    rig.Feed(Bytes({0x02, 0x05, 0x00, 0x01, 0x15, 0x14, 0x03}));
    EXPECT_EQ(rig.Answers(), std::vector<std::string>{Bytes({0x06})});
    const std::string shown = rig.Shown();
    EXPECT_NE(shown.find("Nr of bytes received : 5"), std::string::npos);
    EXPECT_NE(shown.find("Ch [001] STATUS"), std::string::npos);
    EXPECT_NE(shown.find("Send ACK"), std::string::npos);
    EXPECT_EQ(rig.ColourOf("STATUS"), static_cast<long>(displayPalette[1]));
    EXPECT_EQ(rig.ColourOf("Send ACK"), static_cast<long>(displayPalette[0]));
}

TEST(Hostpad, AWrongChecksumIsRefused)
{
    TAnalyserRig<THostpad> rig;
    rig.Feed(Bytes({0x02, 0x05, 0x00, 0x01, 0x15, 0x00, 0x03}));
    EXPECT_EQ(rig.Answers(), std::vector<std::string>{Bytes({0x15})});
    const std::string shown = rig.Shown();
    // The numbers are decimal: 20 is the computed checksum 0x14, followed by the message bytes
    // 0x00, 0x01 and 0x15.
    EXPECT_NE(shown.find("[20] Wrong CRC ![00][01][21]"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Send NACK"), std::string::npos);
}

TEST(Hostpad, SixBytesWaitTwoFramesGetTwoAnswersAndAnIncompleteFrameWaits)
{
    TAnalyserRig<THostpad> rig;
    const std::string frame = Bytes({0x02, 0x05, 0x00, 0x01, 0x15, 0x14, 0x03});
    rig.Feed(frame.substr(0, 6));
    EXPECT_EQ(rig.analyser->Waiting(), 6u);
    EXPECT_TRUE(rig.Answers().empty());
    // The seventh byte completes the first frame and a whole second one follows in the same call,
    // so the analyser must go on after its first answer.
    rig.Feed(frame.substr(6) + frame);
    EXPECT_EQ(rig.Answers().size(), 2u);
    EXPECT_EQ(rig.analyser->Waiting(), 0u);
    // Junk before a frame that announces more than has come: the junk goes, the frame waits.
    rig.Feed(Bytes({0x55, 0x02, 0x20, 0x00, 0x01, 0x15, 0x14, 0x03}));
    EXPECT_TRUE(rig.Answers().empty());
    // Eight bytes came and the junk 0x55 is dropped. The count 0x20 announces 32 bytes after
    // itself, so the remaining seven wait.
    EXPECT_EQ(rig.analyser->Waiting(), 7u);
}

TEST(Hostpad, TrapObjectsShowTheirValuesWithinTheFrame)
{
    // Channel 2, SNMP_TRAP, event 300, an object 1.3.6.1 of type 8-bit Counter with one byte,
    // then an object whose count says 9 bytes where only 1 came.
    std::string message = Bytes(
        {0x00, 0x02, 45, 0x01, 0x2C, 0x13, 0x61, 0x00, 0x00, 100, 1, 42, 0x13, 0x61, 0x00, 0x00, 8, 9, 'Z'});
    unsigned char sum = 0;
    for (char c : message)
        sum ^= static_cast<unsigned char>(c);
    // The count is 19 message bytes plus checksum and end byte, 21 in all. It has to be right
    // here, so that only the inner count of the second object reaches past the frame.
    std::string frame = Bytes({0x02, static_cast<int>(message.size() + 2)}) + message +
                        static_cast<char>(sum) + Bytes({0x03});
    TAnalyserRig<THostpad> rig;
    rig.Feed(frame);
    EXPECT_EQ(rig.Answers(), std::vector<std::string>{Bytes({0x06})});
    const std::string shown = rig.Shown();
    EXPECT_NE(shown.find("Ch [002] SNMP_TRAP"), std::string::npos) << shown;
    EXPECT_NE(shown.find("event 300"), std::string::npos);
    EXPECT_NE(shown.find("SNMP 1.3.6.1.0.0.0.0"), std::string::npos);
    EXPECT_NE(shown.find("8-bit Counter"), std::string::npos);
    EXPECT_NE(shown.find("[42]"), std::string::npos);
    EXPECT_NE(shown.find("[Z]"), std::string::npos);
}

TEST(Sia, FramesAreAcknowledgedAndLongRunsRefused)
{
    TAnalyserRig<TSiaInterpreter> rig;
    rig.Feed("xxS1234\x14");
    EXPECT_EQ(rig.Answers(), std::vector<std::string>{Bytes({0x06})});
    std::string shown = rig.Shown();
    EXPECT_NE(shown.find("S1234"), std::string::npos);
    EXPECT_EQ(shown.find("xx"), std::string::npos);
    EXPECT_NE(shown.find("Send ACK"), std::string::npos);

    rig.Feed("S" + std::string(100, 'a'));
    EXPECT_EQ(rig.Answers(), std::vector<std::string>{Bytes({0x15})});
    // 101 bytes came without the terminator 0x14. The refusal uses up 100 of them and leaves one
    // waiting.
    EXPECT_EQ(rig.analyser->Waiting(), 1u);
    EXPECT_NE(rig.Shown().find("Send NACK"), std::string::npos);
}

TEST(Sia, AnIncompleteFrameWaitsAndPFramesGetABangOnlyWhenStarted)
{
    TAnalyserRig<TSiaInterpreter> rig;
    rig.Feed("P12");
    EXPECT_TRUE(rig.Answers().empty());
    rig.Feed("\x14");
    EXPECT_EQ(rig.Answers(), std::vector<std::string>{Bytes({0x06})});
    rig.analyser->StartAnalyser(true);
    rig.Feed("P12\x14");
    // Once started, a P frame is answered with "!" in place of 0x06, while the S and B frames
    // below still get 0x06.
    EXPECT_EQ(rig.Answers(), std::vector<std::string>{"!"});
    rig.Feed("S12\x14");
    EXPECT_EQ(rig.Answers(), std::vector<std::string>{Bytes({0x06})});
    // A terminator after exactly 100 bytes still ends a frame.
    rig.Feed("B" + std::string(99, 'b') + "\x14");
    EXPECT_EQ(rig.Answers(), std::vector<std::string>{Bytes({0x06})});
}

TEST(Telnet, NegotiationAnswers)
{
    struct T_Case
    {
        std::string in;
        // An empty string means that the analyser must stay silent.
        std::string answer;
    } cases[] = {
        {Bytes({0xFF, 0xFD, 0x1F}),
         Bytes({0xFF, 0xFB, 0x1F, 0xFF, 0xFA, 0x1F, 0x00, 0x50, 0x00, 0x19, 0xFF, 0xF0})},
        {Bytes({0xFF, 0xFB, 0x05}), Bytes({0xFF, 0xFE, 0x05})},
        {Bytes({0xFF, 0xFB, 0x01}), ""},
        {Bytes({0xFF, 0xFB, 0x18}), ""},
        {Bytes({0xFF, 0xFD, 0x18}), Bytes({0xFF, 0xFB, 0x18})},
        {Bytes({0xFF, 0xFD, 0x03}), Bytes({0xFF, 0xFB, 0x03})},
        {Bytes({0xFF, 0xFD, 0x20}), Bytes({0xFF, 0xFC, 0x20})},
        {Bytes({0xFF, 0xFD, 0x8B}), Bytes({0xFF, 0xFC, 0x8B})},
        {Bytes({0xFF, 0xFD, 0x40}), ""},
        {Bytes({0xFF, 0xFE, 0x40}), Bytes({0xFF, 0xFC, 0x40})},
        {Bytes({0xFF, 0xFC, 0x05}), ""},
        {Bytes({0xFF, 0xFA, 0x18, 0x01, 0xF0}),
         Bytes({0xFF, 0xFA, 0x18, 0x00, 'A', 'N', 'S', 'I', 0xFF, 0xF0})},
        {Bytes({0xFF, 0xFA, 0x18, 0x01, 0xFF, 0xF0}), ""},
    };
    for (const T_Case& c : cases)
    {
        // A new analyser for each row keeps the negotiation of one row from changing the answer to
        // the next.
        TAnalyserRig<TTelnet> rig;
        rig.Feed(c.in);
        const std::vector<std::string> answers = rig.Answers();
        EXPECT_EQ(answers.empty() ? "" : answers[0], c.answer) << testing::PrintToString(c.in);
        EXPECT_LE(answers.size(), 1u);
    }
}

std::string telnetHandedOn;
void Collect(TBaseClass*, const unsigned char* data, unsigned short length)
{
    // The length is passed on explicitly because the data may hold zero bytes.
    telnetHandedOn.append(reinterpret_cast<const char*>(data), length);
}

TEST(Telnet, DataAndSubnegotiationsGoToTheCallbackAndAnswersOfOneCallLeaveAsOneBlock)
{
    TAnalyserRig<TTelnet> rig;
    telnetHandedOn.clear();
    rig.analyser->SetReceiveCallback(&Collect);
    rig.Feed("hi" + Bytes({0xFF, 0xFD, 0x01, 0xFF, 0xFB, 0x05, 0xFF, 0xFA, 0x18, 'q', 0xFF, 0xF0}) + "!");
    // The subnegotiation arrives as its option byte 0x18 and its content "q", without the bytes
    // that frame it, in its place between "hi" and "!".
    EXPECT_EQ(telnetHandedOn, "hi\x18q!");
    EXPECT_EQ(rig.Answers(), std::vector<std::string>{Bytes({0xFF, 0xFB, 0x01, 0xFF, 0xFE, 0x05})});
    EXPECT_NE(rig.Shown().find("hi"), std::string::npos);
    // Without a display it still answers.
    TTelnet bare(nullptr);
    const unsigned char request[] = {0xFF, 0xFE, 0x07};
    bare.AnalyseData(request, 3);
    // The refusal of option 0x07 is three bytes long, and it stays in the transmit buffer because
    // nothing here takes it out.
    EXPECT_EQ(bare.TxBufferSize(), 3);
}
