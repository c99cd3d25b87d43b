// libFuzzer target: arcsim's answers as the panel reads them. The input picks an answer and
// its fields (reference, account list, key bytes), arcsim builds and envelopes it, and bytes of
// the envelope may then be overwritten before the panel's reader takes it.
#include "kov/device/agent/EventManager.h"
#include "kov/device/alarm/AlarmXmlParser.h"
#include "kov/runtime/Buffer.h"
#include "tools/arcsim/ArcSim.h"

#include <cstring>
#include <memory>
#include <string>

namespace
{
struct T_Ends
{
    T_Ends()
    {
        KovLibrary::T_EventManagerSettings settings;
        for (std::size_t i = 0; i < settings.key.size(); ++i)
            settings.key[i] = static_cast<unsigned char>(i * 5 + 3);
        settings.keyConfigured = true;
        KovLibrary::TEventManager::SetSettings(settings);
        parser = std::make_unique<KovLibrary::TAlarmXmlParser>(nullptr, nullptr);
        KovLibrary::T_EncryptionKey key;
        key.Type = KovLibrary::ENC_AES;
        key.KeyBits = 256;
        std::memcpy(key.Key, settings.key.data(), 32);
        cipher.reset(KovLibrary::TEncryption::Create(&key));
    }
    std::unique_ptr<KovLibrary::TAlarmXmlParser> parser;
    std::unique_ptr<KovLibrary::TEncryption> cipher;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static T_Ends ends;
    if (size < 4)
        return 0;
    const unsigned ref = data[1] | data[2] << 8;
    const std::string rest(reinterpret_cast<const char*>(data) + 4, size - 4);
    std::string plain;
    switch (data[0] % 4)
    {
    case 0:
        plain = TArcSim::PollAnswer(ref, data[3] & 1, rest);
        break;
    case 1:
        plain = TArcSim::AlarmAnswer(ref);
        break;
    case 2:
    {
        unsigned char keys[24] = {};
        std::memcpy(keys, rest.data(), std::min<std::size_t>(rest.size(), sizeof keys));
        plain = TArcSim::KeyMessage(keys);
        break;
    }
    default:
        plain = rest;
        break;
    }
    std::string envelope = TArcSim::Envelope(
        plain, data[3] & 2 ? KovLibrary::ALARM_RAW : KovLibrary::ALARM_ALARM, ends.cipher.get());
    // Damage: the low bits of the fourth byte say how many bytes to overwrite, the rest where.
    for (std::size_t i = 0; i < (data[3] >> 4) && !envelope.empty() && i + 4 < size; ++i)
        envelope[(data[4 + i] * 131u + i) % envelope.size()] = static_cast<char>(data[4 + i]);
    ends.parser->AnalyseData(reinterpret_cast<const unsigned char*>(envelope.data()), envelope.size());
    return 0;
}
