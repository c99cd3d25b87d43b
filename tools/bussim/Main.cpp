// bussim: a simulated module bus. It plays module-bus devices on the far end of a pty, as
// the modules answer the RS-485 master, and takes commands on standard input.
#include "BusSim.h"

#include "kov/device/bus/BusRegistration.h"
#include "kov/device/bus/MbusIpServer.h"
#include "kov/net/Comport.h"
#include "kov/runtime/Config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace
{
void Usage()
{
    std::puts(
        "bussim [--tty PATH] [--key1 N] [--key2 N] [--serve PORT [--idle-timeout MS]]\n"
        "       --device SERIAL [--device SERIAL ...]\n"
        "  Plays module-bus devices (serial top byte: 1 input module, 2 or 9 output module,\n"
        "  10 6-input/4-output module, 4 power supply, 11 Mifare card reader, 12 single-door\n"
        "  controller, 254 key module, 0 fog generator) on a pty it makes (its slave path is printed as\n"
        "  \"pty PATH\") or on the terminal PATH, at 38,400 baud; with --serve, the bus over TCP on\n"
        "  PORT too, whose one client gives its place to a newcomer once it has sent nothing for MS ms\n"
        "  (60000; 0: never).\n"
        "  Standard input: open SERIAL INPUT | close SERIAL INPUT | tamper SERIAL on|off |\n"
        "  unplug SERIAL | plug SERIAL | send SERIAL HEX | quit, and the devices' own commands (README).\n"
        "  Lines out: assigned, removed, payload, output, wire remove,\n"
        "  ok/error per command.");
}

// A terminal in its default mode echoes, waits for whole lines and translates control characters,
// which would corrupt binary frames; raw mode passes each byte unchanged. A descriptor that is not
// a terminal is left as it is.
void Raw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return;
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B38400);
    ::cfsetospeed(&t, B38400);
    ::tcsetattr(fd, TCSANOW, &t);
}

// Flushes after each line because stdout is block-buffered when it goes to a pipe, and a program
// driving bussim would otherwise wait for lines already written. Also the log callback of the
// simulated devices.
void Line(const std::string& text)
{
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// A single write may take only part of the bytes: if it takes 6 of 10, done becomes 6 and the next
// round offers the remaining 4. False means the line gave a lasting error.
bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Waits up to 100 ms for room instead of spinning; the result of the poll can be ignored
        // because the write is tried again either way.
        if (n < 0 && errno == EAGAIN)
        {
            pollfd out{fd, POLLOUT, 0};
            ::poll(&out, 1, 100);
            continue;
        }
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    KovLibrary::T_MbusKeys keys = KovLibrary::TMbusMessage::DefaultKeys();
    std::string tty;
    // Minus one stands for an option that was not given, as zero has a meaning of its own: an idle
    // timeout of 0 means never.
    int serve = -1;
    long idleTimeout = -1;
    std::vector<std::uint32_t> serials;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--help")
        {
            Usage();
            return 0;
        }
        // Every option other than --help takes a value, so a last argument standing alone ends
        // here, whatever it is.
        if (!value)
        {
            Usage();
            return 2;
        }
        if (arg == "--tty")
            tty = value;
        else if (arg == "--serve")
            serve = std::atoi(value);
        else if (arg == "--idle-timeout")
            idleTimeout = std::strtol(value, nullptr, 10);
        else if (arg == "--device")
            serials.push_back(static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0)));
        else if (arg == "--key1")
            keys.busKey1 = static_cast<std::uint16_t>(std::strtoul(value, nullptr, 0));
        else if (arg == "--key2")
            keys.busKey2 = static_cast<std::uint16_t>(std::strtoul(value, nullptr, 0));
        else
        {
            Usage();
            return 2;
        }
        // Steps over the value just used, so that it is not read as an option.
        ++i;
    }

    BusSim::TBusSim sim(&Line, keys);
    // AddDevice also refuses a serial it already has, so giving the same --device twice ends the
    // program with status 2 too.
    for (std::uint32_t serial : serials)
        if (!sim.AddDevice(serial))
        {
            std::fprintf(stderr, "bussim: no device kind for serial %u\n", serial);
            return 2;
        }

    int line = -1;
    int slave = -1;
    if (tty.empty())
    {
        // O_NOCTTY keeps the pty from becoming the controlling terminal of bussim. The slave side
        // can be opened only after grantpt and unlockpt have succeeded.
        line = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (line < 0 || ::grantpt(line) != 0 || ::unlockpt(line) != 0)
        {
            std::perror("bussim: pty");
            return 1;
        }
        // From here on tty names the slave side, both for the printed path and for the TCP server;
        // bussim itself talks through the master side in line.
        tty = ::ptsname(line);
        // Held open so that the line stays up while the master's port closes and opens.
        slave = ::open(tty.c_str(), O_RDWR | O_NOCTTY);
        // The terminal settings belong to the pty and not to this descriptor, so a program that
        // opens the slave path later finds the line already raw.
        Raw(slave);
    }
    else
    {
        line = ::open(tty.c_str(), O_RDWR | O_NOCTTY);
        if (line < 0)
        {
            std::perror("bussim: tty");
            return 1;
        }
        Raw(line);
    }
    // Printed only once the line is raw, so whoever waits for this path can open it at once.
    Line("pty " + tty);

    // The serving side of the bus over TCP, on the far end of our own pty.
    std::unique_ptr<KovLibrary::TMbusIpServer> server;
    if (serve >= 0)
    {
        // Ties the server to the pty: the same number is given the device path below and then
        // passed to the server's constructor.
        constexpr unsigned char servedPort = 250;
        // bussim takes its settings from its command line, not from a configuration file.
        KovLibrary::TConfig::SetConfigFile("/dev/null");
        // The order matters: settings are read first, then copied, changed by the command line and
        // stored, all before the server is made. Without --idle-timeout the value already in the
        // copy stays.
        KovLibrary::ReadModuleBusSettings();
        KovLibrary::TComport::SetDevicePath(servedPort, tty);
        KovLibrary::T_MbusIpSettings settings = KovLibrary::TMbusTunnel::Settings();
        settings.port = static_cast<std::uint16_t>(serve);
        if (idleTimeout >= 0)
            settings.idleTimeoutMs = static_cast<std::uint32_t>(idleTimeout);
        KovLibrary::TMbusMessage::SetDefaultKeys(keys);
        KovLibrary::TMbusTunnel::SetSettings(settings);
        server = std::make_unique<KovLibrary::TMbusIpServer>(nullptr, servedPort);
        Line("listening " + std::to_string(server->ListeningPort()));
    }

    std::string input;
    bool running = true;
    while (running)
    {
        // No timeout is needed, as the simulator acts only on bytes from the line or on typed
        // commands.
        pollfd fds[2] = {{line, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents & POLLIN)
        {
            unsigned char bytes[4096];
            // A read returns whatever has arrived, so a chunk may end in the middle of a frame or
            // hold several; it is passed on uncut.
            const ssize_t n = ::read(line, bytes, sizeof bytes);
            if (n > 0)
            {
                const std::string answer = sim.Receive(bytes, static_cast<std::size_t>(n));
                if (!answer.empty() && !WriteAll(line, answer))
                    break;
            }
        }
        // A closed pipe can report POLLHUP without POLLIN; the read then returns 0 and the end of
        // standard input ends the program.
        if (fds[1].revents & (POLLIN | POLLHUP))
        {
            char bytes[1024];
            const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (n <= 0)
                break;
            // Keeps an unfinished line for the next read: after "plug 5\nunpl" the first command
            // runs and "unpl" waits for its rest.
            input.append(bytes, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = input.find('\n')) != std::string::npos)
            {
                const std::string command = input.substr(0, end);
                input.erase(0, end + 1);
                // The break leaves only the inner loop, so the flag is needed to end the outer
                // one; lines after quit are not run.
                if (command == "quit")
                {
                    running = false;
                    break;
                }
                if (!command.empty())
                    Line(sim.Command(command));
            }
        }
    }
    // The server uses the slave side of the pty, so it goes before the descriptors that keep the
    // pty alive are closed.
    server.reset();
    if (slave >= 0)
        ::close(slave);
    ::close(line);
    return 0;
}
