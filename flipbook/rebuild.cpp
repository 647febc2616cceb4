// Rebuilt frames: the changed pixels of a picture, counted, split by colour
// where one image cannot hold them, and encoded the smallest way each image
// allows.
#include "rebuild.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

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

// Opaque colours to small numbers, in a table with open addressing: a frame
// looks up every pixel it rebuilds. Transparency (0) marks an empty slot.
class colour_map {
public:
    colour_map() { keys_.assign(1024, 0), values_.assign(1024, 0); }
    // The number of `colour`, or -1.
    int find(gif_pixel colour) const {
        std::size_t slot = slot_of(colour);
        return keys_[slot] == colour ? values_[slot] : -1;
    }
    // Adds `colour` with `value` unless it is there: whether it was added.
    bool add(gif_pixel colour, int value) {
        std::size_t slot = slot_of(colour);
        if (keys_[slot] == colour) return false;
        if ((count_ + 1) * 2 > keys_.size()) {
            grow();
            slot = slot_of(colour);
        }
        keys_[slot] = colour;
        values_[slot] = value;
        ++count_;
        return true;
    }

private:
    // Twice the slots, every colour placed anew.
    void grow() {
        std::vector<gif_pixel> keys = std::move(keys_);
        std::vector<int> values = std::move(values_);
        keys_.assign(keys.size() * 2, 0);
        values_.assign(keys.size() * 2, 0);
        for (std::size_t slot = 0; slot < keys.size(); ++slot) {
            if (keys[slot] == 0) continue;
            std::size_t to = slot_of(keys[slot]);
            keys_[to] = keys[slot];
            values_[to] = values[slot];
        }
    }
    std::size_t slot_of(gif_pixel colour) const {
        std::size_t mask = keys_.size() - 1;
        std::size_t slot = (static_cast<std::size_t>(colour) * 2654435761U) & mask;
        while (keys_[slot] != 0 && keys_[slot] != colour) slot = (slot + 1) & mask;
        return slot;
    }
    std::vector<gif_pixel> keys_;
    std::vector<int> values_;
    std::size_t count_ = 0;
};

gif_colour colour_of(gif_pixel pixel) {
    return {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
            static_cast<std::uint8_t>(pixel)};
}

std::size_t area_size(const screen_area& area) {
    return static_cast<std::size_t>(area.right - area.left) * static_cast<std::size_t>(area.bottom - area.top);
}

// One image to encode: a colour for each pixel of its rectangle, 0 where it
// leaves what is below (its transparent index).
struct image_pixels {
    screen_area rect;
    std::vector<gif_pixel> pixels;   // rows of the rectangle
    std::vector<gif_pixel> colours;  // every colour of `pixels`, in the order first met
    bool leaves = false;             // some pixel is 0
};

// The colours of `image.pixels`, and whether any is 0.
void count_colours(image_pixels& image) {
    colour_map seen;
    image.colours.clear();
    image.leaves = false;
    gif_pixel last = 0;
    for (gif_pixel p : image.pixels) {
        if (p == 0) {
            image.leaves = true;
            continue;
        }
        if (p == last) continue;
        last = p;
        if (seen.add(p, 0)) image.colours.push_back(p);
    }
}

// An image's blocks, with the colours of `table` (its first `entries`; a
// local table when `local`) and its indexes.
void append_blocks(std::vector<std::uint8_t>& out, const screen_area& rect, int control_packed, int transparent,
                   int delay, const gif_colour* table, int entries, bool local,
                   const std::vector<std::uint8_t>& indexes) {
    gif_graphic_control control{gif_extension_introducer,
                                gif_label_graphic_control,
                                4,
                                static_cast<std::uint8_t>(control_packed | (transparent >= 0 ? 0x01 : 0)),
                                static_cast<std::uint16_t>(delay),
                                static_cast<std::uint8_t>(transparent < 0 ? 0 : transparent),
                                0};
    std::uint8_t control_bytes[gif_graphic_control_size];
    gif_encode_graphic_control(control, control_bytes);
    out.insert(out.end(), control_bytes, control_bytes + sizeof control_bytes);
    int size_field = 0;
    while ((2 << size_field) < entries) ++size_field;
    gif_image_desc desc{gif_image_separator,
                        static_cast<std::uint16_t>(rect.left),
                        static_cast<std::uint16_t>(rect.top),
                        static_cast<std::uint16_t>(rect.right - rect.left),
                        static_cast<std::uint16_t>(rect.bottom - rect.top),
                        static_cast<std::uint8_t>(local ? 0x80 | size_field : 0)};
    std::uint8_t desc_bytes[gif_image_desc_size];
    gif_encode_image_desc(desc, desc_bytes);
    out.insert(out.end(), desc_bytes, desc_bytes + sizeof desc_bytes);
    if (local) {
        for (int i = 0; i < (2 << size_field); ++i) {
            gif_colour c = i < entries ? table[i] : gif_colour{0, 0, 0};
            out.insert(out.end(), {c.red, c.green, c.blue});
        }
    }
    gif_encode_image_data(indexes.data(), indexes.size(), gif_min_code_size(local ? 2 << size_field : entries), out);
}

// The indexes of `image` through `index_of`, 0 pixels as `transparent`.
const std::vector<std::uint8_t>& indexes_of(const image_pixels& image, const colour_map& index_of, int transparent,
                                            std::vector<std::uint8_t>& indexes) {
    indexes.resize(image.pixels.size());
    gif_pixel last = 0;
    std::uint8_t last_index = static_cast<std::uint8_t>(transparent < 0 ? 0 : transparent);
    std::uint8_t transparent_index = last_index;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        gif_pixel p = image.pixels[i];
        if (p == 0) {
            indexes[i] = transparent_index;
            continue;
        }
        if (p != last) {
            last = p;
            last_index = static_cast<std::uint8_t>(index_of.find(p));
        }
        indexes[i] = last_index;
    }
    return indexes;
}

// Images of at most this many pixels are encoded every way they may be and
// the smallest kept; larger ones the way an estimate finds smallest.
constexpr std::size_t encode_all_limit = 16384;

// The pixels that differ from the one before them: about the number of codes
// that LZW needs for the image, for estimates.
std::size_t breaks_of(const image_pixels& image) {
    std::size_t breaks = 1;
    for (std::size_t i = 1; i < image.pixels.size(); ++i) breaks += image.pixels[i] != image.pixels[i - 1] ? 1 : 0;
    return breaks;
}

// The table entries an image of `image.colours` and its transparent index needs.
int local_entries(const image_pixels& image) {
    int entries = 2;
    while (entries < static_cast<int>(image.colours.size()) + (image.leaves ? 1 : 0)) entries *= 2;
    return entries;
}

// The bits of `codes` LZW codes with roots of `min_code_size` bits: the width
// grows as the table fills, and starts again after each clear code.
std::uint64_t lzw_bits(std::uint64_t codes, int min_code_size) {
    const int first = (1 << min_code_size) + 2;
    std::uint64_t cycle_bits = 0;
    std::uint64_t cycle_codes = 0;
    int width = min_code_size + 1;
    for (int next = first; next < 4096; ++next) {
        cycle_bits += static_cast<std::uint64_t>(width);
        ++cycle_codes;
        if (next + 1 == (1 << width) && width < 12) ++width;
    }
    std::uint64_t cycles = codes / cycle_codes;
    std::uint64_t bits = cycles * (cycle_bits + 12);
    width = min_code_size + 1;
    for (std::uint64_t i = 0, next = static_cast<std::uint64_t>(first); i < codes % cycle_codes; ++i, ++next) {
        bits += static_cast<std::uint64_t>(width);
        if (next + 1 == (std::uint64_t{1} << width) && width < 12) ++width;
    }
    return bits;
}

// An estimate of the bytes of an image of `breaks` (breaks_of) with a table
// of `entries` written locally or not: the table and the codes.
std::size_t estimated_bytes(std::size_t breaks, int entries, bool local) {
    return (local ? static_cast<std::size_t>(entries) * 3 : 0) +
           static_cast<std::size_t>(lzw_bits(breaks, gif_min_code_size(entries)) / 8);
}

// Appends `image` with a local table of its colours or with the global table,
// when that holds them all and, where one is needed, an index to spare for
// transparency: the smaller of the two, found by encoding both for a small
// image, by estimate for a larger one. `image` holds at most 256 colours, 255
// when it leaves pixels.
void append_image(std::vector<std::uint8_t>& out, const image_pixels& image, int control_packed, int delay,
                  const rebuild_request& request, rebuild_memory& memory) {
    // The global table's indexes for the image's colours, if it holds them.
    colour_map global_of;
    int global_transparent = -1;
    bool global_holds = request.global_count > 0;
    if (global_holds) {
        colour_map global_index;
        for (int i = request.global_count - 1; i >= 0; --i)
            global_index.add(gif_pixel_of(request.global[i]), i);  // the first index of a colour wins
        std::vector<bool> used(static_cast<std::size_t>(request.global_count), false);
        for (gif_pixel p : image.colours) {
            int at = global_index.find(p);
            if (at < 0) {
                global_holds = false;
                break;
            }
            global_of.add(p, at);
            used[static_cast<std::size_t>(at)] = true;
        }
        if (global_holds && image.leaves) {
            auto spare = std::find(used.begin(), used.end(), false);
            global_holds = spare != used.end();
            global_transparent = static_cast<int>(spare - used.begin());
        }
    }
    bool try_local = true;
    bool try_global = global_holds;
    if (global_holds && image.pixels.size() > encode_all_limit) {
        std::size_t breaks = breaks_of(image);
        bool local_smaller = estimated_bytes(breaks, local_entries(image), true) <
                             estimated_bytes(breaks, request.global_count, false);
        try_local = local_smaller;
        try_global = !local_smaller;
    }
    std::vector<std::uint8_t>& best = memory.local;
    best.clear();
    if (try_local) {
        // The colours in the order met, then the transparent index.
        colour_map index_of;
        std::vector<gif_colour> table;
        for (gif_pixel p : image.colours) {
            index_of.add(p, static_cast<int>(table.size()));
            table.push_back(colour_of(p));
        }
        int transparent = image.leaves ? static_cast<int>(table.size()) : -1;
        if (image.leaves) table.push_back({0, 0, 0});
        while (table.size() < 2) table.push_back({0, 0, 0});
        append_blocks(best, image.rect, control_packed, transparent, delay, table.data(),
                      static_cast<int>(table.size()), true, indexes_of(image, index_of, transparent, memory.indexes));
    }
    if (try_global) {
        std::vector<std::uint8_t>& global = memory.global;
        global.clear();
        append_blocks(global, image.rect, control_packed, global_transparent, delay, request.global,
                      request.global_count, false, indexes_of(image, global_of, global_transparent, memory.indexes));
        if (best.empty() || global.size() <= best.size()) best.swap(global);
    }
    out.insert(out.end(), best.begin(), best.end());
}

// The pixels of `shown` over `rect` whose index in `changed` (a byte a
// screen pixel, 0 for none) is set and, with `part`, whose colour is in it.
void changed_pixels(const rebuild_request& request, const std::vector<std::uint8_t>& changed, const screen_area& rect,
                    const colour_map* part, image_pixels& image) {
    image.rect = rect;
    image.pixels.clear();
    for (int y = rect.top; y < rect.bottom; ++y) {
        std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(request.width);
        for (int x = rect.left; x < rect.right; ++x) {
            std::size_t i = row + static_cast<std::size_t>(x);
            gif_pixel p = changed[i] != 0 ? request.shown[i] : 0;
            if (p != 0 && part != nullptr && part->find(p) < 0) p = 0;
            image.pixels.push_back(p);
        }
    }
    count_colours(image);
}

}  // namespace

rebuild_result rebuild_frame(const rebuild_request& request) {
    rebuild_memory memory;
    return rebuild_frame(request, memory);
}

rebuild_result rebuild_frame(const rebuild_request& request, rebuild_memory& memory) {
    rebuild_result result;
    const std::size_t pixels = static_cast<std::size_t>(request.width) * static_cast<std::size_t>(request.height);
    // The pixels that change: those an image can draw.
    std::vector<std::uint8_t>& changed = memory.changed;
    changed.assign(pixels, 0);
    screen_area rect;
    for (int y = 0; y < request.height; ++y) {
        std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(request.width);
        int first = -1;
        int end = 0;
        for (int x = 0; x < request.width; ++x) {
            std::size_t i = row + static_cast<std::size_t>(x);
            if (request.shown[i] == request.before[i] || request.shown[i] == 0) continue;
            changed[i] = 1;
            if (first < 0) first = x;
            end = x + 1;
        }
        if (first >= 0) rect.add(screen_area{first, y, end, y + 1});
    }
    rect.add(request.area);
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::min(rect.right, request.width);
    rect.bottom = std::min(rect.bottom, request.height);
    if (rect.empty()) rect = {0, 0, 1, 1};
    const int packed = (request.user_input ? 0x02 : 0) | ((request.disposal & 7) << 2);
    result.last = rect;

    // Two images' pixels, in memory that the caller keeps.
    image_pixels changes;
    image_pixels opaque;
    changes.pixels.swap(memory.changes);
    opaque.pixels.swap(memory.opaque);
    struct give_back {
        image_pixels& changes;
        image_pixels& opaque;
        rebuild_memory& memory;
        ~give_back() {
            changes.pixels.swap(memory.changes);
            opaque.pixels.swap(memory.opaque);
        }
    } keep{changes, opaque, memory};
    changed_pixels(request, changed, rect, nullptr, changes);
    bool changes_fit = changes.colours.size() + (changes.leaves ? 1 : 0) <= 256;
    // Drawn again opaque, the pixels that stay may compress better than
    // transparency, and need no index of their own.
    if (changes.leaves) {
        opaque.rect = rect;
        opaque.pixels.clear();
        for (int y = rect.top; y < rect.bottom; ++y) {
            const gif_pixel* row =
                request.shown + static_cast<std::size_t>(y) * static_cast<std::size_t>(request.width);
            opaque.pixels.insert(opaque.pixels.end(), row + rect.left, row + rect.right);
        }
        count_colours(opaque);
    }
    bool opaque_fits = changes.leaves && !opaque.leaves && opaque.colours.size() <= 256;
    if (changes_fit && opaque_fits && area_size(rect) > encode_all_limit) {
        // Too large to encode both ways: the way of the fewer estimated bytes.
        bool opaque_smaller = estimated_bytes(breaks_of(opaque), local_entries(opaque), false) <
                              estimated_bytes(breaks_of(changes), local_entries(changes), false);
        (opaque_smaller ? changes_fit : opaque_fits) = false;
    }
    std::vector<std::uint8_t>& best = memory.best;
    best.clear();
    if (changes_fit) append_image(best, changes, packed, request.delay, request, memory);
    if (opaque_fits) {
        std::vector<std::uint8_t>& drawn = memory.drawn;
        drawn.clear();
        append_image(drawn, opaque, packed, request.delay, request, memory);
        if (best.empty() || drawn.size() < best.size()) best.swap(drawn);
    }
    if (!best.empty()) {
        result.bytes = best;
        result.images = 1;
        return result;
    }

    // More colours than one image holds: a share of 255 colours an image, in
    // the order met, each but the last over the rectangle of its own pixels.
    const std::size_t share = 255;
    const std::vector<gif_pixel>& colours = changes.colours;
    bool restores = (request.disposal & 7) == 3;
    if (restores) result.restored.assign(request.before, request.before + pixels);
    for (std::size_t from = 0; from < colours.size(); from += share) {
        colour_map part;
        std::size_t to = std::min(colours.size(), from + share);
        for (std::size_t c = from; c < to; ++c) part.add(colours[c], 0);
        bool last = to == colours.size();
        screen_area part_rect = rect;
        if (!last) {
            part_rect = {};
            for (int y = rect.top; y < rect.bottom; ++y) {
                std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(request.width);
                for (int x = rect.left; x < rect.right; ++x) {
                    std::size_t i = row + static_cast<std::size_t>(x);
                    if (changed[i] == 0 || part.find(request.shown[i]) < 0) continue;
                    part_rect.add(x, y);
                    if (restores) result.restored[i] = request.shown[i];
                }
            }
        }
        changed_pixels(request, changed, part_rect, &part, opaque);
        append_image(result.bytes, opaque, last ? packed : 1 << 2, last ? request.delay : 0, request, memory);
        ++result.images;
    }
    if (!restores) result.restored.clear();
    return result;
}
