#pragma once

#include "kov/net/FileTransfer.h"
#include "kov/net/ZModem.h"

#include <memory>
#include <string>

namespace KovLibrary
{

class TMessage;
class TMessageQueue;

// Sends one file with ZMODEM. The engine's messages arrive on the class-wide "TFileTransfer"
// scheduler: each output block goes to the transmit buffer, and the engine steps on once the
// host has called Execute with the link ready. Finished when the session ends, well or not.
class TZmodemTransfer final : public TFileTransfer
{
public:
    static constexpr const char* className = "TZmodemTransfer";

    explicit TZmodemTransfer(const char* path, const T_ZModemSettings& settings = {});
    ~TZmodemTransfer() override;

    void Execute(bool ready) override;
    // Whether the session ended well; meaningful once Finished.
    bool Succeeded() const { return m_succeeded; }
    TZModem* Engine() const { return m_engine.get(); }

private:
    static void MessageHandler(TMessage* message);

    TMessageQueue* m_queue{nullptr};
    std::unique_ptr<TZModem> m_engine;
    bool m_succeeded{false};
};

// Receives the files a ZMODEM sender offers into a target folder. An offered name is reduced
// to its base name; "", "." and ".." are refused. Each file is written under a temporary name
// and renamed to its own when it is complete, so a broken transfer leaves an older file alone.
class TZModemReceive final : public TFileReceive
{
public:
    static constexpr const char* className = "TZModemReceive";

    // Null folder: the current folder.
    explicit TZModemReceive(const char* folder, const T_ZModemSettings& settings = {});
    ~TZModemReceive() override;

    void Execute() override;
    bool Succeeded() const { return m_succeeded; }
    // The base name that an offered name is written under; empty when it is refused.
    static std::string SafeName(const char* offered);
    TZModem* Engine() const { return m_engine.get(); }

private:
    static void MessageHandler(TMessage* message);
    void Offered(const char* name, std::uint32_t length);
    // Closes the offered file and, when it is complete, puts it in place; else removes it.
    void CloseOffered(bool complete);

    std::string m_folder;
    TMessageQueue* m_queue{nullptr};
    std::unique_ptr<TZModem> m_engine;
    FILE* m_offered{nullptr};
    std::string m_offeredTemp;
    std::string m_offeredName;
    std::uint32_t m_offeredLength{0};
    bool m_succeeded{false};
};

} // namespace KovLibrary
