// libFuzzer target: the virtual keypad's framing and the keypad driver's reports.
// Input: bytes as a viewer or a keypad sends them. They are framed off in pieces as the remote
// view takes them; every payload, and the input itself, goes to a keypad driver's HandleData
// (no bus, no owner), which may not read past it. A payload framed and unescaped again must
// come back whole.
#include "kov/device/drivers/KeypadFrame.h"
#include "kov/device/drivers/MbusKeypad.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace KovLibrary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TMbusKeypad* keypad = new TMbusKeypad(0x03000001, nullptr);
    std::vector<std::uint8_t> received;
    std::vector<std::uint8_t> payload;
    for (std::size_t at = 0; at < size; at += 7)
    {
        received.insert(received.end(), data + at, data + std::min(size, at + 7));
        while (KeypadFrame::Extract(received, payload) == KeypadFrame::E_Extract::Frame)
        {
            const std::size_t length = KeypadFrame::Unescape(payload.data(), payload.size());
            if (length > payload.size())
                std::abort();
            std::vector<std::uint8_t> exact(payload.begin(),
                                            payload.begin() + static_cast<std::ptrdiff_t>(length));
            keypad->HandleData(exact.data(), static_cast<int>(exact.size()));
        }
        if (received.size() > KeypadFrame::maxUnframed + 7)
            std::abort();
    }
    std::vector<std::uint8_t> exact(data, data + size);
    keypad->HandleData(exact.data(), static_cast<int>(exact.size()));
    std::vector<std::uint8_t> frame = KeypadFrame::Encode(data, size);
    const std::size_t back = KeypadFrame::Unescape(frame.data() + 1, frame.size() - 2);
    if (back != size || !std::equal(data, data + size, frame.begin() + 1))
        std::abort();
    return 0;
}
