// The frame encoder: each image tried in several variants, with the global
// or a trimmed local table and several LZW strategies, and the smallest kept.
#include "frame_encoder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "gif.h"
#include "gif_image.h"

void screen_area::add(int x, int y) { add(screen_area{x, y, x + 1, y + 1}); }

void screen_area::add(const screen_area& other) {
    if (other.empty()) return;
    if (empty()) {
        *this = other;
        return;
    }
    left = std::min(left, other.left);
    top = std::min(top, other.top);
    right = std::max(right, other.right);
    bottom = std::max(bottom, other.bottom);
}

namespace {

// Rectangles up to this many pixels try a local table beside the global one
// where the local one's codes are narrower; larger ones take the global one.
constexpr std::uint64_t small_area = 65536;

// Large frames follow their habit for this many frames between full searches.
constexpr int habit_period = 4;

// Colour lookups: open addressing over a power of two of slots, at most
// a quarter full.
constexpr std::size_t lookup_size = 1024;

std::size_t slot_of(gif_pixel pixel, std::size_t size) {
    // Multiplied in 32 bits, wrapping: the high bits mix every bit of the pixel.
    std::uint32_t mixed = pixel * 2654435761U;
    return static_cast<std::size_t>(mixed >> 16) & (size - 1);
}

std::uint64_t area_of(const screen_area& r) {
    return static_cast<std::uint64_t>(r.right - r.left) * static_cast<std::uint64_t>(r.bottom - r.top);
}

screen_area joined(const screen_area& a, const screen_area& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

int table_size_for(int entries) {
    int size = 2;
    while (size < entries) size *= 2;
    return size;
}

// The pixels of a frame's rectangle that an image must give: the colour to
// show, or 0 for transparency (unchanged pixels of the transparent variant,
// and pixels that stay transparent). Counted by colour, most used first.
struct colour_tally {
    std::array<gif_pixel, lookup_size> keys{};  // 0: an empty slot
    std::array<std::int16_t, lookup_size> ids{};
    std::vector<gif_pixel> colours;
    std::vector<std::uint64_t> counts;
    std::uint64_t transparent = 0;
    bool overflow = false;  // more colours than a table holds

    void clear() {
        keys.fill(0);
        colours.clear();
        counts.clear();
        transparent = 0;
        overflow = false;
    }
    // The id of `pixel` (a colour, not 0), added when new; -1 past 256 colours.
    int find_or_add(gif_pixel pixel) {
        std::size_t slot = slot_of(pixel, lookup_size);
        while (keys[slot] != 0) {
            if (keys[slot] == pixel) return ids[slot];
            slot = (slot + 1) & (lookup_size - 1);
        }
        if (colours.size() == 256) {
            overflow = true;
            return -1;
        }
        keys[slot] = pixel;
        ids[slot] = static_cast<std::int16_t>(colours.size());
        colours.push_back(pixel);
        counts.push_back(0);
        return ids[slot];
    }
    int find(gif_pixel pixel) const {
        std::size_t slot = slot_of(pixel, lookup_size);
        while (keys[slot] != pixel) slot = (slot + 1) & (lookup_size - 1);
        return ids[slot];
    }
};

// What the frame's image draws over its rectangle: the colour to show at
// each pixel, or 0 for transparency. Changed pixels always draw their
// colour; unchanged ones are transparent (`changed_only`), their colour
// (`opaque`), or their colour where that continues the run before them and
// transparent elsewhere (`runs`), which LZW codes in longer strings.
// `either` lets LZW choose for each unchanged pixel: transparent, or its
// colour where that continues the string being coded.
enum class variant { changed_only, runs, opaque, either };

void make_values(variant v, const gif_pixel* before, const gif_pixel* target, int width, const screen_area& r,
                 std::vector<gif_pixel>& values) {
    values.resize(static_cast<std::size_t>(r.right - r.left) * static_cast<std::size_t>(r.bottom - r.top));
    gif_pixel* out = values.data();
    gif_pixel previous = 1;  // no pixel: 1 is neither a colour nor transparency
    for (int y = r.top; y < r.bottom; ++y) {
        std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = r.left; x < r.right; ++x) {
            gif_pixel b = before[row + x];
            gif_pixel t = target[row + x];
            gif_pixel value = t;
            if (b == t && (v == variant::changed_only || (v == variant::runs && t != previous))) value = 0;
            *out++ = value;
            previous = value;
        }
    }
}

// Counts the values; false when they need more than 256 entries.
bool tally_values(colour_tally& tally, const std::vector<gif_pixel>& values) {
    tally.clear();
    gif_pixel last = 0;
    int last_id = -1;
    // Counted in locals and added once a run of one colour ends, so that
    // each pixel does not wait on the count the pixel before it stored.
    std::uint64_t run = 0;
    std::uint64_t transparent = 0;
    for (gif_pixel value : values) {
        if (value == 0) {
            ++transparent;
            continue;
        }
        if (value != last || last_id < 0) {
            if (last_id >= 0) tally.counts[static_cast<std::size_t>(last_id)] += run;
            run = 0;
            last = value;
            last_id = tally.find_or_add(value);
            if (last_id < 0) return false;
        }
        ++run;
    }
    if (last_id >= 0) tally.counts[static_cast<std::size_t>(last_id)] += run;
    tally.transparent = transparent;
    return static_cast<int>(tally.colours.size()) + (tally.transparent > 0 ? 1 : 0) <= 256;
}

// The indexes of a table choice: each value's index, the transparent index,
// the table written (none for the global one) and the minimum code size.
struct table_choice {
    bool global = false;
    std::vector<std::uint8_t> index_of;  // by tally id
    int transparent = -1;
    std::vector<gif_pixel> local;  // the local table's entries, padded to a power of two
    int min_code_size = 2;
};

// A local table of the rectangle's values, most used first.
table_choice local_table(const colour_tally& tally) {
    table_choice choice;
    std::size_t n = tally.colours.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return tally.counts[a] > tally.counts[b]; });
    choice.index_of.assign(n, 0);
    int entries = 0;
    bool placed_transparent = tally.transparent == 0;
    for (std::size_t id : order) {
        if (!placed_transparent && tally.transparent >= tally.counts[id]) {
            choice.transparent = entries++;
            choice.local.push_back(0xFF000000U);
            placed_transparent = true;
        }
        choice.index_of[id] = static_cast<std::uint8_t>(entries++);
        choice.local.push_back(tally.colours[id]);
    }
    if (!placed_transparent) {
        choice.transparent = entries++;
        choice.local.push_back(0xFF000000U);
    }
    choice.local.resize(static_cast<std::size_t>(table_size_for(entries)), 0xFF000000U);
    choice.min_code_size = gif_min_code_size(entries);
    return choice;
}

int palette_index(const encoder_palette& palette, gif_pixel pixel) {
    if (palette.slots.empty()) return -1;
    std::size_t size = palette.slots.size();
    std::size_t slot = slot_of(pixel, size);
    while (palette.slots[slot] != 0) {
        if (palette.keys[slot] == pixel) return palette.slots[slot] - 1;
        slot = (slot + 1) & (size - 1);
    }
    return -1;
}

// The global table, when it holds every value's colour and, where one is
// needed, an index that no colour of the frame uses, for transparency.
bool global_table(const colour_tally& tally, const encoder_palette& palette, table_choice& choice) {
    if (palette.colours.empty()) return false;
    choice.global = true;
    choice.index_of.assign(tally.colours.size(), 0);
    std::array<bool, 256> used{};
    int highest = 0;
    for (std::size_t id = 0; id < tally.colours.size(); ++id) {
        int index = palette_index(palette, tally.colours[id]);
        if (index < 0) return false;
        choice.index_of[id] = static_cast<std::uint8_t>(index);
        used[static_cast<std::size_t>(index)] = true;
        highest = std::max(highest, index);
    }
    if (tally.transparent > 0) {
        int entries = table_size_for(static_cast<int>(palette.colours.size()));
        int free_index = 0;
        while (free_index < entries && used[static_cast<std::size_t>(free_index)]) ++free_index;
        if (free_index == entries) return false;
        choice.transparent = free_index;
        highest = std::max(highest, free_index);
    }
    choice.min_code_size = gif_min_code_size(highest + 1);
    return true;
}

// An image's bytes: descriptor, local table, data, for one table choice and strategy.
struct encoded {
    std::vector<std::uint8_t> bytes;
    bool filled = false;  // the LZW table filled: other strategies may do better
};

void put_word(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void encode_with(const std::vector<std::uint8_t>& indexes, const std::uint8_t* alternatives, const screen_area& r,
                 const table_choice& choice, gif_lzw_strategy strategy, encoded& result, gif_lzw_encoder* lzw) {
    std::vector<std::uint8_t>& out = result.bytes;
    out.clear();
    out.push_back(static_cast<std::uint8_t>(gif_image_separator));
    put_word(out, r.left);
    put_word(out, r.top);
    put_word(out, r.right - r.left);
    put_word(out, r.bottom - r.top);
    if (choice.global) {
        out.push_back(0);
    } else {
        out.push_back(static_cast<std::uint8_t>(0x80 | gif_table_size_field(static_cast<int>(choice.local.size()))));
        for (gif_pixel colour : choice.local) {
            out.push_back(static_cast<std::uint8_t>((colour >> 16) & 0xFF));
            out.push_back(static_cast<std::uint8_t>((colour >> 8) & 0xFF));
            out.push_back(static_cast<std::uint8_t>(colour & 0xFF));
        }
    }
    result.filled = lzw != nullptr ? gif_encode_image_data(indexes.data(), indexes.size(), choice.min_code_size, out,
                                                           strategy, alternatives, *lzw)
                                   : gif_encode_image_data(indexes.data(), indexes.size(), choice.min_code_size, out,
                                                           strategy, alternatives);
}

// The alternatives of `either`: an unchanged pixel (marked in `unchanged`)
// is written transparent unless its colour continues the string.
void fill_alternatives(std::vector<std::uint8_t>& indexes, std::vector<std::uint8_t>& alternatives,
                       const table_choice& choice, const std::vector<std::uint8_t>& unchanged) {
    alternatives = indexes;
    auto transparent = static_cast<std::uint8_t>(choice.transparent);
    for (std::size_t i = 0; i < indexes.size(); ++i)
        if (unchanged[i]) indexes[i] = transparent;
}

void fill_indexes(std::vector<std::uint8_t>& indexes, const colour_tally& tally, const table_choice& choice,
                  const std::vector<gif_pixel>& values) {
    indexes.resize(values.size());
    gif_pixel last = 0;
    auto transparent = static_cast<std::uint8_t>(choice.transparent < 0 ? 0 : choice.transparent);
    std::uint8_t last_index = transparent;
    for (std::size_t i = 0; i < values.size(); ++i) {
        gif_pixel value = values[i];
        if (value != last) {
            last = value;
            last_index = value == 0 ? transparent : choice.index_of[static_cast<std::size_t>(tally.find(value))];
        }
        indexes[i] = last_index;
    }
}

}  // namespace

void index_palette(encoder_palette& palette) {
    palette.slots.assign(lookup_size, 0);
    palette.keys.assign(lookup_size, 0);
    for (std::size_t i = 0; i < palette.colours.size() && i < 256; ++i) {
        gif_pixel pixel = palette.colours[i];
        std::size_t slot = slot_of(pixel, lookup_size);
        bool present = false;
        while (palette.slots[slot] != 0) {
            if (palette.keys[slot] == pixel) present = true;
            slot = (slot + 1) & (lookup_size - 1);
        }
        if (present) continue;  // the first index of a colour serves
        palette.slots[slot] = static_cast<std::int16_t>(i + 1);
        palette.keys[slot] = pixel;
    }
}

bool encode_image(const gif_pixel* before, const gif_pixel* target, int width, int height,
                  const encoder_palette& global, const screen_area* forced, encoded_image& image,
                  encoder_habit* habit) {
    screen_area changed;
    for (int y = 0; y < height; ++y) {
        std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        int first = -1;
        int end = 0;
        for (int x = 0; x < width; ++x) {
            gif_pixel t = target[row + x];
            if (t == before[row + x]) continue;
            if (t == 0) return false;  // no image clears a pixel
            if (first < 0) first = x;
            end = x + 1;
        }
        if (first >= 0) changed.add(screen_area{first, y, end, y + 1});
    }
    return encode_image_of_change(changed, before, target, width, height, global, forced, image, habit);
}

bool encode_image_of_change(const screen_area& changed, const gif_pixel* before, const gif_pixel* target, int width,
                            int height, const encoder_palette& global, const screen_area* forced,
                            encoded_image& image, encoder_habit* habit) {
    screen_area r = forced != nullptr ? joined(*forced, changed) : changed;
    // Nothing changes: one pixel that leaves the screen as it is.
    if (r.empty()) r = {0, 0, std::min(width, 1), std::min(height, 1)};
    if (r.empty()) return false;
    std::uint64_t area = area_of(r);
    bool small = area <= small_area;

    colour_tally tally;
    std::vector<gif_pixel> values;
    std::vector<std::uint8_t> indexes;
    encoded best;
    encoded trial;
    table_choice best_choice;
    std::vector<std::uint8_t> best_indexes;
    bool found = false;
    // Without an unchanged opaque pixel in the rectangle the variants are one.
    bool has_unchanged_colour = false;
    for (int y = r.top; y < r.bottom && !has_unchanged_colour; ++y) {
        std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = r.left; x < r.right; ++x) {
            if (before[row + x] == target[row + x] && target[row + x] != 0) {
                has_unchanged_colour = true;
                break;
            }
        }
    }
    std::vector<std::uint8_t> unchanged;
    std::vector<std::uint8_t> alternatives;
    std::vector<std::uint8_t> best_alternatives;
    // Large rectangles try the two variants that win there, and with a habit
    // mostly only the one that won last, with its strategy.
    bool habitual = habit != nullptr && !small && habit->variant >= 0 && habit->since_full < habit_period;
    std::vector<variant> variants = {variant::either, variant::opaque, variant::changed_only, variant::runs};
    if (!has_unchanged_colour) variants.resize(1);
    if (habitual) {
        variants = {static_cast<variant>(habit->variant)};
        ++habit->since_full;
    }
    gif_lzw_strategy first_strategy = habitual ? habit->strategy : gif_lzw_strategy::clear_when_full;
    gif_lzw_encoder* lzw = habit != nullptr ? &habit->lzw : nullptr;
    variant best_variant = variants.front();
    std::uint64_t unchanged_pixels = 0;
    for (variant v : variants) {
        // Past the first two, large rectangles try the others only where
        // those had too many colours, or where at least half their pixels
        // stay as they are (held backgrounds, not full motion); without a
        // habit, past the first: the unchanged pixels coded whichever way
        // continues the string are rarely beaten there by all of them drawn.
        if (!small && found &&
            (habit == nullptr || ((v == variant::changed_only || v == variant::runs) && unchanged_pixels * 2 < area)))
            break;
        make_values(v, before, target, width, r, values);
        if (!tally_values(tally, values)) continue;
        if (v == variant::either) {
            unchanged.resize(values.size());
            std::uint8_t* marks = unchanged.data();
            for (int y = r.top; y < r.bottom; ++y) {
                std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
                for (int x = r.left; x < r.right; ++x)
                    *marks++ = before[row + x] == target[row + x] && target[row + x] != 0 ? 1 : 0;
            }
            // The transparent index is needed, and counted as used as often as the pixels that may take it.
            for (std::uint8_t u : unchanged) unchanged_pixels += u;
            tally.transparent += unchanged_pixels;
            if (static_cast<int>(tally.colours.size()) + (tally.transparent > 0 ? 1 : 0) > 256) continue;
        }
        // The global table where it holds the colours at no wider a code;
        // both where the local table's narrower codes may pay for it.
        table_choice local = local_table(tally);
        table_choice in_global;
        bool global_fits = global_table(tally, global, in_global);
        bool either = v == variant::either;
        // Encodes with `choice`, and keeps the result if it is the smallest yet.
        auto try_choice = [&](const table_choice& choice) {
            fill_indexes(indexes, tally, choice, values);
            if (either) fill_alternatives(indexes, alternatives, choice, unchanged);
            encode_with(indexes, either ? alternatives.data() : nullptr, r, choice, first_strategy, trial, lzw);
            if (!found || trial.bytes.size() < best.bytes.size()) {
                std::swap(best, trial);
                best_choice = choice;
                best_variant = v;
                best_indexes.swap(indexes);
                if (either) {
                    best_alternatives.swap(alternatives);
                } else {
                    best_alternatives.clear();
                }
                found = true;
            }
        };
        if (!global_fits) {
            try_choice(local);
            continue;
        }
        try_choice(in_global);
        if (small && in_global.min_code_size > local.min_code_size) try_choice(local);
    }
    // A habit that no longer fits (too many colours) gives way to a full search.
    if (!found && habitual) {
        habit->since_full = habit_period;
        return encode_image_of_change(changed, before, target, width, height, global, forced, image, habit);
    }
    if (!found) return false;
    // The other strategies differ only once the table fills.
    gif_lzw_strategy best_strategy = first_strategy;
    // Few colours make short codes, where the strategies differ most from frame to frame.
    bool small_colours = best_choice.min_code_size <= 4;
    if (best.filled && (!habitual || small_colours)) {
        for (gif_lzw_strategy strategy : {gif_lzw_strategy::never_clear, gif_lzw_strategy::clear_when_worse}) {
            encode_with(best_indexes, best_alternatives.empty() ? nullptr : best_alternatives.data(), r, best_choice,
                        strategy, trial, lzw);
            if (trial.bytes.size() < best.bytes.size()) {
                std::swap(best, trial);
                best_strategy = strategy;
            }
        }
    }
    if (habit != nullptr && !small && !habitual) {
        habit->variant = static_cast<int>(best_variant);
        habit->strategy = best_strategy;
        habit->since_full = 0;
    }
    image.bytes = std::move(best.bytes);
    image.rect = r;
    image.transparent = best_choice.transparent;
    return true;
}
