/*
 * Writes one aligned text row per image while walking the file's blocks a single time.
 * print_frame_table opens the input, starts the walk and loops on frame_walk_next; for an image it
 * first finishes the image's data and then hands the walk to print_row, which reads the row's
 * fields from it. Other blocks give no row. Once the loop has ended, the walk's flags decide
 * between an error, a warning and silence.
 */
#include "frame_table.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "frame_walk.h"
#include "input.h"
#include "platform.h"

namespace {

// Disposal names as single words, so that each field is one for awk.
const char* disposal_word(int disposal) {
    switch (disposal) {
    case 0: return "unspecified";
    case 1: return "do-nothing";
    case 2: return "background";
    case 3: return "restore";
    default: return "reserved";
    }
}

void print_row(const frame_walk& w) {
    const gif_image_desc& desc = w.token.desc;
    const walked_control& c = w.control;
    char delay[16] = "-";
    if (c.present) std::snprintf(delay, sizeof delay, "%u", unsigned{c.delay});
    // Without a graphic control the delay column is "-", but the played column still gives a time:
    // 0 goes in, 10 comes back, and the row shows 0.10s.
    unsigned played = played_delay(c.present ? c.delay : 0);
    char transparent[16] = "-";
    if (c.present && c.transparency) std::snprintf(transparent, sizeof transparent, "%d", c.transparent);
    char local[16] = "-";
    if (w.local_entries > 0) std::snprintf(local, sizeof local, "%d", w.local_entries);
    // The widths are those of the header line: "%3u.%02us" takes 3 + 1 + 2 + 1 = 7 characters, the
    // header's %7s. Numbers are padded and not cut, so a larger value pushes its row out of line
    // but stays whole.
    std::printf("%5" PRIu64 " %10" PRIu64 " %5u %5u %5u %6u %5s %3u.%02us %-11s %11s %5s %10s %10" PRIu64 "\n",
                w.images, w.offset, unsigned{desc.left}, unsigned{desc.top}, unsigned{desc.width},
                unsigned{desc.height}, delay, played / 100, played % 100, c.present ? disposal_word(c.disposal) : "-",
                transparent, local, (desc.packed & 0x40) ? "yes" : "no", w.data_size);
}

}  // namespace

int print_frame_table(const char* path) {
    input_file input = open_input(path);
    if (input.stream == nullptr) {
        std::fflush(stdout);
        std::fprintf(stderr, "ERROR: cannot open %s: %s\n", path, platform_error_text());
        return 1;
    }
    auto walk = std::make_unique<frame_walk>();
    frame_walk& w = *walk;
    if (frame_walk_start(w, read_input(input)) != 0) {
        std::fflush(stdout);
        if (w.failed)
            std::fprintf(stderr, "ERROR: cannot read %s: %s\n", path, platform_stream_error_text());
        else
            std::fprintf(stderr, "ERROR: cannot read GIF header: %s\n", path);
        return 1;
    }
    std::printf("%5s %10s %5s %5s %5s %6s %5s %7s %-11s %11s %5s %10s %10s\n", "image", "offset", "left", "top",
                "width", "height", "delay", "played", "disposal", "transparent", "local", "interlaced", "bytes");
    for (;;) {
        walk_block block = frame_walk_next(w);
        if (block == walk_block::image) {
            // Sets data_size, which is 0 while the image is still open; print_row must come after
            // it.
            frame_walk_finish_image(w);
            print_row(w);
        } else if (block == walk_block::trailer || block == walk_block::end) {
            break;
        }
    }
    std::fflush(stdout);
    if (w.failed) {
        std::fprintf(stderr, "ERROR: cannot read %s: %s\n", path, platform_stream_error_text());
        return 1;
    }
    if (w.stray)
        std::fprintf(stderr,
                     "WARNING: %s: a byte at offset %" PRIu64 " starts no block: the %" PRIu64
                     " bytes from there are not read\n",
                     path, w.stray_offset, w.size - w.stray_offset);
    else if (!w.complete)
        std::fprintf(stderr, "WARNING: %s ends at offset %" PRIu64 " without a trailer%s\n", path, w.size,
                     w.cut ? ", inside a block" : "");
    return 0;
}
