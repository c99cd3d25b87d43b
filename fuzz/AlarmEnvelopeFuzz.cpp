// libFuzzer target: the panel's alarm XML reader on a receiver's datagrams. The first byte
// chooses between the bytes as they come and the bytes sealed in an envelope with the fixed
// key, so that the deciphered grammar is reached too.
#include "kov/device/agent/EventManager.h"
#include "kov/device/alarm/AlarmXmlParser.h"
#include "kov/runtime/Buffer.h"

#include <cstring>

namespace
{
KovLibrary::TAlarmXmlParser& Parser()
{
    static KovLibrary::TAlarmXmlParser* parser = []
    {
        KovLibrary::T_EventManagerSettings settings;
        for (std::size_t i = 0; i < settings.key.size(); ++i)
            settings.key[i] = static_cast<unsigned char>(i * 7 + 1);
        settings.keyConfigured = true;
        KovLibrary::TEventManager::SetSettings(settings);
        return new KovLibrary::TAlarmXmlParser(nullptr, nullptr);
    }();
    return *parser;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    KovLibrary::TAlarmXmlParser& parser = Parser();
    if (data[0] & 1)
    {
        KovLibrary::TBuffer buffer;
        buffer.Append(data + 1, static_cast<std::uint32_t>(size - 1));
        if (buffer.Len() == 0)
            buffer.AppendBytes("", 0);
        parser.CreateTxMessage(&buffer, data[0] & 2 ? KovLibrary::ALARM_RAW : KovLibrary::ALARM_ALARM);
        parser.AnalyseData(buffer.Data(), buffer.Len());
    }
    else
        parser.AnalyseData(data + 1, size - 1);
    return 0;
}
