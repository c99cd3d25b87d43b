#pragma once

#include "kov/console/MonitorReceiver.h"
#include "kov/console/MonitorScheduler.h"
#include "kov/runtime/ElementList.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace KovLibrary
{

class TBuffer;
class TConsole;
class TKovTimer;
class TMessage;
class TMessageQueue;
class TMonitorMenu;
class TSocket;
class TTimerList;

// One terminal of the remote debug menu: its login, menus, pages and firmware upload. All
// its work runs on the scheduler "TMonitorScheduler"; the menu hands it the bytes that
// arrive and deletes it when its connection closes.
class TMonitorClient : public TMonitorScheduler, public TListElement
{
public:
    static constexpr const char* className = "TMonitorClient";
    static TClassStatics statics;
    static constexpr std::uint16_t tickMs = 100;
    static constexpr std::uint32_t pageTicks = 10;
    // A refused login is answered no sooner than this (the menu's guess throttle may say later).
    static constexpr std::uint64_t refusalDelayMs = 1000;

    enum T_State : std::uint8_t
    {
        stateUserName = 0,
        statePassword = 1,
        stateMainMenu = 2,
        stateModule = 3,
        stateDebugLevel = 5,
        stateLogLevel = 6,
        stateSyslogLevel = 7,
        stateDiagnosticsList = 8,
        stateDiagnostics = 9,
        stateMemory = 10,
        stateVersion = 11,
        stateUpdateMenu = 12,
        stateTransfer = 13,
        stateWriting = 14,
        stateReset = 15,
        stateSaved = 16,
        stateMonitor = 17,
        // The login was refused; the connection closes when the delay is over.
        stateRefused = 18,
        // The login was accepted; the main menu comes when the guess throttle lets it.
        stateAccepted = 19,
    };

    // The socket stays the server's; its owner becomes this client.
    TMonitorClient(TSocket* socket, TMonitorMenu* menu);
    // Any thread: waits for a handler of the client that is running.
    ~TMonitorClient() override;

    // Bytes from the terminal, on the scheduler's thread.
    void DataInd(const unsigned char* data, std::uint32_t length);
    // A monitor-mode line; any thread, with the menu's lock held.
    void TraceOut(const char* prefix, const char* text);

    std::uint8_t State() const { return m_state.load(); }
    // Past the login and its answer: the menus are served.
    bool LoggedIn() const;
    TSocket* Socket() const { return m_socket.load(); }
    // Lets go of the socket before its server deletes it; nothing is sent any more.
    void Detach();
    bool TimerRunning() const;
    TKovTimer* Timer() const { return m_timer; }

    // The class-wide timer list, null while no client exists.
    static TTimerList* TimerList();
    // Where receivers come from; null (the default) leaves the menu without uploads.
    static void SetReceiverFactory(T_MonitorReceiverFactory factory);

    static void MessageHandler(TMessage* message);

private:
    // Takes one key in the current state; false when the rest of the block is dropped.
    bool HandleKey(unsigned char key);
    // Line input; true when the line is complete (Escape gives true with escaped set).
    bool LineKey(unsigned char key, std::size_t maximum, bool echo, bool& escaped);
    bool LoginKey(unsigned char key);
    bool MainMenuKey(unsigned char key);
    bool LevelKey(unsigned char key);
    bool DiagnosticsKey(unsigned char key);
    bool UpdateKey(unsigned char key);

    void ShowMainMenu();
    void ShowLevelPage();
    void ShowLevelPrompt();
    void ShowDiagnosticsList();
    void ShowVersion();
    void ShowUpdateMenu();
    void ShowPage();
    void ShowMemory();
    void StartTimer(std::uint32_t ticks);
    void StopTimer();
    // Once logged in: the idle time-out counts from now.
    void StillHere();
    // Answers the compared login when the menu's guess throttle lets it.
    void AnswerLogin(bool accepted);
    // The timer runs until the tick (and is checked again at each expiry until it is there).
    void WaitUntil(std::uint64_t tick);
    void Close();

    void TimerExpired();
    void TransferEnded(bool success);
    void FileOffered(const char* name);
    void WriteImage();
    void DropImage();

    void Send(const char* text);
    void Send(const char* data, std::size_t length);
    void SendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    TMonitorMenu* m_menu;
    TMessageQueue* m_queue{nullptr};
    std::atomic<std::uint8_t> m_state{stateUserName};
    std::atomic<TSocket*> m_socket;
    std::unique_ptr<TBuffer> m_page;
    TKovTimer* m_timer{nullptr};
    // Closes a terminal logged in that sends nothing.
    TKovTimer* m_idleTimer{nullptr};
    TConsole* m_console{nullptr};
    std::unique_ptr<TMonitorReceiver> m_zmodem;
    FILE* m_file{nullptr};
    std::string m_filePath;
    std::string m_userName;
    std::string m_input;
    std::uint32_t m_image{0};
    // The peer's IPv4 address (host order), for the guess throttle.
    std::uint32_t m_address{0};
    // When the login times out, or its answer goes.
    std::uint64_t m_dueAt{0};
    // The last login line ended with a carriage return: a line feed right after it ends nothing.
    bool m_afterReturn{false};

    static TTimerList* pTimerList;
    static std::atomic<T_MonitorReceiverFactory> receiverFactory;
};

} // namespace KovLibrary
