// --squeeze: every squeezed animation, decoded by giflib and composed as
// browsers show it, plays the same pictures for the same times as the run
// without the option, and is never larger.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "composite.h"
#include "folder_test.h"
#include "gif_bytes.h"
#include "gif_image.h"
#include "giflib_io.h"
#include "run_program.h"

namespace {

const std::string squeeze_data = std::string(TEST_DATA_DIR) + "/squeeze/";
const std::string animation_data = std::string(TEST_DATA_DIR) + "/animations/";
const std::string encoder_data = std::string(TEST_DATA_DIR) + "/encoders/";

// One stretch of what a browser plays: a picture and how long it stays, in
// hundredths (a delay under 2 is played as 10). Consecutive frames that show
// one picture are one stretch, except where a frame waits for input.
struct stretch {
    screen_picture picture;
    long duration;
    bool waits;
    bool operator==(const stretch&) const = default;
};

std::vector<stretch> played(const decoded_gif& gif) {
    std::vector<screen_picture> pictures = composite_frames(gif);
    std::vector<stretch> stretches;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const decoded_frame& frame = gif.frames[i];
        long duration = frame.delay < 2 ? 10 : frame.delay;
        if (!stretches.empty() && !frame.user_input && !stretches.back().waits &&
            stretches.back().picture == pictures[i]) {
            stretches.back().duration += duration;
        } else {
            stretches.push_back({pictures[i], duration, frame.user_input});
        }
    }
    return stretches;
}

std::size_t file_size(const std::string& path) { return read_file(path).size(); }

class squeeze_test : public folder_test {
protected:
    // Runs the arguments with and without --squeeze and holds the two outputs
    // against each other: the same play and loop count, and the squeezed no
    // larger, unless `as_is` (an animation taken whole, which is held against
    // its own file by the caller, and keeps the blocks that a plain run drops).
    void expect_same_play(const std::vector<std::string>& args, const std::string& label, bool as_is = false) {
        std::vector<std::string> plain_args = {"-o", path("plain.gif")};
        plain_args.insert(plain_args.end(), args.begin(), args.end());
        std::vector<std::string> squeeze_args = {"--squeeze", "-o", path("small.gif")};
        squeeze_args.insert(squeeze_args.end(), args.begin(), args.end());
        program_result plain = run_program(FLIPBOOK_BIN, plain_args, dir);
        program_result small = run_program(FLIPBOOK_BIN, squeeze_args, dir);
        ASSERT_EQ(plain.status, 0) << label << ": " << plain.err;
        ASSERT_EQ(small.status, 0) << label << ": " << small.err;
        EXPECT_EQ(small.err.find("--squeeze"), std::string::npos) << label << ": " << small.err;
        decoded_gif want = decode_gif(path("plain.gif"));
        decoded_gif got = decode_gif(path("small.gif"));
        ASSERT_TRUE(want.ok) << label << ": " << want.error;
        ASSERT_TRUE(got.ok) << label << ": giflib refuses the squeezed file: " << got.error;
        EXPECT_EQ(got.screen_width, want.screen_width) << label;
        EXPECT_EQ(got.screen_height, want.screen_height) << label;
        EXPECT_EQ(got.loop_count, want.loop_count) << label;
        EXPECT_TRUE(played(got) == played(want)) << label << ": the squeezed animation plays differently";
        if (!as_is) {
            EXPECT_LE(file_size(path("small.gif")), file_size(path("plain.gif"))) << label;
        }
    }
};

// Real encoders' animations, each taken whole: never larger than the file itself.
TEST_F(squeeze_test, whole_animations_play_the_same_and_are_never_larger) {
    const std::vector<std::string> files = {
        squeeze_data + "ff-default.gif",    squeeze_data + "ff-diff-rect.gif",   squeeze_data + "ff-naive.gif",
        squeeze_data + "ff-per-frame.gif",  squeeze_data + "held.gif",           squeeze_data + "drawtext.gif",
        squeeze_data + "im-plain.gif",      squeeze_data + "im-layers.gif",      squeeze_data + "pillow.gif",
        animation_data + "im-whole.gif",    animation_data + "im-optimized.gif", animation_data + "ffmpeg.gif",
        animation_data + "gifsicle-o2.gif", animation_data + "colours.gif",      encoder_data + "gifsicle-anim.gif",
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        expect_same_play({file + "[*]"}, file, true);
        EXPECT_LE(file_size(path("small.gif")), file_size(file)) << file << ": larger than the animation itself";
    }
}

// Edits and assemblies: never larger than the same run without the option.
TEST_F(squeeze_test, edits_and_assemblies_play_the_same) {
    const std::vector<std::vector<std::string>> runs = {
        {squeeze_data + "ff-default.gif[-1-1]"},
        {squeeze_data + "im-layers.gif[1-5:2]", squeeze_data + "held.gif[3]"},
        {"-d", "7*", squeeze_data + "ff-diff-rect.gif[*]"},
        {"-n", "2", "-c", "made by hand", animation_data + "im-optimized.gif[2,4,6]"},
        {encoder_data + "ffmpeg-ball.gif", encoder_data + "im-sky.gif", encoder_data + "pillow-ball.gif"},
        {"-x", "0:20", "-d", "30:0", "-u", "2", encoder_data + "gifsicle-ball.gif", encoder_data + "im-ball.gif"},
    };
    for (const std::vector<std::string>& run : runs) {
        std::string label;
        for (const std::string& arg : run) label += arg + " ";
        SCOPED_TRACE(label);
        expect_same_play(run, label);
    }
}

// Without the option the animation carries the credit comment; squeezed it
// does not, and the user's comment stays.
TEST_F(squeeze_test, the_credit_goes_and_the_users_comment_stays) {
    program_result run = run_program(
        FLIPBOOK_BIN, {"--squeeze", "-c", "kept", "-o", path("small.gif"), squeeze_data + "held.gif[*]"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    decoded_gif got = decode_gif(path("small.gif"));
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.comments, std::vector<std::string>{"kept"});
}

// An animation taken as it is keeps its own blocks: here an XMP packet.
TEST_F(squeeze_test, an_animation_taken_as_it_is_keeps_its_application_extensions) {
    const std::string source = std::string(TEST_DATA_DIR) + "/corpus/image-gif/samples-beacon_xmp.gif";
    program_result run = run_program(FLIPBOOK_BIN, {"--squeeze", "-o", path("small.gif"), source + "[*]"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string small = read_file(path("small.gif"));
    EXPECT_NE(small.find("XMP DataXMP"), std::string::npos);
    EXPECT_LE(small.size(), file_size(source));
}

// An animation of identical 2x2 frames with the given delays and input flags.
std::string same_frames(const std::vector<int>& delays, const std::vector<bool>& waits) {
    std::string gif = gif_header_bytes(2, 2, 0x80) + colour_table_bytes(2);
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> indexes = {1, 0, 0, 1};
    gif_encode_image_data(indexes.data(), indexes.size(), 2, data);
    for (std::size_t i = 0; i < delays.size(); ++i) {
        gif += bytes({0x21, 0xF9, 4, waits[i] ? 0x06 : 0x04}) + le16(delays[i]) + bytes({0, 0});
        gif += bytes({0x2C}) + le16(0) + le16(0) + le16(2) + le16(2) + bytes({0});
        gif += std::string(data.begin(), data.end());
    }
    return gif + bytes({0x3B});
}

// Identical frames merge only where browsers play the sum as the parts.
TEST_F(squeeze_test, identical_frames_merge_only_where_the_play_stays_the_same) {
    struct merge_case {
        const char* name;
        std::vector<int> delays;
        std::vector<bool> waits;
        std::size_t images;  // in the squeezed file
    };
    const merge_case cases[] = {
        {"held frames", {5, 7, 9}, {false, false, false}, 1},
        {"delays of 0", {0, 0}, {false, false}, 2},
        {"a delay of 1 before one of 5", {1, 5}, {false, false}, 2},
        {"a frame that waits for input", {5, 5}, {false, true}, 2},
        {"a sum beyond 65535", {40000, 40000}, {false, false}, 2},
        {"a sum of 65535", {30000, 35535, 4}, {false, false, false}, 2},
    };
    for (const merge_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = file("same.gif", same_frames(c.delays, c.waits));
        expect_same_play({source + "[*]"}, c.name, true);
        decoded_gif got = decode_gif(path("small.gif"));
        EXPECT_EQ(got.frames.size(), c.images);
        EXPECT_LE(file_size(path("small.gif")), file_size(source));
    }
}

// Pixels that turn transparent again need the frame before them cleared:
// an image over the whole screen, disposed to the background, then a
// single pixel, then the whole screen again and its restoring.
TEST_F(squeeze_test, pixels_that_turn_transparent_play_the_same) {
    std::string gif = gif_header_bytes(4, 4, 0x81) + colour_table_bytes(4);
    auto image = [](int left, int top, int width, int height, std::uint8_t index) {
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t> indexes(static_cast<std::size_t>(width * height), index);
        gif_encode_image_data(indexes.data(), indexes.size(), 2, data);
        return bytes({0x2C}) + le16(left) + le16(top) + le16(width) + le16(height) + bytes({0}) +
               std::string(data.begin(), data.end());
    };
    auto control = [](int disposal) { return bytes({0x21, 0xF9, 4, disposal << 2}) + le16(10) + bytes({0, 0}); };
    gif += control(2) + image(0, 0, 4, 4, 1);
    gif += control(1) + image(1, 1, 1, 1, 2);
    gif += control(3) + image(0, 0, 4, 4, 3);
    gif += control(2) + image(2, 0, 2, 4, 1);
    gif += control(0) + image(3, 3, 1, 1, 2);
    gif += bytes({0x3B});
    std::string source = file("clears.gif", gif);
    expect_same_play({source + "[*]"}, "clears", true);
    EXPECT_LE(file_size(path("small.gif")), gif.size());
}

// A frame whose picture differs from the one before only where that one's
// disposal restored the screen, outside the frame's own image, is a frame
// of its own: merged, the restored pixel would keep the colour it had.
TEST_F(squeeze_test, a_picture_changed_only_by_a_disposal_is_not_merged) {
    std::string gif = gif_header_bytes(4, 4, 0x81) + colour_table_bytes(4);
    auto image = [](int left, int top, std::uint8_t index) {
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t> indexes(left == 0 && top == 0 ? 16 : 1, index);
        gif_encode_image_data(indexes.data(), indexes.size(), 2, data);
        int side = left == 0 && top == 0 ? 4 : 1;
        return bytes({0x2C}) + le16(left) + le16(top) + le16(side) + le16(side) + bytes({0}) +
               std::string(data.begin(), data.end());
    };
    auto control = [](int disposal) { return bytes({0x21, 0xF9, 4, disposal << 2}) + le16(10) + bytes({0, 0}); };
    gif += control(1) + image(0, 0, 1);  // the whole screen in colour 1
    gif += control(3) + image(3, 3, 2);  // one pixel of colour 2, restored after
    gif += control(1) + image(1, 0, 1);  // colour 1 over colour 1, on another row
    gif += bytes({0x3B});
    std::string source = file("restored.gif", gif);
    expect_same_play({source + "[*]"}, "restored", true);
}

// -v says what the squeeze did.
TEST_F(squeeze_test, verbose_says_what_the_squeeze_did) {
    program_result run =
        run_program(FLIPBOOK_BIN, {"-v", "--squeeze", "-o", path("small.gif"), squeeze_data + "held.gif[*]"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string size = std::to_string(file_size(path("small.gif")));
    EXPECT_NE(run.out.find("             Squeeze: 1413 -> " + size + " bytes\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("       Images merged: 19 of 20\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("      Frames written: 1, 1 of them encoded anew\n"), std::string::npos) << run.out;
}

}  // namespace
