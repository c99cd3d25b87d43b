/*
 * Feeds hand-built byte blocks to two analysers and looks for pieces of text and colours in what
 * they show; the frame search of the message decoder is tried on its own. Helpers build the frames
 * and records, and a rig holds one analyser with its output. Input that an analyser has not used
 * stays with it until a later Feed, so some tests feed an empty block or a second record to bring
 * it out. The record analyser decodes after StartAnalyser(true) and otherwise shows raw bytes; its
 * protocol decoders can also be called directly, without a start.
 */
#include "kov/console/Palette.h"
#include "kov/device/analysers/DorviBusInterpreter.h"
#include "kov/device/analysers/Rtmon.h"

#include "../AnalyserTestSupport.h"
#include "../MbusTestSupport.h"

#include <gtest/gtest.h>

using namespace KovLibrary;
using namespace MbusTest;

namespace
{
// Lets the codec open the frame, take the payload byte by byte and close it, in that order,
// because TxFrame reads the finished frame out of the codec. The type byte counts as data: type
// 0x08 with a payload of two bytes is shown as len=3.
std::string Data(std::uint8_t id, std::uint8_t type, std::initializer_list<int> payload)
{
    TMbusMessage codec;
    codec.CreateStartOfFrame(id, type);
    for (int b : payload)
        codec.AddDataType2Frame(static_cast<unsigned char>(b));
    codec.CreateEndOfFrame();
    return TxFrame(codec);
}

// A frame of type 0x25 without payload, which the interpreter shows as RR.
std::string Poll(std::uint8_t id)
{
    TMbusMessage codec;
    codec.MakeFrame(id, 0x25);
    return TxFrame(codec);
}

// The place of a value in the list is its index in params.value. The copy does not check the size,
// so a list must not be longer than that array.
void Settings(TAnalyser& analyser, std::initializer_list<std::uint32_t> values)
{
    TAnalyserParams params;
    std::copy(values.begin(), values.end(), params.value);
    analyser.StartAnalyserPtr(&params);
}
} // namespace

TEST(DorviBus, APollFromTheMasterIsShownInRedToTheLeft)
{
    TAnalyserRig<TDorviBusInterpreter> rig;
    rig.Feed(Poll(20));
    EXPECT_NE(rig.Shown().find(" [ID 020] <-- RR"), std::string::npos) << rig.Shown();
    EXPECT_EQ(rig.ColourOf("<-- RR"), static_cast<long>(displayPalette[1]));
    // Data from a device runs the other way, so both arrow and colour change: palette entry 1 for
    // the poll, entry 4 here.
    rig.Feed(Data(7, 0x08, {1, 2}));
    EXPECT_EQ(rig.ColourOf("--> DATA"), static_cast<long>(displayPalette[4]));
}

TEST(DorviBus, ATypeResponseNamesTheCodeAndTheDevice)
{
    TAnalyserRig<TDorviBusInterpreter> rig;
    const std::string response = Data(7, 0x08, {1, 2});
    rig.Feed(response);
    EXPECT_NE(rig.Shown().find("[ID 007] --> DATA  (OutputModule)"), std::string::npos) << rig.Shown();
    // The same bytes are fed again, so the added length, id, type and code name can come from the
    // new settings alone.
    Settings(*rig.analyser, {0, 1, 0, 0, 1, 0});
    rig.Feed(response);
    EXPECT_NE(
        rig.Shown().find("[ID 007] --> DATA len=3, id=0x07, type=0x08  (TYPE_RESPONSE)  (OutputModule)"),
        std::string::npos)
        << rig.Shown();
    // Now the payload bytes 06 and AB are dumped as well, and the line starts with an asterisk;
    // the 7 in the fourth place equals the id of the sending device.
    Settings(*rig.analyser, {0, 2, 0, 7, 0, 0});
    rig.Feed(Data(7, 0x08, {6, 0xAB}));
    EXPECT_NE(rig.Shown().find("*[ID 007] --> DATA  (STATUS)[06] [AB]"), std::string::npos) << rig.Shown();
}

TEST(DorviBus, TwoFramesInOneBlockAreShownOverTwoCalls)
{
    TAnalyserRig<TDorviBusInterpreter> rig;
    rig.Feed(Poll(1) + Poll(2));
    EXPECT_NE(rig.Shown().find("[ID 001]"), std::string::npos);
    EXPECT_EQ(rig.Shown().find("[ID 002]"), std::string::npos);
    // One call shows one frame. The second poll was kept, and an empty block is enough to have it
    // shown.
    rig.Feed("");
    EXPECT_NE(rig.Shown().find("[ID 002]"), std::string::npos);
}

TEST(DorviBus, AWrongCrcIsReportedAndDumpedInRawMode)
{
    // The false asks Frame for a checksum that does not match. The id is still read from the
    // second byte, 0x09, which is why the error line can name device 9.
    const std::string bad = Frame(Bytes({0x00, 0x09, 0x25}), false);
    TAnalyserRig<TDorviBusInterpreter> plain;
    plain.Feed(bad);
    EXPECT_NE(plain.Shown().find("[ID 009] Invalid CRC!"), std::string::npos);
    EXPECT_EQ(plain.Shown().find("[00] [09]"), std::string::npos);
    TAnalyserRig<TDorviBusInterpreter> raw;
    raw.analyser->StartAnalyser(true);
    // A good poll stands behind the bad frame. In raw mode it goes with the rest of the block: the
    // empty Feed below must not bring up ID 003.
    raw.Feed(bad + Poll(3));
    EXPECT_NE(raw.Shown().find("[ID 009] Invalid CRC![00] [09] [25]"), std::string::npos) << raw.Shown();
    raw.Feed("");
    EXPECT_EQ(raw.Shown().find("[ID 003]"), std::string::npos);
    // A frame whose length byte lies.
    TAnalyserRig<TDorviBusInterpreter> length;
    const std::string header = Bytes({0x00, 0x09, 0x25});
    // The checksum is right for the three header bytes and goes in high byte first, so the CRC
    // check passes and the length check is the one to complain. The header announces no data but
    // one byte, 'A', follows: 0 <> 1.
    const unsigned short crc = TMbusMessage::Crc16(reinterpret_cast<const unsigned char*>(header.data()), 3);
    length.Feed(Escaped(header + static_cast<char>(crc >> 8) + static_cast<char>(crc) + "A"));
    EXPECT_NE(length.Shown().find("[ID 009] Invalid Length! (0 <> 1)"), std::string::npos) << length.Shown();
}

TEST(DorviBus, AssignmentsAndCheckResponsesShowSerialNumbers)
{
    TAnalyserRig<TDorviBusInterpreter> rig;
    // The first four bytes are the serial number, highest byte first: 01 00 00 07 is 0x01000007,
    // or 16777223. The fifth is the newly assigned address, and the line shows that 9 in place of
    // the 255 the frame was sent to.
    rig.Feed(Data(255, 0x22, {0x01, 0x00, 0x00, 0x07, 9}));
    EXPECT_NE(rig.Shown().find("[ID 009, S/N 16777223] <-- ID ASSIGN"), std::string::npos) << rig.Shown();
    // Same byte order: 03 00 00 01 is 0x03000001, or 50331649. No address is assigned here, so the
    // line keeps ID 255.
    rig.Feed(Data(255, 0x04, {0x03, 0x00, 0x00, 0x01}));
    EXPECT_NE(rig.Shown().find("[ID 255] --> ID CHECK RESPONSE [S/N = 50331649]"), std::string::npos)
        << rig.Shown();
}

TEST(DorviBus, FiltersHidePollsAndOtherAddresses)
{
    TAnalyserRig<TDorviBusInterpreter> rig;
    Settings(*rig.analyser, {0, 0, 0, 0, 0, 1});
    rig.Feed(Poll(4));
    rig.Feed(Data(4, 0x28, {0x16, 0x00}));
    rig.Feed(Data(4, 0x28, {0x07, 0x00}));
    EXPECT_EQ(rig.Shown().find("RR"), std::string::npos);
    // First and last position being equal means that DATA does not stand there twice, though two
    // data frames were fed.
    EXPECT_EQ(rig.Shown().find("DATA"), rig.Shown().rfind("DATA"));
    // A 5 in the third place limits the display to that address, so the poll of device 6 must
    // leave no trace.
    Settings(*rig.analyser, {0, 0, 5, 0, 0, 0});
    rig.Feed(Poll(6));
    rig.Feed(Poll(5));
    EXPECT_EQ(rig.Shown().find("[ID 006]"), std::string::npos);
    EXPECT_NE(rig.Shown().find("[ID 005]"), std::string::npos);
}

TEST(TavroBusMessage, FrameSearchCases)
{
    struct T_Case
    {
        const char* what;
        std::string in;
        bool frame;
        // Analyse takes the byte count by reference and lowers it to what is to be kept for the
        // next call; this is the value expected afterwards.
        unsigned short left;
    };
    const std::string poll = Poll(9);
    // The flag and the run of 'a' are joined at run time because a hex escape swallows the hex
    // digits after it: "\x7Ea" would be one escape, not two characters. In the last row 259 is
    // 0x103, whose low byte is 3, so the search takes it for fewer than five bytes and waits.
    const T_Case cases[] = {
        {"no flag: all dropped", "abc", false, 0},
        {"fewer than five from the flag wait", "ab\x7E\x01\x02", false, 3},
        {"one frame, the rest left", poll + "xy", true, 2},
        {"a close second flag starts anew", Bytes({0x7E, 0x01}) + poll, true, 0},
        {"no second flag, short: waits", "\x7E" + std::string(50, 'a'), false, 51},
        {"no second flag, long: dropped", "\x7E" + std::string(150, 'a'), false, 0},
        {"second flag past 100: dropped", "\x7E" + std::string(120, 'a') + "\x7E", false, 0},
        // Only the low byte of the count is looked at: 259 bytes from the flag count as 3.
        {"low byte of the count", "\x7E" + std::string(258, 'a'), false, 259},
    };
    for (const T_Case& c : cases)
    {
        // A new decoder for each row, so that no error or half-read frame is carried from one case
        // into the next.
        TTavroBusMessage decoder;
        auto count = static_cast<unsigned short>(c.in.size());
        const T_MbusFrameInfo* frame =
            decoder.Analyse(reinterpret_cast<const unsigned char*>(c.in.data()), count);
        EXPECT_EQ(frame != nullptr, c.frame) << c.what;
        EXPECT_EQ(count, c.left) << c.what;
        if (frame)
        {
            EXPECT_EQ(decoder.Error(), 0) << c.what;
        }
    }
}

namespace
{
// Builds a record: marker, version, port, a name field of 23 bytes, for versions up to 3 a length
// of two bytes, low byte first, and the payload. With the length that makes 33 bytes before the
// payload. For a higher version no length is written; the version 4 record below is put together
// by hand.
std::string Record(int version, int port, const std::string& name, const std::string& payload)
{
    // The explicit 6 keeps the zero byte that ends the marker; without it the string would stop
    // after "RtMon".
    std::string r("RtMon\0", 6);
    r += static_cast<char>(version);
    r += static_cast<char>(port);
    std::string field = name;
    // Pads a short name with zeros and cuts a longer one, so the fields behind it stay at fixed
    // offsets.
    field.resize(23, '\0');
    r += field;
    if (version <= 3)
    {
        r += static_cast<char>(payload.size() & 0xFF);
        r += static_cast<char>(payload.size() >> 8);
    }
    return r + payload;
}
} // namespace

TEST(Rtmon, ALapdFrameOnSapiZeroIsDecodedDownToQ931)
{
    TAnalyserRig<TRtmon> rig;
    rig.analyser->StartAnalyser(true);
    // SAPI 0, TEI 64, I frame, then SETUP with a called party number.
    const std::string lapd = Bytes({0x00, 0x81, 0x00, 0x00, 0x08, 0x01, 0x05, 0x05, 0x04, 0x02, 0x88, 0x90,
                                    0x70, 0x04, 0x81, '1', '2', '3'});
    // The second address octet, 0x81, shifted right by one gives TEI 64. The number element has
    // length 4: the octet 0x81 and three digits. "left" lies beyond the length given in the record
    // and must stay behind as the four waiting bytes checked at the end.
    rig.Feed(Record(2, 0x80, "Line A", lapd) + "left");
    const std::string shown = rig.Shown();
    EXPECT_NE(shown.find("Line A"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ISDN_D"), std::string::npos) << shown;
    EXPECT_NE(shown.find("TE<-NT"), std::string::npos) << shown;
    EXPECT_NE(shown.find("I      CR=0  PF=0   N(R)=00  N(S)=00"), std::string::npos) << shown;
    EXPECT_NE(shown.find("PD  08  Q.931"), std::string::npos) << shown;
    EXPECT_NE(shown.find("CR  01  05 - 1 Octet, Orig"), std::string::npos) << shown;
    EXPECT_NE(shown.find("MT  05  SETUP"), std::string::npos) << shown;
    EXPECT_NE(shown.find("IE  04  Bearer capability"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Number='123'"), std::string::npos) << shown;
    EXPECT_EQ(rig.analyser->Waiting(), 4u);
}

TEST(Rtmon, AVersionZeroRecordWaitsForTheNextMarker)
{
    TAnalyserRig<TRtmon> rig;
    rig.analyser->StartAnalyser(true);
    const std::string record = Record(0, 4, "Debug", "abc");
    rig.Feed(record);
    EXPECT_EQ(rig.Shown().find("Debug"), std::string::npos);
    EXPECT_EQ(rig.analyser->Waiting(), record.size());
    // The second record is there for its marker, which shows where the first one ends. Until it
    // comes, all 36 bytes of the first (33 and "abc") wait, although a length stands in them.
    rig.Feed(Record(0, 4, "Next", ""));
    EXPECT_NE(rig.Shown().find("Debug"), std::string::npos);
    EXPECT_NE(rig.Shown().find("61 62 63"), std::string::npos) << rig.Shown();
}

TEST(Rtmon, WithTheStartFlagClearTheBytesAreShownRaw)
{
    TAnalyserRig<TRtmon> rig;
    // StartAnalyser was not called, so nothing is searched for or held back: the marker itself
    // appears in the output and no bytes wait.
    rig.Feed(Record(2, 0, "Raw", "xyz"));
    EXPECT_EQ(rig.analyser->Waiting(), 0u);
    EXPECT_NE(rig.Shown().find("RtMon"), std::string::npos);
}

TEST(Rtmon, LapbWithX25AndPppAreDecoded)
{
    TAnalyserRig<TRtmon> rig;
    rig.analyser->StartAnalyser(true);
    // LAPB I frame with an X.25 call request: called 12, calling 345.
    rig.Feed(Record(3, 5, "X25", Bytes({0x01, 0x00, 0x10, 0x01, 0x0B, 0x32, 0x12, 0x34, 0x50})));
    std::string shown = rig.Shown();
    EXPECT_NE(shown.find("I      01  pf=0   N(R)=00  N(S)=00"), std::string::npos) << shown;
    EXPECT_NE(shown.find("CALL-REQUEST         Q=0 D=0 MOD=8  LCN=001"), std::string::npos) << shown;
    // The octet 0x32 holds both address lengths, 3 digits calling and 2 called. The digits follow
    // packed in half octets with the called address first: 12 34 50 gives 12, then 345, and a 0 as
    // filler.
    EXPECT_NE(shown.find("Called  Address   12"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Calling Address   345"), std::string::npos) << shown;
    // Version 4, no layer 2, PPP: an LCP Configure-Request with an MRU of 1500.
    std::string v4("RtMon\0", 6);
    v4 += Bytes({4, 0x00, 7, 0, 4, 0, 0});
    std::string name = "Ppp";
    name.resize(23, '\0');
    const std::string ppp =
        Bytes({0x7E, 0xFF, 0x03, 0xC0, 0x21, 0x01, 0x07, 0x00, 0x08, 0x01, 0x04, 0x05, 0xDC});
    // The name must come first in this sum: it makes each + a string append, where two chars on
    // their own would be added as numbers. The length is 13, low byte first.
    v4 += name + static_cast<char>(ppp.size()) + '\0' + ppp;
    rig.Feed(v4);
    shown = rig.Shown();
    EXPECT_NE(shown.find("LCP  Protocol   C0 21  Link Control Protocol"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Configure-Request"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Maximum-Receive-Unit"), std::string::npos) << shown;
    // The option's value 05 DC is 5 * 256 + 220 = 1500.
    EXPECT_NE(shown.find(" - 1500"), std::string::npos) << shown;
    EXPECT_EQ(rig.analyser->Waiting(), 0u);
}

TEST(Rtmon, PacketsOutOfTheDecodersLimitsAreInvalid)
{
    TAnalyserRig<TRtmon> rig;
    // Both decoders are called directly with less than an address and a control octet, which no
    // record could be cut to as plainly.
    rig.analyser->Lapb(reinterpret_cast<const unsigned char*>("\x01"), 1);
    rig.analyser->Lapd(reinterpret_cast<const unsigned char*>(""), 0);
    EXPECT_NE(rig.Shown().find("Invalid packet!"), std::string::npos);
}

TEST(Rtmon, WhatWaitsForAMarkerIsCappedAtWhatOneCallCanSee)
{
    TAnalyserRig<TRtmon> rig;
    rig.analyser->StartAnalyser(true);
    // Without an 'R' in it, the junk can't hold even the start of a marker, so all of it waits.
    const std::string junk(40000, 'j');
    rig.Feed(junk);
    EXPECT_EQ(rig.analyser->Waiting(), 40000u);
    // Together 80000 bytes would wait; the cap keeps maxReceived of them.
    rig.Feed(junk);
    EXPECT_EQ(rig.analyser->Waiting(), TAnalyser::maxReceived);
    // A record behind it is still found.
    rig.Feed(Record(2, 4, "Late", "z"));
    EXPECT_NE(rig.Shown().find("Late"), std::string::npos);
}

// Calls one decoder per row and looks for one piece of its output. The FRMR frame is used twice
// because its last octet, 0x05, sets two bits: bit 0 gives the W line and bit 2 the Y line. In the
// TEI request the octet 0xFF shifted right by one gives Ai=7F, and the Q.931 cause 0x90 without
// its top bit is 16, normal call clearing.
TEST(Rtmon, DecoderLines)
{
    struct T_Case
    {
        const char* what;
        int decoder; // 0 LAPB, 1 LAPD, 2 Q.931, 3 X.25, 4 PPP
        std::string bytes;
        // Must match the decoder's text letter for letter, including the number of blanks.
        const char* shown;
    } cases[] = {
        {"LAPB RR", 0, Bytes({0x03, 0x31}), "RR     03  pf=1   N(R)=01"},
        {"LAPB SABM", 0, Bytes({0x03, 0x3F}), "SABM   03  pf=1"},
        {"LAPB FRMR", 0, Bytes({0x01, 0x87, 0x11, 0x32, 0x05}), "W - Invalid control field"},
        {"LAPB FRMR bit 2", 0, Bytes({0x01, 0x87, 0x11, 0x32, 0x05}),
         "Y - N1 of receiving station was exceeded"},
        {"LAPD TEI request", 1, Bytes({0xFC, 0xFF, 0x03, 0x0F, 0x12, 0x34, 0x01, 0xFF}),
         "ID Request      Ri=1234  Ai=7F"},
        {"LAPD UI", 1, Bytes({0xFC, 0xFF, 0x03, 0x0F}), "UI     CR=0  PF=0"},
        {"LAPD RR", 1, Bytes({0x02, 0x81, 0x01, 0x03}), "RR     CR=1  PF=1   N(R)=01"},
        {"LAPD SABME", 1, Bytes({0x00, 0x81, 0x7F}), "SABME  CR=0  PF=1"},
        {"Q.931 cause", 2, Bytes({0x08, 0x01, 0x85, 0x45, 0x08, 0x02, 0x80, 0x90}), "Normal call clearing"},
        {"Q.931 disconnect", 2, Bytes({0x08, 0x01, 0x85, 0x45}), "MT  45  DISCONNECT"},
        {"Q.931 destination side", 2, Bytes({0x08, 0x01, 0x85, 0x45}), "- 1 Octet, Dest"},
        {"Q.931 channel", 2, Bytes({0x08, 0x01, 0x05, 0x02, 0x18, 0x01, 0x89}), " - B1 channel"},
        {"Q.931 unknown type", 2, Bytes({0x08, 0x01, 0x05, 0x7E}), "unknown message type"},
        {"X.25 clear", 3, Bytes({0x10, 0x01, 0x13, 0x05, 0x30}),
         "Clearing Cause    Network congestion - Timer expired"},
        {"X.25 data", 3, Bytes({0x10, 0x01, 0x22, 0x41}), "P(R)=01   M=0  P(S)=01"},
        {"X.25 RNR", 3, Bytes({0x10, 0x01, 0x45}), "REVEIVE NOT READY"},
        {"PPP echo", 4,
         Bytes({0xFF, 0x03, 0xC0, 0x21, 0x09, 0x01, 0x00, 0x0A, 0xDE, 0xAD, 0xBE, 0xEF, 0x41, 0x42}),
         "Magic Num. DE AD BE EF 41 42"},
        {"PPP LQR", 4, Bytes({0xFF, 0x03, 0xC0, 0x25}), "LQR  Protocol   C0 25  Link Quality Report"},
        {"PPP IPCP", 4, Bytes({0xFF, 0x03, 0x80, 0x21, 0x05, 0x02, 0x00, 0x04}), "Terminate-Request"},
    };
    for (const T_Case& c : cases)
    {
        TAnalyserRig<TRtmon> rig;
        const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
        const auto n = static_cast<unsigned>(c.bytes.size());
        switch (c.decoder)
        {
        case 0:
            rig.analyser->Lapb(p, n);
            break;
        case 1:
            rig.analyser->Lapd(p, n);
            break;
        case 2:
            rig.analyser->Q931(p, n);
            break;
        case 3:
            rig.analyser->X25(p, n);
            break;
        // Takes 4, PPP, and also a number that has no decoder, so a new decoder needs its own case
        // above.
        default:
            rig.analyser->Ppp(p, n);
            break;
        }
        EXPECT_NE(rig.Shown().find(c.shown), std::string::npos) << c.what << "\n" << rig.Shown();
    }
}
