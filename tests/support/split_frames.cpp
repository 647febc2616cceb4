/*
 * Walks a GIF block by block and copies each image into a numbered file of its own. The header and
 * global table are read once and repeated in every output, while a graphic control waits in a
 * variable for the next image to use it. Input is read strictly in sequence, so each branch must
 * consume its block before the next introducer byte is fetched. Only the trailer sets ok; any
 * other way out leaves it false, with the frames finished so far still listed.
 */
#include "split_frames.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gif.h"
#include "platform.h"

split_result split_frames(const std::string& animation, const std::string& dir) {
    split_result result;
    platform_file file(std::fopen(animation.c_str(), "rb"));
    if (!file) return result;
    platform_descriptor descriptor;
    std::vector<std::uint8_t> memory(std::size_t{64} * 1024);
    gif_input in;
    gif_start_input(in, platform_descriptor_input(descriptor, file.get()), 0, memory.data(), memory.size());
    gif_header header;
    gif_colour_table global{};
    int global_entries = 0;
    if (gif_read_header(header, in) != 0) return result;
    // Bit 7 tells whether a global table follows; without one the entry count stays 0.
    if (header.packed & 0x80) {
        global_entries = gif_table_entries(header.packed);
        gif_read_colour_table(global, static_cast<std::int16_t>(global_entries), in);
    }
    gif_graphic_control control{};
    bool control_before_image = false;
    for (;;) {
        gif_block_kind kind = gif_block_kind_of(gif_get_byte(in));
        if (kind == gif_block_kind::trailer) {
            result.ok = true;
            break;
        }
        if (kind == gif_block_kind::extension) {
            // A decoder applies the last graphic control since the previous
            // image, whatever extensions stand between; the frame file gets
            // it right before its image.
            gif_extension_kind label = gif_extension_kind_of(gif_get_byte(in));
            if (label == gif_extension_kind::graphic_control) {
                gif_read_graphic_control(control, in);
                control_before_image = true;
            } else if (label == gif_extension_kind::application) {
                gif_application app{};
                gif_chain data;
                if (gif_read_application(app, data, in) != 0) break;
                // data[0] is the sub-block's length and data[1] its id; the count follows, low
                // byte first, so 3, 1, 5, 0 gives 5 and 3, 1, 0, 1 gives 256. The test for a
                // negative count keeps the first one found.
                if (result.loop_count < 0 && std::memcmp(app.identifier, "NETSCAPE", 8) == 0 &&
                    std::memcmp(app.auth_code, "2.0", 3) == 0 && app.data[0] >= 3 && app.data[1] == 1)
                    result.loop_count = app.data[2] | (app.data[3] << 8);
            } else {
                // Other extensions, whatever their label, are read as a comment's chain of
                // sub-blocks and dropped.
                gif_comment skipped{};
                gif_chain text;
                if (gif_read_comment(skipped, text, in) != 0) break;
            }
            continue;
        }
        if (kind != gif_block_kind::image) break;

        gif_image_desc image{};
        gif_read_image_desc(image, in);
        split_frame frame;
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%03zu.gif", result.frames.size() + 1);
        frame.path = dir + name;
        frame.left = image.left;
        frame.top = image.top;
        if (control_before_image) {
            frame.delay = control.delay;
            // Disposal sits in bits 2 to 4: packed 0x09 gives 2.
            frame.disposal = (control.packed >> 2) & 7;
        }
        std::FILE* out = std::fopen(frame.path.c_str(), "wb");
        if (out == nullptr) break;
        gif_header frame_header = header;
        // The screen shrinks to the image, whose offset is zeroed below: a 10 by 5 image at (3, 4)
        // fills a 10 by 5 file, and only the frame record keeps 3 and 4.
        frame_header.screen_width = image.width;
        frame_header.screen_height = image.height;
        gif_write_header(frame_header, out);
        gif_write_colour_table(global, static_cast<std::int16_t>(global_entries), out);
        if (control_before_image) gif_write_graphic_control(control, out);
        image.left = 0;
        image.top = 0;
        gif_write_image_desc(image, out);
        // The descriptor went out with packed unchanged, so a local table it announces must follow
        // with the same number of entries.
        if (image.packed & 0x80) {
            gif_colour_table local{};
            int entries = gif_table_entries(image.packed);
            gif_read_colour_table(local, static_cast<std::int16_t>(entries), in);
            gif_write_colour_table(local, static_cast<std::int16_t>(entries), out);
        }
        // The code size byte stands before the sub-blocks; the compressed data is copied without
        // being decoded.
        gif_put_byte(gif_get_byte(in), out);
        std::vector<std::uint8_t> data;
        // A zero byte ends a chain. After a failed read one is added, or the trailer, 0x3B, could
        // be taken for the length of a 59-byte sub-block.
        if (gif_read_chain(data, in) != 0) data.push_back(0);
        gif_put_bytes(data.data(), data.size(), out);
        gif_put_byte(gif_trailer, out);
        std::fclose(out);
        result.frames.push_back(frame);
        // A control serves one image; otherwise a later image without one would inherit its delay
        // and disposal.
        control_before_image = false;
    }
    return result;
}
