// Pictures as PNG files in memory, compressed with zlib: lossless, and able
// to hold any number of colours, which a composed animation frame may need.
#pragma once

#include <cstdint>
#include <vector>

// Encodes `width` x `height` pixels (0xAARRGGBB as the compositor gives them,
// alpha 0 or 0xFF; rows top to bottom) as a PNG file, replacing `out`. A
// picture of at most 256 distinct pixels is written with a palette (and its
// transparency), any other as 8-bit RGBA. Returns 0, or -1 when zlib fails
// (out of memory). Pure: the same pixels give the same bytes.
int png_encode(const std::uint32_t* pixels, int width, int height, std::vector<std::uint8_t>& out);
