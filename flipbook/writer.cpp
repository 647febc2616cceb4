// The animation writer: one forward pass over the output, one source open at
// a time, each frame's compressed data copied unchanged.
#include "writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "extensions.h"
#include "frame_list.h"
#include "frame_source.h"
#include "gif.h"
#include "options.h"
#include "output_file.h"
#include "platform.h"
#include "run_planner.h"
#include "source_index.h"
#include "squeeze.h"
#include "version.h"

namespace {

// The credit comment: program and version (the project's), and the project's notice.
constexpr const char* credit_year = "2026";
constexpr const char* credit_name = "The flipbook authors";
constexpr const char* credit_contact = "flipbook@flipbook.invalid";

constexpr long screen_limit = 65535;

// The output's write buffer. Image data comes in runs of up to the size of
// a source's input memory (128 KiB), which the stream writes straight from
// there, through no more of its buffer than fills it; the buffer gathers the
// small blocks between them.
constexpr std::size_t output_buffer_size = std::size_t{8} * 1024;

// Prints the message of a failed run and gives its exit status; the handles
// of the streams still open close them on the way out. `reason` follows
// `value` in formats that show one.
int fail(const char* format, const char* value = "", const char* reason = "") {
    std::fprintf(stderr, format, value, reason);
    return 1;
}

// Why a copy from a source that `ended` without failing, or not, to `out`
// failed: the system's reason, or the end of the source.
const char* copy_failure(bool ended, std::FILE* out) {
    if (ended && !std::ferror(out)) return "the source ends inside its image data";
    return platform_stream_error_text();
}

// Entries and sort flag of the colour table most recently sized.
struct table_size {
    int entries;
    bool sorted;
};

// The blocks of a frame, each written with a message of its own when its write fails.
enum class frame_block { control, descriptor, table, data };

// Where a gathered block ends, counted in bytes from the first gathered.
struct block_mark {
    std::uint64_t end;
    frame_block block;
};

// The working records of one run.
struct writer_state {
    gif_header output_header;
    gif_header source_header;
    gif_colour_table palette_buffer;
    // The colours of the frame being written: palette_buffer, or a selected
    // image's source's global table where it lies in the index.
    const gif_colour_table* frame_colours = &palette_buffer;
    table_size table;
    // The global palette as written, to hold each frame's own colours against.
    gif_colour_table global_palette;
    int global_entries;
    // Without any -l, a frame whose colours the global palette changes keeps its own.
    bool own_colours_by_default;
    bool one_pass = false;                           // the output is written as it goes, with no file to discard
    std::vector<int> recoloured;                     // frames outside -l whose colours the global palette changes
    std::vector<int> rebuilt;                        // frames from animations drawn anew rather than copied
    std::set<std::string, std::less<>> multi_image;  // sources already reported for holding several images
    std::unique_ptr<char[]> output_buffer = std::unique_ptr<char[]>(new char[output_buffer_size]);
    // The source of the latest frame, plain or selected, read through
    // source_memory; a selected image's source (open_source) stays open while
    // consecutive frames take images from it. The graphic control in force
    // for a plain frame's image is read into source_control.
    source_buffer source_memory;
    source_handle source;
    const indexed_source* open_source = nullptr;
    gif_graphic_control source_control;
    std::string source_error;
    // Frames are gathered before they are written: their fixed blocks and
    // short runs of data copied into `staged`, longer runs of data left in
    // the source's memory (gathered_in_source then holds). All goes out in one
    // write when the source's memory is read again or given to another source,
    // when `staged` is full, and before anything else is written, so that long
    // runs are never copied in here. Each block's end is marked, so that a
    // failed write names the block it failed in.
    std::vector<platform_run> gathered;
    std::vector<block_mark> marks;
    std::uint64_t gathered_bytes = 0;
    std::uint64_t gathered_generation = 0;  // the source reader's when the first run in it was gathered
    bool gathered_in_source = false;
    std::uint8_t staged[16 * 1024];
    std::size_t staged_used = 0;
    const char* output_name = "";
};

// A gap up to this size between what the reader holds and the next image is
// read past rather than sought over: a seek costs a system call and a refill.
constexpr std::int64_t read_past_limit = 4096;

// Whether the first `entries` colours of `table` differ from the global palette
// at the same index; an index beyond the global palette differs.
// Every frame not named by -l is compared, so the entries are held against
// each other as one run of bytes rather than colour by colour.
bool changes_colours(const writer_state& w, const gif_colour_table& table, int entries) {
    static_assert(sizeof(gif_colour) == 3, "a colour is three bytes, as on file");
    if (entries > w.global_entries) return true;
    return std::memcmp(table.entries, w.global_palette.entries,
                       static_cast<std::size_t>(entries) * sizeof(gif_colour)) != 0;
}

// Whether the frame is written with its own colours as a local table: when -l
// names it, or, without any -l, when the global palette would change them.
// A frame outside a given -l whose colours change is noted for the warning.
bool keeps_own_colours(writer_state& w, const frame_spec& frame, int number, int own_entries) {
    if (frame.local_palette != 0) return true;
    if (own_entries == 0 || !changes_colours(w, *w.frame_colours, own_entries)) return false;
    if (w.own_colours_by_default) return true;
    w.recoloured.push_back(number);
    return false;
}

// Places the image at the frame's position and grows the screen to hold it,
// unless it stands where its source placed it.
void place_image(gif_header& screen, const frame_spec& frame, gif_image_desc& image) {
    image.left = static_cast<std::uint16_t>(frame.x);
    image.top = static_cast<std::uint16_t>(frame.y);
    if (placed_by_source(frame)) return;
    long right = static_cast<long>(image.left) + image.width;
    long bottom = static_cast<long>(image.top) + image.height;
    if (right > screen.screen_width) screen.screen_width = static_cast<std::uint16_t>(right);
    if (bottom > screen.screen_height) screen.screen_height = static_cast<std::uint16_t>(bottom);
}

// Refuses a frame whose right or bottom edge lies beyond what a GIF can hold;
// an image where its source placed it is copied as it stands there.
int check_edges(const frame_spec& frame, int number, const gif_image_desc& image) {
    if (placed_by_source(frame)) return 0;
    long right = static_cast<long>(frame.x) + image.width;
    long bottom = static_cast<long>(frame.y) + image.height;
    if (right <= screen_limit && bottom <= screen_limit) return 0;
    std::fprintf(stderr, "ERROR: frame %d (%s): edge %ld,%ld at position %d,%d is beyond 65535\n", number,
                 frame.filename, right, bottom, frame.x, frame.y);
    return 1;
}

// Refuses, before anything is read, a palette frame that cannot be read twice:
// once for the global palette, once as a frame.
int check_palette_source(const run_settings& settings) {
    if (settings.palette_frame < 1) return 0;
    const frame_spec& frame = *settings.frame_index[static_cast<std::size_t>(settings.palette_frame - 1)];
    platform_file_id id;
    if (platform_identify(frame_path(frame), id) != 0 || id.rereadable) return 0;
    std::fprintf(stderr, "ERROR: frame %d (%s) is the palette frame and is read twice, which a pipe cannot be\n",
                 settings.palette_frame, frame.filename);
    return 1;
}

// Refuses, before the output is touched, what would destroy a source or make a
// file that no decoder can place: the output (`guarded`, when it is written
// while the frames are read) being one of the sources, and frames whose
// position or edges a GIF cannot hold. For an output written in one pass
// (`one_pass`), each source is read here once already, to put the whole
// screen in `screen`; so a source that cannot be read twice is refused.
int check_frames(const run_settings& settings, bool one_pass, const platform_file_id* guarded, gif_header& screen,
                 source_buffer& buffer) {
    platform_file_id output_id{};
    bool output_exists = guarded != nullptr;
    if (output_exists) output_id = *guarded;
    const indexed_source* checked_source = nullptr;
    std::vector<int> outside;  // frames whose images stand outside their sources' screens
    int number = 0;
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        ++number;
        if (frame->x < 0 || frame->y < 0) {
            std::fprintf(stderr, "ERROR: frame %d (%s): negative position %d,%d\n", number, frame->filename, frame->x,
                         frame->y);
            return 1;
        }
        if (frame->source != nullptr) {
            // The index knows the image; the output is held against each source once.
            gif_image_desc image = frame->source->images[frame->image - 1].desc;
            const gif_header& source_screen = frame->source->header;
            if (placed_by_source(*frame) && (std::uint32_t{image.left} + image.width > source_screen.screen_width ||
                                             std::uint32_t{image.top} + image.height > source_screen.screen_height))
                outside.push_back(number);
            if (check_edges(*frame, number, image) != 0) return 1;
            if (one_pass) place_image(screen, *frame, image);
            if (!output_exists || frame->source == checked_source) continue;
            checked_source = frame->source;
            platform_file_id source_id;
            if (platform_identify(frame_path(*frame), source_id) == 0 && platform_same_file(source_id, output_id)) {
                std::fprintf(stderr, "ERROR: output file %s is source frame %d (%s)\n", settings.output_name.c_str(),
                             number, frame->filename);
                return 1;
            }
            continue;
        }
        // Edges can pass 65535 only away from 0,0. One status query serves both
        // checks; a frame at 0,0 needs none when there is no output yet.
        bool positioned = frame->x != 0 || frame->y != 0;
        if (!output_exists && !positioned && !one_pass) continue;
        platform_file_id source_id;
        if (platform_identify(frame_path(*frame), source_id) != 0) continue;
        if (output_exists && platform_same_file(source_id, output_id)) {
            std::fprintf(stderr, "ERROR: output file %s is source frame %d (%s)\n", settings.output_name.c_str(),
                         number, frame->filename);
            return 1;
        }
        if (one_pass && !source_id.rereadable) {
            std::fprintf(
                stderr, "ERROR: frame %d (%s) is read twice for an output that cannot seek, which a pipe cannot be\n",
                number, frame->filename);
            return 1;
        }
        // A source that cannot be read here is reported when its turn comes; one
        // that cannot be read twice (a pipe) is read once only, and checked then.
        if (!(positioned || one_pass) || !source_id.rereadable) continue;
        gif_header header;
        gif_colour_table table;
        std::string error;
        source_handle in;
        gif_graphic_control control;
        bool has_control;
        gif_image_desc image;
        if (open_frame_source(in, frame->filename, header, table, error, &buffer, frame_path(*frame)) != 0 ||
            locate_image(control, has_control, image, in.input(), true) != 0)
            continue;
        if (check_edges(*frame, number, image) != 0) return 1;
        if (one_pass) place_image(screen, *frame, image);
    }
    if (!outside.empty())
        std::fprintf(stderr,
                     "WARNING: %s %s %s partly outside %s source's screen: copied as it stands, and shown clipped "
                     "as in the source\n",
                     outside.size() == 1 ? "frame" : "frames", frame_set_text(outside).c_str(),
                     outside.size() == 1 ? "lies" : "lie", outside.size() == 1 ? "its" : "their");
    return 0;
}

// Where a frame's image comes from: the image's descriptor, its source's
// header, the graphic control in force for it and, for a selected image, its
// entry in the index. The source's input then stands at the image's data,
// and w.frame_colours holds the image's local table, or else its source's
// global table.
struct frame_image {
    gif_image_desc desc;
    const gif_header* source_header;
    const gif_graphic_control* control;
    const indexed_image* indexed;
};

// Runs of data up to this size are copied into the staging memory rather
// than left in the source's: many small frames then go out in a few writes.
constexpr std::size_t staged_run_max = 2048;

// The message of a gathered write that failed `written` bytes in.
int gathered_write_failed(const writer_state& w, std::uint64_t written) {
    auto mark = std::find_if(w.marks.begin(), w.marks.end(), [&](const block_mark& m) { return m.end > written; });
    switch (mark == w.marks.end() ? frame_block::data : mark->block) {
    case frame_block::control: return fail("ERROR: cannot write graphic control: %s\n", platform_stream_error_text());
    case frame_block::descriptor:
        return fail("ERROR: cannot write image descriptor: %s\n", platform_stream_error_text());
    case frame_block::table:
        return fail("ERROR: cannot write local colour table: %s\n", platform_stream_error_text());
    case frame_block::data: break;
    }
    return fail("ERROR: error copying image blocks: %s\n", platform_stream_error_text());
}

// Writes what has been gathered: 0, or 1 after saying which block failed.
// What the output's stream holds goes first.
int write_gathered(writer_state& w, std::FILE* out) {
    if (w.gathered.empty()) return 0;
    if (w.gathered_in_source) gif_check_spans(w.source.input().reader, w.gathered_generation);
    if (std::fflush(out) != 0)
        return fail("ERROR: cannot write %s: %s\n", w.output_name, platform_stream_error_text());
    std::uint64_t written = 0;
    int result = platform_write_runs(out, w.gathered.data(), w.gathered.size(), written);
    if (result != 0) return gathered_write_failed(w, written);
    w.gathered.clear();
    w.marks.clear();
    w.gathered_bytes = 0;
    w.gathered_in_source = false;
    w.staged_used = 0;
    return 0;
}

// Adds a run to the gathered ones, joined to the last when it follows it in
// memory, and marks where it ends as the end of `block` so far.
void gather(writer_state& w, const void* bytes, std::size_t count, frame_block block) {
    w.gathered_bytes += count;
    if (!w.marks.empty() && w.marks.back().block == block)
        w.marks.back().end = w.gathered_bytes;
    else
        w.marks.push_back({w.gathered_bytes, block});
    if (!w.gathered.empty()) {
        platform_run& last = w.gathered.back();
        if (static_cast<const std::uint8_t*>(last.bytes) + last.count == bytes) {
            last.count += count;
            return;
        }
    }
    w.gathered.push_back({bytes, count});
}

// Copies a block into the staging memory and gathers it there, writing what
// was gathered first when the memory is full: 0, or 1 after a message.
int stage(writer_state& w, const void* bytes, std::size_t count, frame_block block, std::FILE* out) {
    if (w.staged_used + count > sizeof w.staged && write_gathered(w, out) != 0) return 1;
    std::memcpy(w.staged + w.staged_used, bytes, count);
    gather(w, w.staged + w.staged_used, count, block);
    w.staged_used += count;
    return 0;
}

// Stages a frame's graphic control and descriptor together, in one copy.
int stage_frame_head(writer_state& w, const gif_graphic_control& control, const gif_image_desc& image,
                     std::FILE* out) {
    constexpr std::size_t size = gif_graphic_control_size + gif_image_desc_size;
    if (w.staged_used + size > sizeof w.staged && write_gathered(w, out) != 0) return 1;
    std::uint8_t control_bytes[gif_graphic_control_size];
    gif_encode_graphic_control(control, control_bytes);
    std::uint8_t image_bytes[gif_image_desc_size];
    gif_encode_image_desc(image, image_bytes);
    std::uint8_t* head = w.staged + w.staged_used;
    std::memcpy(head, control_bytes, sizeof control_bytes);
    std::memcpy(head + sizeof control_bytes, image_bytes, sizeof image_bytes);
    gather(w, head, gif_graphic_control_size, frame_block::control);
    gather(w, head + gif_graphic_control_size, gif_image_desc_size, frame_block::descriptor);
    w.staged_used += size;
    return 0;
}

// Gathers a run of a source's data: staged when short, else left where it lies.
int gather_data(writer_state& w, const std::uint8_t* run, std::size_t count, std::FILE* out) {
    if (count <= staged_run_max) return stage(w, run, count, frame_block::data, out);
    if (!w.gathered_in_source) w.gathered_generation = w.source.input().reader.generation;
    w.gathered_in_source = true;
    gather(w, run, count, frame_block::data);
    return 0;
}

// Writes what was gathered from the source's memory before that memory is
// read again or lent to another source.
int release_source_memory(writer_state& w, std::FILE* out) {
    return w.gathered_in_source ? write_gathered(w, out) : 0;
}

// A source that is no longer the file that was indexed: its images are no
// longer where the index found them.
int source_changed(const writer_state& w, const frame_spec& frame) {
    std::fprintf(stderr, "ERROR: %s\n", source_changed_text(*frame.source, w.one_pass).c_str());
    return 1;
}

// A plain file name: the first image of its own source, opened for this
// frame, and its local table when it has one.
int open_plain_image(writer_state& w, const frame_spec& frame, frame_image& image, std::FILE* out) {
    if (release_source_memory(w, out) != 0) return 1;
    w.open_source = nullptr;  // one source open at a time
    if (open_frame_source(w.source, frame.filename, w.source_header, w.palette_buffer, w.source_error,
                          &w.source_memory, frame_path(frame)) != 0)
        return fail("ERROR: %s\n", w.source_error.c_str());
    gif_input& in = w.source.input();
    w.frame_colours = &w.palette_buffer;
    image.source_header = &w.source_header;
    image.indexed = nullptr;
    bool has_control;
    if (locate_image(w.source_control, has_control, image.desc, in) != 0)
        return fail("ERROR: cannot locate image in %s%s\n", frame.filename, locate_failure(in).c_str());
    image.control = has_control ? &w.source_control : nullptr;
    if ((image.desc.packed & 0x80) &&
        gif_read_colour_table(w.palette_buffer, static_cast<std::int16_t>(gif_table_entries(image.desc.packed)),
                              in) != 0)
        return fail("ERROR: cannot read local colour table: %s: %s\n", frame.filename,
                    gif_input_failed(in) ? platform_stream_error_text() : "the file ends inside it");
    return 0;
}

// Whether the frame after this one takes the next image of the same source
// in file order, so that reading on past this image serves it too.
bool next_in_file_order(const frame_spec& frame) {
    const frame_spec* next = frame.next;
    if (next == nullptr || next->source != frame.source) return false;
    std::int64_t end = frame.source->images[frame.image - 1].end_offset;
    std::int64_t following = next->source->images[next->image - 1].table_offset;
    return following >= end && following - end <= read_past_limit;
}

// Whether the frame after this one takes an image of the same source that
// lies before this one, as in a reverse: a block that ends with this image
// then holds the next ones too.
bool next_goes_back(const frame_spec& frame) {
    const frame_spec* next = frame.next;
    if (next == nullptr || next->source != frame.source) return false;
    return next->source->images[next->image - 1].end_offset <= frame.source->images[frame.image - 1].table_offset;
}

// Opens the source of a selected image, unless it is open already, and holds
// it against the file that was indexed.
int open_selected_source(writer_state& w, const frame_spec& frame, std::FILE* out) {
    if (w.open_source == frame.source) return 0;
    if (release_source_memory(w, out) != 0) return 1;
    w.open_source = nullptr;
    int opened = reopen_source(w.source, *frame.source, &w.source_memory);
    if (opened < 0) return fail("ERROR: cannot open %s: %s\n", frame.filename, platform_error_text());
    if (opened > 0) return source_changed(w, frame);
    w.open_source = frame.source;
    return 0;
}

// A selected image: its source is opened once for a run of frames from it.
// Images taken in file order are read in one forward pass of large blocks;
// any other image is sought, and read no further than its end, in a block
// that ends with it when the frames go back through the file.
int open_selected_image(writer_state& w, const frame_spec& frame, gif_graphic_control& control, frame_image& image,
                        std::FILE* out) {
    const indexed_source& source = *frame.source;
    const indexed_image& indexed = source.images[frame.image - 1];
    if (open_selected_source(w, frame, out) != 0) return 1;
    gif_input& in = w.source.input();
    gif_block_reader& reader = in.reader;
    std::int64_t held_end = reader.start + static_cast<std::int64_t>(reader.filled);
    if (indexed.table_offset < reader.start || indexed.table_offset - held_end > read_past_limit) {
        std::int64_t from = indexed.table_offset;
        if (next_goes_back(frame)) {
            std::int64_t block_start = indexed.end_offset - static_cast<std::int64_t>(source_block_size);
            if (block_start < from) from = block_start > 0 ? block_start : 0;
        }
        if (release_source_memory(w, out) != 0) return 1;
        if (w.source.seek(from) != 0)
            return fail("ERROR: cannot locate image in %s: %s\n", frame.filename, platform_stream_error_text());
    }
    reader.horizon = next_in_file_order(frame) ? INT64_MAX : indexed.end_offset;
    image.desc = indexed.desc;
    image.source_header = &source.header;
    image.indexed = &indexed;
    // Its local table, or else the first byte of its data, and the block they lie in.
    std::size_t table_size =
        (indexed.desc.packed & 0x80) ? static_cast<std::size_t>(gif_table_entries(indexed.desc.packed)) * 3 : 1;
    if (!gif_block_holds(reader, indexed.table_offset, table_size) && release_source_memory(w, out) != 0) return 1;
    const std::uint8_t* table = gif_block_bytes(reader, indexed.table_offset, table_size);
    w.frame_colours = &w.palette_buffer;
    if (indexed.desc.packed & 0x80) {
        if (table == nullptr)
            return fail("ERROR: cannot read local colour table: %s: %s\n", frame.filename,
                        gif_input_failed(in) ? platform_stream_error_text() : "the file ends inside it");
        std::memcpy(w.palette_buffer.entries, table, table_size);
    } else if (source.header.packed & 0x80) {
        w.frame_colours = &source.global_table;
    }
    in.at = indexed.data_offset;
    control.packed = indexed.control_packed;
    control.transparent = indexed.transparent;
    image.control = indexed.has_control ? &control : nullptr;
    return 0;
}

// Gathers an image's data from the source's input, which stands at its LZW
// minimum code size, to its terminator: runs of the input's memory. A plain
// frame's chain is followed to its terminator. A selected image's length
// bytes are stepped over up to the terminator that the index found, so that
// data which no longer ends there, in as many sub-blocks, is caught.
int gather_image_data(writer_state& w, const frame_spec& frame, const indexed_image* indexed, std::FILE* out) {
    gif_input& in = w.source.input();
    const std::int64_t end = indexed != nullptr ? indexed->end_offset : -1;
    gif_chain_follower chain;
    gif_follow_start(chain, in.at + 1, indexed != nullptr ? end - 1 : -1);
    for (;;) {
        if (gif_input_held(in) == 0 && release_source_memory(w, out) != 0) return 1;
        std::size_t held = gif_input_fill(in);
        // A plain frame's file cut short inside its image is named as a
        // damaged animation is; a selected image's was whole when indexed.
        if (held == 0 && indexed == nullptr && in.ended && !gif_input_failed(in) && !std::ferror(out)) {
            std::fprintf(stderr, "ERROR: %s: the file ends inside image 1 at byte %lld\n", frame.filename,
                         static_cast<long long>(in.at));
            return 1;
        }
        if (held == 0)
            return fail("ERROR: error copying image blocks: %s\n",
                        copy_failure(in.ended && !gif_input_failed(in), out));
        const std::uint8_t* run = in.reader.buffer + (in.at - in.reader.start);
        std::size_t part = held;
        if (indexed != nullptr) {
            if (end - in.at < static_cast<std::int64_t>(held)) part = static_cast<std::size_t>(end - in.at);
            gif_follow_chain(chain, run, in.at, part);
        } else {
            gif_follow_chain(chain, run, in.at, held);
            if (chain.ended && chain.next - in.at < static_cast<std::int64_t>(held))
                part = static_cast<std::size_t>(chain.next - in.at);
        }
        if (gather_data(w, run, part, out) != 0) return 1;
        in.at += static_cast<std::int64_t>(part);
        if (indexed != nullptr ? in.at == end : chain.ended) break;
    }
    if (indexed != nullptr && (!chain.ended || chain.next != end || chain.sub_blocks != indexed->sub_blocks))
        return source_changed(w, frame);
    return 0;
}

// The graphic control of a frame: its delay, disposal and input flag from the
// frame, and only the transparency of its source's own graphic control (a
// selected image's own delay, disposal and input flag are in the frame).
gif_graphic_control frame_control(const frame_spec& frame, const gif_graphic_control* source_control) {
    gif_graphic_control control{
        gif_extension_introducer, gif_label_graphic_control, 4, 0, static_cast<std::uint16_t>(frame.delay), 0, 0};
    if (source_control != nullptr && (source_control->packed & 0x01)) {
        control.packed |= 0x01;
        control.transparent = source_control->transparent;
    }
    if (frame.user_input != 0) control.packed |= 0x02;
    control.packed |= static_cast<std::uint8_t>((frame.disposal * 4) & 0x1C);
    return control;
}

// Whether the frame keeps its own colours as a local table, with the
// descriptor's table fields and w.table set to match. Drawn with the global
// palette, the frame shows its own colours only where the global palette has
// them at the same indexes.
bool choose_frame_table(writer_state& w, const frame_spec& frame, int number, gif_image_desc& image,
                        std::uint8_t source_packed) {
    bool image_has_table = (image.packed & 0x80) != 0;
    bool source_has_table = (source_packed & 0x80) != 0;
    int own_entries = image_has_table ? w.table.entries : source_has_table ? gif_table_entries(source_packed) : 0;
    bool local_palette = keeps_own_colours(w, frame, number, own_entries);
    // A frame that keeps its own palette and has no local table gets its
    // source's global table, with that table's own size and sort flag.
    if (local_palette && !image_has_table) {
        if (source_has_table) {
            w.table = {gif_table_entries(source_packed), (source_packed & 0x08) != 0};
        } else {
            std::fprintf(stderr, "WARNING: frame %d (%s) has no colour table: written without a local palette\n",
                         number, frame.filename);
            local_palette = false;
        }
    }
    if (local_palette) {
        image.packed = static_cast<std::uint8_t>((image.packed & 0x40) | 0x80 | (w.table.sorted ? 0x20 : 0) |
                                                 gif_table_size_field(w.table.entries));
    } else if (image_has_table) {
        image.packed &= static_cast<std::uint8_t>(~(0x80 | 0x20 | 0x07));
    }
    return local_palette;
}

// An animation passed as a plain frame gives one still picture: say so, and
// how to take its images, once a source.
int report_further_images(writer_state& w, const frame_spec& frame, int number, std::FILE* out) {
    if (w.multi_image.contains(frame.filename)) return 0;
    // Counting reads on, which may refill the source's memory.
    if (release_source_memory(w, out) != 0) return 1;
    bool damaged = false;
    std::size_t further = count_further_images(w.source.input(), damaged);
    if (further > 0 && !damaged) {
        w.multi_image.insert(frame.filename);
        std::fprintf(stderr,
                     "WARNING: frame %d (%s): only the first of its %zu images is used; '%s[*]' takes them all\n",
                     number, frame.filename, further + 1, frame.filename);
    } else if (further > 0) {
        // The images behind the damage are beyond any selection.
        w.multi_image.insert(frame.filename);
        std::fprintf(stderr,
                     "WARNING: frame %d (%s): only the first of its %zu whole images is used, and the file is "
                     "damaged behind them; '%s[1-%zu]' takes them\n",
                     number, frame.filename, further + 1, frame.filename, further + 1);
    }
    return 0;
}

// Writes one frame, plain or selected, in one way: graphic control, placed
// descriptor, local table when the frame keeps its palette, and the image
// data copied unchanged, all gathered to go out with the frames around it.
int write_frame(writer_state& w, const frame_spec& frame, int number, std::FILE* out) {
    frame_image found{};
    gif_graphic_control selected_control{};
    bool selected = frame.source != nullptr;
    if ((selected ? open_selected_image(w, frame, selected_control, found, out)
                  : open_plain_image(w, frame, found, out)) != 0)
        return 1;
    gif_image_desc& image = found.desc;
    // Checked before the output was opened, unless the source is a pipe.
    if (check_edges(frame, number, image) != 0) return 1;
    if (image.packed & 0x80) w.table = {gif_table_entries(image.packed), (image.packed & 0x20) != 0};

    gif_graphic_control control = frame_control(frame, found.control);
    bool local_palette = choose_frame_table(w, frame, number, image, found.source_header->packed);
    place_image(w.output_header, frame, image);
    if (stage_frame_head(w, control, image, out) != 0) return 1;
    if (local_palette && stage(w, w.frame_colours->entries, static_cast<std::size_t>(w.table.entries) * 3,
                               frame_block::table, out) != 0)
        return 1;
    if (gather_image_data(w, frame, found.indexed, out) != 0) return 1;
    return selected ? 0 : report_further_images(w, frame, number, out);
}

// Writes what the run planner made ready: frames copied as always, and the
// blocks of rebuilt or inserted images.
int write_planned(writer_state& w, std::vector<planned_output>& ready, std::FILE* out) {
    for (const planned_output& output : ready) {
        if (output.copy != nullptr) {
            if (write_frame(w, *output.copy, output.number, out) != 0) return 1;
            continue;
        }
        if (write_gathered(w, out) != 0) return 1;
        if (gif_put_bytes(output.bytes.data(), output.bytes.size(), out) != output.bytes.size())
            return fail("ERROR: cannot write a rebuilt image: %s\n", platform_stream_error_text());
    }
    ready.clear();
    return 0;
}

}  // namespace

namespace {

// The global palette from the palette frame, and the output header's fields
// that follow from it and from the sources of selected images.
int take_palette(const run_settings& settings, writer_state& w) {
    if (load_palette_frame(w.source_header, w.palette_buffer, settings, w.source_error) != 0)
        return fail("ERROR: %s\n", w.source_error.c_str());
    w.table = {gif_table_entries(w.source_header.packed), (w.source_header.packed & 0x08) != 0};
    w.output_header.packed = w.source_header.packed;
    w.output_header.aspect = w.source_header.aspect;
    w.global_palette = w.palette_buffer;
    w.global_entries = w.table.entries;
    w.own_colours_by_default = !settings.local_palette_option;

    // An edited animation keeps the canvas of every source it takes images
    // from, moved where --offset moves it.
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        if (frame->source == nullptr) continue;
        const gif_header& screen = frame->source->header;
        long width = std::min(screen_limit, static_cast<long>(frame->offset_x) + screen.screen_width);
        long height = std::min(screen_limit, static_cast<long>(frame->offset_y) + screen.screen_height);
        if (width > w.output_header.screen_width) w.output_header.screen_width = static_cast<std::uint16_t>(width);
        if (height > w.output_header.screen_height)
            w.output_header.screen_height = static_cast<std::uint16_t>(height);
    }
    return 0;
}

// Whether the comment extension `block` (whole, as on file) holds `text`.
bool is_comment_text(const std::vector<std::uint8_t>& block, const std::string& text) {
    if (block.size() < 3 || block[1] != gif_label_comment) return false;
    std::string held;
    for (std::size_t at = 2; at < block.size() && block[at] != 0; at += 1 + block[at])
        held.append(reinterpret_cast<const char*>(block.data()) + at + 1,
                    std::min<std::size_t>(block[at], block.size() - at - 1));
    return held == text;
}

// The metadata of the animations that frames take images from (see
// source_metadata), copied whole, once for each source, in the order the
// sources are first used. Of colour profiles the first is kept: one profile
// describes every colour of the output.
int write_source_metadata(const run_settings& settings, bool one_pass, std::FILE* out) {
    std::vector<const indexed_source*> done;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> profile;
    const indexed_source* profile_source = nullptr;
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        const indexed_source* source = frame->source;
        if (source == nullptr || source->metadata.empty() ||
            std::find(done.begin(), done.end(), source) != done.end())
            continue;
        done.push_back(source);
        source_handle in;
        int opened = reopen_source(in, *source);
        if (opened < 0) return fail("ERROR: cannot open %s: %s\n", source->name.c_str(), platform_error_text());
        if (opened > 0) return fail("ERROR: %s\n", source_changed_text(*source, one_pass).c_str());
        for (const source_metadata& block : source->metadata) {
            bytes.resize(static_cast<std::size_t>(block.end - block.offset));
            if (in.seek(block.offset) != 0 || gif_get_bytes(bytes.data(), bytes.size(), in.input()) != bytes.size())
                return fail("ERROR: %s changed while it was read\n", source->name.c_str());
            // A comment that -c writes again, from an earlier run's output, is written once.
            if (settings.comment && is_comment_text(bytes, *settings.comment)) continue;
            if (block.colour_profile) {
                if (profile_source != nullptr) {
                    if (bytes != profile)
                        std::fprintf(stderr, "WARNING: %s has another colour profile than %s: the first is kept\n",
                                     source->name.c_str(), profile_source->name.c_str());
                    continue;
                }
                profile = bytes;
                profile_source = source;
            }
            if (gif_put_bytes(bytes.data(), bytes.size(), out) != bytes.size())
                return fail("ERROR: cannot write comment block: %s: %s\n", source->name.c_str(),
                            platform_stream_error_text());
        }
    }
    return 0;
}

// What stands before the first frame: header, global colour table, the
// credit and user comments, the looping extension and the sources' metadata.
int write_preamble(const run_settings& settings, writer_state& w, std::FILE* out, bool animation = true) {
    if (gif_write_header(w.output_header, out) != 0 ||
        gif_write_colour_table(w.palette_buffer, static_cast<std::int16_t>(w.table.entries), out) != 0)
        return fail("ERROR: cannot write GIF header: %s: %s\n", settings.output_name.c_str(),
                    platform_stream_error_text());
    // A squeezed animation is as small as it can be, without the credit.
    if (!settings.squeeze && write_text_comment(out, "%s V%s.%s (C) %s %s <%s>", project_name, project_version_major,
                                                project_version_minor, credit_year, credit_name, credit_contact) != 0)
        return fail("ERROR: cannot write comment block: %s: %s\n", settings.output_name.c_str(),
                    platform_stream_error_text());
    if (settings.comment && write_comment_text(out, *settings.comment) != 0)
        return fail("ERROR: cannot write comment block: %s: %s\n", settings.output_name.c_str(),
                    platform_stream_error_text());
    if (animation && settings.loop_count >= 0) {
        // A loop count taken from a source is no choice of the user's to warn about.
        if (settings.loop_count == 0 && settings.loop_given)
            std::fprintf(stderr, "WARNING: Netscape loop is infinite (0)\n");
        if (write_loop_extension(out, static_cast<std::uint16_t>(settings.loop_count)) != 0)
            return fail("ERROR: cannot write Netscape loop: %s\n", platform_stream_error_text());
    }
    return write_source_metadata(settings, w.one_pass, out);
}

// Every frame in list order, through the planner when there is one.
int write_frames(const run_settings& settings, writer_state& w, run_planner* planner, std::FILE* out) {
    int number = 0;
    std::vector<planned_output> ready;
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        ++number;
        if (planner == nullptr) {
            if (write_frame(w, *frame, number, out) != 0) return 1;
        } else if (plan_frame(*planner, *frame, number, ready) != 0 || write_planned(w, ready, out) != 0) {
            return 1;
        }
    }
    if (planner != nullptr) {
        if (finish_planning(*planner, ready) != 0 || write_planned(w, ready, out) != 0) return 1;
        w.rebuilt = rebuilt_frames(*planner);
    }
    return write_gathered(w, out);
}

// The trailer, the header rewritten with the final screen where the output
// can seek, and the output put in place.
int finish_output(const char* output_name, writer_state& w, output_target& target, platform_file& output) {
    std::FILE* out = output.get();
    gif_put_byte(gif_trailer, out);
    if (target.one_pass) {
        // The last bytes leave only now: a failure here is a failed run.
        if (std::fclose(output.release()) != 0)
            return fail("ERROR: cannot write %s: %s\n", output_name, platform_stream_error_text());
        return replace_output(target, output_name);
    }
    if (std::fseek(out, 0, SEEK_SET) != 0 || gif_write_header(w.output_header, out) != 0)
        return fail("ERROR: cannot update GIF header: %s\n", platform_stream_error_text());
    if (settle_output(target, out, output_name) != 0) return 1;
    if (std::fclose(output.release()) != 0)
        return fail("ERROR: cannot update GIF header: %s\n", platform_stream_error_text());
    return replace_output(target, output_name);
}

// Whether the run takes one animation as it is, every image in order with its
// own timing and place and no option that changes what is written: then the
// animation's own file is an output that plays the same.
bool takes_animation_as_is(const run_settings& settings) {
    const frame_spec* first = settings.frames;
    if (first == nullptr || first->source == nullptr) return false;
    const indexed_source* source = first->source;
    if (settings.frame_index.size() != source->images.size() || settings.local_palette_option || settings.comment ||
        settings.loop_given || settings.palette_frame != 1 || settings.background != source->header.background)
        return false;
    std::uint32_t number = 0;
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        if (frame->source != source || frame->image != ++number || frame->values_set != 0) return false;
    }
    return true;
}

// Copies the whole of `from` to `out`: 0, or -1.
int copy_file(std::FILE* from, std::FILE* out) {
    if (std::fseek(from, 0, SEEK_SET) != 0) return -1;
    std::vector<char> buffer(std::size_t{64} * 1024);
    for (;;) {
        std::size_t count = std::fread(buffer.data(), 1, buffer.size(), from);
        if (count > 0 && std::fwrite(buffer.data(), 1, count, out) != count) return -1;
        if (count < buffer.size()) return std::ferror(from) ? -1 : 0;
    }
}

// The size of a file open for reading: its length, or -1.
std::int64_t file_size(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    long size = std::ftell(file);
    return size < 0 ? -1 : static_cast<std::int64_t>(size);
}

// --squeeze: the run's animation is written to a scratch file first (its
// frames checked and planned as in any run), then played and written again
// as small as the squeeze makes it; the output gets whichever is smaller of
// that and what the run would write otherwise. A run that takes one
// animation as it is squeezes the animation's own file instead, and falls
// back to it.
int write_squeezed(const run_settings& settings, writer_state& w, output_target& target, platform_file& output,
                   run_planner* planner) {
    const char* name = settings.output_name.c_str();
    platform_file plain(platform_scratch_file());
    platform_file squeezed(platform_scratch_file());
    if (!plain || !squeezed)
        return fail("ERROR: cannot make a temporary file for %s: %s\n", name, platform_error_text());
    std::FILE* scratch = plain.get();
    if (write_preamble(settings, w, scratch) != 0 || write_frames(settings, w, planner, scratch) != 0) return 1;
    gif_put_byte(gif_trailer, scratch);
    if (std::fseek(scratch, 0, SEEK_SET) != 0 || gif_write_header(w.output_header, scratch) != 0 ||
        std::fflush(scratch) != 0)
        return fail("ERROR: cannot write a temporary file for %s: %s\n", name, platform_stream_error_text());
    std::int64_t plain_size = file_size(scratch);

    // The animation's own file, where the run takes it as it is and it is smaller.
    platform_file own;
    std::int64_t own_size = -1;
    if (takes_animation_as_is(settings)) {
        own.reset(platform_fopen(settings.frames->filename, "rb"));
        if (own) own_size = file_size(own.get());
    }
    // Taken as it is, the animation itself is squeezed, so that every block
    // of it (comments, application extensions) stays as it stands.
    std::FILE* baseline = scratch;
    std::int64_t baseline_size = plain_size;
    if (own_size >= 0) {
        baseline = own.get();
        baseline_size = own_size;
    }

    squeeze_report report;
    const char* reason = "";
    bool smaller =
        squeeze_animation(baseline, static_cast<std::uint64_t>(baseline_size), squeezed.get(), report, reason) == 0 &&
        report.bytes_after < static_cast<std::uint64_t>(baseline_size);
    if (*reason != '\0')
        std::fprintf(stderr, "WARNING: --squeeze: %s; the animation is written unsqueezed\n", reason);
    std::FILE* out = output.get();
    if (copy_file(smaller ? squeezed.get() : baseline, out) != 0 || std::fflush(out) != 0)
        return fail("ERROR: cannot write %s: %s\n", name, platform_stream_error_text());
    if (settings.verbose != 0) {
        std::FILE* text = platform_is_standard_output(name) ? stderr : stdout;
        std::uint64_t after = smaller ? report.bytes_after : static_cast<std::uint64_t>(baseline_size);
        std::fprintf(text, "             Squeeze: %llu -> %llu bytes%s\n",
                     static_cast<unsigned long long>(baseline_size), static_cast<unsigned long long>(after),
                     smaller ? "" : " (nothing smaller found)");
        if (smaller) {
            std::fprintf(text, "       Images merged: %d of %d\n", report.merged, report.images);
            std::fprintf(text, "      Frames written: %d, %d of them encoded anew\n", report.frames, report.rebuilt);
        }
    }
    if (!target.one_pass && settle_output(target, out, name) != 0) return 1;
    if (std::fclose(output.release()) != 0)
        return fail("ERROR: cannot write %s: %s\n", name, platform_stream_error_text());
    return replace_output(target, name);
}

// Everything from the palette to the finished output. Returns the exit status;
// on failure the output stream is closed, and the caller discards the rest.
int write_output(const run_settings& settings, writer_state& w, output_target& target) {
    if (choose_output(settings.output_name.c_str(), target) != 0) return 1;
    if (check_palette_source(settings) != 0) return 1;
    if (take_palette(settings, w) != 0) return 1;
    // A squeezed run writes its frames to a scratch file, which can seek.
    bool one_pass = target.one_pass && !settings.squeeze;
    w.one_pass = one_pass;
    w.output_name = settings.output_name.c_str();
    w.gathered.reserve(64);
    w.marks.reserve(64);
    // Written in one pass, the header carries the final screen from the start.
    if (check_frames(settings, one_pass, target.guarded ? &target.id : nullptr, w.output_header, w.source_memory) !=
        0)
        return 1;
    // Frames from animations are planned so that each shows its source's picture.
    run_planner_ptr planner;
    if (frames_need_planning(settings))
        planner = start_planner(settings, one_pass, &w.global_palette,
                                (w.output_header.packed & 0x80) != 0 ? w.global_entries : 0);

    platform_file output(target.stream.release());
    if (settings.squeeze) return write_squeezed(settings, w, target, output, planner.get());
    std::setvbuf(output.get(), w.output_buffer.get(), _IOFBF, output_buffer_size);
    if (write_preamble(settings, w, output.get()) != 0) return 1;
    if (write_frames(settings, w, planner.get(), output.get()) != 0) return 1;
    return finish_output(settings.output_name.c_str(), w, target, output);
}

}  // namespace

namespace {

// The name of still `number` of `count`: the output's name with the number,
// zero-padded to the width of the last, in front of its extension
// ("frame.gif" -> "frame-007.gif"); made here, never from a format.
std::string still_name(const std::string& output_name, int number, int count) {
    std::string digits = std::to_string(number);
    digits.insert(0, std::to_string(count).size() - digits.size(), '0');
    std::size_t folder_end = output_name.find_last_of("/\\");
    std::size_t dot = output_name.rfind('.');
    if (dot == std::string::npos || (folder_end != std::string::npos && dot < folder_end) || dot == 0 ||
        dot == folder_end + 1)
        return output_name + "-" + digits;
    return output_name.substr(0, dot) + "-" + digits + output_name.substr(dot);
}

// One still: the preamble as an animation has it but for the looping
// extension, then the frame copied as it stands or the images that draw its
// picture, on the animation's whole screen. Returns the exit status; the
// caller discards the output on failure.
int write_still(const run_settings& settings, writer_state& w, output_target& target, const std::string& name,
                const planned_output& still, int width, int height) {
    if (choose_output(name.c_str(), target) != 0) return 1;
    if (take_palette(settings, w) != 0) return 1;
    w.output_name = name.c_str();
    gif_header unused = w.output_header;
    if (check_frames(settings, false, target.guarded ? &target.id : nullptr, unused, w.source_memory) != 0) return 1;
    if (width > 0) {
        w.output_header.screen_width = static_cast<std::uint16_t>(std::max<int>(w.output_header.screen_width, width));
        w.output_header.screen_height =
            static_cast<std::uint16_t>(std::max<int>(w.output_header.screen_height, height));
    }
    platform_file output(target.stream.release());
    std::setvbuf(output.get(), w.output_buffer.get(), _IOFBF, output_buffer_size);
    if (write_preamble(settings, w, output.get(), false) != 0) return 1;
    std::vector<planned_output> ready{still};
    if (write_planned(w, ready, output.get()) != 0 || write_gathered(w, output.get()) != 0) return 1;
    return finish_output(name.c_str(), w, target, output);
}

// --stills: every frame a GIF file of its own, showing the picture it shows
// in the animation. A failure ends the run, naming the stills written.
int write_stills(const run_settings& settings) {
    const int count = static_cast<int>(settings.frame_index.size());
    run_planner_ptr planner = start_planner(settings, false, nullptr, 0);
    if (planner) plan_stills(*planner);
    int width = planner ? planned_width(*planner) : 0;
    int height = planner ? planned_height(*planner) : 0;
    std::vector<planned_output> ready;
    std::string first_written;
    std::string last_written;
    int written = 0;
    int number = 0;
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        ++number;
        std::string name = still_name(settings.output_name, number, count);
        planned_output still;
        still.copy = frame;
        still.number = number;
        writer_state w;
        w.output_header = {
            {'G', 'I', 'F'}, {'8', '9', 'a'}, 0, 0, 0, static_cast<std::uint8_t>(settings.background & 0xFF), 0};
        output_target target;
        bool failed = planner && (plan_frame(*planner, *frame, number, ready) != 0 ||
                                  plan_still(*planner, *frame, number, still) != 0);
        ready.clear();
        if (failed || write_still(settings, w, target, name, still, width, height) != 0) {
            discard_output(target);
            std::fprintf(stderr, "ERROR: output file %s was not written\n", name.c_str());
            if (written == 0)
                std::fprintf(stderr, "ERROR: no still was written\n");
            else if (written == 1)
                std::fprintf(stderr, "ERROR: still %s was written before it\n", first_written.c_str());
            else
                std::fprintf(stderr, "ERROR: stills %s to %s were written before it\n", first_written.c_str(),
                             last_written.c_str());
            return 1;
        }
        if (written++ == 0) first_written = name;
        last_written = name;
    }
    if (settings.verbose != 0)
        std::printf("              Stills: %s to %s\n", first_written.c_str(), last_written.c_str());
    return 0;
}

}  // namespace

int write_animation(const run_settings& settings) {
    writer_state w;
    w.output_header = {
        {'G', 'I', 'F'}, {'8', '9', 'a'}, 0, 0, 0, static_cast<std::uint8_t>(settings.background & 0xFF), 0};
    output_target target;
    if (write_output(settings, w, target) != 0) {
        discard_output(target);
        std::fprintf(stderr, "ERROR: output file %s was not written\n", settings.output_name.c_str());
        return 1;
    }
    if (!w.recoloured.empty()) {
        std::string numbers = frame_set_text(w.recoloured);
        std::fprintf(stderr, "WARNING: the global palette changes the colours of %s %s; -l %s keeps them\n",
                     w.recoloured.size() == 1 ? "frame" : "frames", numbers.c_str(), numbers.c_str());
    }
    // Like the summary, never where the animation goes.
    if (settings.verbose != 0 && std::any_of(settings.frame_index.begin(), settings.frame_index.end(),
                                             [](const auto& frame) { return frame->source != nullptr; }))
        std::fprintf(platform_is_standard_output(settings.output_name.c_str()) ? stderr : stdout,
                     "      Rebuilt frames: %s\n", w.rebuilt.empty() ? "none" : frame_set_text(w.rebuilt).c_str());
    return 0;
}

int flipbook_main(int argc, char** argv) {
    run_settings settings;
    int parsed = parse_options(settings, argc, argv);
    if (parsed != 0) return parsed < 0 ? 1 : 0;
    return settings.stills ? write_stills(settings) : write_animation(settings);
}
