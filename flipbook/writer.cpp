// flipbook: assembles an animated GIF from single-image GIF frames, copying
// each frame's compressed data unchanged.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "extensions.h"
#include "frame_list.h"
#include "frame_source.h"
#include "gif.h"
#include "options.h"

namespace {

// The credit comment: program, version and the project's notice.
constexpr const char* program_name = "flipbook";
constexpr const char* version_major = "1";
constexpr const char* version_minor = "0";
constexpr const char* credit_year = "2026";
constexpr const char* credit_name = "The flipbook authors";
constexpr const char* credit_contact = "flipbook.invalid";

constexpr int comment_limit = 254;  // characters of one comment sub-block
constexpr long screen_limit = 65535;

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Ends the run: the streams still open are closed by the process exit.
[[noreturn]] void fail(const char* format, const char* value = "") {
    std::fprintf(stderr, format, value);
    std::exit(1);
}

// Entries and sort flag of the colour table most recently sized.
struct table_size {
    int entries;
    bool sorted;
};

// The size exponent k of a table of 2^(k+1) entries.
int size_field(int entries) {
    int k = 0;
    while (entries > 2) {
        entries >>= 1;
        ++k;
    }
    return k;
}

// Refuses, before the output is touched, what would destroy a source or make a
// file that no decoder can place: the output being one of the sources, and
// frames whose position or edges a GIF cannot hold.
void check_frames(const run_settings& settings) {
    struct stat output_stat;
    bool output_exists = stat(settings.output_name, &output_stat) == 0;
    int number = 0;
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        ++number;
        if (frame->x < 0 || frame->y < 0) {
            std::fprintf(stderr, "ERROR: frame %d (%s): negative position %d,%d\n", number, frame->filename,
                         frame->x, frame->y);
            std::exit(1);
        }
        struct stat source_stat;
        if (output_exists && stat(frame->filename, &source_stat) == 0 && source_stat.st_dev == output_stat.st_dev &&
            source_stat.st_ino == output_stat.st_ino) {
            std::fprintf(stderr, "ERROR: output file %s is source frame %d (%s)\n", settings.output_name, number,
                         frame->filename);
            std::exit(1);
        }
        if (frame->x == 0 && frame->y == 0) continue;  // edges of at most 65535
        // A source that cannot be read here is reported when its turn comes.
        gif_header header;
        gif_colour_table table;
        file_handle in(open_frame_source(frame->filename, header, table));
        const gif_graphic_control* control;
        gif_image_desc image;
        if (!in || locate_image(control, image, in.get()) != 0) continue;
        long right = static_cast<long>(frame->x) + image.width;
        long bottom = static_cast<long>(frame->y) + image.height;
        if (right > screen_limit || bottom > screen_limit) {
            std::fprintf(stderr, "ERROR: frame %d (%s): edge %ld,%ld at position %d,%d is beyond 65535\n", number,
                         frame->filename, right, bottom, frame->x, frame->y);
            std::exit(1);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    run_settings settings;
    if (parse_options(settings, argc, argv) != 0) return 1;

    gif_header output_header{{'G', 'I', 'F'}, {'8', '9', 'a'}, 0, 0, 0,
                             static_cast<std::uint8_t>(settings.background & 0xFF), 0};
    gif_header source_header;
    gif_colour_table palette_buffer;

    if (load_palette_frame(source_header, palette_buffer, settings) != 0) fail("ERROR: %s\n", source_error());
    table_size table{gif_table_entries(source_header.packed), (source_header.packed & 0x08) != 0};
    output_header.packed = source_header.packed;
    output_header.aspect = source_header.aspect;

    check_frames(settings);

    file_handle output(std::fopen(settings.output_name, "wb"));
    std::FILE* out = output.get();
    if (out == nullptr) fail("ERROR: cannot open %s\n", settings.output_name);

    if (gif_write_header(output_header, out) != 0 ||
        gif_write_colour_table(palette_buffer, static_cast<std::int16_t>(table.entries), out) != 0)
        fail("ERROR: cannot write GIF header: %s\n", settings.output_name);
    if (write_text_comment(out, "%s V%s.%s (C) %s %s <%s>", program_name, version_major, version_minor, credit_year,
                           credit_name, credit_contact) != 0)
        fail("ERROR: cannot write comment block: %s\n", settings.output_name);
    if (settings.comment != nullptr && write_text_comment(out, "%.*s", comment_limit, settings.comment) != 0)
        fail("ERROR: cannot write comment block: %s\n", settings.output_name);
    if (settings.loop_count >= 0) {
        if (settings.loop_count == 0) std::fprintf(stderr, "WARNING: Netscape loop is infinite (0)\n");
        if (write_loop_extension(out, static_cast<std::uint16_t>(settings.loop_count)) != 0)
            fail("ERROR: cannot write Netscape loop\n");
    }

    std::uint8_t block_buffer[256];
    int number = 0;
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        ++number;
        file_handle source(open_frame_source(frame->filename, source_header, palette_buffer));
        std::FILE* in = source.get();
        if (in == nullptr) fail("ERROR: %s\n", source_error());
        bool source_has_table = (source_header.packed & 0x80) != 0;

        const gif_graphic_control* source_control;
        gif_image_desc image;
        if (locate_image(source_control, image, in) != 0) fail("ERROR: cannot locate image in %s\n", frame->filename);

        bool image_has_table = (image.packed & 0x80) != 0;
        if (image_has_table) {
            table = {gif_table_entries(image.packed), (image.packed & 0x20) != 0};
            if (gif_read_colour_table(palette_buffer, static_cast<std::int16_t>(table.entries), in) != 0)
                fail("ERROR: cannot read local colour table: %s\n", frame->filename);
        }

        // Only the transparency of the source's own graphic control is kept.
        gif_graphic_control control{gif_extension_introducer, gif_label_graphic_control, 4, 0,
                                    static_cast<std::uint16_t>(frame->delay), 0, 0};
        if (source_control != nullptr && (source_control->packed & 0x01)) {
            control.packed |= 0x01;
            control.transparent = source_control->transparent;
        }
        if (frame->user_input != 0) control.packed |= 0x02;
        control.packed |= static_cast<std::uint8_t>((frame->disposal * 4) & 0x1C);
        if (gif_write_graphic_control(control, out) != 0) fail("ERROR: cannot write graphic control\n");

        image.left = static_cast<std::uint16_t>(frame->x);
        image.top = static_cast<std::uint16_t>(frame->y);
        // Edges fit 16 bits: check_frames has refused any beyond 65535.
        long right = static_cast<long>(image.left) + image.width;
        long bottom = static_cast<long>(image.top) + image.height;
        if (right > output_header.screen_width) output_header.screen_width = static_cast<std::uint16_t>(right);
        if (bottom > output_header.screen_height) output_header.screen_height = static_cast<std::uint16_t>(bottom);

        // A frame that keeps its own palette and has no local table gets its
        // source's global table, with that table's own size and sort flag.
        bool local_palette = frame->local_palette != 0;
        if (local_palette && !image_has_table) {
            if (source_has_table) {
                table = {gif_table_entries(source_header.packed), (source_header.packed & 0x08) != 0};
            } else {
                std::fprintf(stderr, "WARNING: frame %d (%s) has no colour table: written without a local palette\n",
                             number, frame->filename);
                local_palette = false;
            }
        }
        if (local_palette) {
            image.packed = static_cast<std::uint8_t>((image.packed & 0x40) | 0x80 | (table.sorted ? 0x20 : 0) |
                                                     size_field(table.entries));
        } else if (image_has_table) {
            image.packed &= static_cast<std::uint8_t>(~(0x80 | 0x20 | 0x07));
        }
        if (gif_write_image_desc(image, out) != 0) fail("ERROR: cannot write image descriptor\n");
        if (local_palette &&
            gif_write_colour_table(palette_buffer, static_cast<std::int16_t>(table.entries), out) != 0)
            fail("ERROR: cannot write local colour table\n");

        // The compressed data, one sub-block at a time, never decoded.
        gif_put_byte(gif_get_byte(in), out);
        for (;;) {
            std::size_t length = static_cast<std::size_t>(gif_get_byte(in) & 0xFF);
            if (length == 0) break;
            gif_put_byte(static_cast<int>(length), out);
            if (gif_get_bytes(block_buffer, length, in) < length || gif_put_bytes(block_buffer, length, out) < length)
                fail("ERROR: error copying image blocks\n");
        }
        gif_put_byte(0, out);
    }

    gif_put_byte(gif_trailer, out);
    if (std::fseek(out, 0, SEEK_SET) != 0 || gif_write_header(output_header, out) != 0)
        fail("ERROR: cannot update GIF header\n");
    // The last bytes reach the disk only now: a failure here is a failed run.
    if (std::fclose(output.release()) != 0) fail("ERROR: cannot update GIF header\n");
    return 0;
}
