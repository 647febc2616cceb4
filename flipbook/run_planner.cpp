// The run planner. A run is a stretch of consecutive frames whose images come
// from one source. Each frame of a run must show the picture its source shows
// at its image, played from the source's first image over what the output
// showed when the run began. The planner keeps two plays: the source's (to
// know that picture) and the output's (to know what a copy would show).
#include "run_planner.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "frame_source.h"
#include "gif.h"
#include "gif_image.h"
#include "platform.h"
#include "source_index.h"

namespace {

// The largest screen, and image, whose pictures are played: 16 megapixels
// (64 MB a picture). Beyond it frames are copied as they stand.
constexpr std::uint64_t pixels_limit = std::uint64_t{1} << 24;

// States of a source's play kept for good: one every 1/16th of its images,
// so that a frame that goes back replays no more than that many, and the
// memory kept stays 16 pictures.
constexpr std::size_t kept_states = 16;

// An image decoded, with what it is drawn with.
struct image_pixels {
    gif_image_desc desc{};
    std::vector<std::uint8_t> indexes;
    std::uint64_t decoded = 0;
    gif_colour_table colours{};
    int colour_count = 0;
    int transparent = -1;
    int disposal = 0;
};

gif_drawn_image drawn(const image_pixels& image) {
    return {image.desc,         image.indexes.data(), image.decoded, image.colours.entries,
            image.colour_count, image.transparent,    image.disposal};
}

// A rectangle of the screen, right and bottom exclusive; empty when right <= left.
struct rectangle {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    void add(int x, int y) {
        if (empty()) {
            *this = {x, y, x + 1, y + 1};
            return;
        }
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
    }
    void add(const rectangle& other) {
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
};

using picture = std::vector<gif_pixel>;

// Opaque colours to small numbers, in a table with open addressing: a frame
// looks up every pixel it rebuilds. Transparency (0) marks an empty slot.
class colour_map {
public:
    explicit colour_map(std::size_t capacity) {
        std::size_t slots = 1024;
        while (slots < capacity * 2) slots *= 2;
        keys_.assign(slots, 0);
        values_.assign(slots, 0);
    }
    // The number of `colour`, or -1.
    int find(gif_pixel colour) const {
        std::size_t slot = slot_of(colour);
        return keys_[slot] == colour ? values_[slot] : -1;
    }
    // The number of `colour`, given `value` when it is new; `added` says which.
    int number_of(gif_pixel colour, int value, bool& added) {
        std::size_t slot = slot_of(colour);
        added = keys_[slot] != colour;
        if (!added) return values_[slot];
        add(colour, value);
        return value;
    }
    // Adds `colour` with `value` unless it is there: whether it was added.
    bool add(gif_pixel colour, int value) {
        std::size_t slot = slot_of(colour);
        if (keys_[slot] == colour) return false;
        if ((used_.size() + 1) * 2 > keys_.size()) {
            grow();
            slot = slot_of(colour);
        }
        keys_[slot] = colour;
        values_[slot] = value;
        used_.push_back(slot);
        return true;
    }
    void clear() {
        for (std::size_t slot : used_) keys_[slot] = 0;
        used_.clear();
    }

private:
    // Twice the slots, every colour placed anew.
    void grow() {
        std::vector<gif_pixel> keys = std::move(keys_);
        std::vector<int> values = std::move(values_);
        keys_.assign(keys.size() * 2, 0);
        values_.assign(keys.size() * 2, 0);
        std::vector<std::size_t> used = std::move(used_);
        used_.clear();
        for (std::size_t slot : used) {
            std::size_t to = slot_of(keys[slot]);
            keys_[to] = keys[slot];
            values_[to] = values[slot];
            used_.push_back(to);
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
    std::vector<std::size_t> used_;
};

// The frame written last, held back until the next one is planned.
struct held_frame {
    bool active = false;
    const frame_spec* frame = nullptr;
    int number = 0;
    bool rebuilt = false;
    // Its disposal and rectangle may still change: a frame of the current
    // run whose disposal no option set.
    bool adjustable = false;
    std::vector<std::uint8_t> first_images;  // images drawn before its last one, when it needs several
    picture before;                          // what the output shows before its (last) image
    picture shown;                           // what it shows
    rectangle area;                          // its (last) image's rectangle on the screen
    // Rebuilt when planned: the colours of its last image, whose rectangle
    // `area` then holds every pixel that differs.
    bool colours_known = false;
    std::vector<gif_pixel> colours;
    // And, when they fit one image, each pixel's index in it (0: unchanged).
    bool numbers_known = false;
    std::vector<std::uint8_t> numbers;
    int disposal = 0;
};

// The play of the current run's source.
struct source_play {
    const indexed_source* source = nullptr;
    gif_screen start;         // the output's picture when the run began
    gif_screen screen;        // after image `drawn`
    std::uint32_t drawn = 0;  // images drawn on `screen`, in source order
    std::size_t stride = 1;
    std::map<std::uint32_t, gif_screen> kept;    // states after every stride-th image
    std::map<std::uint32_t, gif_screen> recent;  // states after the latest images drawn, a stride at most
};

}  // namespace

struct run_planner {
    int width = 0;
    int height = 0;
    held_frame held;
    source_play play;
    bool in_run = false;  // the next selected frame of play.source continues the run
    // Every frame of the run so far copies the source's images one after
    // another from the first, so that copying the next one shows its picture.
    bool copies_in_order = false;
    std::uint32_t next_in_order = 0;
    // The source whose images are read, open while frames take images from it.
    // Read as the writer reads sources, through memory of its own.
    const indexed_source* open_source = nullptr;
    source_buffer memory;
    source_handle in;
    bool one_pass = false;  // the output goes out as it is planned: a failure leaves it incomplete
    std::vector<std::uint8_t> data;
    gif_lzw_decoder decoder;
    image_pixels image;
    const indexed_source* image_source = nullptr;  // whose image `image` holds, if any
    std::uint32_t image_number = 0;
    gif_screen scratch;
    // Pictures of the frame being planned, whose memory passes to and from the held frame.
    picture want_buffer;
    picture before_buffer;
    picture copied_buffer;
    std::vector<std::uint8_t> numbers_buffer;
    std::vector<int> rebuilt;
    // Colours met in a frame (any number), and those of one image (at most 255).
    std::unique_ptr<colour_map> frame_colours;
    colour_map image_colours{256};
};

void run_planner_deleter::operator()(run_planner* planner) const { delete planner; }

namespace {

const indexed_image& image_of(const frame_spec& frame) { return frame.source->images[frame.image - 1]; }

int disposal_of(const indexed_image& image) { return (image.control_packed >> 2) & 7; }

// A frame whose position or disposal an option sets to another value than its image's own.
bool fixed_by_options(const frame_spec& frame) {
    const indexed_image& image = image_of(frame);
    return ((frame.values_set & value_set_x) && frame.x != static_cast<std::int16_t>(image.desc.left)) ||
           ((frame.values_set & value_set_y) && frame.y != static_cast<std::int16_t>(image.desc.top)) ||
           ((frame.values_set & value_set_disposal) && frame.disposal != disposal_of(image));
}

// An image that covers its source's screen without transparency shows
// itself alone, whatever was there before.
bool stands_alone(const indexed_source& source, const indexed_image& image) {
    return image.desc.left == 0 && image.desc.top == 0 && image.desc.width >= source.header.screen_width &&
           image.desc.height >= source.header.screen_height && !(image.has_control && (image.control_packed & 0x01));
}

// Reads and decodes image `number` (from 1) of the frame's source.
int read_image(run_planner& planner, const indexed_source& source, std::uint32_t number, image_pixels& out) {
    // The image decoded last is decoded still.
    if (&out == &planner.image && planner.image_source == &source && planner.image_number == number) return 0;
    const indexed_image& image = source.images[number - 1];
    if (planner.open_source != &source) {
        planner.in.reset();
        planner.open_source = nullptr;
        planner.in.reset(platform_fopen(source.name.c_str(), "rb"), &planner.memory);
        if (!planner.in) {
            std::fprintf(stderr, "ERROR: cannot open %s: %s\n", source.name.c_str(), platform_error_text());
            return 1;
        }
        // Rebuilt frames come from what is read here, so a source changed since
        // its index is caught here as the copy catches it.
        platform_file_stamp stamp;
        if (source.stamped && (platform_stamp(planner.in.get(), stamp) != 0 || !(stamp == source.stamp))) {
            std::fprintf(stderr, "ERROR: %s changed after it was indexed%s\n", source.name.c_str(),
                         planner.one_pass ? "; the output written so far is incomplete" : "");
            return 1;
        }
        planner.open_source = &source;
    }
    auto size = static_cast<std::size_t>(image.end_offset - image.table_offset);
    planner.data.resize(size);
    if (planner.in.seek(image.table_offset) != 0 ||
        gif_get_bytes(planner.data.data(), size, planner.in.input()) != size) {
        std::fprintf(stderr, "ERROR: %s changed while it was read\n", source.name.c_str());
        return 1;
    }
    out.desc = image.desc;
    std::size_t table_bytes = 0;
    if (image.desc.packed & 0x80) {
        out.colour_count = gif_table_entries(image.desc.packed);
        table_bytes = static_cast<std::size_t>(out.colour_count) * 3;
        std::copy_n(planner.data.data(), table_bytes, &out.colours.entries[0].red);
    } else if (source.header.packed & 0x80) {
        out.colour_count = gif_table_entries(source.header.packed);
        out.colours = source.global_table;
    } else {
        out.colour_count = 0;
    }
    out.transparent = image.has_control && (image.control_packed & 0x01) ? image.transparent : -1;
    out.disposal = disposal_of(image);
    std::uint64_t pixels = static_cast<std::uint64_t>(image.desc.width) * image.desc.height;
    out.decoded = gif_decode_image_data(planner.data.data() + table_bytes, size - table_bytes, pixels, out.indexes,
                                        planner.decoder);
    if (&out == &planner.image) {
        planner.image_source = &source;
        planner.image_number = number;
    }
    return 0;
}

// The first image of a plain file, decoded, placed and disposed as its frame says.
int read_plain_image(run_planner& planner, const frame_spec& frame, image_pixels& out) {
    if (&out == &planner.image) planner.image_source = nullptr;
    gif_header header;
    source_handle source;
    std::string error;
    if (open_frame_source(source, frame.filename, header, out.colours, error) != 0) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return 1;
    }
    gif_graphic_control control{};
    bool has_control = false;
    if (locate_image(control, has_control, out.desc, source.input(), true) != 0) {
        std::fprintf(stderr, "ERROR: cannot locate image in %s%s\n", frame.filename,
                     locate_failure(source.input()).c_str());
        return 1;
    }
    out.colour_count = (header.packed & 0x80) ? gif_table_entries(header.packed) : 0;
    if (out.desc.packed & 0x80) {
        out.colour_count = gif_table_entries(out.desc.packed);
        gif_read_colour_table(out.colours, static_cast<std::int16_t>(out.colour_count), source.input());
    }
    out.transparent = has_control && (control.packed & 0x01) ? control.transparent : -1;
    out.disposal = frame.disposal;
    out.desc.left = static_cast<std::uint16_t>(frame.x);
    out.desc.top = static_cast<std::uint16_t>(frame.y);
    // The data as on file: the code size byte and the sub-blocks.
    planner.data.assign(1, static_cast<std::uint8_t>(gif_get_byte(source.input())));
    gif_chain_walk walk;
    while (gif_walk_chain(walk, source.input()) == 1) {
        planner.data.push_back(static_cast<std::uint8_t>(walk.length));
        planner.data.insert(planner.data.end(), walk.data, walk.data + walk.length);
    }
    planner.data.push_back(0);
    std::uint64_t pixels = static_cast<std::uint64_t>(out.desc.width) * out.desc.height;
    out.decoded =
        gif_decode_image_data(planner.data.data(), planner.data.size(), pixels, out.indexes, planner.decoder);
    return 0;
}

// The output's picture before the next frame, into `out`: the held frame's
// picture after its disposal, transparent at the start.
void current_picture(const run_planner& planner, picture& out) {
    const held_frame& held = planner.held;
    if (!held.active) {
        out.assign(static_cast<std::size_t>(planner.width) * static_cast<std::size_t>(planner.height), 0);
        return;
    }
    out = held.shown;
    if (held.disposal != 2 && held.disposal != 3) return;
    for (int y = held.area.top; y < held.area.bottom; ++y) {
        auto from = static_cast<std::ptrdiff_t>(y) * planner.width + held.area.left;
        auto count = static_cast<std::ptrdiff_t>(held.area.right - held.area.left);
        if (held.disposal == 2) {
            std::fill_n(out.begin() + from, count, 0);
        } else {
            std::copy_n(held.before.begin() + from, count, out.begin() + from);
        }
    }
}

// Makes the held frame a new one, keeping the memory of its pictures.
void start_held(held_frame& held, const frame_spec& frame, int number) {
    held.active = true;
    held.frame = &frame;
    held.number = number;
    held.rebuilt = false;
    held.adjustable = false;
    held.first_images.clear();
    held.area = {};
    held.disposal = 0;
    held.colours_known = false;
    held.colours.clear();
    held.numbers_known = false;
}

// The picture the source shows at image `number`, played over the run's start.
// Going back, the play starts again from the latest state kept at or before
// the image: one of every stride-th image's, or of the latest images drawn
// (a stride of them), so that a reverse draws each image about twice.
int source_picture(run_planner& planner, std::uint32_t number, picture& out) {
    source_play& play = planner.play;
    bool going_back = play.drawn > number;
    if (going_back) {
        std::uint32_t from = 0;
        const gif_screen* state = &play.start;
        bool from_recent = false;
        for (const auto* states : {&play.kept, &play.recent}) {
            auto kept = states->upper_bound(number);
            if (kept == states->begin()) continue;
            --kept;
            if (kept->first > from) {
                from = kept->first;
                state = &kept->second;
                from_recent = states == &play.recent;
            }
        }
        play.screen = *state;
        play.drawn = from;
        // A replay from a state kept for good makes the recent states anew.
        if (!from_recent) play.recent.clear();
    }
    while (play.drawn < number) {
        if (read_image(planner, *play.source, play.drawn + 1, planner.image) != 0) return 1;
        gif_screen_draw(play.screen, drawn(planner.image));
        ++play.drawn;
        if (play.drawn % play.stride == 0) {
            if (!play.kept.contains(play.drawn)) play.kept[play.drawn] = play.screen;
        } else if (going_back && play.drawn < number) {
            // Only the states a later frame going back may want.
            play.recent[play.drawn] = play.screen;
            if (play.recent.size() > play.stride) play.recent.erase(play.recent.begin());
        }
    }
    out = play.screen.pixels;
    return 0;
}

void start_run(run_planner& planner, const indexed_source& source) {
    source_play& play = planner.play;
    play.source = &source;
    gif_screen_start(play.start, planner.width, planner.height);
    current_picture(planner, play.start.pixels);
    play.start.clip_width = source.header.screen_width;
    play.start.clip_height = source.header.screen_height;
    play.screen = play.start;
    play.drawn = 0;
    play.stride = std::max<std::size_t>(1, (source.images.size() + kept_states - 1) / kept_states);
    play.kept.clear();
    play.recent.clear();
    planner.in_run = true;
    planner.copies_in_order = true;
    planner.next_in_order = 1;
}

// Where `shown` holds transparency over a pixel that `before` shows.
rectangle pixels_to_clear(const picture& before, const picture& shown, int width) {
    rectangle area;
    int height = static_cast<int>(shown.size() / static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        const gif_pixel* want = shown.data() + static_cast<std::ptrdiff_t>(y) * width;
        const gif_pixel* was = before.data() + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 0; x < width; ++x)
            if (want[x] == 0 && was[x] != 0) area.add(x, y);
    }
    return area;
}

// One image's blocks: graphic control, descriptor, local table, data.
void append_image(std::vector<std::uint8_t>& out, const rectangle& area, int delay, int control_packed,
                  int transparent, const std::vector<gif_colour>& colours, const std::vector<std::uint8_t>& indexes) {
    gif_graphic_control control{gif_extension_introducer,
                                gif_label_graphic_control,
                                4,
                                static_cast<std::uint8_t>(control_packed),
                                static_cast<std::uint16_t>(delay),
                                static_cast<std::uint8_t>(transparent < 0 ? 0 : transparent),
                                0};
    std::uint8_t control_bytes[gif_graphic_control_size];
    gif_encode_graphic_control(control, control_bytes);
    out.insert(out.end(), control_bytes, control_bytes + sizeof control_bytes);
    int entries = 2;
    int size_field = 0;
    while (entries < static_cast<int>(colours.size())) {
        entries *= 2;
        ++size_field;
    }
    gif_image_desc desc{gif_image_separator,
                        static_cast<std::uint16_t>(area.left),
                        static_cast<std::uint16_t>(area.top),
                        static_cast<std::uint16_t>(area.right - area.left),
                        static_cast<std::uint16_t>(area.bottom - area.top),
                        static_cast<std::uint8_t>(0x80 | size_field)};
    std::uint8_t desc_bytes[gif_image_desc_size];
    gif_encode_image_desc(desc, desc_bytes);
    out.insert(out.end(), desc_bytes, desc_bytes + sizeof desc_bytes);
    for (int i = 0; i < entries; ++i) {
        gif_colour c =
            i < static_cast<int>(colours.size()) ? colours[static_cast<std::size_t>(i)] : gif_colour{0, 0, 0};
        out.insert(out.end(), {c.red, c.green, c.blue});
    }
    gif_encode_image_data(indexes.data(), indexes.size(), gif_min_code_size(entries), out);
}

gif_colour colour_of(gif_pixel pixel) {
    return {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
            static_cast<std::uint8_t>(pixel)};
}

// The largest number of colours one image holds beside a transparent index.
constexpr std::size_t colours_per_image = 255;

// An image over `area` drawing the pixels of `shown` that differ from
// `before` and whose colour is in `palette`; the rest of the area transparent.
void append_difference(std::vector<std::uint8_t>& out, colour_map& index_of, const picture& before,
                       const picture& shown, int width, const rectangle& area, int delay, int control_packed,
                       const std::vector<gif_pixel>& palette) {
    std::vector<gif_colour> colours{{0, 0, 0}};  // index 0 is transparent
    index_of.clear();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        index_of.add(palette[i], static_cast<int>(i + 1));
        colours.push_back(colour_of(palette[i]));
    }
    std::vector<std::uint8_t> indexes(static_cast<std::size_t>(area.right - area.left) *
                                      static_cast<std::size_t>(area.bottom - area.top));
    std::uint8_t* index = indexes.data();
    gif_pixel last = 0;  // colours come in runs: the one met last is known
    std::uint8_t last_index = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        const gif_pixel* want = shown.data() + static_cast<std::ptrdiff_t>(y) * width;
        const gif_pixel* was = before.data() + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = area.left; x < area.right; ++x) {
            std::uint8_t found = 0;
            if (want[x] != was[x]) {
                if (want[x] != last) {
                    last = want[x];
                    int number = index_of.find(last);
                    last_index = static_cast<std::uint8_t>(number < 0 ? 0 : number);
                }
                found = last_index;
            }
            *index++ = found;
        }
    }
    append_image(out, area, delay, control_packed | 0x01, 0, colours, indexes);
}

// The colours of the pixels that differ, in the order first met, and their rectangle.
// The colours of the pixels that differ, in the order first met, and their
// rectangle. With `numbers` (a byte a pixel), each pixel's colour number from
// 1 in that order, 0 for a pixel that does not differ (and for colours past
// the 255th, which no one image holds).
std::vector<gif_pixel> colours_to_draw(colour_map& seen, const picture& before, const picture& shown, int width,
                                       rectangle& area, std::uint8_t* numbers = nullptr) {
    std::vector<gif_pixel> colours;
    seen.clear();
    gif_pixel last = 0;  // colours come in runs: the one met last is known
    int last_number = 0;
    int height = static_cast<int>(shown.size() / static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        const gif_pixel* want = shown.data() + static_cast<std::ptrdiff_t>(y) * width;
        const gif_pixel* was = before.data() + static_cast<std::ptrdiff_t>(y) * width;
        std::uint8_t* number = numbers != nullptr ? numbers + static_cast<std::ptrdiff_t>(y) * width : nullptr;
        int first = -1;
        int end = 0;
        for (int x = 0; x < width; ++x) {
            if (want[x] == was[x]) {
                if (number != nullptr) number[x] = 0;
                continue;
            }
            if (first < 0) first = x;
            end = x + 1;
            if (want[x] != last) {
                last = want[x];
                bool added = false;
                last_number = seen.number_of(last, static_cast<int>(colours.size()) + 1, added);
                if (added) colours.push_back(last);
            }
            if (number != nullptr) number[x] = static_cast<std::uint8_t>(last_number <= 255 ? last_number : 0);
        }
        if (first >= 0) area.add(rectangle{first, y, end, y + 1});
    }
    return colours;
}

// The bytes of a rebuilt frame's last image, with its final rectangle and disposal.
void append_rebuilt(run_planner& planner, std::vector<std::uint8_t>& out, const held_frame& held) {
    const int width = planner.width;
    rectangle area;
    std::vector<gif_pixel> colours =
        held.colours_known ? held.colours
                           : colours_to_draw(*planner.frame_colours, held.before, held.shown, width, area);
    area.add(held.area);
    if (area.empty()) area = {0, 0, 1, 1};
    int packed = (held.frame->user_input != 0 ? 0x02 : 0) | ((held.disposal & 7) << 2);
    if (!held.numbers_known) {
        append_difference(out, planner.image_colours, held.before, held.shown, width, area, held.frame->delay, packed,
                          colours);
        return;
    }
    // The colour numbers found when the frame was planned are its indexes.
    std::vector<gif_colour> table{{0, 0, 0}};
    for (gif_pixel colour : colours) table.push_back(colour_of(colour));
    std::vector<std::uint8_t> indexes;
    indexes.reserve(static_cast<std::size_t>(area.right - area.left) *
                    static_cast<std::size_t>(area.bottom - area.top));
    for (int y = area.top; y < area.bottom; ++y) {
        const std::uint8_t* row = held.numbers.data() + static_cast<std::ptrdiff_t>(y) * width;
        indexes.insert(indexes.end(), row + area.left, row + area.right);
    }
    append_image(out, area, held.frame->delay, packed | 0x01, 0, table, indexes);
}

// Writes out the held frame.
void release_held(run_planner& planner, std::vector<planned_output>& ready) {
    held_frame& held = planner.held;
    if (!held.active) return;
    if (!held.rebuilt) {
        ready.push_back({held.frame, held.number, {}});
        return;
    }
    planned_output output;
    output.number = held.number;
    output.bytes = held.first_images;
    append_rebuilt(planner, output.bytes, held);
    ready.push_back(std::move(output));
    if (planner.rebuilt.empty() || planner.rebuilt.back() != held.number) planner.rebuilt.push_back(held.number);
}

std::string frame_name(const frame_spec& frame) {
    return std::string(frame.filename) + "[" + std::to_string(frame.image) + "]";
}

// The picture the frame's image shows when copied over `before` at the
// frame's position, into `out`.
void copied_picture(run_planner& planner, const frame_spec& frame, const picture& before, picture& out) {
    gif_screen& screen = planner.scratch;
    screen.width = screen.clip_width = planner.width;
    screen.height = screen.clip_height = planner.height;
    screen.disposal = 0;
    screen.pixels = before;
    gif_drawn_image image = drawn(planner.image);
    image.desc.left = static_cast<std::uint16_t>(frame.x);
    image.desc.top = static_cast<std::uint16_t>(frame.y);
    gif_screen_draw(screen, image);
    out.swap(screen.pixels);
}

// The rectangle of the frame's copied image on the output's screen.
rectangle copied_area(const run_planner& planner, const frame_spec& frame, const gif_image_desc& desc) {
    rectangle area{frame.x, frame.y, std::min<int>(frame.x + desc.width, planner.width),
                   std::min<int>(frame.y + desc.height, planner.height)};
    if (area.empty()) area = {};
    return area;
}

// Whether two pictures differ anywhere outside `area`.
bool differs_outside(const picture& a, const picture& b, int width, const rectangle& area) {
    auto differ = [&](int y, int from, int to) {
        if (to <= from) return false;
        auto at = static_cast<std::ptrdiff_t>(y) * width + from;
        return !std::equal(a.begin() + at, a.begin() + at + (to - from), b.begin() + at);
    };
    int height = static_cast<int>(a.size() / static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        bool inside = !area.empty() && y >= area.top && y < area.bottom;
        if (inside ? differ(y, 0, area.left) || differ(y, area.right, width) : differ(y, 0, width)) return true;
    }
    return false;
}

int plan_plain_frame(run_planner& planner, const frame_spec& frame, int number, std::vector<planned_output>& ready) {
    picture& before = planner.before_buffer;
    current_picture(planner, before);
    release_held(planner, ready);
    planner.in_run = false;
    if (read_plain_image(planner, frame, planner.image) != 0) return 1;
    held_frame& held = planner.held;
    start_held(held, frame, number);
    copied_picture(planner, frame, before, held.shown);
    held.before.swap(before);
    held.area = copied_area(planner, frame, planner.image.desc);
    held.disposal = frame.disposal;
    return 0;
}

}  // namespace

bool frames_need_planning(const run_settings& settings) {
    const frame_spec* previous = nullptr;
    for (const frame_spec* frame = settings.frames; frame != nullptr; previous = frame, frame = frame->next) {
        if (frame->source == nullptr) continue;
        if (fixed_by_options(*frame)) return true;
        bool continues = previous != nullptr && previous->source == frame->source && !fixed_by_options(*previous);
        bool in_order = continues ? frame->image == previous->image + 1 : frame->image == 1;
        if (in_order) continue;
        // Out of order, a copy is right only for an image that stands alone.
        if (!stands_alone(*frame->source, image_of(*frame))) return true;
    }
    return false;
}

run_planner_ptr start_planner(const run_settings& settings, bool one_pass) {
    run_planner_ptr planner(new run_planner);
    // The output's screen, as the writer makes it: every source's screen
    // and every placed image.
    long width = 0;
    long height = 0;
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        gif_image_desc desc{};
        if (frame->source != nullptr) {
            width = std::max<long>(width, frame->source->header.screen_width);
            height = std::max<long>(height, frame->source->header.screen_height);
            desc = image_of(*frame).desc;
        } else {
            // A plain frame is read here, and again to be played: a pipe cannot be.
            platform_file_id id;
            if (platform_identify(frame->filename, id) == 0 && !id.rereadable) {
                std::fprintf(stderr,
                             "WARNING: %s cannot be read twice, which frames from animations need to be checked "
                             "against their sources' pictures: they are copied as they stand\n",
                             frame->filename);
                return nullptr;
            }
            gif_header header;
            gif_colour_table table;
            source_handle in;
            std::string error;
            gif_graphic_control control{};
            bool has_control = false;
            if (open_frame_source(in, frame->filename, header, table, error) != 0 ||
                locate_image(control, has_control, desc, in.input(), true) != 0)
                continue;
        }
        width = std::max<long>(width, static_cast<long>(frame->x) + desc.width);
        height = std::max<long>(height, static_cast<long>(frame->y) + desc.height);
    }
    planner->width = static_cast<int>(std::min<long>(width, 65535));
    planner->height = static_cast<int>(std::min<long>(height, 65535));
    std::uint64_t largest_image = 0;
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        if (frame->source == nullptr) continue;
        for (const indexed_image& image : frame->source->images)
            largest_image = std::max<std::uint64_t>(largest_image,
                                                    static_cast<std::uint64_t>(image.desc.width) * image.desc.height);
    }
    if (static_cast<std::uint64_t>(planner->width) * static_cast<std::uint64_t>(planner->height) > pixels_limit ||
        largest_image > pixels_limit) {
        std::fprintf(stderr,
                     "WARNING: the screen (%d by %d) or an image is over %llu pixels, too large to play: frames "
                     "from animations are copied as they stand\n",
                     planner->width, planner->height, static_cast<unsigned long long>(pixels_limit));
        return nullptr;
    }
    planner->frame_colours = std::make_unique<colour_map>(4096);
    planner->one_pass = one_pass;
    return planner;
}

// The next image of a run copied in order from the first: copied, as it
// always was, byte for byte.
int copy_next_in_order(run_planner& planner, const frame_spec& frame, int number, picture& before,
                       std::vector<planned_output>& ready) {
    held_frame& held = planner.held;
    release_held(planner, ready);
    if (read_image(planner, *frame.source, frame.image, planner.image) != 0) return 1;
    start_held(held, frame, number);
    held.adjustable = (frame.values_set & value_set_disposal) == 0;
    copied_picture(planner, frame, before, held.shown);
    held.before.swap(before);
    held.area = copied_area(planner, frame, planner.image.desc);
    held.disposal = frame.disposal;
    ++planner.next_in_order;
    return 0;
}

// Before a frame that options leave alone: pixels of `before` that must turn
// transparent for `want` are cleared, by the held frame rebuilt over them
// when it continues the run and may be, else by an inserted image. The held
// frame is released either way.
void clear_for(run_planner& planner, const frame_spec& frame, int number, bool continues, picture& before,
               const picture& want, std::vector<planned_output>& ready) {
    const int width = planner.width;
    held_frame& held = planner.held;
    rectangle clear = pixels_to_clear(before, want, width);
    if (clear.empty()) {
        release_held(planner, ready);
        return;
    }
    // A copied frame is rebuilt as one image, which holds 255 colours beside
    // the transparent index: one of more is left as it is.
    bool fits_one_image = held.colours_known;
    if (continues && held.active && held.adjustable && !held.colours_known) {
        rectangle changed;
        fits_one_image = colours_to_draw(*planner.frame_colours, held.before, held.shown, width, changed).size() <=
                         colours_per_image;
    }
    if (continues && held.active && held.adjustable && fits_one_image) {
        // The frame before, rebuilt over the pixels too, clears them as it goes.
        held.rebuilt = true;
        held.disposal = 2;
        held.area.add(clear);
        current_picture(planner, before);
        release_held(planner, ready);
        return;
    }
    release_held(planner, ready);
    std::fprintf(stderr,
                 "WARNING: frame %d (%s) shows transparency where the frame before it leaves pixels: "
                 "an image inserted before it clears them, which browsers show for 0.1 s\n",
                 number, frame_name(frame).c_str());
    planned_output clearing;
    std::vector<std::uint8_t> none(
        static_cast<std::size_t>(clear.right - clear.left) * static_cast<std::size_t>(clear.bottom - clear.top), 0);
    append_image(clearing.bytes, clear, 0, 0x01 | (2 << 2), 0, {{0, 0, 0}, {0, 0, 0}}, none);
    ready.push_back(std::move(clearing));
    for (int y = clear.top; y < clear.bottom; ++y)
        std::fill_n(before.begin() + static_cast<std::ptrdiff_t>(y) * width + clear.left, clear.right - clear.left,
                    0);
}

// A rebuilt frame of more colours than one image holds: every image but the
// last, each drawing the pixels of its share of the colours over `before`,
// which moves on with them. `colours` keeps the last share.
void draw_in_parts(run_planner& planner, const frame_spec& frame, int number, picture& before, const picture& want,
                   std::vector<gif_pixel>& colours) {
    const int width = planner.width;
    held_frame& held = planner.held;
    std::size_t images = (colours.size() + colours_per_image - 1) / colours_per_image;
    std::fprintf(stderr,
                 "WARNING: frame %d (%s) shows %zu colours, more than one image holds: it is drawn by %zu "
                 "images, and browsers show each but the last for 0.1 s\n",
                 number, frame_name(frame).c_str(), colours.size(), images);
    while (colours.size() > colours_per_image) {
        std::vector<gif_pixel> part(colours.begin(), colours.begin() + colours_per_image);
        colours.erase(colours.begin(), colours.begin() + colours_per_image);
        colour_map& in_part = planner.image_colours;
        in_part.clear();
        for (gif_pixel p : part) in_part.add(p, 0);
        rectangle part_area;
        picture after = before;
        for (std::size_t i = 0; i < want.size(); ++i) {
            if (want[i] == before[i] || in_part.find(want[i]) < 0) continue;
            part_area.add(static_cast<int>(i % static_cast<std::size_t>(width)), static_cast<int>(i / width));
            after[i] = want[i];
        }
        append_difference(held.first_images, planner.image_colours, before, want, width, part_area, 0, 1 << 2, part);
        before = std::move(after);
    }
}

int plan_frame(run_planner& planner, const frame_spec& frame, int number, std::vector<planned_output>& ready) {
    if (frame.source == nullptr) return plan_plain_frame(planner, frame, number, ready);
    const int width = planner.width;
    bool continues = planner.in_run && planner.play.source == frame.source;
    if (!continues) start_run(planner, *frame.source);
    picture& want = planner.want_buffer;
    if (source_picture(planner, frame.image, want) != 0) return 1;
    picture& before = planner.before_buffer;
    current_picture(planner, before);
    held_frame& held = planner.held;
    bool fixed = fixed_by_options(frame);
    bool keeps_disposal = (frame.values_set & value_set_disposal) != 0;

    if (planner.copies_in_order && frame.image == planner.next_in_order && !fixed)
        return copy_next_in_order(planner, frame, number, before, ready);
    planner.copies_in_order = false;

    if (fixed)
        release_held(planner, ready);
    else
        clear_for(planner, frame, number, continues, before, want, ready);

    // The frame's own image, as a copy would show it; not even decoded when
    // the pictures differ outside its rectangle.
    bool may_copy = fixed || !differs_outside(before, want, width, copied_area(planner, frame, image_of(frame).desc));
    picture& copied = planner.copied_buffer;
    if (may_copy) {
        if (read_image(planner, *frame.source, frame.image, planner.image) != 0) return 1;
        copied_picture(planner, frame, before, copied);
    }
    start_held(held, frame, number);
    held.adjustable = !keeps_disposal && !fixed;
    if (fixed || (may_copy && copied == want)) {
        if (fixed && copied != want)
            std::fprintf(stderr,
                         "WARNING: frame %d (%s) is placed or disposed by an option and shows another picture than "
                         "its source does there\n",
                         number, frame_name(frame).c_str());
        held.shown.swap(copied);
        held.before.swap(before);
        held.area = copied_area(planner, frame, planner.image.desc);
        held.disposal = frame.disposal;
        // After a frame that options place, the next frames start a run of their own.
        if (fixed) planner.in_run = false;
        return 0;
    }
    // Rebuilt: the pixels that differ, in as many images as their colours need.
    held.rebuilt = true;
    held.disposal = keeps_disposal ? frame.disposal : 1;
    rectangle area;
    planner.numbers_buffer.resize(want.size());
    std::vector<gif_pixel> colours =
        colours_to_draw(*planner.frame_colours, before, want, width, area, planner.numbers_buffer.data());
    if (colours.size() <= colours_per_image) {
        held.numbers.swap(planner.numbers_buffer);
        held.numbers_known = true;
    }
    if (colours.size() > colours_per_image) draw_in_parts(planner, frame, number, before, want, colours);
    held.before.swap(before);
    held.shown.swap(want);
    held.area = area;
    held.colours_known = true;
    held.colours = std::move(colours);
    return 0;
}

void finish_planning(run_planner& planner, std::vector<planned_output>& ready) {
    release_held(planner, ready);
    planner.held.active = false;
}

const std::vector<int>& rebuilt_frames(const run_planner& planner) { return planner.rebuilt; }
