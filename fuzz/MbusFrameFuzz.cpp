// libFuzzer target: the module-bus frame decoder.
// Input: a mode byte, then bytes.
//   mode & 1   the bytes are a line: the stream analyser (in pieces) and the analyser's block
//              search run over them; neither may read past them or return a frame it should not
//   else       the bytes are a frame to send (id, type, data): what the codec sends of one of the
//              nine kinds must come back through the stream analyser with its data, or be
//              dropped as too long
#include "kov/device/bus/MbusMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace KovLibrary;

namespace
{
bool Line(const std::uint8_t* data, std::size_t size, std::uint8_t split)
{
    TMbusMessage stream;
    std::size_t at = 0;
    std::uint32_t state = split;
    while (at < size)
    {
        state = state * 1103515245u + 12345u;
        std::size_t n = std::min<std::size_t>(size - at, 1 + (state >> 16) % (split % 64 + 1));
        const unsigned char* p = data + at;
        auto count = static_cast<unsigned short>(n);
        while (count)
        {
            const T_MbusFrameInfo* frame = stream.Analyse(p, count);
            if (frame && stream.Error() == 0 && frame->len() > TMbusMessage::maxReceived)
                return false;
            if (!frame && count)
                return false;
        }
        at += n;
    }
    TTavroBusMessage block;
    const unsigned char* p = data;
    auto left = static_cast<unsigned short>(std::min<std::size_t>(size, 65535));
    while (left)
    {
        const unsigned short before = left;
        const T_MbusFrameInfo* frame = block.Analyse(p, left);
        if (left > before)
            return false;
        p += before - left;
        if (!frame)
            break;
    }
    return true;
}

bool RoundTrip(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return true;
    const unsigned char id = data[0];
    const unsigned char type = data[1];
    const unsigned char n = static_cast<unsigned char>(std::min<std::size_t>(size - 2, 100));
    TMbusMessage sender;
    sender.SetLinkBytes(0x12, 0x34);
    sender.CreateStartOfFrame(id, type);
    const unsigned char before = sender.TxFrame()->len();
    sender.AddData2Frame(data + 2, static_cast<unsigned char>(std::min<unsigned>(n, 100 - before)));
    const unsigned char sent = sender.TxFrame()->len();
    unsigned char original[T_MbusFrameInfo::capacity];
    std::memcpy(original, sender.TxFrame()->data(), sent);
    sender.CreateEndOfFrame();
    TBuffer wire(128);
    sender.GetTxMessage(&wire);
    const unsigned escapedBody = wire.Len() - 2;
    TMbusMessage receiver;
    const unsigned char* p = wire.Data();
    auto count = static_cast<unsigned short>(wire.Len());
    const T_MbusFrameInfo* frame = receiver.Analyse(p, count);
    if (escapedBody > TMbusMessage::maxReceived)
        return frame == nullptr;
    // Only the nine kinds exist; a type beyond them is sent as it is built and need not come back.
    if ((type & 0x1F) > MBUS_DATA)
        return frame != nullptr;
    if (!frame || receiver.Error() != 0 || frame->id() != id || frame->type() != type)
        return false;
    const unsigned t = type & 0x0F;
    if (t == MBUS_DATA)
    {
        // The leading byte carries bit 0.
        original[0] |= 1;
        return frame->len() == sent && std::memcmp(frame->data(), original, sent) == 0;
    }
    if (t == MBUS_ID_ASSIGN || t == MBUS_ID_CHECK || t == MBUS_ID_CHECK_RESPONSE)
        return frame->len() == sent + 4 && std::memcmp(frame->data(), original, sent) == 0 &&
               receiver.LinkByte1() == 0x12 && receiver.LinkByte2() == 0x34;
    return frame->len() == sent && std::memcmp(frame->data(), original, sent) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 20000)
        return 0;
    const bool ok = (data[0] & 1) ? Line(data + 1, size - 1, data[0]) : RoundTrip(data + 1, size - 1);
    if (!ok)
        __builtin_trap();
    return 0;
}
