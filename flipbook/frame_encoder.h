// The frame encoder: the one image that turns one picture of the screen into
// another, in the smallest of the encodings it tries. Rebuilt frames and the
// squeeze both encode their images through it.
#pragma once

#include <cstdint>
#include <vector>

#include "gif_image.h"

// A rectangle of the screen, right and bottom exclusive; empty when right <= left.
struct screen_area {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    void add(int x, int y);
    void add(const screen_area& other);
};

// The output's global colours, looked up by the pixel they show.
struct encoder_palette {
    std::vector<gif_pixel> colours;   // at most 256; the first index of a colour is the one used
    std::vector<std::int16_t> slots;  // open addressing: index + 1, 0 for an empty slot
    std::vector<gif_pixel> keys;
};

// Fills the lookup of `palette` for its colours.
void index_palette(encoder_palette& palette);

// One image as it is written: the descriptor, a local table when it has one,
// and the image data; the rectangle it covers, and its transparent index
// (-1 for none) for its graphic control.
struct encoded_image {
    std::vector<std::uint8_t> bytes;
    screen_area rect;
    int transparent = -1;
};

// What large images chose lately: the variant and LZW strategy that won when
// every one was last tried, so that most large images of a run, which change
// alike from one to the next, try only those. An encoder given none is a
// pure function of its inputs.
struct encoder_habit {
    int variant = -1;  // none yet
    gif_lzw_strategy strategy = gif_lzw_strategy::clear_when_full;
    int since_full = 0;  // large images since every variant was tried
    // The LZW string table, kept from image to image: it changes no byte,
    // and spares each encoding of the run setting one up.
    gif_lzw_encoder lzw;
};

// The smallest image, among those tried, that turns the screen `before` into
// `target` (both `width` x `height` pixels, rows top to bottom, 0 for
// transparency) when drawn over it: the changed rectangle, or that joined
// with `forced` when given, drawn opaque, with unchanged pixels transparent,
// or with each unchanged pixel transparent or in its colour as LZW codes it
// best; with `global`'s colours (where they hold the image's and, where one
// is needed, an index to spare for transparency) or a local table trimmed to
// the colours used; and LZW with the strategy that gives fewest bytes.
// Larger rectangles try fewer variants, and with a `habit` mostly only its
// choice. A screen that does not change is one pixel that leaves it as it is.
// False when no single image can: a pixel that turns transparent, or more
// colours than a table holds.
bool encode_image(const gif_pixel* before, const gif_pixel* target, int width, int height,
                  const encoder_palette& global, const screen_area* forced, encoded_image& image,
                  encoder_habit* habit = nullptr);

// The same, where the caller knows the rectangle of the pixels that differ
// (`changed`, empty for none) and that none of them turns transparent.
bool encode_image_of_change(const screen_area& changed, const gif_pixel* before, const gif_pixel* target, int width,
                            int height, const encoder_palette& global, const screen_area* forced,
                            encoded_image& image, encoder_habit* habit = nullptr);
