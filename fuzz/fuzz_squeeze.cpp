// The frame encoder's choice of an image on arbitrary screens: the image
// it gives, decoded and drawn over the screen before, shows the target
// exactly; and it gives none only where no single image can (a pixel that
// turns transparent, or more colours than a table holds).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "frame_encoder.h"
#include "gif_image.h"

namespace {

// Takes the next input byte, 0 once the input is used up.
struct byte_source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t next() { return at < size ? data[at++] : 0; }
};

// A pixel from a small alphabet, so that screens share colours, or (with
// `wide`) from many, so that tables overflow; 0 is transparency.
gif_pixel pixel_of(std::uint8_t byte, bool wide) {
    if (byte % 9 == 0) return 0;
    std::uint32_t shade = wide ? byte * 977U : (byte % 7) * 0x202020U;
    return 0xFF000000U | (shade & 0xFFFFFFU);
}

int word_at(const std::vector<std::uint8_t>& bytes, std::size_t at) { return bytes[at] | (bytes[at + 1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    byte_source in{data, size};
    int width = 1 + in.next() % 24;
    int height = 1 + in.next() % 24;
    std::uint8_t flags = in.next();
    bool wide = (flags & 1) != 0;
    std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<gif_pixel> before(pixels);
    std::vector<gif_pixel> target(pixels);
    for (gif_pixel& p : before) p = pixel_of(in.next(), wide);
    // The target is mostly the screen before, with some pixels changed.
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint8_t byte = in.next();
        target[i] = byte % 3 == 0 ? pixel_of(in.next(), wide) : before[i];
    }
    encoder_palette global;
    int global_count = in.next() % 20;
    for (int i = 0; i < global_count; ++i)
        global.colours.push_back(pixel_of(static_cast<std::uint8_t>(1 + i), false));
    index_palette(global);
    screen_area forced{};
    bool force = (flags & 2) != 0;
    if (force) {
        forced.left = in.next() % width;
        forced.top = in.next() % height;
        forced.right = forced.left + 1 + in.next() % (width - forced.left);
        forced.bottom = forced.top + 1 + in.next() % (height - forced.top);
    }

    // With a habit, the LZW string table is kept: another image goes through
    // it first, and must leave nothing in it that changes this one.
    encoder_habit habit;
    bool kept = (flags & 4) != 0;
    if (kept) {
        encoded_image other;
        encode_image(target.data(), before.data(), width, height, global, nullptr, other, &habit);
    }
    encoded_image image;
    if (!encode_image(before.data(), target.data(), width, height, global, force ? &forced : nullptr, image,
                      kept ? &habit : nullptr)) {
        bool clears = false;
        std::set<gif_pixel> colours;
        for (std::size_t i = 0; i < pixels; ++i) {
            if (target[i] == 0 && before[i] != 0) clears = true;
            if (target[i] != before[i]) colours.insert(target[i]);
        }
        if (!clears && colours.size() < 256) __builtin_trap();
        return 0;
    }

    // Screens this small take no habit's choice: the kept table gives the bytes of a fresh one.
    if (kept) {
        encoded_image fresh;
        if (!encode_image(before.data(), target.data(), width, height, global, force ? &forced : nullptr, fresh) ||
            fresh.bytes != image.bytes)
            __builtin_trap();
    }

    // The image as written: descriptor, local table or the global one, data.
    const std::vector<std::uint8_t>& bytes = image.bytes;
    if (bytes.size() < 11 || bytes[0] != 0x2C) __builtin_trap();
    gif_image_desc desc{0x2C,
                        static_cast<std::uint16_t>(word_at(bytes, 1)),
                        static_cast<std::uint16_t>(word_at(bytes, 3)),
                        static_cast<std::uint16_t>(word_at(bytes, 5)),
                        static_cast<std::uint16_t>(word_at(bytes, 7)),
                        bytes[9]};
    if (desc.left + desc.width > width || desc.top + desc.height > height) __builtin_trap();
    std::size_t at = 10;
    std::vector<gif_colour> table;
    if (desc.packed & 0x80) {
        std::size_t entries = std::size_t{2} << (desc.packed & 7);
        if (bytes.size() < at + entries * 3) __builtin_trap();
        for (std::size_t i = 0; i < entries; ++i, at += 3) table.push_back({bytes[at], bytes[at + 1], bytes[at + 2]});
    } else {
        for (gif_pixel p : global.colours)
            table.push_back({static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                             static_cast<std::uint8_t>(p)});
    }
    std::vector<std::uint8_t> indexes;
    auto decoder = std::make_unique<gif_lzw_decoder>();
    std::uint64_t count = static_cast<std::uint64_t>(desc.width) * desc.height;
    if (gif_decode_image_data(bytes.data() + at, bytes.size() - at, count, indexes, *decoder) != count)
        __builtin_trap();
    if (!decoder->check.end_code || decoder->check.bad_code) __builtin_trap();
    for (std::uint8_t index : indexes)
        if (index >= table.size() && index != image.transparent) __builtin_trap();

    gif_screen screen;
    gif_screen_start(screen, width, height);
    screen.pixels = before;
    gif_drawn_image drawn{
        desc, indexes.data(), count, table.data(), static_cast<int>(table.size()), image.transparent, 0};
    gif_screen_draw(screen, drawn);
    if (screen.pixels != target) __builtin_trap();
    return 0;
}
