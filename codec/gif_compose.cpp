// Decoded images composed on a logical screen, as viewers show them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif_image.h"

namespace {

// Rows in one interlace pass that starts at `first` and takes every `step`-th row.
int pass_rows(int height, int first, int step) { return height > first ? (height - first + step - 1) / step : 0; }

// The product is taken in std::size_t, so a large screen does not overflow int. `x` may equal the
// width: the index is then one past the row's last pixel, which gif_screen_draw uses as the end of
// a range.
std::size_t at(const gif_screen& screen, int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width) + static_cast<std::size_t>(x);
}

}  // namespace

std::uint64_t gif_decode_image_data(const std::uint8_t* data, std::size_t size, std::uint64_t pixels,
                                    std::vector<std::uint8_t>& indexes, gif_lzw_decoder& decoder,
                                    std::size_t* fault_at) {
    // Zeroed before decoding, so pixels the data never reaches read as 0, and sized before the
    // decoder is handed indexes.data(), which a later resize could leave dangling.
    indexes.assign(pixels, 0);
    if (fault_at != nullptr) *fault_at = 0;
    if (size == 0) {
        // The check is restarted even with no data, so that what it reports belongs to this call
        // and not to the image decoded before.
        gif_lzw_start(decoder.check, 0, pixels);
        return 0;
    }
    gif_lzw_decode_start(decoder, data[0], indexes.data(), pixels);
    // Sub-blocks up to the terminator, or as far as the data goes.
    std::size_t offset = 1;
    std::size_t stopped_at = 0;
    while (offset < size && data[offset] != 0) {
        std::size_t length = data[offset];
        // A length byte may promise more than is left. With size 10, offset 6 and length 5, held
        // is 3 and offset then moves to 12, which ends the loop.
        std::size_t held = std::min(length, size - offset - 1);
        // Looked at on both sides of the feed, so that stopped_at names the sub-block in which
        // decoding stopped and not a later one.
        bool stopped = gif_lzw_stopped(decoder.check);
        gif_lzw_decode_feed(decoder, data + offset + 1, held);
        if (!stopped && gif_lzw_stopped(decoder.check)) stopped_at = offset;
        offset += 1 + length;
    }
    if (fault_at != nullptr) {
        switch (gif_lzw_fault_of(decoder.check)) {
        case gif_lzw_fault::bad_code:
        case gif_lzw_fault::early_end: *fault_at = stopped_at; break;
        // Here offset is at the terminator or, after a cut sub-block, beyond the data; the latter
        // is brought back to size.
        case gif_lzw_fault::data_short: *fault_at = std::min(offset, size); break;
        // fault_at keeps the 0 set at the start, which is where the code size byte stands.
        case gif_lzw_fault::unusable_code_size:
        case gif_lzw_fault::none: break;
        }
    }
    return std::min(decoder.check.pixels, pixels);
}

// Takes each pass's rows off `row` until it falls inside one. With height 10 the passes hold 2, 1,
// 2 and 5 rows: row 4 becomes 2, then 1, and lands in the third pass at 2 + 1 * 4 = 6.
int gif_interlaced_row(int row, int height) {
    const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& pass : passes) {
        int rows = pass_rows(height, pass[0], pass[1]);
        if (row < rows) return pass[0] + row * pass[1];
        row -= rows;
    }
    // Reached only by a row at or past `height`, since the four passes together hold each row
    // once.
    return row;
}

namespace {

// The row in data order of the image's row `row` on screen: the inverse of
// gif_interlaced_row.
int data_row_of(int row, int height) {
    // Running totals: the data row at which the second, third and fourth passes begin. With height
    // 10 they are 2, 3 and 5, so screen row 6 is data row 3 + 6 / 4 = 4.
    int first = pass_rows(height, 0, 8);
    int second = first + pass_rows(height, 4, 8);
    int third = second + pass_rows(height, 2, 4);
    if (row % 8 == 0) return row / 8;
    if (row % 8 == 4) return first + row / 8;
    if (row % 4 == 2) return second + row / 4;
    return third + row / 2;
}

// Each index's pixel: 0 marks the transparent index, which leaves the pixel
// below; an index beyond the colours is opaque black.
void shades_of(const gif_drawn_image& image, gif_pixel (&shade)[256]) {
    // Transparency is tested first, so a transparent index beyond the colours still gives 0.
    // Colours have their top byte set, so none can be mistaken for that mark, and all 256 entries
    // are filled because an index may be any byte.
    for (int i = 0; i < 256; ++i)
        shade[i] = i == image.transparent ? 0 : i < image.colour_count ? gif_pixel_of(image.colours[i]) : 0xFF000000U;
}

}  // namespace

bool gif_image_shows(const gif_pixel* below, const gif_pixel* shown, int width, int height,
                     const gif_drawn_image& image) {
    const gif_image_desc& desc = image.desc;
    // Cut to the screen first because std::clamp needs its low bound no higher than its high one.
    // An image wholly off screen gets an empty rectangle, and the answer is then true.
    int left = std::min<int>(desc.left, width);
    int top = std::min<int>(desc.top, height);
    int right = std::clamp<int>(desc.left + desc.width, left, width);
    int bottom = std::clamp<int>(desc.top + desc.height, top, height);
    gif_pixel shade[256];
    shades_of(image, shade);
    bool interlaced = (desc.packed & 0x40) != 0;
    for (int y = top; y < bottom; ++y) {
        // This loop goes by screen row, so it needs the inverse mapping; gif_screen_draw goes by
        // data row.
        int row = interlaced ? data_row_of(y - desc.top, desc.height) : y - desc.top;
        // Decoding may end inside a row: with width 10 and 25 pixels decoded, row 2 has 5 columns
        // and row 3 has none.
        std::uint64_t first = static_cast<std::uint64_t>(row) * desc.width;
        int columns =
            first < image.decoded ? static_cast<int>(std::min<std::uint64_t>(desc.width, image.decoded - first)) : 0;
        // The max keeps the end from falling before `left` when the image starts right of the
        // screen, where right - desc.left is negative.
        int drawn_end = std::max(left, desc.left + std::min(columns, right - desc.left));
        const std::size_t at_row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        const gif_pixel* was = below + at_row;
        const gif_pixel* want = shown + at_row;
        const std::uint8_t* line = image.indexes + first;
        for (int x = left; x < drawn_end; ++x) {
            gif_pixel pixel = shade[line[x - desc.left]];
            if ((pixel != 0 ? pixel : was[x]) != want[x]) return false;
        }
        // The rest of the row was not decoded, so drawing would leave the picture below there.
        if (!std::equal(was + drawn_end, was + right, want + drawn_end)) return false;
    }
    return true;
}

void gif_screen_start(gif_screen& screen, int width, int height) {
    screen.width = width;
    screen.height = height;
    screen.clip_width = width;
    screen.clip_height = height;
    screen.clip_left = 0;
    screen.clip_top = 0;
    screen.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    screen.disposal = 0;
    screen.left = screen.top = screen.right = screen.bottom = 0;
    screen.saved.clear();
}

// Does no clipping: the caller passes a rectangle that lies inside the pixels and, for disposal 3,
// a `saved` that covers it.
void gif_dispose_area(gif_pixel* pixels, int stride, int width, int height, int disposal, const gif_pixel* saved,
                      int saved_stride) {
    if ((disposal != 2 && disposal != 3) || width <= 0) return;
    for (int y = 0; y < height; ++y) {
        gif_pixel* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        if (disposal == 2) {
            std::fill_n(row, width, 0);
        } else {
            std::copy_n(saved + static_cast<std::ptrdiff_t>(y) * saved_stride, width, row);
        }
    }
}

void gif_screen_dispose(gif_screen& screen) {
    // Only clearing and restoring touch the pixels; a screen of no pixels has none to touch.
    bool touches = (screen.disposal == 2 || screen.disposal == 3) && !screen.pixels.empty();
    // The saved rows are packed without gaps, so their stride is the rectangle's width and not the
    // screen's.
    if (touches && screen.right > screen.left)
        gif_dispose_area(screen.pixels.data() + at(screen, screen.left, screen.top), screen.width,
                         screen.right - screen.left, screen.bottom - screen.top, screen.disposal, screen.saved.data(),
                         screen.right - screen.left);
    // Marks the disposal as paid, so a caller may apply it early and gif_screen_draw will not
    // apply it again.
    screen.disposal = 0;
}

void gif_screen_draw(gif_screen& screen, const gif_drawn_image& image) {
    // Must come first: it needs the previous image's rectangle and saved pixels, both of which may
    // be replaced below.
    gif_screen_dispose(screen);
    const gif_image_desc& desc = image.desc;
    // The image's rectangle clipped to the screen; edges in a wide type.
    int clip_width = std::min(screen.clip_width, screen.width);
    int clip_height = std::min(screen.clip_height, screen.height);
    int clip_left = std::min(screen.clip_left, clip_width);
    int clip_top = std::min(screen.clip_top, clip_height);
    int left = std::clamp<int>(desc.left, clip_left, clip_width);
    int top = std::clamp<int>(desc.top, clip_top, clip_height);
    int right = std::clamp<int>(desc.left + desc.width, left, clip_width);
    int bottom = std::clamp<int>(desc.top + desc.height, top, clip_height);
    screen.disposal = image.disposal == 2 || image.disposal == 3 ? image.disposal : 0;
    screen.left = left;
    screen.top = top;
    screen.right = right;
    screen.bottom = bottom;
    if (screen.disposal == 3) {
        // Copied after the previous disposal and before any pixel of this image is written, so
        // that restoring brings back exactly what the image covered.
        screen.saved.clear();
        for (int y = top; y < bottom; ++y)
            screen.saved.insert(screen.saved.end(),
                                screen.pixels.begin() + static_cast<std::ptrdiff_t>(at(screen, left, y)),
                                screen.pixels.begin() + static_cast<std::ptrdiff_t>(at(screen, right, y)));
    }
    gif_pixel shade[256];
    shades_of(image, shade);
    bool interlaced = (desc.packed & 0x40) != 0;
    for (int row = 0; row < desc.height; ++row) {
        std::uint64_t first = static_cast<std::uint64_t>(row) * desc.width;
        // Data rows only move forward through the indexes, so no later row has decoded pixels
        // either.
        if (first >= image.decoded) break;
        int y = desc.top + (interlaced ? gif_interlaced_row(row, desc.height) : row);
        // Skipped and not ended here, because interlaced rows jump back up the screen with each
        // pass.
        if (y < top || y >= bottom) continue;
        const std::uint8_t* line = image.indexes + first;
        int columns = static_cast<int>(std::min<std::uint64_t>(desc.width, image.decoded - first));
        // Shifted by desc.left so that one x serves both the image's line and the screen's row.
        // For an image 20 wide at 90 on a screen 100 wide, x runs from 0 to 9; with clip_left 95
        // it starts at 5.
        gif_pixel* shown = screen.pixels.data() + at(screen, 0, y) + desc.left;
        int end = std::min(columns, right - desc.left);
        // Every pixel is written, the one below kept for a transparent
        // index: a choice without a branch, which scattered transparency
        // would mispredict.
        if (image.transparent < 0) {
            // Without a transparent index no shade is 0, so the pixel below need not be read.
            for (int x = left - desc.left; x < end; ++x) shown[x] = shade[line[x]];
        } else {
            for (int x = left - desc.left; x < end; ++x) {
                gif_pixel pixel = shade[line[x]];
                shown[x] = pixel != 0 ? pixel : shown[x];
            }
        }
    }
}
