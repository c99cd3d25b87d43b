#pragma once

#include "kov/crypto/Encryption.h"
#include "kov/device/agent/EventManager.h"

#include <cstring>
#include <memory>

// The fixed key the tests share with arcsim: the event agent's setting, handed in directly.
inline std::array<unsigned char, 32> TestKey()
{
    std::array<unsigned char, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(0x11 * (i % 15) + i);
    return key;
}

inline void InstallTestKey(bool configured = true)
{
    KovLibrary::T_EventManagerSettings settings;
    settings.key = TestKey();
    settings.keyConfigured = configured;
    KovLibrary::TEventManager::SetSettings(settings);
}

inline std::unique_ptr<KovLibrary::TEncryption> TestCipher()
{
    KovLibrary::T_EncryptionKey key;
    key.Type = KovLibrary::ENC_AES;
    key.KeyBits = 256;
    const auto bytes = TestKey();
    std::memcpy(key.Key, bytes.data(), bytes.size());
    return std::unique_ptr<KovLibrary::TEncryption>(KovLibrary::TEncryption::Create(&key));
}

inline std::unique_ptr<KovLibrary::TEncryption> TripleDes(const unsigned char* keys)
{
    KovLibrary::T_EncryptionKey key;
    key.Type = KovLibrary::ENC_3DES_3KEYS;
    key.KeyBits = 192;
    std::memcpy(key.Key, keys, 24);
    return std::unique_ptr<KovLibrary::TEncryption>(KovLibrary::TEncryption::Create(&key));
}

#include "kov/device/alarm/PacAlarmDB.h"
#include "kov/device/alarm/PacDialer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// A temporary folder for the record files and the two flash partitions, removed at the end.
// In memory where the machine has such a folder: every record file is synced when written, and
// the tests look at what the files hold, not at the disk.
class TAlarmFolder
{
public:
    explicit TAlarmFolder(std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp")
    {
        std::string pattern = base + "/kov-alarm-XXXXXX";
        if (!::mkdtemp(pattern.data()))
        {
            pattern = "/tmp/kov-alarm-XXXXXX";
            ::mkdtemp(pattern.data());
        }
        m_path = pattern;
        m_flashA = m_path + "/flashA";
        m_flashB = m_path + "/flashB";
        m_files[0] = m_flashA.c_str();
        m_files[1] = m_flashB.c_str();
        KovLibrary::TPacAlarmDB::SetDataRoot(m_path);
    }
    ~TAlarmFolder()
    {
        KovLibrary::TPacAlarmDB::SetDataRoot("/var/log");
        std::filesystem::remove_all(m_path);
    }
    const char** FlashFiles() { return m_files; }
    const std::string& Path() const { return m_path; }
    static std::string Contents(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string m_path, m_flashA, m_flashB;
    const char* m_files[2]{};
};

// The events the alarm store raised, in order.
struct TRaised
{
    void Attach(KovLibrary::TPacAlarmDB& db)
    {
        db.SetEventHandler([this](KovLibrary::T_FlashAlarmEvent event, const std::string& detail)
                           { events.emplace_back(event, detail); });
    }
    std::size_t Count(KovLibrary::T_FlashAlarmEvent event) const
    {
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.first == event; }));
    }
    std::vector<std::pair<KovLibrary::T_FlashAlarmEvent, std::string>> events;
};

// An alarm path to a receiving centre on this machine (127.0.0.1) with a four-digit account,
// polling every 10 seconds while active and every minute on standby.
inline KovLibrary::T_PacCfg AlarmPath(std::uint32_t account, std::uint8_t connectionType, bool primary = true,
                                      std::uint8_t lineStatusFormat = 1)
{
    KovLibrary::T_PacCfg cfg;
    cfg.ip[0] = 127;
    cfg.ip[3] = 1;
    cfg.account = account;
    cfg.active = {0, 10};
    cfg.standby = {0, 60};
    cfg.accountCodeSize = 4;
    cfg.connectionType = connectionType;
    cfg.lineStatusFormat = lineStatusFormat;
    cfg.primary = primary ? 1 : 0;
    return cfg;
}

#include "kov/device/alarm/PacManager.h"
#include "tests/kov/net/SocketTestSupport.h"

#include <atomic>

// Returns once everything the manager had passed on to the application before the call has
// arrived there: a marker of its own follows it through the manager's queue.
inline bool PassedOn(KovLibrary::TPacManager& manager, TRecorder& application)
{
    constexpr std::uint16_t marker = 0x7FF0;
    static std::atomic<std::uint32_t> marks{0};
    const std::uint32_t mark = ++marks;
    manager.Queue()->PostMessageA(marker, mark, static_cast<const KovLibrary::T_MessageData*>(nullptr),
                                  nullptr);
    return application.WaitFor(
        [&]
        {
            for (const T_Event& e : application.Events())
                if (e.id == marker && e.param == mark)
                    return true;
            return false;
        });
}
