#pragma once
// panelsim: a simulated panel that speaks the panel link on loopback, for the end-to-end
// tests, the benchmarks and trying the program by hand.

#include "kov/crypto/Encryption.h"
#include "kov/net/Acceptor.h"
#include "kov/net/Admission.h"
#include "kov/runtime/BaseClass.h"
#include "kov/runtime/GuessThrottle.h"
#include "kov/runtime/XmlParser.h"
#include "tools/panelsim/PanelClock.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "tools/panelsim/PanelEventLog.h"
#include "tools/panelsim/PanelLiveState.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynShell.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct T_PanelSimOptions
{
    // 0 picks a free port; the ports in use are printed at start.
    std::uint16_t encipheredPort{20000};
    std::uint16_t plainPort{20001};
    std::string configPath;
    // Written at start when it is not the configuration's file, at every applied change before
    // its answer (an upload's at its end), and on the "save" command.
    std::string savePath;
    // Writes a small sample configuration here and ends, without listening.
    std::string samplePath;
    std::string product{"VYN32NX_B"};
    std::string version{"V 02.41"};
    // The version the keypad of the virtual keypad reports (major in the high byte).
    std::uint16_t keypadVersion{0x0310};
    // Answers the login with its product type, as all but the oldest panels do.
    bool sendProduct{true};
    std::string loginPassword{"Tazmol"};
    std::string panelPassword{"5203"};
    // Announces PROT_VERSION on connecting, so the program logs in at once.
    bool announce{true};
    // Faults. 0 means off.
    std::uint64_t dropAfterBytes{0};
    std::uint32_t dropAfterEntity{0};
    std::uint32_t slowMs{0};
    std::uint32_t refuseEntity{0};
    bool garbage{false};
    bool fragment{false};
    // Unread answers a link may hold: far more than the largest answer. The answer that takes
    // its queue past them drops the link.
    std::uint64_t maxQueued{std::uint64_t{32} << 20};
    // Unread answers from which a link is neither read nor answered until it reads.
    std::uint64_t holdQueued{std::uint64_t{1} << 20};
    // Events a new log starts with.
    std::uint32_t seedEvents{300};
    // How often the live state moves by itself (an input, a card); 0: only by commands.
    std::uint32_t livePeriodMs{3000};
    // An upload whose link sends nothing for this long is ended and undone, and its link
    // closed: other links' changes are refused as busy while one is under way. 0: never.
    std::uint32_t uploadTimeoutMs{60000};
    // The wait for a guess of the passwords from an address past its first refused ones,
    // doubled at each refusal more (TGuessThrottle).
    std::uint32_t guessWaitMs{250};
    // A link that has not logged in within this time is closed. 0: never.
    std::uint32_t loginTimeoutMs{10000};
    // Links that have not logged in held at once; for a newcomer past them the one that came
    // first goes (TAdmission), while the links that have logged in are served.
    std::uint32_t maxStrangers{64};
    // Links held at once, and from one address; a newcomer past them takes the place of a link
    // that has not logged in, or is closed.
    std::uint32_t maxLinks{256};
    std::uint32_t maxPerAddress{256};
    // A link that has logged in and sends nothing for this long is closed. 0: never.
    std::uint32_t idleTimeoutMs{1800000};
};

// Reads the options; false (with the reason in error) on a bad or unknown one.
bool ParsePanelSimOptions(int argc, char** argv, T_PanelSimOptions& options, std::string& error);
// The usage text.
const char* PanelSimUsage();

class TPanelConnection;
class TPanelKeypad;

// The panel: its configuration, its numbers and the links to it. Single-threaded: Run polls
// the listening sockets, the links and the command input.
class TPanelSim : public KovLibrary::TBaseClass, public TVynShell, public TVynLocation
{
public:
    explicit TPanelSim(const T_PanelSimOptions& options);
    ~TPanelSim() override;

    // False when the configuration cannot be read or a port cannot be opened.
    bool Start(std::string& error);
    // Serves until the command input ends or "quit" is read.
    void Run(int commandInput);

    std::uint16_t EncipheredPort() const { return m_encipheredPort; }
    std::uint16_t PlainPort() const { return m_plainPort; }
    const T_PanelSimOptions& Options() const { return m_options; }
    TVynDB& Panel() { return m_panel; }
    std::array<std::string, 8>& Msn() { return m_numbers.msn; }
    std::array<std::string, 8>& Clip() { return m_numbers.clip; }
    std::int16_t ProductCodeValue() const { return m_productCode; }
    KovLibrary::TEncryption* Cipher() const { return m_cipher.get(); }
    // Counts a CREATE or UPDATE; true when the fault options refuse this one.
    bool RefuseNext() { return ++m_entityRequests == m_options.refuseEntity; }
    // Writes the configuration to the save file and logs it; while an upload is under way, its
    // end writes it.
    void Save();
    // The configuration changed: SaveChanges writes it, before the change is answered.
    void Changed() { m_changed = true; }
    enum class T_Saved : std::uint8_t
    {
        Nothing,
        Written,
        Failed,
    };
    // Writes what changed since the last write. Nothing when nothing changed, nothing is saved
    // or a link is in the middle of an upload, whose end writes it whole. On Failed the changes
    // stay in the configuration until Undo.
    T_Saved SaveChanges();
    // An upload is about to start: without a save file, what its undo goes back to is taken now.
    void UploadStarting();
    // The configuration back to what its file holds (as it was at the last write, or at start),
    // after a write of changes failed; the answers of changes that wait for a write become
    // refusals.
    void Undo();
    // Writes the changes of the pass, when links wait to answer them, in one write; then they
    // are answered (refused and undone when the write failed).
    void WriteChanges();
    // Whether a link other than this one is in the middle of an upload.
    bool UploadUnderWay(const TPanelConnection* besides) const;
    // A module was added: the panel makes the sub-entities it carries.
    void ModuleCreated(std::uint32_t number);
    TPanelClock& Clock() { return m_clock; }
    KovLibrary::TGuessThrottle& Guesses() { return m_guesses; }
    // The link's login was accepted (it no longer goes for newcomers, its address is known), or
    // refused (it goes first).
    void LoginAnswered(const TPanelConnection* connection, bool accepted);
    // The areas' states, kept by the live state. Any thread: the keypad arms and disarms from its own.
    bool AreaArmed(std::uint32_t area) const;
    void SetAreaArmed(std::uint32_t area, bool armed);
    TPanelKeypad& Keypad() { return *m_keypad; }
    TPanelLiveState& Live() { return m_live; }
    // Prints an event line. Lines of single entities are many in a transfer: they are written
    // out with the next other line, or once panelsim has been idle for flushAfterMs.
    void Event(const std::string& line, bool entityLine = false);
    static constexpr int flushAfterMs = 2;
    // Logs the event, as the panel does when its state changes.
    void AddEvent(const T_PanelEvent& event);
    const TPanelEventLog& EventLog() const { return m_eventLog; }
    // Links that end without a login and are logged one by one (connected, closed, each
    // refusal); past them such links are only counted, as a connect loop would otherwise
    // grow the log by lines for every connection.
    static constexpr std::uint64_t strangersLogged = 16;
    // Whether a new link's lines are logged one by one from its start.
    bool LogsEveryLink() const { return m_strangers < strangersLogged; }
    // A link that never logged in has closed, with its refused requests.
    void StrangerClosed(std::uint64_t refusals);

    // TVynShell: the panel's own model for the entity forms.
    TVynLocation* CurrentLocation() const override { return const_cast<TPanelSim*>(this); }
    bool Connected() const override { return false; }
    int MessageDlg(const char*, T_MsgDlgType, T_MsgDlgButtons) override { return MR_NO; }
    void PostToAllForms(std::uint32_t, std::uintptr_t, std::intptr_t) override {}
    std::string EntityDisplayText(const TVynEntity* entity, bool numbered) const override;
    // TVynLocation
    std::int16_t ProductCode() const override { return m_productCode; }
    T_FirmwareVersion FirmwareVersion() const override { return m_firmware; }
    std::uint32_t VersionRange() const override;
    TVynDB* Configuration() const override { return const_cast<TVynDB*>(&m_panel); }
    bool IsEntitySupported(const TVynEntity* entity) const override { return entity != nullptr; }
    int MaxPacCount() const override { return 8; }

private:
    // Takes the connections waiting at the listener, a bounded number a pass.
    void Accept(int listener, bool enciphered);
    // The open links that have not logged in; with closeGone, those whose peers have closed or
    // reset are closed first and not counted.
    std::uint64_t Strangers(bool closeGone);
    void Command(const std::string& line);
    // Prints what the live state did and sends its answer to the links that diagnose its entity.
    void Broadcast(const TPanelLiveState::T_Outcome& outcome);
    // Logs the transfers that ended and ends the uploads idle past their time-out; the time
    // to the next end or held-back answer, -1 when there is none.
    int ReportTransfers();
    // The count of links closed without a login, when it has not been told.
    void TellStrangers();
    // Closes the links past their idle time-out; the time to the next one, -1 when none.
    int CloseIdle();
    static KovLibrary::TAdmission::T_Link Link(const TPanelConnection* connection)
    {
        return reinterpret_cast<KovLibrary::TAdmission::T_Link>(connection);
    }

    T_PanelSimOptions m_options;
    TVynDB m_panel;
    TPanelLiveState m_live;
    // The MSN and CLIP lists, kept in the configuration's file with it.
    T_PanelNumbers m_numbers;
    std::int16_t m_productCode{0};
    T_FirmwareVersion m_firmware{};
    std::unique_ptr<KovLibrary::TEncryption> m_cipher;
    int m_encipheredListener{-1};
    int m_plainListener{-1};
    std::uint16_t m_encipheredPort{0};
    std::uint16_t m_plainPort{0};
    std::uint32_t m_entityRequests{0};
    std::uint64_t m_strangers{0};
    std::uint64_t m_strangerRefusals{0};
    std::uint64_t m_strangersTold{0};
    std::uint64_t m_turnedAway{0};
    std::uint64_t m_madeRoom{0};
    bool m_unwritten{false};
    // The configuration differs from m_kept (without a save file: while an upload is under way).
    bool m_changed{false};
    // The save file may not hold m_kept (its first write, a "save" or a write of changes failed).
    bool m_fileBehind{false};
    // Writes of the configuration's file (each one synced): the "stats" command tells them.
    std::uint64_t m_writes{0};
    // The configuration document as the save file holds it (or is to hold it); without a save
    // file, as it was when the last upload started.
    std::string m_kept;
    std::vector<std::unique_ptr<TPanelConnection>> m_connections;
    KovLibrary::TAcceptor m_acceptor;
    TPanelClock m_clock;
    KovLibrary::TGuessThrottle m_guesses;
    // Who of the links is let in, and when a quiet one goes.
    KovLibrary::TAdmission m_admission;
    TPanelEventLog m_eventLog;
    // Last: it goes first, while what it reads is still there.
    std::unique_ptr<TPanelKeypad> m_keypad;
};
