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

// The working records of one run.
struct writer_state {
    gif_header output_header;
    gif_header source_header;
    gif_colour_table palette_buffer;
    table_size table;
    // The global palette as written, to hold each frame's own colours against.
    gif_colour_table global_palette;
    int global_entries;
    // Without any -l, a frame whose colours the global palette changes keeps its own.
    bool own_colours_by_default;
    bool one_pass = false;              // the output is written as it goes, with no file to discard
    std::vector<int> recoloured;        // frames outside -l whose colours the global palette changes
    std::vector<int> rebuilt;           // frames from animations drawn anew rather than copied
    std::set<std::string> multi_image;  // sources already reported for holding several images
    std::unique_ptr<char[]> output_buffer = std::unique_ptr<char[]>(new char[output_buffer_size]);
    // What plain frames' sources read through, and the graphic control in
    // force for the image of the latest one.
    source_buffer source_memory;
    gif_graphic_control source_control;
    std::string source_error;
    // The source of selected images, kept open while consecutive frames take
    // images from it, and read in blocks through selected_memory.
    platform_file selected_in;
    const indexed_source* selected_source = nullptr;
    gif_block_reader selected_reader;
    std::unique_ptr<std::uint8_t[]> selected_memory;  // of source_block_size bytes, made for the first selected frame
    // Selected frames are gathered before they are written: their small
    // blocks copied into `staged`, their data as runs of the reader's memory.
    // All goes out in one write when the reader must read again, and before
    // anything else is written, so that the data is never copied in here.
    std::vector<platform_run> gathered;
    std::uint64_t gathered_generation = 0;  // the reader's when the first run was gathered
    std::uint8_t staged[16 * 1024];
    std::size_t staged_used = 0;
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
    if (own_entries == 0 || !changes_colours(w, w.palette_buffer, own_entries)) return false;
    if (w.own_colours_by_default) return true;
    w.recoloured.push_back(number);
    return false;
}

// The size exponent k of a table of 2^(k+1) entries.
int size_field(int entries) {
    int k = 0;
    while (entries > 2) {
        entries >>= 1;
        ++k;
    }
    return k;
}

// Places the image at the frame's position and grows the screen to hold it.
void place_image(gif_header& screen, const frame_spec& frame, gif_image_desc& image) {
    image.left = static_cast<std::uint16_t>(frame.x);
    image.top = static_cast<std::uint16_t>(frame.y);
    long right = static_cast<long>(image.left) + image.width;
    long bottom = static_cast<long>(image.top) + image.height;
    if (right > screen.screen_width) screen.screen_width = static_cast<std::uint16_t>(right);
    if (bottom > screen.screen_height) screen.screen_height = static_cast<std::uint16_t>(bottom);
}

// Refuses a frame whose right or bottom edge lies beyond what a GIF can hold.
int check_edges(const frame_spec& frame, int number, const gif_image_desc& image) {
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
    if (platform_identify(frame.filename, id) != 0 || id.rereadable) return 0;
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
            if (check_edges(*frame, number, image) != 0) return 1;
            if (one_pass) place_image(screen, *frame, image);
            if (!output_exists || frame->source == checked_source) continue;
            checked_source = frame->source;
            platform_file_id source_id;
            if (platform_identify(frame->filename, source_id) == 0 && platform_same_file(source_id, output_id)) {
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
        if (platform_identify(frame->filename, source_id) != 0) continue;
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
        if (open_frame_source(in, frame->filename, header, table, error, &buffer) != 0 ||
            locate_image(control, has_control, image, in.input(), true) != 0)
            continue;
        if (check_edges(*frame, number, image) != 0) return 1;
        if (one_pass) place_image(screen, *frame, image);
    }
    return 0;
}

// Where a frame's image comes from: the image's descriptor, its source's
// header, and the graphic control in force for it; for a plain file name
// also its input, standing at the image's data. palette_buffer then holds
// the image's local table, or else its source's global table.
struct frame_image {
    gif_input* in;
    gif_image_desc desc;
    const gif_header* source_header;
    const gif_graphic_control* control;
};

// A plain file name: the first image of its own source, opened for this
// frame, and its local table when it has one.
int open_plain_image(writer_state& w, const frame_spec& frame, source_handle& source, frame_image& image) {
    w.selected_in.reset();  // one source open at a time
    w.selected_source = nullptr;
    if (open_frame_source(source, frame.filename, w.source_header, w.palette_buffer, w.source_error,
                          &w.source_memory) != 0)
        return fail("ERROR: %s\n", w.source_error.c_str());
    image.in = &source.input();
    image.source_header = &w.source_header;
    bool has_control;
    if (locate_image(w.source_control, has_control, image.desc, *image.in) != 0)
        return fail("ERROR: cannot locate image in %s%s\n", frame.filename, locate_failure(*image.in).c_str());
    image.control = has_control ? &w.source_control : nullptr;
    if ((image.desc.packed & 0x80) &&
        gif_read_colour_table(w.palette_buffer, static_cast<std::int16_t>(gif_table_entries(image.desc.packed)),
                              *image.in) != 0)
        return fail("ERROR: cannot read local colour table: %s: %s\n", frame.filename,
                    gif_input_failed(*image.in) ? platform_stream_error_text() : "the file ends inside it");
    return 0;
}

// The most that one selected frame stages: graphic control, descriptor and
// a full local table.
constexpr std::size_t frame_staging_max = gif_graphic_control_size + gif_image_desc_size + std::size_t{3} * 256;

// Writes what has been gathered: 0, or -1 when the write fails.
int write_gathered(writer_state& w, std::FILE* out) {
    if (w.gathered.empty()) return 0;
    gif_check_spans(w.selected_reader, w.gathered_generation);
    int result = platform_write_runs(out, w.gathered.data(), w.gathered.size());
    w.gathered.clear();
    w.staged_used = 0;
    return result;
}

// Adds a run to the gathered ones, joined to the last when it follows it in memory.
void gather(writer_state& w, const void* bytes, std::size_t count) {
    if (w.gathered.empty()) w.gathered_generation = w.selected_reader.generation;
    if (!w.gathered.empty()) {
        platform_run& last = w.gathered.back();
        if (static_cast<const std::uint8_t*>(last.bytes) + last.count == bytes) {
            last.count += count;
            return;
        }
    }
    w.gathered.push_back({bytes, count});
}

// Copies bytes that do not stay where they are into the staging memory, and gathers them there.
void stage(writer_state& w, const void* bytes, std::size_t count) {
    std::memcpy(w.staged + w.staged_used, bytes, count);
    gather(w, w.staged + w.staged_used, count);
    w.staged_used += count;
}

// A source that is no longer the file that was indexed: its images are no
// longer where the index found them.
int source_changed(const writer_state& w, const frame_spec& frame) {
    std::fprintf(stderr, "ERROR: %s changed after it was indexed%s\n", frame.filename,
                 w.one_pass ? "; the output written so far is incomplete" : "");
    return 1;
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

// A selected image: its source is opened once for a run of frames from it.
// Images taken in file order are read in one forward pass of large blocks;
// any other image is sought, and read no further than its end, in a block
// that ends with it when the frames go back through the file.
int open_selected_image(writer_state& w, const frame_spec& frame, gif_graphic_control& control, frame_image& image,
                        std::FILE* out) {
    const indexed_source& source = *frame.source;
    const indexed_image& indexed = source.images[frame.image - 1];
    gif_block_reader& reader = w.selected_reader;
    std::size_t table_size =
        (indexed.desc.packed & 0x80) ? static_cast<std::size_t>(gif_table_entries(indexed.desc.packed)) * 3 : 1;
    // The gathered runs lie in the reader's memory: written before it reads again.
    if ((w.selected_source != frame.source || !gif_block_holds(reader, indexed.table_offset, table_size) ||
         w.staged_used + frame_staging_max > sizeof w.staged) &&
        write_gathered(w, out) != 0)
        return fail("ERROR: error copying image blocks: %s\n", platform_stream_error_text());
    if (w.selected_source != frame.source) {
        w.selected_in.reset();
        w.selected_source = nullptr;
        w.selected_in.reset(platform_fopen(frame.filename, "rb"));
        if (!w.selected_in) return fail("ERROR: cannot open %s: %s\n", frame.filename, platform_error_text());
        platform_file_stamp stamp;
        if (source.stamped && (platform_stamp(w.selected_in.get(), stamp) != 0 || !(stamp == source.stamp)))
            return source_changed(w, frame);
        // Unbuffered: every read is a block, straight into the reader's memory,
        // and a seek is a seek alone, with no refill of a buffer.
        std::setvbuf(w.selected_in.get(), nullptr, _IONBF, 0);
        if (!w.selected_memory)
            w.selected_memory = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[source_block_size]);
        gif_start_blocks(reader, w.selected_in.get(), 0, w.selected_memory.get(), source_block_size);
        w.selected_source = frame.source;
    }
    std::int64_t held_end = reader.start + static_cast<std::int64_t>(reader.filled);
    if (indexed.table_offset < reader.start || indexed.table_offset - held_end > read_past_limit) {
        std::int64_t from = indexed.table_offset;
        if (next_goes_back(frame)) {
            std::int64_t block_start = indexed.end_offset - static_cast<std::int64_t>(source_block_size);
            if (block_start < from) from = block_start > 0 ? block_start : 0;
        }
        if (platform_seek(w.selected_in.get(), from) != 0)
            return fail("ERROR: cannot locate image in %s: %s\n", frame.filename, platform_stream_error_text());
        gif_start_blocks(reader, w.selected_in.get(), from, w.selected_memory.get(), source_block_size);
    }
    reader.horizon = next_in_file_order(frame) ? INT64_MAX : indexed.end_offset;
    image.in = nullptr;
    image.desc = indexed.desc;
    image.source_header = &source.header;
    // Read now, while nothing of this frame is gathered: its local table, or
    // else the first byte of its data, and the block they lie in.
    const std::uint8_t* table = gif_block_bytes(reader, indexed.table_offset, table_size);
    if (indexed.desc.packed & 0x80) {
        if (table == nullptr)
            return fail("ERROR: cannot read local colour table: %s: %s\n", frame.filename,
                        std::ferror(w.selected_in.get()) ? platform_stream_error_text() : "the file ends inside it");
        std::memcpy(w.palette_buffer.entries, table, table_size);
    } else if (source.header.packed & 0x80) {
        w.palette_buffer = source.global_table;
    }
    control.packed = indexed.control_packed;
    control.transparent = indexed.transparent;
    image.control = indexed.has_control ? &control : nullptr;
    return 0;
}

// Gathers a selected image's data, from its LZW minimum code size to its
// terminator, as the index found it: runs of the reader's memory. Its
// length bytes are stepped over on the way, so that data which no longer
// ends where the index found its end, in as many sub-blocks, is caught
// before the next frame.
int gather_selected_data(writer_state& w, const frame_spec& frame, std::FILE* out) {
    const indexed_image& indexed = frame.source->images[frame.image - 1];
    gif_block_reader& reader = w.selected_reader;
    std::int64_t offset = indexed.data_offset;
    auto left = static_cast<std::uint64_t>(indexed.end_offset - offset);
    gif_chain_follower chain;
    gif_follow_start(chain, offset + 1);
    while (left > 0) {
        if (!gif_block_holds(reader, offset, 1) && write_gathered(w, out) != 0)
            return fail("ERROR: error copying image blocks: %s\n", platform_stream_error_text());
        const std::uint8_t* run = gif_block_bytes(reader, offset, 1);
        if (run == nullptr)
            return fail("ERROR: error copying image blocks: %s\n",
                        copy_failure(!std::ferror(w.selected_in.get()) && std::feof(w.selected_in.get()), out));
        auto held = static_cast<std::uint64_t>(reader.start + static_cast<std::int64_t>(reader.filled) - offset);
        auto part = static_cast<std::size_t>(held < left ? held : left);
        gather(w, run, part);
        gif_step_chain(chain, run, offset, part, indexed.end_offset - 1);
        offset += static_cast<std::int64_t>(part);
        left -= part;
    }
    if (!chain.ended || chain.next != indexed.end_offset || chain.sub_blocks != indexed.sub_blocks)
        return source_changed(w, frame);
    return 0;
}

// Copies a plain frame's compressed data, never decoded: the LZW minimum code
// size, the sub-blocks and the terminator, in runs of the input's memory.
// Returns 0, or -1 when the input ends first or a run is written short.
int copy_plain_data(gif_input& in, std::FILE* out) {
    if (gif_put_byte(gif_get_byte(in), out) < 0) return -1;
    return gif_copy_chain(in, out);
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
                                                 size_field(w.table.entries));
    } else if (image_has_table) {
        image.packed &= static_cast<std::uint8_t>(~(0x80 | 0x20 | 0x07));
    }
    return local_palette;
}

// A selected frame's descriptor and local table are staged, and its data
// gathered, to go out with the frames around it.
int gather_selected_frame(writer_state& w, const frame_spec& frame, const gif_image_desc& image, bool local_palette,
                          std::FILE* out) {
    std::uint8_t bytes[gif_image_desc_size];
    gif_encode_image_desc(image, bytes);
    stage(w, bytes, sizeof bytes);
    if (local_palette) stage(w, w.palette_buffer.entries, static_cast<std::size_t>(w.table.entries) * 3);
    return gather_selected_data(w, frame, out);
}

// A plain frame's descriptor, local table and data are written as they are
// read. An animation passed as a frame gives one still picture: say so, and
// how to take its images, once a source.
int write_plain_frame(writer_state& w, const frame_spec& frame, int number, const gif_image_desc& image,
                      bool local_palette, gif_input& in, std::FILE* out) {
    if (gif_write_image_desc(image, out) != 0)
        return fail("ERROR: cannot write image descriptor: %s\n", platform_stream_error_text());
    if (local_palette &&
        gif_write_colour_table(w.palette_buffer, static_cast<std::int16_t>(w.table.entries), out) != 0)
        return fail("ERROR: cannot write local colour table: %s\n", platform_stream_error_text());
    if (copy_plain_data(in, out) != 0)
        return fail("ERROR: error copying image blocks: %s\n", copy_failure(in.ended && !gif_input_failed(in), out));
    if (w.multi_image.contains(frame.filename)) return 0;
    std::size_t further = count_further_images(in);
    if (further > 0) {
        w.multi_image.insert(frame.filename);
        std::fprintf(stderr,
                     "WARNING: frame %d (%s): only the first of its %zu images is used; '%s[*]' takes them all\n",
                     number, frame.filename, further + 1, frame.filename);
    }
    return 0;
}

// Writes one frame: graphic control, placed descriptor, local table when
// the frame keeps its palette, and the image data copied unchanged.
int write_frame(writer_state& w, const frame_spec& frame, int number, std::FILE* out) {
    source_handle source;
    frame_image found{};
    gif_graphic_control selected_control{};
    bool selected = frame.source != nullptr;
    // What was gathered goes out before a plain frame's blocks.
    if (!selected && write_gathered(w, out) != 0)
        return fail("ERROR: error copying image blocks: %s\n", platform_stream_error_text());
    if ((selected ? open_selected_image(w, frame, selected_control, found, out)
                  : open_plain_image(w, frame, source, found)) != 0)
        return 1;
    gif_image_desc& image = found.desc;
    // Checked before the output was opened, unless the source is a pipe.
    if (check_edges(frame, number, image) != 0) return 1;
    if (image.packed & 0x80) w.table = {gif_table_entries(image.packed), (image.packed & 0x20) != 0};

    gif_graphic_control control = frame_control(frame, found.control);
    if (selected) {
        std::uint8_t bytes[gif_graphic_control_size];
        gif_encode_graphic_control(control, bytes);
        stage(w, bytes, sizeof bytes);
    } else if (gif_write_graphic_control(control, out) != 0) {
        return fail("ERROR: cannot write graphic control: %s\n", platform_stream_error_text());
    }
    bool local_palette = choose_frame_table(w, frame, number, image, found.source_header->packed);
    place_image(w.output_header, frame, image);
    if (selected) return gather_selected_frame(w, frame, image, local_palette, out);
    return write_plain_frame(w, frame, number, image, local_palette, *found.in, out);
}

// Writes what the run planner made ready: frames copied as always, and the
// blocks of rebuilt or inserted images.
int write_planned(writer_state& w, std::vector<planned_output>& ready, std::FILE* out) {
    for (const planned_output& output : ready) {
        if (output.copy != nullptr) {
            if (write_frame(w, *output.copy, output.number, out) != 0) return 1;
            continue;
        }
        if (write_gathered(w, out) != 0 ||
            gif_put_bytes(output.bytes.data(), output.bytes.size(), out) != output.bytes.size())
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

    // An edited animation keeps the canvas of every source it takes images from.
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        if (frame->source == nullptr) continue;
        const gif_header& screen = frame->source->header;
        if (screen.screen_width > w.output_header.screen_width) w.output_header.screen_width = screen.screen_width;
        if (screen.screen_height > w.output_header.screen_height)
            w.output_header.screen_height = screen.screen_height;
    }
    return 0;
}

// What stands before the first frame: header, global colour table, the
// credit and user comments and the looping extension.
int write_preamble(const run_settings& settings, writer_state& w, std::FILE* out) {
    if (gif_write_header(w.output_header, out) != 0 ||
        gif_write_colour_table(w.palette_buffer, static_cast<std::int16_t>(w.table.entries), out) != 0)
        return fail("ERROR: cannot write GIF header: %s: %s\n", settings.output_name.c_str(),
                    platform_stream_error_text());
    if (write_text_comment(out, "%s V%s.%s (C) %s %s <%s>", project_name, project_version_major,
                           project_version_minor, credit_year, credit_name, credit_contact) != 0)
        return fail("ERROR: cannot write comment block: %s: %s\n", settings.output_name.c_str(),
                    platform_stream_error_text());
    if (settings.comment && write_comment_text(out, *settings.comment) != 0)
        return fail("ERROR: cannot write comment block: %s: %s\n", settings.output_name.c_str(),
                    platform_stream_error_text());
    if (settings.loop_count >= 0) {
        // A loop count taken from a source is no choice of the user's to warn about.
        if (settings.loop_count == 0 && settings.loop_given)
            std::fprintf(stderr, "WARNING: Netscape loop is infinite (0)\n");
        if (write_loop_extension(out, static_cast<std::uint16_t>(settings.loop_count)) != 0)
            return fail("ERROR: cannot write Netscape loop: %s\n", platform_stream_error_text());
    }
    return 0;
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
        finish_planning(*planner, ready);
        if (write_planned(w, ready, out) != 0) return 1;
        w.rebuilt = rebuilt_frames(*planner);
    }
    if (write_gathered(w, out) != 0)
        return fail("ERROR: error copying image blocks: %s\n", platform_stream_error_text());
    return 0;
}

// The trailer, the header rewritten with the final screen where the output
// can seek, and the output put in place.
int finish_output(const run_settings& settings, writer_state& w, output_target& target, platform_file& output) {
    std::FILE* out = output.get();
    gif_put_byte(gif_trailer, out);
    if (target.one_pass) {
        // The last bytes leave only now: a failure here is a failed run.
        if (std::fclose(output.release()) != 0)
            return fail("ERROR: cannot write %s: %s\n", settings.output_name.c_str(), platform_stream_error_text());
        return replace_output(target, settings.output_name.c_str());
    }
    if (std::fseek(out, 0, SEEK_SET) != 0 || gif_write_header(w.output_header, out) != 0)
        return fail("ERROR: cannot update GIF header: %s\n", platform_stream_error_text());
    if (settle_output(target, out, settings.output_name.c_str()) != 0) return 1;
    if (std::fclose(output.release()) != 0)
        return fail("ERROR: cannot update GIF header: %s\n", platform_stream_error_text());
    return replace_output(target, settings.output_name.c_str());
}

// Everything from the palette to the finished output. Returns the exit status;
// on failure the output stream is closed, and the caller discards the rest.
int write_output(const run_settings& settings, writer_state& w, output_target& target) {
    if (choose_output(settings.output_name.c_str(), target) != 0) return 1;
    if (check_palette_source(settings) != 0) return 1;
    if (take_palette(settings, w) != 0) return 1;
    w.one_pass = target.one_pass;
    // Written in one pass, the header carries the final screen from the start.
    if (check_frames(settings, target.one_pass, target.guarded ? &target.id : nullptr, w.output_header,
                     w.source_memory) != 0)
        return 1;
    // Frames from animations are planned so that each shows its source's picture.
    run_planner_ptr planner;
    if (frames_need_planning(settings)) planner = start_planner(settings, target.one_pass);

    platform_file output(target.stream.release());
    std::setvbuf(output.get(), w.output_buffer.get(), _IOFBF, output_buffer_size);
    if (write_preamble(settings, w, output.get()) != 0) return 1;
    if (write_frames(settings, w, planner.get(), output.get()) != 0) return 1;
    return finish_output(settings, w, target, output);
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
    if (settings.verbose != 0 && std::any_of(settings.frame_index.begin(), settings.frame_index.end(),
                                             [](const auto& frame) { return frame->source != nullptr; }))
        std::printf("      Rebuilt frames: %s\n", w.rebuilt.empty() ? "none" : frame_set_text(w.rebuilt).c_str());
    return 0;
}

int flipbook_main(int argc, char** argv) {
    run_settings settings;
    int parsed = parse_options(settings, argc, argv);
    if (parsed != 0) return parsed < 0 ? 1 : 0;
    return write_animation(settings);
}
