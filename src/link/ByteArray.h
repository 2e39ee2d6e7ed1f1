#pragma once

#include <cstdint>
#include <vector>

/// A growable array of unsigned bytes: every payload, frame, image buffer and
/// firmware image. Empty and absent are the same.
using ByteArray = std::vector<std::uint8_t>;
