// Rebuilt frames as the writer makes them, held against giflib: each output
// decodes, its tables hold at most 256 colours, and played over the picture
// before it shows the picture asked for, in as few images as the colours
// allow.
#include "rebuild.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "composite.h"
#include "folder_test.h"
#include "gif_bytes.h"
#include "giflib_io.h"

namespace {

constexpr int side = 48;  // the screen's width and height

std::uint32_t colour_number(int k) { return 0xFF000000U | (static_cast<std::uint32_t>(k) << 8) | 0x11; }
constexpr std::uint32_t background = 0xFF0000AAU;

// A GIF file that draws `before` (at most 255 colours, 0 transparent) with a
// first image, then `rebuilt`, then a transparent pixel that shows what the
// last rebuilt image's disposal leaves.
std::string file_of(const std::vector<std::uint32_t>& before, const std::vector<std::uint8_t>& rebuilt,
                    const std::vector<gif_colour>& global) {
    std::string out = gif_header_bytes(side, side, global.empty() ? 0 : 0x87);
    for (int i = 0; i < (global.empty() ? 0 : 256); ++i) {
        gif_colour c = i < static_cast<int>(global.size()) ? global[i] : gif_colour{0, 0, 0};
        out += bytes({c.red, c.green, c.blue});
    }
    std::vector<std::uint32_t> table;
    std::string indexes;
    for (std::uint32_t p : before) {
        if (p == 0) {
            indexes.push_back(static_cast<char>(255));
            continue;
        }
        std::size_t at = 0;
        while (at < table.size() && table[at] != p) ++at;
        if (at == table.size()) table.push_back(p);
        indexes.push_back(static_cast<char>(at));
    }
    out += graphic_control_bytes(0x05, 0, 255) + image_desc_bytes(0, 0, side, side, 0x87);
    for (int i = 0; i < 256; ++i) {
        std::uint32_t p = i < static_cast<int>(table.size()) ? table[i] : 0;
        out += bytes({static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)});
    }
    out += uncompressed_image_data(indexes);
    out.append(rebuilt.begin(), rebuilt.end());
    out += graphic_control_bytes(0x01, 0, 0) + image_desc_bytes(0, 0, 1, 1, 0x80) + colour_table_bytes(2) +
           tiny_image_data() + bytes({0x3B});
    return out;
}

class Rebuild : public folder_test {};

// 1, 255, 256 (opaque and with transparency), 257 and 512 colours, with and
// without clearing after the frame (or restoring what the last image found),
// with a local table and with a global table that holds the colours.
TEST_F(Rebuild, FramesShowTheirPictureInTheFewestImages) {
    struct row {
        const char* what;
        int colours;
        bool scattered;  // the changed pixels leave others between them: transparency
        int disposal;    // 2 and 3 over a rectangle besides the change
        bool global;     // the global table holds every colour
        int images;
    };
    const row rows[] = {
        {"1 colour", 1, false, 1, false, 1},
        {"1 colour from the global table", 1, false, 1, true, 1},
        {"1 colour, restored after", 1, false, 3, false, 1},
        {"255 colours scattered", 255, true, 1, false, 1},
        {"255 colours scattered, cleared after", 255, true, 2, false, 1},
        {"256 colours opaque", 256, false, 1, false, 1},
        {"256 colours opaque from the global table", 256, false, 1, true, 1},
        {"256 colours opaque, cleared after", 256, false, 2, false, 2},
        {"256 colours scattered", 256, true, 1, false, 2},
        {"257 colours", 257, false, 1, false, 2},
        {"257 colours scattered, cleared after", 257, true, 2, false, 2},
        {"512 colours", 512, false, 1, false, 3},
        {"512 colours scattered, cleared after", 512, true, 2, false, 3},
        {"512 colours scattered, restored after", 512, true, 3, false, 3},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.what);
        // Before: the background, with a transparent column at the right that stays so.
        std::vector<std::uint32_t> before(side * side, background);
        for (int y = 0; y < side; ++y) before[y * side + side - 1] = 0;
        std::vector<std::uint32_t> shown = before;
        for (int k = 0; k < row.colours; ++k) {
            // Every other pixel of rows of 23, or rows of 16 side by side: never the last column.
            int at = row.scattered ? k / 23 * side + k % 23 * 2 : k / 16 * side + k % 16;
            shown[at] = colour_number(k);
        }
        std::vector<gif_colour> global;
        if (row.global)
            for (int k = 0; k < row.colours; ++k) {
                std::uint32_t p = colour_number(k);
                global.push_back({static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                  static_cast<std::uint8_t>(p)});
            }
        rebuild_request request;
        request.before = before.data();
        request.shown = shown.data();
        request.width = side;
        request.height = side;
        request.delay = 7;
        request.disposal = row.disposal;
        if (row.disposal != 1) request.area = {20, 20, 30, 30};
        request.global = global.data();
        request.global_count = static_cast<int>(global.size());
        rebuild_result result = rebuild_frame(request);
        EXPECT_EQ(result.images, row.images);

        write_file(path("out.gif"), file_of(before, result.bytes, global));
        decoded_gif gif = decode_gif(path("out.gif"));
        ASSERT_TRUE(gif.ok) << gif.error;
        ASSERT_EQ(gif.frames.size(), static_cast<std::size_t>(result.images) + 2);
        std::vector<screen_picture> played = composite_frames(gif);
        EXPECT_TRUE(played[0] == before);
        EXPECT_TRUE(played[static_cast<std::size_t>(result.images)] == shown) << "the picture asked for";
        const decoded_frame& last = gif.frames[static_cast<std::size_t>(result.images)];
        EXPECT_EQ(last.delay, 7);
        EXPECT_EQ(last.disposal, request.disposal);
        for (std::size_t i = 1; i <= static_cast<std::size_t>(result.images); ++i) {
            EXPECT_LE(gif.frames[i].colours.size(), 256U);
            EXPECT_EQ(gif.frames[i].has_local_table, !row.global) << "image " << i;
            if (i < static_cast<std::size_t>(result.images)) {
                EXPECT_EQ(gif.frames[i].delay, 0);
            }
        }
        // The last image's rectangle, which its disposal clears, holds the area.
        EXPECT_LE(last.left, request.area.empty() ? side : request.area.left);
        EXPECT_GE(last.left + last.width, request.area.right);
        EXPECT_EQ((result.last.left == last.left) && (result.last.right == last.left + last.width) &&
                      (result.last.top == last.top) && (result.last.bottom == last.top + last.height),
                  true);
        if (row.disposal != 1) {
            // Cleared, or as the last image found it: the picture the images before it left.
            const screen_picture& found = played[static_cast<std::size_t>(result.images) - 1];
            screen_picture after = shown;
            for (int y = last.top; y < last.top + last.height; ++y)
                for (int x = last.left; x < last.left + last.width; ++x)
                    after[y * side + x] = row.disposal == 2 ? 0 : found[y * side + x];
            EXPECT_TRUE(played.back() == after) << "what its disposal leaves";
            if (row.disposal == 3) {
                EXPECT_TRUE((result.images == 1 ? result.restored.empty() : result.restored == found))
                    << "the screen that the disposal restores";
            }
        }
    }
}

// Only the change is drawn: a frame that changes a few pixels is an image
// over their rectangle, whatever else the pictures hold.
TEST_F(Rebuild, OnlyTheChangedRectangleIsDrawn) {
    std::vector<std::uint32_t> before(side * side, 0);
    for (int i = 0; i < side * side; ++i) before[i] = colour_number(i % 300);  // more colours than one image holds
    std::vector<std::uint32_t> shown = before;
    shown[5 * side + 7] = colour_number(1000);
    shown[9 * side + 3] = colour_number(1001);
    rebuild_request request;
    request.before = before.data();
    request.shown = shown.data();
    request.width = side;
    request.height = side;
    rebuild_result result = rebuild_frame(request);
    EXPECT_EQ(result.images, 1);
    EXPECT_EQ(result.last.left, 3);
    EXPECT_EQ(result.last.top, 5);
    EXPECT_EQ(result.last.right, 8);
    EXPECT_EQ(result.last.bottom, 10);
}

}  // namespace
