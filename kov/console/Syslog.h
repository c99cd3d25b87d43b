#pragma once

#include "kov/runtime/BaseClass.h"
#include "kov/runtime/ElementList.h"

#include <cstdint>

namespace KovLibrary
{

// All syslog outputs, numbered from 1.
class TSyslogDev : public TElementList
{
public:
    static constexpr const char* className = "TSyslogDev";

    TSyslogDev() : TBaseClass(className), TElementList(true) {}
};

// One syslog output: each console line that reaches syslog goes to the server as a
// BSD syslog datagram "<13>" + line, and is logged locally on the console "TSyslog".
class TSyslog : public TListElement
{
public:
    static constexpr const char* className = "TSyslog";
    static constexpr std::uint16_t defaultPort = 514;
    static constexpr std::size_t lineSize = 512;

    // A server at the 4-byte address (first number first) and port; null: no server,
    // local logging only.
    explicit TSyslog(const unsigned char* address, std::uint16_t port = defaultPort);
    ~TSyslog() override;
    TSyslog(const TSyslog&) = delete;
    TSyslog& operator=(const TSyslog&) = delete;

    // Hands a finished trace line to every output; nothing when there is none.
    static void Print(const char* text);
    // Sends the message (when there is a server) and logs it locally; control bytes go
    // out as "^" and a letter, line feeds as blanks.
    void Process(const char* message, int length);
    // Prints "<stamp> <text>" on the console "TSyslog" at the severity (priority & 7); a
    // text that starts with a "Mmm dd hh:mm:ss " stamp keeps it.
    void TimestampAndLog(int priority, char* text, int length);

    static unsigned Instances() { return statics.instances(); }
    static TConsole* pConsole() { return statics.pConsole(); }
    static TSyslogDev* SyslogDev();

private:
    static TClassStatics statics;
    static TSyslogDev* pSyslogDev;

    char m_line[lineSize]{};
    unsigned char m_address[4]{};
    std::uint16_t m_port;
    int m_socket{-1};
};

} // namespace KovLibrary
