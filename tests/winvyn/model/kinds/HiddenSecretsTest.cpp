#include "tests/winvyn/model/ModelTest.h"

#include "kov/console/Console.h"
#include "tests/kov/console/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KovLibrary;

// The passwords, PINs and keys of the communication paths are read and written, but neither
// the reading nor the writing trace shows them.
TEST(HiddenSecrets, PathSecretsStayOutOfTheTraces)
{
    struct T_Case
    {
        T_VynClass cls;
        const char* element;
        std::string children;
        std::vector<const char*> secrets;
        const char* shown; // a text that the trace does show
    };
    const T_Case cases[] = {
        {VYN_CLASS_GPRS,
         "GPRS",
         "<APN>mobiel.internet</APN><PPP_PASSWORD>pppgeheim</PPP_PASSWORD><PIN_CODE>8642</PIN_CODE>",
         {"pppgeheim", "8642"},
         "mobiel.internet"},
        {VYN_CLASS_ETH,
         "ETH",
         "<IP>10.9.8.7</IP><CFG_802_1>network={ password=\"sleutel99\" }</CFG_802_1>",
         {"sleutel99"},
         "10.9.8.7"},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.element);
        TVynDB db;
        AddEntity(db, c.cls, 1);
        TConsoleCapture capture;
        TConsole* console = TXmlParser::Console();
        ASSERT_NE(console, nullptr);
        console->SetDebugLevel(5); // everything but the raw input dump
        const bool read = EntityXmlDocument::Read(db, EntityDocument(nullptr, c.element, 1, c.children));
        const std::string written = EntityXml(db.FindEntity(c.cls, 1), 0);
        console->SetDebugLevel(0);
        ASSERT_TRUE(read);
        const std::string trace = capture.Text();
        EXPECT_NE(trace.find(c.shown), std::string::npos) << trace;
        for (const char* secret : c.secrets)
        {
            EXPECT_NE(written.find(secret), std::string::npos) << "the panel gets it: " << secret;
            EXPECT_EQ(trace.find(secret), std::string::npos) << secret << "\n" << trace;
        }
    }
}
