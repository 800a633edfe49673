// CRC-32 (the IEEE polynomial of zlib and PNG): the checksum that stored data files carry.
// Slicing-by-8, so verifying a file costs little next to reading it.
#pragma once

#include <cstdint>
#include <string_view>

namespace vornex {

// CRC-32 of data, continuing from a previous result (0 to start).
uint32_t Crc32(std::string_view data, uint32_t previous = 0);

}  // namespace vornex
