#pragma once

#include "kov/net/Admission.h"
#include "kov/net/ReadBudget.h"
#include "kov/runtime/BaseClass.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/FileReplacement.h"
#include "kov/runtime/XmlParser.h"
#include "platform/win/WindowMessages.h"

#include <QWidget>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QPlainTextEdit;
class QTimer;
class TFileStream;
class TLocation;
class TMainFM;

namespace KovLibrary
{
class TMessage;
class TMessageQueue;
class TMessageScheduler;
class TServerSocket;
} // namespace KovLibrary

// Where the remote control server listens and whom it admits.
struct T_ServerSettings
{
    // Dotted IPv4 text; empty: the loopback address while only loopback peers are admitted,
    // else every local address.
    std::string bindAddress;
    // 0 lets the system choose (tests).
    std::uint16_t port{37965};
    // Peers from any other address are dropped at once.
    std::vector<std::string> admittedAddresses{"127.0.0.1"};
    // Admitted peers held at once, and from one address: past them the one quiet longest is
    // closed for a newcomer.
    std::uint32_t maxPeers{8};
    std::uint32_t maxPeersPerAddress{8};
    // An admitted peer that sends nothing for this long is closed; 0: never.
    std::uint32_t idleTimeoutMs{600000};
};

// The address the server listens on for these settings; empty: every local address.
std::string ServerListenAddress(const T_ServerSettings& settings);

// Where a masking of secrets stands at the end of a piece of text, for the next piece.
struct T_MaskState
{
    bool login{false};
    bool secret{false};
};

// The form's trace channel: the class console "TServerFormConsoleClass".
class TServerFormConsoleClass final : public KovLibrary::TBaseClass
{
public:
    static constexpr const char* className = "TServerFormConsoleClass";
    static KovLibrary::TClassStatics statics;

    TServerFormConsoleClass();
    ~TServerFormConsoleClass() override;
    TServerFormConsoleClass(const TServerFormConsoleClass&) = delete;
    TServerFormConsoleClass& operator=(const TServerFormConsoleClass&) = delete;
};

// The remote control server and communications monitor. The remote management server (RMS)
// connects to the listening port and drives the main window with RMS documents; nothing is
// sent back. The memo shows the traffic of the RMS and of the panel link while "Show
// incoming communication" is checked. Socket events reach the form on the GUI thread as
// WM_FORM_QUEUE; everything else is GUI thread only. The main window must outlive the form,
// and its link client must exist before it.
class TServerForm final : public QWidget, public Platform::TWindowProc
{
    Q_OBJECT
public:
    // Idle timer ticks after which an unfinished document is dropped (the next one drops it).
    static constexpr std::uint32_t idleTicksLimit = 10;
    // Commands one document may queue, and the queue at most with those of dropped documents
    // kept: past either the document is refused, the peer's commands dropped and the peer
    // closed (past the queue's bound, the peer that holds most of it).
    static constexpr std::size_t commandsPerDocument = 64;
    static constexpr std::size_t queuedCommandsLimit = 256;
    // Bytes of one peer read and not yet parsed, at most: the documents of others come before
    // a newcomer's only this much each.
    static constexpr std::uint32_t readMark = 16 * 1024;

    explicit TServerForm(TMainFM& main, const T_ServerSettings& settings = {}, QWidget* parent = nullptr);
    ~TServerForm() override;
    TServerForm(const TServerForm&) = delete;
    TServerForm& operator=(const TServerForm&) = delete;

    Platform::HWND Handle() const { return m_handle; }
    // Whether the port could be opened, and the address and port it listens on.
    bool Listening() const { return m_listening; }
    const std::string& Address() const { return m_address; }
    std::uint16_t Port() const { return m_port; }

    // Window messages: WM_FORM_QUEUE goes to OnSocketEvent (the message is the queue's).
    Platform::LRESULT WndProc(Platform::UINT message, Platform::WPARAM wParam,
                              Platform::LPARAM lParam) override;
    void OnSocketEvent(KovLibrary::TMessage* message);

    // Appends to the memo while "Show incoming communication" is checked, with the texts of
    // LOGIN, panel passwords and PINs as stars.
    void AppendToMonitor(const std::string& text);
    // Text of the panel link, NUL bytes dropped.
    void AppendLinkText(const char* bytes, std::size_t length);
    // The open configuration as one document named name, an empty one when no location is
    // open; false when the stream failed.
    [[nodiscard]] bool WriteConfigurationXml(TFileStream& stream, const std::string& name);

    // Buttons and timer; the clicks ask for the file, the Save... calls write it (false and
    // the user told when it failed).
    void SpeedButton1Click();
    void SpeedButton2Click();
    void btnSaveTextClick();
    [[nodiscard]] bool SaveCurrentConfig(const std::string& path);
    [[nodiscard]] bool SaveMonitorText(const std::string& path);
    // Tells a save that was not written, or not synced; whether the file is in place.
    bool TellWritten(KovLibrary::TFileReplacement::T_Written written, const std::string& path);
    void noDataTimerTimer();
    // Without declarations and control characters, in one top element.
    static std::string PurifiedText(std::string text);
    // The text with LOGIN, password and PIN contents as stars; the state carries a text cut
    // off at the end of one piece into the next.
    static std::string MaskedText(const std::string& text);
    static void MaskText(std::string& text, T_MaskState& state);

    // Read by the main window.
    bool RmsConnected() const { return m_rmsConnected; }
    // Admitted peers whose connection the form has taken and that have not closed.
    std::size_t AdmittedPeers() const { return m_peers.size(); }
    bool ConfigurationReceived() const { return m_configurationReceived; }
    const std::string& ConfigurationName() const { return m_configurationName; }
    std::uint32_t IdleTicks() const { return m_idleTicks; }
    // Bytes of admitted peers received, and handed to the parser, so far.
    std::uint64_t BytesReceived() const { return m_bytesReceived; }
    std::uint64_t BytesFed() const { return m_bytesFed; }
    // Elements the parser's handler walks have stepped on so far (TXmlParser::Visited).
    std::uint64_t ParserVisits() const;
    // Bytes of the admitted peers read and not yet parsed, as their read budgets count them.
    std::uint64_t ReadHeld() const;
    bool NoDataTimerActive() const;
    QPlainTextEdit* Memo() const { return m_memo; }
    QCheckBox* ShowCfg() const { return m_chbShowCfg; }
    QCheckBox* PurifyXml() const { return m_chbPurifyXml; }

    // The commands of the current documents not yet run, oldest first.
    static const std::deque<std::uint16_t>& RemoteCommands() { return remoteCommands; }

    // The grammar's handlers; the parser carries the form.
    static std::uint16_t OnRmsElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                      bool subBranch, bool final);
    static std::uint16_t OnConfigElement(KovLibrary::T_XmlInstance* instance,
                                         KovLibrary::T_XmlElement* element, bool subBranch, bool final);
    static std::uint16_t OnConfigNameElement(KovLibrary::T_XmlInstance* instance,
                                             KovLibrary::T_XmlElement* element, bool subBranch, bool final);
    static std::uint16_t OnRmsSetElement(KovLibrary::T_XmlInstance* instance,
                                         KovLibrary::T_XmlElement* element, bool subBranch, bool final);
    static std::uint16_t OnErrorMsgElement(KovLibrary::T_XmlInstance* instance,
                                           KovLibrary::T_XmlElement* element, bool subBranch, bool final);
    static std::uint16_t QueueRemoteCommand(KovLibrary::T_XmlInstance* instance,
                                            KovLibrary::T_XmlElement* element, bool subBranch, bool final);

protected:
    // Closing minimises: the server goes on.
    void closeEvent(class QCloseEvent* event) override;

private:
    class TRmsParser;

    bool Admitted(const char* address) const;
    // Closes the admitted peers past their idle time-out.
    void CloseIdlePeers();
    // Closes an admitted peer and forgets it at once.
    void ClosePeer(const void* peer);
    // An admitted peer is gone, closed by either side; nothing for one never admitted.
    void PeerGone(const void* peer);
    // Feeds the data in arrival order, each peer's to its own parser; never twice at once. The
    // bytes stay charged to the peer's read budget until they are parsed.
    void Feed(std::string data, KovLibrary::TReadCharge charge, KovLibrary::TBaseClass* sender);
    // Refuses the document being read for its commands; the peer is closed once the parser has
    // unwound.
    void RefuseCommands();
    // Drops the unfinished document of another peer that is handing over a location or a
    // configuration, before this one's takes the main window's.
    void TakeHandOver(const void* peer);
    // Runs the commands the peer queued, in their order; drops them.
    void RunCommandsOf(const void* peer);
    void DropCommandsOf(const void* peer);
    // Drops the unfinished documents of every peer (the idle drop).
    void ResetParsers();
    void Console(const char* text);
    std::string AskSaveFile();

    TMainFM& m_main;
    T_ServerSettings m_settings;
    Platform::HWND m_handle{nullptr};
    std::unique_ptr<TServerFormConsoleClass> m_console;
    bool m_rmsConnected{false};
    std::unique_ptr<KovLibrary::TMessageScheduler> m_scheduler;
    KovLibrary::TMessageQueue* m_formQueue{nullptr};
    std::unique_ptr<KovLibrary::TBuffer> m_outputBuffer;
    std::string m_configurationName;
    bool m_configurationReceived{false};
    KovLibrary::T_XmlClient m_client{};
    // Writes the configuration document; every peer parses with a parser of its own, so that
    // the bytes of one never land in the document of another.
    std::unique_ptr<TRmsParser> m_parser;
    std::map<const void*, std::unique_ptr<TRmsParser>> m_parsers;
    // Parsers of peers gone while a feed ran, freed once it has unwound.
    std::vector<std::unique_ptr<TRmsParser>> m_goneParsers;
    std::uint64_t m_goneVisits{0};
    // The peer whose document hands over a location or configuration.
    const void* m_handOverPeer{nullptr};
    std::uint32_t m_idleTicks{0};
    std::unique_ptr<KovLibrary::TServerSocket> m_serverSocket;
    bool m_listening{false};
    std::string m_address;
    std::uint16_t m_port{0};
    // Peers admitted and not yet closed; events of others are ignored.
    std::set<const void*> m_peers;
    // Who of them goes for a newcomer or at the idle time-out.
    KovLibrary::TAdmission m_admission;
    // Data waiting while the parser runs handlers that let messages through.
    struct T_PendingData
    {
        std::string bytes;
        KovLibrary::TReadCharge charge;
        KovLibrary::TBaseClass* sender{nullptr};
    };
    // The peer whose bytes the parser has; a document it opens shows it a manager.
    KovLibrary::TBaseClass* m_feedingPeer{nullptr};
    std::deque<T_PendingData> m_pendingData;
    bool m_feeding{false};
    std::uint64_t m_bytesReceived{0};
    std::uint64_t m_bytesFed{0};
    bool m_resetPending{false};
    bool m_commandsRefused{false};
    // The peer of each queued command; a peer gone takes its commands with it.
    std::deque<const void*> m_commandPeers;
    T_MaskState m_rmsMask;
    T_MaskState m_linkMask;

    QPlainTextEdit* m_memo{nullptr};
    QCheckBox* m_chbShowCfg{nullptr};
    QCheckBox* m_chbPurifyXml{nullptr};
    QTimer* m_noDataTimer{nullptr};

    static std::deque<std::uint16_t> remoteCommands;
    static bool runningCommands;
    static TLocation* rmsLocation;
};
