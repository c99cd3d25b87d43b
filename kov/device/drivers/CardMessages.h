#pragma once

#include <cstdint>

namespace KovLibrary
{

// What card readers on the bus report to their owner.
enum : std::uint16_t
{
    // A card: param 1 (the reader), data its number or raw block, sender the reader's object.
    MSG_READER_CARD = 620,
    // A card the reader could not read: param 1, data [error][n][n bytes].
    MSG_READER_CARD_ERROR = 621,
};

} // namespace KovLibrary
