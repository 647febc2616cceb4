// The squeeze: an animation played back through the decoder and the
// compositor and written again, frame by frame, in the smallest encoding
// found that shows the same picture for the same time.
#include "squeeze.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "frame_encoder.h"
#include "gif.h"
#include "gif_image.h"
#include "platform.h"

namespace {

// Screens and images over this many pixels are not played: six screens of
// them take 400 MB.
constexpr std::uint64_t pixels_limit = std::uint64_t{1} << 24;

void put_word(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Where `before` and `target` differ, and whether every pixel that is
// transparent in `target` is so in `before` (no image can clear a pixel).
struct change {
    squeeze_rect box;
    std::uint64_t count = 0;
    bool drawable = true;
};

// How one row of two screens differs: its first and last changed columns
// (first -1 for none), the changed pixels, and whether they can be drawn.
struct row_change {
    int first = -1;
    int last = -1;
    std::uint32_t count = 0;
    bool drawable = true;
};

// Fills rows[y] for the rows from `top` to `bottom` of the two screens.
void compare_rows(const gif_pixel* before, const gif_pixel* target, int width, int top, int bottom,
                  std::vector<row_change>& rows) {
    for (int y = top; y < bottom; ++y) {
        row_change& r = rows[static_cast<std::size_t>(y)];
        r = {};
        std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        const gif_pixel* b = before + row;
        const gif_pixel* t = target + row;
        if (std::memcmp(b, t, static_cast<std::size_t>(width) * sizeof(gif_pixel)) == 0) continue;
        int first = 0;
        while (b[first] == t[first]) ++first;
        int last = width - 1;
        while (b[last] == t[last]) --last;
        // Without branches, so that the compiler compares many pixels at once.
        std::uint32_t count = 0;
        std::uint32_t cleared = 0;
        for (int x = first; x <= last; ++x) {
            std::uint32_t differs = b[x] != t[x] ? 1 : 0;
            count += differs;
            cleared |= differs & (t[x] == 0 ? 1 : 0);
        }
        r.count = count;
        r.drawable = cleared == 0;
        r.first = first;
        r.last = last;
    }
}

change sum_rows(const std::vector<row_change>& rows, int width) {
    change c;
    c.box = {width, static_cast<int>(rows.size()), 0, 0};
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const row_change& r = rows[y];
        if (r.first < 0) continue;
        c.count += r.count;
        c.drawable = c.drawable && r.drawable;
        c.box.left = std::min(c.box.left, r.first);
        c.box.right = std::max(c.box.right, r.last + 1);
        c.box.top = std::min(c.box.top, static_cast<int>(y));
        c.box.bottom = static_cast<int>(y) + 1;
    }
    if (c.count == 0) c.box = {};
    return c;
}

// The frame encoder's image for a change as compare_rows finds it.
bool encode_frame(const change& c, const gif_pixel* before, const gif_pixel* target, int width, int height,
                  const squeeze_palette& global, const squeeze_rect* forced, squeeze_image& image,
                  squeeze_habit* habit) {
    return c.drawable && encode_image_of_change(c.box, before, target, width, height, global, forced, image, habit);
}

// The animation as read, one block at a time.
struct animation_reader {
    std::unique_ptr<std::uint8_t[]> memory = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[memory_size]);
    platform_descriptor file;  // what `in` reads through
    gif_input in;
    static constexpr std::size_t memory_size = std::size_t{128} * 1024;
};

// An image as read: descriptor, colours in force, graphic control, data.
struct read_image {
    gif_image_desc desc{};
    bool local = false;
    int local_entries = 0;
    gif_colour_table local_table{};
    std::vector<std::uint8_t> data;  // the minimum code size, the sub-blocks and the terminator
    int transparent = -1;
    int disposal = 0;
    std::uint16_t delay = 0;
    bool user_input = false;
};

enum class read_kind { image, extension, end, fault };

// The next block: an image (with the graphic control before it), an
// extension other than a graphic control (its bytes in `extension`), the
// trailer, or a fault.
read_kind read_block(gif_input& in, read_image& image, std::vector<std::uint8_t>& extension) {
    for (;;) {
        int introducer = gif_get_byte(in);
        if (introducer == gif_trailer) return read_kind::end;
        if (introducer == gif_extension_introducer) {
            int label = gif_get_byte(in);
            if (label < 0) return read_kind::fault;
            extension.assign({static_cast<std::uint8_t>(introducer), static_cast<std::uint8_t>(label)});
            if (gif_read_chain(extension, in) != 0) return read_kind::fault;
            if (label != gif_label_graphic_control) return read_kind::extension;
            if (extension.size() >= 8 && extension[2] >= 4) {
                std::uint8_t packed = extension[3];
                image.delay = static_cast<std::uint16_t>(extension[4] | (extension[5] << 8));
                image.transparent = (packed & 0x01) ? extension[6] : -1;
                image.disposal = (packed >> 2) & 7;
                image.user_input = (packed & 0x02) != 0;
            }
            continue;
        }
        if (introducer != gif_image_separator) return read_kind::fault;
        if (gif_read_image_desc(image.desc, in) != 0) return read_kind::fault;
        image.local = (image.desc.packed & 0x80) != 0;
        if (image.local) {
            image.local_entries = gif_table_entries(image.desc.packed);
            if (gif_read_colour_table(image.local_table, static_cast<std::int16_t>(image.local_entries), in) != 0)
                return read_kind::fault;
        }
        image.data.clear();
        int code_size = gif_get_byte(in);
        if (code_size < 0) return read_kind::fault;
        image.data.push_back(static_cast<std::uint8_t>(code_size));
        if (gif_read_chain(image.data, in) != 0) return read_kind::fault;
        return read_kind::image;
    }
}

// The graphic control's fields, read anew for each image.
void forget_control(read_image& image) {
    image.transparent = -1;
    image.disposal = 0;
    image.delay = 0;
    image.user_input = false;
}

// The animation's header and global table, and the reader at its first block.
struct animation_start {
    gif_header header{};
    gif_colour_table global{};
    int global_entries = 0;
};

int start_reading(std::FILE* file, animation_reader& reader, animation_start& start) {
    platform_input input = platform_descriptor_input(reader.file, file);
    if (platform_descriptor_seek(reader.file, 0) != 0) return -1;
    gif_start_input(reader.in, input, 0, reader.memory.get(), animation_reader::memory_size);
    if (gif_read_header(start.header, reader.in) != 0) return -1;
    if (std::memcmp(start.header.signature, "GIF", 3) != 0) return -1;
    start.global_entries = (start.header.packed & 0x80) ? gif_table_entries(start.header.packed) : 0;
    if (start.global_entries > 0 &&
        gif_read_colour_table(start.global, static_cast<std::int16_t>(start.global_entries), reader.in) != 0)
        return -1;
    return 0;
}

// One image decoded and drawn as browsers show it.
struct decoded_image {
    std::vector<std::uint8_t> indexes;
    std::uint64_t decoded = 0;
    gif_drawn_image drawn{};
};

void decode(const read_image& image, const animation_start& start, gif_lzw_decoder& decoder, decoded_image& out) {
    std::uint64_t pixels = static_cast<std::uint64_t>(image.desc.width) * image.desc.height;
    out.decoded = gif_decode_image_data(image.data.data(), image.data.size(), pixels, out.indexes, decoder);
    out.drawn.desc = image.desc;
    out.drawn.indexes = out.indexes.data();
    out.drawn.decoded = out.decoded;
    out.drawn.colours = image.local ? image.local_table.entries : start.global.entries;
    out.drawn.colour_count = image.local ? image.local_entries : start.global_entries;
    out.drawn.transparent = image.transparent;
    out.drawn.disposal = image.disposal;
}

// The output's global table: every colour the animation shows, most used
// first, where they are 256 at most; else the animation's own global table.
// `kept` tells the second.
int choose_palette(std::FILE* file, animation_reader& reader, gif_lzw_decoder& decoder, squeeze_palette& palette,
                   bool& kept, const char*& reason) {
    const char* unreadable = "the animation cannot be read again";
    animation_start start;
    if (start_reading(file, reader, start) != 0) {
        reason = unreadable;
        return -1;
    }
    // Sizes that are not played are refused before an image is decoded for
    // them: one of 65535x65535 would take 4 GB here.
    std::uint64_t screen = static_cast<std::uint64_t>(start.header.screen_width) * start.header.screen_height;
    if (screen == 0 || screen > pixels_limit) {
        reason = "the screen is too large to play";
        return -1;
    }
    std::unordered_map<gif_pixel, std::uint64_t> uses;
    read_image image;
    std::vector<std::uint8_t> extension;
    decoded_image out;
    bool many = false;
    for (;;) {
        read_kind kind = read_block(reader.in, image, extension);
        if (kind == read_kind::fault) {
            reason = unreadable;
            return -1;
        }
        if (kind == read_kind::end) break;
        if (kind != read_kind::image) continue;
        if (static_cast<std::uint64_t>(image.desc.width) * image.desc.height > pixels_limit) {
            reason = "an image is too large to play";
            return -1;
        }
        decode(image, start, decoder, out);
        // Four tallies, so that a run of one index does not wait on one counter.
        std::array<std::array<std::uint32_t, 256>, 4> tallies{};
        const std::uint8_t* indexes = out.indexes.data();
        std::uint64_t quads = out.decoded / 4;
        for (std::uint64_t q = 0; q < quads; ++q) {
            ++tallies[0][indexes[4 * q]];
            ++tallies[1][indexes[4 * q + 1]];
            ++tallies[2][indexes[4 * q + 2]];
            ++tallies[3][indexes[4 * q + 3]];
        }
        for (std::uint64_t i = 4 * quads; i < out.decoded; ++i) ++tallies[0][indexes[i]];
        std::array<std::uint64_t, 256> counts{};
        for (const auto& tally : tallies)
            for (std::size_t i = 0; i < 256; ++i) counts[i] += tally[i];
        for (int i = 0; i < 256; ++i) {
            if (counts[static_cast<std::size_t>(i)] == 0 || i == image.transparent) continue;
            gif_pixel pixel =
                i < out.drawn.colour_count ? gif_pixel_of(out.drawn.colours[i]) : gif_pixel{0xFF000000U};
            uses[pixel] += counts[static_cast<std::size_t>(i)];
        }
        forget_control(image);
        if (uses.size() > 256) {
            many = true;
            break;
        }
    }
    palette.colours.clear();
    kept = many;
    if (many) {
        for (int i = 0; i < start.global_entries; ++i)
            palette.colours.push_back(gif_pixel_of(start.global.entries[i]));
    } else {
        std::vector<std::pair<gif_pixel, std::uint64_t>> sorted(uses.begin(), uses.end());
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        for (const auto& entry : sorted) palette.colours.push_back(entry.first);
    }
    index_palette(palette);
    return 0;
}

// A frame encoded and held until the frame after it chooses its disposal.
struct held_frame {
    std::vector<gif_pixel> shown;   // the picture while it is on display
    std::vector<gif_pixel> before;  // the screen it is drawn over
    squeeze_image image;
    std::uint16_t delay = 0;
    bool user_input = false;
    bool rebuilt = false;
    std::vector<std::uint8_t> blocks_before;  // extensions that stand before it
};

// The output, written as it goes, with its byte count.
struct squeeze_output {
    std::FILE* out;
    std::uint64_t written = 0;
    bool put(const std::uint8_t* bytes, std::size_t count) {
        written += count;
        return gif_put_bytes(bytes, count, out) == count;
    }
};

bool emit(squeeze_output& output, const held_frame& frame, int disposal) {
    if (!frame.blocks_before.empty() && !output.put(frame.blocks_before.data(), frame.blocks_before.size()))
        return false;
    auto packed = static_cast<std::uint8_t>((disposal << 2) | (frame.user_input ? 0x02 : 0) |
                                            (frame.image.transparent >= 0 ? 0x01 : 0));
    // A frame that keeps the screen, shows at once and has no transparency
    // plays the same without a graphic control.
    if (packed != 0 || frame.delay != 0) {
        if (disposal == 0) packed |= 0x04;
        std::uint8_t control[8] = {
            static_cast<std::uint8_t>(gif_extension_introducer),
            static_cast<std::uint8_t>(gif_label_graphic_control),
            4,
            packed,
            static_cast<std::uint8_t>(frame.delay & 0xFF),
            static_cast<std::uint8_t>(frame.delay >> 8),
            static_cast<std::uint8_t>(frame.image.transparent >= 0 ? frame.image.transparent : 0),
            0};
        if (!output.put(control, sizeof control)) return false;
    }
    return output.put(frame.image.bytes.data(), frame.image.bytes.size());
}

// The image's own data as a frame's image, where it shows `target` drawn
// over `before`: false when it does not.
// Whether the image drawn over `before` shows `target`, where `c` is how the
// two differ: every change lies in the image's rectangle clipped to the
// screen (`rect`, as the compositor clips it), and there each pixel it draws,
// or leaves, is the target's.
bool shows_target(const gif_drawn_image& drawn, const change& c, const gif_pixel* before, const gif_pixel* target,
                  int width, int height, squeeze_rect& rect) {
    const gif_image_desc& desc = drawn.desc;
    rect = {std::min<int>(desc.left, width), std::min<int>(desc.top, height),
            std::min<int>(desc.left + desc.width, width), std::min<int>(desc.top + desc.height, height)};
    if (c.count > 0 &&
        (c.box.left < rect.left || c.box.top < rect.top || c.box.right > rect.right || c.box.bottom > rect.bottom))
        return false;
    gif_pixel shade[256];
    for (int i = 0; i < 256; ++i)
        shade[i] = i == drawn.transparent ? 0 : i < drawn.colour_count ? gif_pixel_of(drawn.colours[i]) : 0xFF000000U;
    bool interlaced = (desc.packed & 0x40) != 0;
    for (int row = 0; row < desc.height; ++row) {
        int y = desc.top + (interlaced ? gif_interlaced_row(row, desc.height) : row);
        if (y >= rect.bottom) continue;
        std::uint64_t first = static_cast<std::uint64_t>(row) * desc.width;
        std::uint64_t drawn_columns =
            first >= drawn.decoded ? 0 : std::min<std::uint64_t>(desc.width, drawn.decoded - first);
        std::size_t line = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < rect.right - desc.left; ++x) {
            std::size_t at = line + static_cast<std::size_t>(desc.left + x);
            gif_pixel shown = static_cast<std::uint64_t>(x) < drawn_columns ? shade[drawn.indexes[first + x]] : 0;
            if ((shown != 0 ? shown : before[at]) != target[at]) return false;
        }
    }
    return true;
}

bool copy_source(const read_image& image, const decoded_image& decoded, const animation_start& start,
                 bool palette_kept, const change& c, const gif_pixel* before, const gif_pixel* target, int width,
                 int height, squeeze_image& result) {
    if (!image.local && start.global_entries == 0) return false;
    if (!shows_target(decoded.drawn, c, before, target, width, height, result.rect)) return false;
    std::vector<std::uint8_t>& out = result.bytes;
    out.clear();
    out.push_back(static_cast<std::uint8_t>(gif_image_separator));
    put_word(out, image.desc.left);
    put_word(out, image.desc.top);
    put_word(out, image.desc.width);
    put_word(out, image.desc.height);
    const gif_colour* table = nullptr;
    int entries = 0;
    if (image.local) {
        table = image.local_table.entries;
        entries = image.local_entries;
        out.push_back(image.desc.packed);
    } else if (palette_kept) {
        out.push_back(static_cast<std::uint8_t>(image.desc.packed & 0x40));
    } else {
        // The animation's global table is not the output's: it goes along as a local one.
        table = start.global.entries;
        entries = start.global_entries;
        out.push_back(static_cast<std::uint8_t>((image.desc.packed & 0x40) | 0x80 | gif_table_size_field(entries)));
    }
    for (int i = 0; i < entries; ++i) {
        out.push_back(table[i].red);
        out.push_back(table[i].green);
        out.push_back(table[i].blue);
    }
    out.insert(out.end(), image.data.begin(), image.data.end());
    result.transparent = image.transparent;
    return true;
}

// Whether two screens hold the same pixels in the rows of `rows`, where
// they differ nowhere else.
bool same_rows(const std::vector<gif_pixel>& a, const std::vector<gif_pixel>& b, int width,
               const squeeze_rect& rows) {
    if (rows.empty()) return true;
    std::size_t from = static_cast<std::size_t>(rows.top) * static_cast<std::size_t>(width);
    std::size_t count = static_cast<std::size_t>(rows.bottom - rows.top) * static_cast<std::size_t>(width);
    return std::memcmp(a.data() + from, b.data() + from, count * sizeof(gif_pixel)) == 0;
}

// Whether an image that shows the held frame's picture again may be merged
// into it: browsers play delays under 0.02 s as 0.1 s, and a frame that waits
// for input waits once.
bool mergeable(const held_frame& frame, const read_image& image) {
    return frame.delay >= 2 && image.delay >= 2 && !frame.user_input && !image.user_input &&
           static_cast<std::uint32_t>(frame.delay) + image.delay <= 65535;
}

// One way for the held frame to leave the screen: its disposal and the screen it leaves.
struct leaving {
    int disposal;
    const gif_pixel* screen;
    change c;
};

struct squeezer {
    animation_start start;
    squeeze_palette palette;
    bool palette_kept = false;
    int width = 0;
    int height = 0;
    gif_screen play;  // the animation as read, played
    std::vector<gif_pixel> cleared;
    std::vector<gif_pixel> blank;
    held_frame held;
    bool holding = false;
    squeeze_habit habit;
    std::vector<row_change> kept_rows;  // how the screen the held frame leaves differs from the next
    std::vector<row_change> other_rows;
    // Where the screen played may differ from the held frame's picture: what
    // the images since have drawn or disposed of.
    squeeze_rect touched;
};

// Writes the frame before the image, and puts the image's frame in its
// place: the encoding and the frame-before's disposal that give the fewest bytes.
int next_frame(squeezer& s, squeeze_output& output, const read_image& image, const decoded_image& decoded,
               std::vector<std::uint8_t>& blocks, squeeze_report& report, const char*& reason) {
    const gif_pixel* target = s.play.pixels.data();
    std::vector<leaving> ways;
    // Every way leaves the screen as the held frame shows it outside the
    // held frame's rectangle, so the rows outside it are compared once.
    // The first way is the held frame's picture kept, which differs from the
    // screen played only where images have touched it since.
    auto add_way = [&](int disposal, const gif_pixel* screen) {
        if (ways.empty()) {
            int top = 0;
            int bottom = s.height;
            if (screen == s.held.shown.data()) {
                top = s.touched.empty() ? 0 : s.touched.top;
                bottom = s.touched.empty() ? 0 : s.touched.bottom;
                std::fill(s.kept_rows.begin(), s.kept_rows.end(), row_change{});
            }
            compare_rows(screen, target, s.width, top, bottom, s.kept_rows);
            ways.push_back({disposal, screen, sum_rows(s.kept_rows, s.width)});
            return;
        }
        s.other_rows = s.kept_rows;
        compare_rows(screen, target, s.width, s.held.image.rect.top, s.held.image.rect.bottom, s.other_rows);
        ways.push_back({disposal, screen, sum_rows(s.other_rows, s.width)});
    };
    // The held frame's picture with its rectangle cleared: first the rows of
    // the rectangle, which are all that the way compares, and the rest once
    // the screen is drawn over.
    bool cleared_whole = false;
    auto clear_held = [&](bool whole) {
        const squeeze_rect& r = s.held.image.rect;
        s.cleared.resize(s.held.shown.size());
        auto row_at = [&](int y) { return static_cast<std::ptrdiff_t>(y) * s.width; };
        std::copy(s.held.shown.begin() + row_at(r.top), s.held.shown.begin() + row_at(r.bottom),
                  s.cleared.begin() + row_at(r.top));
        for (int y = r.top; y < r.bottom; ++y)
            std::fill_n(s.cleared.begin() + row_at(y) + r.left, r.right - r.left, 0);
        if (whole) {
            std::copy(s.held.shown.begin(), s.held.shown.begin() + row_at(r.top), s.cleared.begin());
            std::copy(s.held.shown.begin() + row_at(r.bottom), s.held.shown.end(),
                      s.cleared.begin() + row_at(r.bottom));
        }
        cleared_whole = whole;
    };
    if (!s.holding) {
        add_way(0, s.blank.data());
    } else {
        add_way(0, s.held.shown.data());
        add_way(3, s.held.before.data());
        clear_held(false);
        add_way(2, s.cleared.data());
        if (std::none_of(ways.begin(), ways.end(), [](const leaving& w) { return w.c.drawable; })) {
            // Pixels turn transparent outside what the held frame covers: it
            // is drawn again over a rectangle that holds them, and cleared.
            squeeze_rect needed{s.width, s.height, 0, 0};
            for (int y = 0; y < s.height; ++y) {
                for (int x = 0; x < s.width; ++x) {
                    std::size_t at = static_cast<std::size_t>(y) * s.width + x;
                    if (target[at] != 0 || s.held.shown[at] == 0) continue;
                    needed.add(x, y);
                }
            }
            squeeze_rect forced = s.held.image.rect;
            forced.add(needed);
            if (!encode_image(s.held.before.data(), s.held.shown.data(), s.width, s.height, s.palette, &forced,
                              s.held.image)) {
                reason = "a frame needs more colours than one image holds";
                return -1;
            }
            s.held.rebuilt = true;
            ways.clear();
            clear_held(true);
            compare_rows(s.cleared.data(), target, s.width, 0, s.height, s.kept_rows);
            ways.push_back({2, s.cleared.data(), sum_rows(s.kept_rows, s.width)});
        }
    }
    // The way that leaves the fewest pixels to draw, the first of those that
    // leave as few. The others are not encoded: a disposal that gives this
    // frame fewer bytes over more changed pixels mostly costs the frames
    // after it more, and in total they came out larger.
    const leaving* likeliest = nullptr;
    for (const leaving& w : ways)
        if (w.c.drawable && (likeliest == nullptr || w.c.count < likeliest->c.count)) likeliest = &w;
    if (likeliest == nullptr) {
        reason = "a frame clears pixels that no disposal clears";
        return -1;
    }
    squeeze_image best;
    squeeze_image trial_image;
    int best_disposal = 0;
    const gif_pixel* best_before = nullptr;
    bool best_rebuilt = false;
    // The others only where that one gives no image (too many colours).
    std::vector<const leaving*> order{likeliest};
    for (const leaving& w : ways)
        if (w.c.drawable && &w != likeliest) order.push_back(&w);
    for (const leaving* way : order) {
        if (best_before != nullptr) break;
        const leaving& w = *way;
        if (w.screen == s.cleared.data() && !cleared_whole) clear_held(true);
        bool copied = copy_source(image, decoded, s.start, s.palette_kept, w.c, w.screen, target, s.width, s.height,
                                  trial_image);
        bool improves = copied && (best_before == nullptr || trial_image.bytes.size() < best.bytes.size());
        if (improves) {
            std::swap(best, trial_image);
            best_disposal = w.disposal;
            best_before = w.screen;
            best_rebuilt = false;
        }
        if (encode_frame(w.c, w.screen, target, s.width, s.height, s.palette, nullptr, trial_image, &s.habit) &&
            (best_before == nullptr || trial_image.bytes.size() < best.bytes.size())) {
            std::swap(best, trial_image);
            best_disposal = w.disposal;
            best_before = w.screen;
            best_rebuilt = true;
        }
    }
    if (best_before == nullptr) {
        reason = "a frame needs more colours than one image holds";
        return -1;
    }
    held_frame next;
    // The screen the next frame is drawn over is one of those held: it is
    // taken as it stands, and the next frame's picture goes into memory the
    // held frame no longer needs, so that no screen is allocated or copied
    // but the one played.
    if (best_before == s.held.shown.data()) {
        next.before = std::move(s.held.shown);
        next.shown = std::move(s.held.before);
    } else if (best_before == s.held.before.data()) {
        next.before = std::move(s.held.before);
        next.shown = std::move(s.held.shown);
    } else if (best_before == s.cleared.data()) {
        next.before = std::move(s.cleared);
        s.cleared = std::move(s.held.before);
        next.shown = std::move(s.held.shown);
    } else {
        next.before = std::move(s.held.before);
        next.before.assign(best_before, best_before + s.play.pixels.size());
        next.shown = std::move(s.held.shown);
    }
    if (s.holding) {
        if (!emit(output, s.held, best_disposal)) {
            reason = "the output cannot be written";
            return -1;
        }
        ++report.frames;
        if (s.held.rebuilt) ++report.rebuilt;
    }
    next.shown.assign(s.play.pixels.begin(), s.play.pixels.end());
    s.touched = {};
    next.image = std::move(best);
    next.delay = image.delay;
    next.user_input = image.user_input;
    next.rebuilt = best_rebuilt;
    next.blocks_before = std::move(blocks);
    blocks.clear();
    s.held = std::move(next);
    s.holding = true;
    return 0;
}

int squeeze_frames(squeezer& s, animation_reader& reader, gif_lzw_decoder& decoder, squeeze_output& output,
                   squeeze_report& report, const char*& reason) {
    std::vector<std::uint8_t> blocks;  // extensions waiting for the next frame
    std::vector<std::uint8_t> extension;
    read_image image;
    decoded_image decoded;
    for (;;) {
        read_kind kind = read_block(reader.in, image, extension);
        if (kind == read_kind::fault) {
            reason = "the animation cannot be read again";
            return -1;
        }
        if (kind == read_kind::end) break;
        if (kind == read_kind::extension) {
            blocks.insert(blocks.end(), extension.begin(), extension.end());
            continue;
        }
        ++report.images;
        if (static_cast<std::uint64_t>(image.desc.width) * image.desc.height > pixels_limit) {
            reason = "an image is too large to play";
            return -1;
        }
        decode(image, s.start, decoder, decoded);
        if (s.play.disposal == 2 || s.play.disposal == 3)
            s.touched.add(squeeze_rect{s.play.left, s.play.top, s.play.right, s.play.bottom});
        gif_screen_draw(s.play, decoded.drawn);
        s.touched.add(squeeze_rect{s.play.left, s.play.top, s.play.right, s.play.bottom});
        if (s.holding && mergeable(s.held, image) && same_rows(s.play.pixels, s.held.shown, s.width, s.touched)) {
            s.held.delay = static_cast<std::uint16_t>(s.held.delay + image.delay);
            ++report.merged;
            s.touched = {};
        } else if (next_frame(s, output, image, decoded, blocks, report, reason) != 0) {
            return -1;
        }
        forget_control(image);
    }
    if (s.holding) {
        if (!emit(output, s.held, 0)) {
            reason = "the output cannot be written";
            return -1;
        }
        ++report.frames;
        if (s.held.rebuilt) ++report.rebuilt;
    }
    blocks.push_back(static_cast<std::uint8_t>(gif_trailer));
    if (!output.put(blocks.data(), blocks.size())) {
        reason = "the output cannot be written";
        return -1;
    }
    return 0;
}

}  // namespace

int squeeze_animation(std::FILE* in, std::uint64_t size, std::FILE* out, squeeze_report& report,
                      const char*& reason) {
    report = {};
    report.bytes_before = size;
    // A frame's screens and encodings, up to megabytes each, are allocated
    // and freed again frame after frame: kept in the heap once freed, their
    // memory is not mapped and faulted in anew each time, which took most of
    // the time on large screens.
    platform_keep_freed_memory();
    animation_reader reader;
    auto decoder = std::make_unique<gif_lzw_decoder>();
    auto s = std::make_unique<squeezer>();
    if (choose_palette(in, reader, *decoder, s->palette, s->palette_kept, reason) != 0) return -1;
    if (start_reading(in, reader, s->start) != 0) {
        reason = "the animation cannot be read again";
        return -1;
    }
    s->width = s->start.header.screen_width;
    s->height = s->start.header.screen_height;
    std::uint64_t pixels = static_cast<std::uint64_t>(s->width) * static_cast<std::uint64_t>(s->height);
    if (pixels == 0 || pixels > pixels_limit) {
        reason = "the screen is too large to play";
        return -1;
    }
    gif_screen_start(s->play, s->width, s->height);
    s->blank.assign(pixels, 0);
    s->kept_rows.resize(static_cast<std::size_t>(s->height));
    s->other_rows.resize(static_cast<std::size_t>(s->height));

    squeeze_output output{out};
    std::vector<std::uint8_t> head;
    int entries =
        s->palette.colours.empty() ? 0 : 2 << gif_table_size_field(static_cast<int>(s->palette.colours.size()));
    head.insert(head.end(), {'G', 'I', 'F', '8', '9', 'a'});
    put_word(head, s->width);
    put_word(head, s->height);
    head.push_back(static_cast<std::uint8_t>((s->start.header.packed & 0x70) |
                                             (entries > 0 ? 0x80 | gif_table_size_field(entries) : 0)));
    head.push_back(s->start.header.background);
    head.push_back(s->start.header.aspect);
    for (int i = 0; i < entries; ++i) {
        gif_pixel colour =
            i < static_cast<int>(s->palette.colours.size()) ? s->palette.colours[static_cast<std::size_t>(i)] : 0;
        head.push_back(static_cast<std::uint8_t>((colour >> 16) & 0xFF));
        head.push_back(static_cast<std::uint8_t>((colour >> 8) & 0xFF));
        head.push_back(static_cast<std::uint8_t>(colour & 0xFF));
    }
    if (!output.put(head.data(), head.size())) {
        reason = "the output cannot be written";
        return -1;
    }
    if (squeeze_frames(*s, reader, *decoder, output, report, reason) != 0) return -1;
    if (std::fflush(out) != 0) {
        reason = "the output cannot be written";
        return -1;
    }
    report.bytes_after = output.written;
    return 0;
}
