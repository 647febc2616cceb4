// The squeeze: an animation written again as the smallest file that plays
// exactly the same. Its pictures are played through the decoder and the
// compositor with a few screens of memory; consecutive frames that show the
// same picture are merged where browsers play the sum as the parts, and each
// frame is written in the smallest of the encodings tried.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "gif_image.h"

// A rectangle of the screen, right and bottom edges excluded.
struct squeeze_rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The output's global colours, looked up by the pixel they show.
struct squeeze_palette {
    std::vector<gif_pixel> colours;   // at most 256, most used first
    std::vector<std::int16_t> slots;  // open addressing: index + 1, 0 for an empty slot
    std::vector<gif_pixel> keys;
};

// Fills the lookup of `palette` for its colours.
void squeeze_index_palette(squeeze_palette& palette);

// One frame's image as it is written: the descriptor, a local table when it
// has one, and the image data; the rectangle it covers, and its transparent
// index (-1 for none) for its graphic control.
struct squeeze_image {
    std::vector<std::uint8_t> bytes;
    squeeze_rect rect;
    int transparent = -1;
};

// What large frames chose lately: the variant and LZW strategy that won when
// every one was last tried, so that most large frames, which change alike
// from one to the next, try only those.
struct squeeze_habit {
    int variant = -1;  // none yet
    gif_lzw_strategy strategy = gif_lzw_strategy::clear_when_full;
    int since_full = 0;  // large frames since every variant was tried
};

// The smallest image, among those tried, that turns the screen `before` into
// `target` (both `width` x `height` pixels as gif_screen holds them) when
// drawn over it: the changed rectangle, or `forced` when given (it must hold
// every changed pixel), drawn opaque or with unchanged pixels transparent,
// with `global`'s colours or a trimmed local table, and LZW with the strategy
// that gives fewest bytes. Larger rectangles try fewer variants, and with a
// `habit` mostly only its choice. False when no single image can: a pixel
// that turns transparent, or more colours than a table holds.
bool squeeze_encode_frame(const gif_pixel* before, const gif_pixel* target, int width, int height,
                          const squeeze_palette& global, const squeeze_rect* forced, squeeze_image& image,
                          squeeze_habit* habit = nullptr);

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
