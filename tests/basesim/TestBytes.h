#pragma once

#include "link/ByteArray.h"

#include <cstddef>

/// Test data that walks through every byte value, markers and escape byte
/// included, so that stuffing is exercised; seed gives another sequence.
inline ByteArray pattern(std::size_t size, unsigned seed = 7)
{
    ByteArray bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + seed + i / 251) & 0xFF);
    return bytes;
}
