// Image data decoded to colour indexes and encoded from them, and a logical
// screen that decoded images are composed on as viewers show them. For the
// writer's rebuilt frames; the block codec in gif.h moves data unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif.h"

// LZW image data decoded into the caller's memory of `pixels` indexes, in
// the order the data holds them (rows top to bottom, or in the four passes of
// an interlaced image). The check inside counts the pixels decoded and says
// how the data ended; indexes past the last pixel are dropped.
struct gif_lzw_decoder {
    gif_lzw_check check;
    std::uint16_t prefix[4096];    // the code of each entry's string less its last index
    std::uint8_t suffix[4096];     // each entry's last index
    std::uint64_t position[4096];  // where each entry's string stands in the output
    std::uint64_t last_at = 0;     // where the latest code's string was written
    std::uint8_t* out = nullptr;
};

void gif_lzw_decode_start(gif_lzw_decoder& decoder, int min_code_size, std::uint8_t* out, std::uint64_t pixels);
void gif_lzw_decode_feed(gif_lzw_decoder& decoder, const std::uint8_t* data, std::size_t count);

// Decodes an image's data as it stands on file (the minimum code size byte,
// the sub-blocks, the terminator) into `indexes`, resized to `pixels` and in
// data order; pixels the data does not reach are 0. Returns the number of
// pixels decoded; decoder.check then says how the data ended
// (gif_lzw_fault_of), and `fault_at`, when given, where in `data` a fault
// lies: the length byte of the sub-block that holds the code decoding
// stopped at, the terminator (or the end of `data`) where the data ran out,
// or the code size byte when that cannot be decoded.
std::uint64_t gif_decode_image_data(const std::uint8_t* data, std::size_t size, std::uint64_t pixels,
                                    std::vector<std::uint8_t>& indexes, gif_lzw_decoder& decoder,
                                    std::size_t* fault_at = nullptr);

// The screen row of the image's row `row` in data order, for an image of
// `height` rows: interlaced, rows 0, 8, 16, ... come first, then 4, 12, ...,
// then 2, 6, ..., then the odd rows.
int gif_interlaced_row(int row, int height);

// The smallest minimum code size (2 to 8) whose roots hold `colours` indexes.
int gif_min_code_size(int colours);

// What the encoder does once its table of 4096 entries is full. Decoders
// stop adding entries then and go on with the table they have, so every
// strategy decodes alike; which is smallest depends on the picture.
enum class gif_lzw_strategy {
    clear_when_full,   // a clear code at once: a fresh table for what follows
    never_clear,       // the full table kept to the end (a deferred clear)
    clear_when_worse,  // the full table kept while it compresses as well as before
};

// Encodes `count` colour indexes, each below 2^min_code_size, as image data as
// it stands on file, appended to `out`: the minimum code size byte (1 to 8),
// sub-blocks of at most 255 bytes, the terminator. Where `alternatives` is
// given, pixel i may be coded as alternatives[i] instead (a pixel that shows
// the same either way, such as an unchanged one that may be transparent),
// which is taken where it continues the string being coded and indexes[i]
// does not. Returns whether the table filled, which is when the strategies
// can differ.
bool gif_encode_image_data(const std::uint8_t* indexes, std::size_t count, int min_code_size,
                           std::vector<std::uint8_t>& out,
                           gif_lzw_strategy strategy = gif_lzw_strategy::clear_when_full,
                           const std::uint8_t* alternatives = nullptr);

// The encoder's string table, kept between images by a caller that encodes
// many: each string's code, found at (prefix code << min code size) + next
// index, 0 where there is none, and the slot each code was put in, so that a
// clear empties only those. Up to 2 MB for 256 colours.
struct gif_lzw_encoder {
    std::vector<std::uint16_t> codes;
    std::vector<std::uint32_t> slot_of_code;
};

// As above, with `encoder`'s table (the same bytes).
bool gif_encode_image_data(const std::uint8_t* indexes, std::size_t count, int min_code_size,
                           std::vector<std::uint8_t>& out, gif_lzw_strategy strategy,
                           const std::uint8_t* alternatives, gif_lzw_encoder& encoder);

// One pixel as shown: 0xFFRRGGBB for a colour, 0 for transparency.
using gif_pixel = std::uint32_t;

inline gif_pixel gif_pixel_of(const gif_colour& c) {
    return 0xFF000000U | (static_cast<gif_pixel>(c.red) << 16) | (static_cast<gif_pixel>(c.green) << 8) | c.blue;
}

// An image to draw: its descriptor (position, size, interlace flag), its
// indexes in data order of which the first `decoded` were decoded, the
// colours in force for it, and its graphic control's transparency and
// disposal.
struct gif_drawn_image {
    gif_image_desc desc;
    const std::uint8_t* indexes;
    std::uint64_t decoded;
    const gif_colour* colours;
    int colour_count;
    int transparent;  // -1: none
    int disposal;     // 0 to 7: 2 clears, 3 restores, any other keeps
};

// A logical screen, transparent at the start. Each image is drawn clipped to
// the screen, its transparent and undecoded pixels leaving what is below, and
// an index beyond its colours drawn opaque black; its disposal is applied
// before the next image is drawn.
struct gif_screen {
    int width = 0;
    int height = 0;
    // Images are drawn no further right or down than this: the screen, or
    // a smaller one at its top left that the caller sets after the start.
    int clip_width = 0;
    int clip_height = 0;
    // And no further left or up than this: a smaller screen moved from the
    // top left, whose right and bottom edges the clip sizes above give.
    int clip_left = 0;
    int clip_top = 0;
    std::vector<gif_pixel> pixels;  // rows top to bottom
    // The disposal owed by the image drawn last, over its clipped rectangle.
    int disposal = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    std::vector<gif_pixel> saved;  // that rectangle before the image, for disposal 3
};

void gif_screen_start(gif_screen& screen, int width, int height);
// Applies a disposal to a rectangle of `width` by `height` pixels whose top
// left is `pixels`, in rows `stride` apart: 2 makes them transparent, 3 puts
// back `saved` (rows `saved_stride` apart), any other leaves them.
void gif_dispose_area(gif_pixel* pixels, int stride, int width, int height, int disposal, const gif_pixel* saved,
                      int saved_stride);
// Applies the disposal owed, if any: what the screen holds before the next image.
void gif_screen_dispose(gif_screen& screen);
// Applies the disposal owed, then draws the image: screen.pixels is then what
// is shown while it is on display.
void gif_screen_draw(gif_screen& screen, const gif_drawn_image& image);
// Whether drawing `image` over the picture `below` (a screen of `width` by
// `height` pixels, rows top to bottom, no clip but its edges, no disposal
// owed) shows `shown` over the image's rectangle, as gif_screen_draw would
// draw it there; the pixels outside that rectangle are not looked at. Stops
// at the first pixel that differs, and makes no picture.
bool gif_image_shows(const gif_pixel* below, const gif_pixel* shown, int width, int height,
                     const gif_drawn_image& image);
