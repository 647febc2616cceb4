// The run planner. A run is a stretch of consecutive frames whose images come
// from one source. Each frame of a run must show the picture its source shows
// at its image, played from the source's first image over what the output
// showed when the run began. The planner keeps two plays: the source's (to
// know that picture) and the output's (to know what a copy would show), and
// decides frame by frame whether a copy shows the right picture or the frame
// is rebuilt (rebuild.h).
#include "run_planner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "frame_source.h"
#include "gif.h"
#include "gif_image.h"
#include "platform.h"
#include "rebuild.h"
#include "source_index.h"

namespace {

// The largest screen, and image, whose pictures are played: 16 megapixels
// (64 MB a picture). Beyond it frames are copied as they stand.
constexpr std::uint64_t pixels_limit = std::uint64_t{1} << 24;

// The memory of pictures, in screens of 4 bytes a pixel, whatever the number
// of images: 32 in all. The working pictures take 16: the held frame's two
// and what its images restore, the frame being planned's three, the copy
// and the screen it is drawn on, the start and the current state of the
// source's play with what its last image covered, the empty screen of a
// still, and rebuild_frame's memory (about four: the changed pixels, the
// opaque ones, their indexes and the encoded images), with the image read
// and decoded. The states of the source's play kept to go back to take the
// rest: each a picture and, after an image disposed to the previous picture,
// what that image covered. With K states kept, a reverse of N images decodes
// each about r times, where C(K + r, K) >= N.
constexpr std::size_t screens_in_all = 32;
constexpr std::size_t working_screens = 16;
constexpr std::size_t kept_screens = screens_in_all - working_screens;

// An output that passes this many times the bytes of the images it takes is
// refused, unless the run allows it.
constexpr std::uint64_t growth_limit = 10;

using picture = std::vector<gif_pixel>;

// An image decoded, with what it is drawn with.
struct decoded_image {
    gif_image_desc desc{};
    std::vector<std::uint8_t> indexes;
    std::uint64_t decoded = 0;
    gif_colour_table colours{};
    int colour_count = 0;
    int transparent = -1;
    int disposal = 0;
};

gif_drawn_image drawn(const decoded_image& image) {
    return {image.desc,         image.indexes.data(), image.decoded, image.colours.entries,
            image.colour_count, image.transparent,    image.disposal};
}

// Where the planner reads and decodes images: the one source open for it,
// read through memory of its own, and the image decoded last.
struct image_reader {
    const indexed_source* open_source = nullptr;
    source_buffer memory;
    source_handle in;
    bool one_pass = false;           // the output goes out as it is planned: a failure leaves it incomplete
    std::vector<std::uint8_t> data;  // the image's table and data, as on file
    gif_lzw_decoder decoder;
    decoded_image image;
    const indexed_source* image_source = nullptr;  // whose image `image` holds, if any
    std::uint32_t image_number = 0;
};

// A state of a source's play: the screen after its first `drawn` images.
struct play_state {
    std::uint32_t drawn = 0;
    gif_screen screen;
};

// The play of the current run's source.
struct source_play {
    const indexed_source* source = nullptr;
    // --offset: the source's play moved on the output's screen, clip included.
    std::int32_t offset_x = 0;
    std::int32_t offset_y = 0;
    gif_screen start;  // the output's picture when the run began
    play_state now;
    // In the order of `drawn`: the first `kept_count`. The rest keep their
    // memory for the next; all of them hold at most kept_screens screens.
    std::vector<play_state> kept;
    std::size_t kept_count = 0;
    std::vector<std::uint32_t> marks;  // where the current replay keeps states
};

// What the held frame is: none yet, a copy of its image, or rebuilt.
enum class held_stage { none, copied, rebuilt };

// The frame planned last, held back until the next one is planned, as that
// one may need it rebuilt over more pixels and disposed otherwise.
struct held_frame {
    held_stage stage = held_stage::none;
    const frame_spec* frame = nullptr;
    int number = 0;
    // Its disposal and rectangle may still change: a frame of the current
    // run whose disposal no option set.
    bool adjustable = false;
    picture before;  // what the output shows before it
    picture shown;   // what it shows
    // Copied: its image's rectangle. Rebuilt: a rectangle its last image must
    // cover besides the pixels that change.
    screen_area area;
    int disposal = 0;
    // Rebuilt: its images, made when first needed and made again when its
    // area or disposal changes.
    bool encoded = false;
    rebuild_result images;
};

}  // namespace

struct run_planner {
    int width = 0;
    int height = 0;
    held_frame held;
    source_play play;
    rebuild_memory rebuild;
    image_reader reader;
    bool in_run = false;  // the next selected frame of play.source continues the run
    // Every frame of the run so far copies the source's images one after
    // another from the first, so that copying the next one shows its picture.
    bool copies_in_order = false;
    std::uint32_t next_in_order = 0;
    gif_screen scratch;
    // Pictures of the frame being planned, whose memory passes to and from the held frame.
    picture want_buffer;
    picture before_buffer;
    picture copied_buffer;
    // The output's global colour table, which rebuilt images may use.
    gif_colour_table global{};
    int global_count = 0;
    // The bytes of the images the run takes, and of those it writes.
    std::uint64_t taken_bytes = 0;
    std::uint64_t written_bytes = 0;
    bool allow_growth = false;
    std::vector<int> rebuilt;
    std::vector<int> split;    // frames of more colours than one image holds
    std::vector<int> cleared;  // frames with an image inserted before them
    // --stills: the frames are planned only to know their pictures.
    bool stills = false;
    // For each frame in list order: the lowest image that a later frame of
    // its run may take (above every image when none), and the frames planned.
    std::vector<std::uint32_t> lowest_later;
    // And whether the next frame continues the run at an image before its own.
    std::vector<bool> next_goes_back;
    std::size_t planned = 0;
    picture empty_buffer;
};

void run_planner_deleter::operator()(run_planner* planner) const { delete planner; }

namespace {

const indexed_image& image_of(const frame_spec& frame) { return frame.source->images[frame.image - 1]; }

int disposal_of(const indexed_image& image) { return (image.control_packed >> 2) & 7; }

// The bytes that an image takes in its source: graphic control, descriptor,
// table and data.
std::uint64_t image_bytes(const indexed_image& image) {
    return static_cast<std::uint64_t>(image.end_offset - image.table_offset) + gif_image_desc_size +
           (image.has_control ? gif_graphic_control_size : 0);
}

// A frame whose position or disposal an option sets to another value than its image's own.
bool fixed_by_options(const frame_spec& frame) {
    const indexed_image& image = image_of(frame);
    // Its own position is the image's, moved with its source by --offset.
    return ((frame.values_set & value_set_x) && frame.x != static_cast<std::int16_t>(own_value(frame, 'x'))) ||
           ((frame.values_set & value_set_y) && frame.y != static_cast<std::int16_t>(own_value(frame, 'y'))) ||
           ((frame.values_set & value_set_disposal) && frame.disposal != disposal_of(image));
}

// An image that covers its source's screen without transparency shows
// itself alone, whatever was there before.
bool stands_alone(const indexed_source& source, const indexed_image& image) {
    return image.desc.left == 0 && image.desc.top == 0 && image.desc.width >= source.header.screen_width &&
           image.desc.height >= source.header.screen_height && !(image.has_control && (image.control_packed & 0x01));
}

// ---- Reading and decoding images

// Opens `source` for the reader unless it is open, with the check that it
// is still the file that was indexed. Returns 0, or 1 after printing why not.
int open_source(image_reader& reader, const indexed_source& source) {
    if (reader.open_source == &source) return 0;
    reader.in.reset();
    reader.open_source = nullptr;
    // Rebuilt frames come from what is read here, so a source changed since
    // its index is caught here as the copy catches it.
    int opened = reopen_source(reader.in, source, &reader.memory);
    if (opened < 0) {
        std::fprintf(stderr, "ERROR: cannot open %s: %s\n", source.name.c_str(), platform_error_text());
        return 1;
    }
    if (opened > 0) {
        std::fprintf(stderr, "ERROR: %s\n", source_changed_text(source, reader.one_pass).c_str());
        return 1;
    }
    reader.open_source = &source;
    return 0;
}

// Decodes the image data in reader.data from `offset` (the minimum code size
// byte, the sub-blocks, the terminator) into `out`, whose descriptor is set:
// the one place where the planner decodes. Image `number` of `name`, whose
// data starts at `data_offset` in its file, names the image in a message.
// Data that a checker calls damaged (pixels with no data) ends the run, since
// a frame drawn anew from it would show the damage as if it were the picture.
// Returns 0, or 1 after printing why the run fails, and `out` is then not to
// be drawn.
int decode_image(image_reader& reader, std::size_t offset, decoded_image& out, const std::string& name,
                 std::uint32_t number, std::int64_t data_offset) {
    std::uint64_t pixels = static_cast<std::uint64_t>(out.desc.width) * out.desc.height;
    std::size_t fault_at = 0;
    out.decoded = gif_decode_image_data(reader.data.data() + offset, reader.data.size() - offset, pixels, out.indexes,
                                        reader.decoder, &fault_at);
    const gif_lzw_check& check = reader.decoder.check;
    gif_lzw_fault fault = gif_lzw_fault_of(check);
    if (fault == gif_lzw_fault::none) return 0;
    std::int64_t at = data_offset + static_cast<std::int64_t>(fault_at);
    const char* what = "its data ends";
    if (fault == gif_lzw_fault::bad_code) what = "its data uses a code not yet defined";
    if (fault == gif_lzw_fault::early_end) what = "its data has an end code";
    if (fault == gif_lzw_fault::unusable_code_size) what = "its LZW minimum code size cannot be decoded";
    std::fprintf(stderr,
                 "ERROR: %s: image %lu is damaged at byte %lld: %s, after %llu of %llu pixels, and frames drawn "
                 "from it would show the damage%s\n",
                 name.c_str(), static_cast<unsigned long>(number), static_cast<long long>(at), what,
                 static_cast<unsigned long long>(check.pixels), static_cast<unsigned long long>(check.expected),
                 reader.one_pass ? "; the output written so far is incomplete" : "");
    return 1;
}

// Reads and decodes image `number` (from 1) of `source` into reader.image.
int read_image(image_reader& reader, const indexed_source& source, std::uint32_t number) {
    decoded_image& out = reader.image;
    // The image decoded last is decoded still.
    if (reader.image_source == &source && reader.image_number == number) return 0;
    reader.image_source = nullptr;
    if (open_source(reader, source) != 0) return 1;
    const indexed_image& image = source.images[number - 1];
    auto size = static_cast<std::size_t>(image.end_offset - image.table_offset);
    reader.data.resize(size);
    if (reader.in.seek(image.table_offset) != 0 ||
        gif_get_bytes(reader.data.data(), size, reader.in.input()) != size) {
        std::fprintf(stderr, "ERROR: %s changed while it was read\n", source.name.c_str());
        return 1;
    }
    out.desc = image.desc;
    std::size_t table_bytes = 0;
    if (image.desc.packed & 0x80) {
        out.colour_count = gif_table_entries(image.desc.packed);
        table_bytes = static_cast<std::size_t>(out.colour_count) * 3;
        std::copy_n(reader.data.data(), table_bytes, &out.colours.entries[0].red);
    } else if (source.header.packed & 0x80) {
        out.colour_count = gif_table_entries(source.header.packed);
        out.colours = source.global_table;
    } else {
        out.colour_count = 0;
    }
    out.transparent = image.has_control && (image.control_packed & 0x01) ? image.transparent : -1;
    out.disposal = disposal_of(image);
    if (decode_image(reader, table_bytes, out, source.name, number, image.data_offset) != 0) return 1;
    reader.image_source = &source;
    reader.image_number = number;
    return 0;
}

// The first image of a plain file into reader.image, decoded, placed and
// disposed as its frame says. Adds the bytes of its image to `taken`.
int read_plain_image(image_reader& reader, const frame_spec& frame, std::uint64_t& taken) {
    decoded_image& out = reader.image;
    reader.image_source = nullptr;
    gif_header header;
    source_handle source;
    std::string error;
    if (open_frame_source(source, frame.filename, header, out.colours, error, nullptr, frame_path(frame)) != 0) {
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
    std::int64_t data_offset = source.input().at;
    reader.data.assign(1, static_cast<std::uint8_t>(gif_get_byte(source.input())));
    // Data cut short ends after its last whole sub-block.
    if (gif_read_chain(reader.data, source.input()) != 0) reader.data.push_back(0);
    taken += reader.data.size() + gif_image_desc_size + (has_control ? gif_graphic_control_size : 0) +
             ((out.desc.packed & 0x80) ? static_cast<std::uint64_t>(out.colour_count) * 3 : 0);
    return decode_image(reader, 0, out, frame.filename, 1, data_offset);
}

// A decoded image placed where its frame puts it on the output's screen.
gif_drawn_image placed(const decoded_image& image, const frame_spec& frame) {
    gif_drawn_image at = drawn(image);
    at.desc.left = static_cast<std::uint16_t>(frame.x);
    at.desc.top = static_cast<std::uint16_t>(frame.y);
    return at;
}

// ---- The source's play

// Starts the play of the frame's source over `shown`, moved by the frame's
// --offset; over an empty screen for --clear, which the frame before is made
// to leave (see plan_frame).
void start_play(source_play& play, const frame_spec& frame, int width, int height, const picture& shown) {
    const indexed_source& source = *frame.source;
    play.source = &source;
    play.offset_x = frame.offset_x;
    play.offset_y = frame.offset_y;
    gif_screen_start(play.start, width, height);
    if (!frame.starts_clear) play.start.pixels = shown;
    play.start.clip_left = frame.offset_x;
    play.start.clip_top = frame.offset_y;
    play.start.clip_width = frame.offset_x + source.header.screen_width;
    play.start.clip_height = frame.offset_y + source.header.screen_height;
    play.now.drawn = 0;
    play.now.screen = play.start;
    play.kept_count = 0;
}

// The memory of the kept states, in pixels, and what copying play.now into
// the next one adds to it.
std::size_t kept_pixels(const source_play& play, std::size_t& added) {
    auto size_of = [](const gif_screen& screen) { return screen.pixels.capacity() + screen.saved.capacity(); };
    std::size_t used = 0;
    for (const play_state& state : play.kept) used += size_of(state.screen);
    added = play.now.screen.pixels.size() + play.now.screen.saved.size();
    if (play.kept_count < play.kept.size()) {
        std::size_t reused = size_of(play.kept[play.kept_count].screen);
        added = added > reused ? added - reused : 0;
    }
    return used;
}

// The picture the source shows at image `number`, played over the run's
// start, into `out`. Going back, the play starts again from the latest state
// kept at or before the image, and forgets those after it. On the way to the
// image it keeps states as memory allows, closer together the nearer they are
// to the image: at distances from it that shrink by a fixed ratio down to 1,
// so that frames that go back one at a time replay few images.
// States are kept only where a later frame of the run may go back to them:
// before `lowest_later`, the lowest image a later frame takes. When the next
// frame goes back (`goes_back`), the current state is started again from a
// kept one before it is drawn on, so its picture is handed over, not copied.
int play_to(source_play& play, image_reader& reader, std::uint32_t number, std::uint32_t lowest_later, bool goes_back,
            picture& out) {
    if (play.now.drawn > number) {
        while (play.kept_count > 0 && play.kept[play.kept_count - 1].drawn > number) --play.kept_count;
        if (play.kept_count == 0) {
            play.now.drawn = 0;
            play.now.screen = play.start;
        } else if (play.kept[play.kept_count - 1].drawn == number) {
            // The state itself is the image's: taken rather than copied, as
            // a state after the image would be forgotten by the next frame
            // that goes back.
            std::swap(play.now, play.kept[--play.kept_count]);
        } else {
            play.now = play.kept[play.kept_count - 1];
        }
    }
    const std::uint32_t distance = number > play.now.drawn ? number - play.now.drawn : 0;
    std::size_t unused = 0;
    const std::size_t used = kept_pixels(play, unused);
    const std::size_t budget = kept_screens * play.start.pixels.size();
    const std::size_t screen = std::max<std::size_t>(1, play.now.screen.pixels.size());
    // Room for new states, and the states forgotten, whose memory is reused.
    std::size_t room = (used < budget ? (budget - used) / screen : 0) + (play.kept.size() - play.kept_count);
    // The images after which states are kept, in ascending order.
    std::vector<std::uint32_t>& marks = play.marks;
    marks.clear();
    if (distance >= 2 && room > 0 && lowest_later < number) {
        std::size_t count = std::min<std::size_t>(room, distance - 1);
        double ratio = std::pow(static_cast<double>(distance), -1.0 / static_cast<double>(count));
        double away = distance;
        for (std::size_t k = 0; k < count; ++k) {
            away *= ratio;
            auto at = number - static_cast<std::uint32_t>(std::max(1.0, away + 0.5));
            if (at > play.now.drawn && at < number && (marks.empty() || at > marks.back())) marks.push_back(at);
        }
    }
    std::size_t next_mark = 0;
    while (play.now.drawn < number) {
        if (read_image(reader, *play.source, play.now.drawn + 1) != 0) return 1;
        gif_drawn_image moved = drawn(reader.image);
        moved.desc.left = static_cast<std::uint16_t>(moved.desc.left + play.offset_x);
        moved.desc.top = static_cast<std::uint16_t>(moved.desc.top + play.offset_y);
        gif_screen_draw(play.now.screen, moved);
        ++play.now.drawn;
        if (next_mark < marks.size() && play.now.drawn == marks[next_mark]) {
            ++next_mark;
            std::size_t grows = 0;
            if (kept_pixels(play, grows) + grows <= budget) {
                if (play.kept.size() == play.kept_count) play.kept.emplace_back();
                play.kept[play.kept_count++] = play.now;
            }
        }
    }
    if (goes_back && number > 0) {
        out.swap(play.now.screen.pixels);
    } else {
        out = play.now.screen.pixels;
    }
    return 0;
}

// ---- The output's play

// The output's picture before the next frame, into `out`: the held frame's
// picture after its disposal, transparent at the start.
void current_picture(run_planner& planner, picture& out);

// The held frame's images, made now unless they are made.
const rebuild_result& held_images(run_planner& planner) {
    held_frame& held = planner.held;
    if (!held.encoded) {
        rebuild_request request;
        request.before = held.before.data();
        request.shown = held.shown.data();
        request.width = planner.width;
        request.height = planner.height;
        request.area = held.area;
        request.delay = held.frame->delay;
        request.user_input = held.frame->user_input != 0;
        request.disposal = held.disposal;
        request.global = planner.global.entries;
        request.global_count = planner.global_count;
        held.images = rebuild_frame(request, planner.rebuild);
        held.encoded = true;
    }
    return held.images;
}

void current_picture(run_planner& planner, picture& out) {
    held_frame& held = planner.held;
    if (held.stage == held_stage::none) {
        out.assign(static_cast<std::size_t>(planner.width) * static_cast<std::size_t>(planner.height), 0);
        return;
    }
    out = held.shown;
    if (held.disposal != 2 && held.disposal != 3) return;
    screen_area area = held.area;
    const picture* restored = &held.before;
    if (held.stage == held_stage::rebuilt) {
        const rebuild_result& images = held_images(planner);
        area = images.last;
        if (!images.restored.empty()) restored = &images.restored;
    }
    gif_pixel* pixels = out.data();
    const gif_pixel* saved = held.disposal == 3 ? restored->data() : nullptr;
    const auto at = static_cast<std::size_t>(area.top) * static_cast<std::size_t>(planner.width) +
                    static_cast<std::size_t>(area.left);
    gif_dispose_area(pixels + at, planner.width, area.right - area.left, area.bottom - area.top, held.disposal,
                     saved != nullptr ? saved + at : nullptr, planner.width);
}

// Makes the held frame a new one, keeping the memory of its pictures.
void start_held(held_frame& held, held_stage stage, const frame_spec& frame, int number) {
    held.stage = stage;
    held.frame = &frame;
    held.number = number;
    held.adjustable = false;
    held.area = {};
    held.disposal = 0;
    held.encoded = false;
}

std::string frame_name(const frame_spec& frame) {
    return std::string(frame.filename) + "[" + std::to_string(frame.image) + "]";
}

// Counts the bytes of an output against the images taken: 0, or 1 after
// printing why the run stops.
int count_written(run_planner& planner, std::uint64_t bytes) {
    planner.written_bytes += bytes;
    if (planner.allow_growth || planner.written_bytes <= growth_limit * planner.taken_bytes) return 0;
    std::fprintf(stderr,
                 "ERROR: the rebuilt frames make the output over %llu times the bytes of the images it takes "
                 "(%llu bytes written of %llu taken); --allow-growth allows it\n",
                 static_cast<unsigned long long>(growth_limit),
                 static_cast<unsigned long long>(planner.written_bytes),
                 static_cast<unsigned long long>(planner.taken_bytes));
    return 1;
}

// Writes out the held frame. Returns 0, or 1 when the run stops.
int release_held(run_planner& planner, std::vector<planned_output>& ready) {
    held_frame& held = planner.held;
    if (held.stage == held_stage::none) return 0;
    if (held.stage == held_stage::copied) {
        ready.push_back({held.frame, held.number, {}});
        held.stage = held_stage::none;
        return count_written(planner, held.frame->source != nullptr ? image_bytes(image_of(*held.frame)) : 0);
    }
    const rebuild_result& images = held_images(planner);
    planned_output output;
    output.number = held.number;
    output.bytes = images.bytes;
    if (images.images > 1) planner.split.push_back(held.number);
    std::uint64_t bytes = output.bytes.size();
    ready.push_back(std::move(output));
    if (planner.rebuilt.empty() || planner.rebuilt.back() != held.number) planner.rebuilt.push_back(held.number);
    held.stage = held_stage::none;
    return count_written(planner, bytes);
}

// The picture the frame's image shows when copied over `before` at the
// frame's position, into `out`.
void copied_picture(run_planner& planner, const frame_spec& frame, const picture& before, picture& out) {
    gif_screen& screen = planner.scratch;
    screen.width = screen.clip_width = planner.width;
    screen.height = screen.clip_height = planner.height;
    screen.clip_left = screen.clip_top = 0;
    screen.disposal = 0;
    screen.pixels = before;
    gif_screen_draw(screen, placed(planner.reader.image, frame));
    out.swap(screen.pixels);
}

// The rectangle of the frame's copied image on the output's screen, placed
// as it is written: at 16-bit unsigned edges.
screen_area copied_area(const run_planner& planner, const frame_spec& frame, const gif_image_desc& desc) {
    const int left = static_cast<std::uint16_t>(frame.x);
    const int top = static_cast<std::uint16_t>(frame.y);
    screen_area area{left, top, std::min<int>(left + desc.width, planner.width),
                     std::min<int>(top + desc.height, planner.height)};
    if (area.empty()) area = {};
    return area;
}

// Whether two pictures differ anywhere outside `area`.
bool differs_outside(const picture& a, const picture& b, int width, const screen_area& area) {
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

// Where `shown` holds transparency over a pixel that `before` shows.
screen_area pixels_to_clear(const picture& before, const picture& shown, int width) {
    screen_area area;
    int height = static_cast<int>(shown.size() / static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        const gif_pixel* want = shown.data() + static_cast<std::ptrdiff_t>(y) * width;
        const gif_pixel* was = before.data() + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 0; x < width; ++x)
            if (want[x] == 0 && was[x] != 0) area.add(x, y);
    }
    return area;
}

// Holds the frame as a copy of its image (in planner.reader.image) over `before`.
void hold_copy(run_planner& planner, const frame_spec& frame, int number, picture& before, picture& shown) {
    held_frame& held = planner.held;
    start_held(held, held_stage::copied, frame, number);
    held.shown.swap(shown);
    held.before.swap(before);
    held.area = copied_area(planner, frame, planner.reader.image.desc);
    held.disposal = frame.disposal;
}

int plan_plain_frame(run_planner& planner, const frame_spec& frame, int number, std::vector<planned_output>& ready) {
    picture& before = planner.before_buffer;
    current_picture(planner, before);
    if (release_held(planner, ready) != 0) return 1;
    planner.in_run = false;
    std::uint64_t taken = 0;
    if (read_plain_image(planner.reader, frame, taken) != 0) return 1;
    planner.taken_bytes += taken;
    copied_picture(planner, frame, before, planner.copied_buffer);
    hold_copy(planner, frame, number, before, planner.copied_buffer);
    return 0;
}

// Before a frame that options leave alone: pixels of `before` that must turn
// transparent for `want` are cleared, by the held frame rebuilt over them
// when it continues the run and may be, else by an inserted image. The held
// frame is released either way. Returns 0, or 1 when the run stops.
int clear_for(run_planner& planner, int number, bool continues, picture& before, const picture& want,
              std::vector<planned_output>& ready) {
    const int width = planner.width;
    held_frame& held = planner.held;
    screen_area clear = pixels_to_clear(before, want, width);
    if (clear.empty()) return release_held(planner, ready);
    if (continues && held.stage != held_stage::none && held.adjustable) {
        // The frame before, rebuilt over the pixels too, clears them as it goes.
        held.stage = held_stage::rebuilt;
        held.disposal = 2;
        held.area.add(clear);
        held.encoded = false;
        current_picture(planner, before);
        return release_held(planner, ready);
    }
    if (release_held(planner, ready) != 0) return 1;
    planner.cleared.push_back(number);
    // An image that draws nothing over them and clears them after it.
    rebuild_request request;
    request.before = before.data();
    request.shown = before.data();
    request.width = planner.width;
    request.height = planner.height;
    request.area = clear;
    request.disposal = 2;
    request.global = planner.global.entries;
    request.global_count = planner.global_count;
    rebuild_result clearing = rebuild_frame(request, planner.rebuild);
    // The inserted image's disposal, as current_picture applies the held frame's.
    const auto at =
        static_cast<std::size_t>(clear.top) * static_cast<std::size_t>(width) + static_cast<std::size_t>(clear.left);
    gif_dispose_area(before.data() + at, width, clear.right - clear.left, clear.bottom - clear.top, 2, nullptr, 0);
    std::uint64_t bytes = clearing.bytes.size();
    ready.push_back({nullptr, 0, std::move(clearing.bytes)});
    return count_written(planner, bytes);
}

}  // namespace

bool frames_need_planning(const run_settings& settings) {
    const frame_spec* previous = nullptr;
    for (const frame_spec* frame = settings.frames; frame != nullptr; previous = frame, frame = frame->next) {
        if (frame->source == nullptr) continue;
        if (fixed_by_options(*frame)) return true;
        // --clear: the frame before is made to leave nothing behind.
        if (frame->starts_clear && previous != nullptr) return true;
        bool continues = previous != nullptr && previous->source == frame->source && !fixed_by_options(*previous) &&
                         previous->offset_x == frame->offset_x && previous->offset_y == frame->offset_y;
        bool in_order = continues ? frame->image == previous->image + 1 : frame->image == 1;
        if (in_order) continue;
        // Out of order, a copy is right only for an image that stands alone.
        if (!stands_alone(*frame->source, image_of(*frame))) return true;
    }
    return false;
}

run_planner_ptr start_planner(const run_settings& settings, bool one_pass, const gif_colour_table* global,
                              int global_count) {
    run_planner_ptr planner(new run_planner);
    // The output's screen, as the writer makes it: every source's screen
    // and every placed image.
    long width = 0;
    long height = 0;
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        gif_image_desc desc{};
        if (frame->source != nullptr) {
            width = std::max<long>(width, frame->offset_x + static_cast<long>(frame->source->header.screen_width));
            height = std::max<long>(height, frame->offset_y + static_cast<long>(frame->source->header.screen_height));
            planner->taken_bytes += image_bytes(image_of(*frame));
            // Where its source placed it, an image grows no screen.
            if (placed_by_source(*frame)) continue;
            desc = image_of(*frame).desc;
        } else {
            // A plain frame is read here, and again to be played: a pipe cannot be.
            platform_file_id id;
            if (platform_identify(frame_path(*frame), id) == 0 && !id.rereadable) {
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
            if (open_frame_source(in, frame->filename, header, table, error, nullptr, frame_path(*frame)) != 0 ||
                locate_image(control, has_control, desc, in.input(), true) != 0)
                continue;
        }
        width = std::max<long>(width, static_cast<long>(frame->x) + desc.width);
        height = std::max<long>(height, static_cast<long>(frame->y) + desc.height);
    }
    planner->width = static_cast<int>(std::min<long>(width, 65535));
    planner->height = static_cast<int>(std::min<long>(height, 65535));
    // A screen of no pixels shows nothing: every frame is copied as it stands.
    if (planner->width == 0 || planner->height == 0) return nullptr;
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
    // From the last frame back: a run may go on to the next frame when it
    // takes the same source at the same offset, over no cleared screen.
    std::vector<const frame_spec*> frames;
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) frames.push_back(frame);
    planner->lowest_later.assign(frames.size(), UINT32_MAX);
    planner->next_goes_back.assign(frames.size(), false);
    for (std::size_t i = frames.size(); i-- > 1;) {
        const frame_spec& next = *frames[i];
        const frame_spec& frame = *frames[i - 1];
        if (frame.source == nullptr || next.source != frame.source || next.starts_clear ||
            next.offset_x != frame.offset_x || next.offset_y != frame.offset_y)
            continue;
        planner->lowest_later[i - 1] = std::min(planner->lowest_later[i], next.image);
        planner->next_goes_back[i - 1] = next.image < frame.image;
    }
    planner->reader.one_pass = one_pass;
    planner->allow_growth = settings.allow_growth;
    if (global != nullptr && global_count > 0) {
        planner->global = *global;
        planner->global_count = global_count;
    }
    return planner;
}

namespace {

// The next image of a run copied in order from the first: copied, as it
// always was, byte for byte.
int copy_next_in_order(run_planner& planner, const frame_spec& frame, int number, picture& before,
                       std::vector<planned_output>& ready) {
    if (release_held(planner, ready) != 0) return 1;
    if (read_image(planner.reader, *frame.source, frame.image) != 0) return 1;
    copied_picture(planner, frame, before, planner.copied_buffer);
    hold_copy(planner, frame, number, before, planner.copied_buffer);
    planner.held.adjustable = (frame.values_set & value_set_disposal) == 0;
    ++planner.next_in_order;
    return 0;
}

}  // namespace

int plan_frame(run_planner& planner, const frame_spec& frame, int number, std::vector<planned_output>& ready) {
    ++planner.planned;
    if (frame.source == nullptr) return plan_plain_frame(planner, frame, number, ready);
    const int width = planner.width;
    // A selection moved elsewhere (--offset) or over a cleared screen (--clear) starts a run of its own.
    bool continues = planner.in_run && planner.play.source == frame.source && !frame.starts_clear &&
                     planner.play.offset_x == frame.offset_x && planner.play.offset_y == frame.offset_y;
    picture& before = planner.before_buffer;
    current_picture(planner, before);
    if (!continues) {
        start_play(planner.play, frame, planner.width, planner.height, before);
        planner.in_run = true;
        planner.copies_in_order = true;
        planner.next_in_order = 1;
    }
    picture& want = planner.want_buffer;
    const bool listed = planner.planned <= planner.lowest_later.size();
    const std::uint32_t lowest_later = listed ? planner.lowest_later[planner.planned - 1] : 0;
    const bool goes_back = listed && planner.next_goes_back[planner.planned - 1];
    if (play_to(planner.play, planner.reader, frame.image, lowest_later, goes_back, want) != 0) return 1;
    if (frame.starts_clear && planner.held.stage != held_stage::none) {
        // --clear: the frame before is rebuilt to clear every pixel it leaves
        // (or, when an option fixed its disposal, an image is put in to).
        if (clear_for(planner, number, true, before, planner.play.start.pixels, ready) != 0) return 1;
        current_picture(planner, before);
    }
    bool fixed = fixed_by_options(frame);
    bool keeps_disposal = (frame.values_set & value_set_disposal) != 0;

    if (planner.copies_in_order && frame.image == planner.next_in_order && !fixed)
        return copy_next_in_order(planner, frame, number, before, ready);
    planner.copies_in_order = false;

    if (fixed ? release_held(planner, ready) != 0 : clear_for(planner, number, continues, before, want, ready) != 0)
        return 1;

    if (fixed) {
        // Copied whatever it shows.
        picture& copied = planner.copied_buffer;
        if (read_image(planner.reader, *frame.source, frame.image) != 0) return 1;
        copied_picture(planner, frame, before, copied);
        if (copied != want)
            std::fprintf(stderr,
                         "WARNING: frame %d (%s) is placed or disposed by an option and shows another picture than "
                         "its source does there\n",
                         number, frame_name(frame).c_str());
        hold_copy(planner, frame, number, before, copied);
        // After a frame that options place, the next frames start a run of their own.
        planner.in_run = false;
        return 0;
    }
    // Copied when its image shows the picture: outside its rectangle the copy
    // leaves `before`, which must be the picture there already, and inside it
    // the image drawn over `before` must be. Not even decoded when the
    // pictures differ outside.
    if (!differs_outside(before, want, width, copied_area(planner, frame, image_of(frame).desc))) {
        if (read_image(planner.reader, *frame.source, frame.image) != 0) return 1;
        if (gif_image_shows(before.data(), want.data(), planner.width, planner.height,
                            placed(planner.reader.image, frame))) {
            hold_copy(planner, frame, number, before, want);
            planner.held.adjustable = !keeps_disposal;
            return 0;
        }
    }
    // Rebuilt: the pixels that differ.
    held_frame& held = planner.held;
    start_held(held, held_stage::rebuilt, frame, number);
    held.adjustable = !keeps_disposal;
    held.disposal = keeps_disposal ? frame.disposal : 1;
    held.before.swap(before);
    held.shown.swap(want);
    return 0;
}

int finish_planning(run_planner& planner, std::vector<planned_output>& ready) {
    int status = release_held(planner, ready);
    auto warn = [](const std::vector<int>& frames, const char* one, const char* many) {
        if (frames.empty()) return;
        std::fprintf(stderr, "WARNING: %s %s %s\n", frames.size() == 1 ? "frame" : "frames",
                     frame_set_text(frames).c_str(), frames.size() == 1 ? one : many);
    };
    if (status == 0) {
        warn(planner.split,
             "shows more colours than one image holds: it is drawn by several images, and browsers show each but "
             "the last for 0.1 s",
             "show more colours than one image holds: each is drawn by several images, and browsers show each but "
             "the last for 0.1 s");
        warn(planner.cleared,
             "shows transparency where the frame before it leaves pixels: an image inserted before it clears "
             "them, which browsers show for 0.1 s",
             "show transparency where the frames before them leave pixels: an image inserted before each clears "
             "them, which browsers show for 0.1 s");
    }
    return status;
}

const std::vector<int>& rebuilt_frames(const run_planner& planner) { return planner.rebuilt; }

void plan_stills(run_planner& planner) {
    planner.stills = true;
    // Each still is a file of its own: what the animation would write is not counted.
    planner.allow_growth = true;
}

int plan_still(run_planner& planner, const frame_spec& frame, int number, planned_output& still) {
    // The frame planned last is held: what it shows is known.
    const picture& shown = planner.held.shown;
    still = {};
    still.number = number;
    picture& empty = planner.empty_buffer;
    empty.assign(shown.size(), 0);
    // Copied alone onto an empty screen, its image may show it all.
    std::uint64_t taken = 0;
    int read = frame.source != nullptr ? read_image(planner.reader, *frame.source, frame.image)
                                       : read_plain_image(planner.reader, frame, taken);
    if (read != 0) return 1;
    picture& copied = planner.copied_buffer;
    copied_picture(planner, frame, empty, copied);
    if (copied == shown) {
        still.copy = &frame;
        return 0;
    }
    // Else every pixel it shows, in as many images as its colours need.
    rebuild_request request;
    request.before = empty.data();
    request.shown = shown.data();
    request.width = planner.width;
    request.height = planner.height;
    request.delay = frame.delay;
    request.user_input = frame.user_input != 0;
    request.disposal = 0;
    rebuild_result images = rebuild_frame(request, planner.rebuild);
    if (images.images > 1)
        std::fprintf(stderr,
                     "WARNING: frame %d (%s) shows more colours than one image holds: it is drawn by several images, "
                     "and browsers show each but the last for 0.1 s\n",
                     number, frame_name(frame).c_str());
    still.bytes = std::move(images.bytes);
    return 0;
}

int planned_width(const run_planner& planner) { return planner.width; }
int planned_height(const run_planner& planner) { return planner.height; }
