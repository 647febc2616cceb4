// The squeeze: an animation written again as the smallest file that plays
// exactly the same. Its pictures are played through the decoder and the
// compositor with a few screens of memory; consecutive frames that show the
// same picture are merged where browsers play the sum as the parts, and each
// frame is written in the smallest of the encodings tried.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "frame_encoder.h"
#include "gif_image.h"

// The squeeze's names for the frame encoder's records.
using squeeze_rect = screen_area;
using squeeze_palette = encoder_palette;
using squeeze_image = encoded_image;
using squeeze_habit = encoder_habit;

// What a squeeze did.
struct squeeze_report {
    std::uint64_t bytes_before = 0;
    std::uint64_t bytes_after = 0;
    int images = 0;   // images read
    int frames = 0;   // frames written
    int merged = 0;   // images merged into the frame before them
    int rebuilt = 0;  // frames encoded anew rather than with their image's own data
};

// Reads the animation from `in` (at its start, `size` bytes) and writes it
// squeezed to `out`, from where that stands. Returns 0; -1 when the
// animation is one that the squeeze does not take (a block it cannot read,
// a frame that no single image can show), with `reason` saying why and
// nothing else to be trusted in `out`.
int squeeze_animation(std::FILE* in, std::uint64_t size, std::FILE* out, squeeze_report& report, const char*& reason);
