// Cell buffers the image tests share: random ones, one holding every code and
// one holding every attribute, and the shipped sources' paths.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "screenimage/image_bytes.h"
#include "support/image_file.h"

namespace talvorin::testing {

inline const std::string kImageSources = std::string(TALVORIN_SOURCE_DIR) + "/images";

inline CellBuffer RandomCells(uint32_t seed)
{
    std::mt19937 random(seed);
    CellBuffer cells;
    for (auto& byte : cells) byte = static_cast<uint8_t>(random() & 0xFF);
    return cells;
}

// Cell k holds code k mod 256; its attribute walks all 256 values in another order.
inline CellBuffer EveryCodeCells()
{
    CellBuffer cells;
    for (size_t k = 0; k < cells.size() / 2; ++k) {
        cells[2 * k] = static_cast<uint8_t>(k);
        cells[2 * k + 1] = static_cast<uint8_t>(k * 37 + 11);
    }
    return cells;
}

// Cell k holds attribute k mod 256 with the codes that look blank in turn.
inline CellBuffer EveryAttributeBlanks()
{
    static constexpr uint8_t kBlanks[] = {0, 32, 255};
    CellBuffer cells;
    for (size_t k = 0; k < cells.size() / 2; ++k) {
        cells[2 * k] = kBlanks[k % 3];
        cells[2 * k + 1] = static_cast<uint8_t>(k);
    }
    return cells;
}

}  // namespace talvorin::testing
