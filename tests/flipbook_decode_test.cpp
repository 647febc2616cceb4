// What flipbook writes, judged by an independent decoder (giflib): frames,
// timing, placement, transparency, palettes, comments, looping and pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "folder_test.h"
#include "gif_bytes.h"
#include "giflib_io.h"
#include "run_program.h"
#include "split_frames.h"

namespace {

class FlipbookDecoded : public folder_test {};

// The frame `source` decodes to, for comparing pixels and palette with a frame
// of the animation.
decoded_frame only_frame(const std::string& source) {
    decoded_gif gif = decode_gif(source);
    EXPECT_TRUE(gif.ok) << source << ": " << gif.error;
    EXPECT_EQ(gif.frames.size(), 1u) << source;
    return gif.frames.empty() ? decoded_frame{} : gif.frames[0];
}

TEST_F(FlipbookDecoded, AnimationCarriesEveryFrameSetting) {
    frame_design one = random_design(8, 6, 4, 1);
    one.transparent = 2;
    one.delay = 77;  // the source's own delay and disposal are not carried
    one.disposal = 3;
    frame_design two = random_design(5, 7, 16, 2);
    two.local_table = true;
    two.interlaced = true;
    frame_design three = random_design(3, 3, 2, 3);
    frame_design four = random_design(4, 4, 256, 4);
    four.local_table = true;
    four.transparent = 200;
    const frame_design designs[] = {one, two, three, four};
    std::vector<std::string> sources;
    for (int i = 0; i < 4; ++i) {
        sources.push_back(path("f" + std::to_string(i + 1) + ".gif"));
        ASSERT_TRUE(encode_frame(sources.back(), designs[i]));
    }

    std::vector<std::string> args = {"-d", "10:20*2:30", "-r", "1:2:3:0",   "-x", "0:3:10:1",
                                     "-y", "5:0:2:0",    "-u", "2",         "-l", "2,3-4",
                                     "-n", "3",          "-c", "a comment", "-o", "anim.gif"};
    args.insert(args.end(), sources.begin(), sources.end());
    program_result r = run_program(FLIPBOOK_BIN, args, dir);
    ASSERT_EQ(r.status, 0) << r.err;

    decoded_gif gif = decode_gif(path("anim.gif"));
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(gif.screen_width, 13);
    EXPECT_EQ(gif.screen_height, 11);
    EXPECT_EQ(gif.loop_count, 3);
    EXPECT_EQ(gif.comments, (std::vector<std::string>{credit_text, "a comment"}));
    EXPECT_EQ(gif.global_colours, designs[0].colours);
    ASSERT_EQ(gif.frames.size(), 4u);

    struct expected {
        int left, top, delay, disposal;
        bool user_input, local;
        int transparent;
    } want[] = {
        {0, 5, 10, 1, false, false, 2},
        {3, 0, 20, 2, true, true, -1},
        {10, 2, 20, 3, false, true, -1},
        {1, 0, 30, 0, false, true, 200},
    };
    for (int i = 0; i < 4; ++i) {
        const decoded_frame& f = gif.frames[i];
        decoded_frame source = only_frame(sources[i]);
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        EXPECT_EQ(f.left, want[i].left);
        EXPECT_EQ(f.top, want[i].top);
        EXPECT_EQ(f.width, designs[i].width);
        EXPECT_EQ(f.height, designs[i].height);
        EXPECT_EQ(f.delay, want[i].delay);
        EXPECT_EQ(f.disposal, want[i].disposal);
        EXPECT_EQ(f.user_input, want[i].user_input);
        EXPECT_EQ(f.transparent, want[i].transparent);
        EXPECT_EQ(f.has_local_table, want[i].local);
        EXPECT_EQ(f.interlaced, designs[i].interlaced);
        EXPECT_EQ(f.pixels, designs[i].pixels);
        EXPECT_EQ(f.pixels, source.pixels);
        // A frame with its own palette shows its source's colours; frame 1 uses
        // the global palette, which is its own.
        EXPECT_EQ(f.colours, designs[i].colours);
    }
}

// A comment is written whole, in as many sub-blocks as it needs, and one too
// long for a comment block is cut where a UTF-8 character begins: giflib and
// picdump --json (a real JSON parser reads it) get the same text back.
TEST_F(FlipbookDecoded, LongCommentsAreWrittenWholeAndCutBetweenCharacters) {
    ASSERT_TRUE(encode_frame(path("a.gif"), random_design(2, 2, 2, 5)));
    std::string euro;  // U+20AC, three bytes
    euro += static_cast<char>(0xE2);
    euro += static_cast<char>(0x82);
    euro += static_cast<char>(0xAC);
    std::string long_text;
    while (long_text.size() < 1000) long_text += "Grüße " + euro + " ";
    // Characters begin at 2 + 3n: 65,278 bytes end inside the one at 65,276.
    std::string huge = "xy";
    while (huge.size() < 70000) huge += euro;
    const struct {
        std::string comment;
        std::string kept;
        bool warned;
    } cases[] = {
        {long_text, long_text, false},
        {std::string(255, 'c'), std::string(255, 'c'), false},
        {std::string(256, 'c'), std::string(256, 'c'), false},
        {huge, huge.substr(0, 65276), true},
    };
    for (const auto& c : cases) {
        program_result r = run_program(FLIPBOOK_BIN, {"-c", c.comment, "-o", "c.gif", "a.gif"}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("WARNING: -c comment of ") == 0, c.warned) << r.err;
        decoded_gif gif = decode_gif(path("c.gif"));
        ASSERT_TRUE(gif.ok) << gif.error;
        ASSERT_EQ(gif.comments.size(), 2u);
        EXPECT_EQ(gif.comments[1].size(), c.kept.size());
        EXPECT_TRUE(gif.comments[1] == c.kept);  // not printed: up to 64 KiB
        program_result json = run_program(PICDUMP_BIN, {"--json", "c.gif"}, dir);
        ASSERT_EQ(json.status, 0);
        // The JSON text of a UTF-8 comment is the comment itself between quotes.
        EXPECT_TRUE(json.out.find("\"text\":\"" + c.kept + "\"") != std::string::npos);
    }
}

TEST_F(FlipbookDecoded, LargeFramesCopyManySubBlocks) {
    frame_design big = random_design(300, 200, 256, 9);
    frame_design small = random_design(16, 16, 2, 10);
    ASSERT_TRUE(encode_frame(path("big.gif"), big));
    ASSERT_TRUE(encode_frame(path("small.gif"), small));
    program_result r =
        run_program(FLIPBOOK_BIN, {"-x", "0:284", "-y", "0:184", "-l", "2", "big.gif", "small.gif", "big.gif"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    decoded_gif gif = decode_gif(path("flipbook.gif"));
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_EQ(gif.frames.size(), 3u);
    EXPECT_EQ(gif.frames[0].pixels, big.pixels);
    EXPECT_EQ(gif.frames[1].pixels, small.pixels);
    EXPECT_EQ(gif.frames[1].colours, small.colours);
    EXPECT_EQ(gif.frames[2].pixels, big.pixels);
    EXPECT_EQ(gif.screen_width, 300);
    EXPECT_EQ(gif.screen_height, 200);
}

// The example animation in examples/ is what its parameter file makes, and
// decodes as the parameter file says.
TEST_F(FlipbookDecoded, ExampleAnimationIsReproducible) {
    const std::string root = SOURCE_DIR;
    program_result r = run_program(FLIPBOOK_BIN, {"@examples/bounce.txt", "-o", path("bounce.gif")}, root);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "WARNING: Netscape loop is infinite (0)\n");
    EXPECT_EQ(read_file(path("bounce.gif")), read_file(root + "/examples/bounce.gif"));

    decoded_gif gif = decode_gif(path("bounce.gif"));
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(gif.screen_width, 96);
    EXPECT_EQ(gif.screen_height, 64);
    EXPECT_EQ(gif.loop_count, 0);
    ASSERT_EQ(gif.frames.size(), 13u);
    EXPECT_EQ(gif.frames[0].disposal, 1);
    EXPECT_FALSE(gif.frames[0].has_local_table);
    for (std::size_t i = 1; i < gif.frames.size(); ++i) {
        EXPECT_EQ(gif.frames[i].disposal, 3);
        EXPECT_TRUE(gif.frames[i].has_local_table);
        EXPECT_EQ(gif.frames[i].transparent, 0);
    }
}

std::string join(const std::vector<int>& values) {
    std::string text;
    for (int v : values) text += (text.empty() ? "" : ":") + std::to_string(v);
    return text;
}

// Real animations, split into frame files with our own codec and put together
// again with flipbook, decode to the same frames as the originals.
TEST_F(FlipbookDecoded, CorpusAnimationsSurviveARoundTrip) {
    const std::string root = std::string(TEST_DATA_DIR) + "/corpus";
    int animations = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".gif") continue;
        const std::string original = entry.path().string();
        decoded_gif before = decode_gif(original);
        if (!before.ok || before.frames.size() < 2) continue;
        SCOPED_TRACE(original);
        ++animations;

        std::string work = dir + "/" + entry.path().stem().string();
        std::filesystem::create_directory(work);
        split_result split = split_frames(original, work);
        ASSERT_TRUE(split.ok);
        ASSERT_EQ(split.frames.size(), before.frames.size());

        std::vector<int> delays, disposals, xs, ys;
        for (const auto& f : split.frames) {
            delays.push_back(f.delay);
            disposals.push_back(f.disposal);
            xs.push_back(f.left);
            ys.push_back(f.top);
        }
        // The value lists, one line each however long, and the file names,
        // hundreds at times, go in a parameter file.
        std::vector<std::string> args = {"-o", "out.gif", "-l", "1-" + std::to_string(split.frames.size())};
        if (split.loop_count >= 0) args.insert(args.end(), {"-n", std::to_string(split.loop_count)});
        std::string names =
            "-d " + join(delays) + "\n-r " + join(disposals) + "\n-x " + join(xs) + "\n-y " + join(ys) + "\n";
        for (const auto& f : split.frames) names += std::filesystem::path(f.path).filename().string() + "\n";
        write_file(work + "/frames.txt", names);
        args.push_back("@frames.txt");
        program_result r = run_program(FLIPBOOK_BIN, args, work);
        ASSERT_EQ(r.status, 0) << r.err;

        decoded_gif after = decode_gif(work + "/out.gif");
        ASSERT_TRUE(after.ok) << after.error;
        EXPECT_EQ(after.loop_count, split.loop_count);
        ASSERT_EQ(after.frames.size(), before.frames.size());
        for (std::size_t i = 0; i < before.frames.size(); ++i) {
            const decoded_frame& a = before.frames[i];
            const decoded_frame& b = after.frames[i];
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            EXPECT_EQ(b.left, a.left);
            EXPECT_EQ(b.top, a.top);
            EXPECT_EQ(b.width, a.width);
            EXPECT_EQ(b.height, a.height);
            EXPECT_EQ(b.interlaced, a.interlaced);
            EXPECT_EQ(b.delay, a.delay);
            EXPECT_EQ(b.disposal, a.disposal);
            EXPECT_EQ(b.transparent, a.transparent);
            if (a.colours.empty()) {
                // A frame without any colour table cannot keep one of its own.
                EXPECT_NE(r.err.find("WARNING: frame " + std::to_string(i + 1) + " "), std::string::npos);
            } else {
                EXPECT_EQ(b.colours, a.colours);
            }
            EXPECT_TRUE(b.pixels == a.pixels);
        }
    }
    EXPECT_GT(animations, 0);
}

// The frame set text of a warning: "2-5,7".
std::string frame_set(const std::vector<int>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t last = i;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
        text += (text.empty() ? "" : ",") + std::to_string(numbers[i]);
        if (last > i) text += "-" + std::to_string(numbers[last]);
        i = last + 1;
    }
    return text;
}

// Frames written by real encoders (tests/data/encoders/README.md), assembled:
// every frame keeps its source's transparency, also across the colour profile
// that an image converter writes between graphic control and image; without
// -l every frame shows its source's colours, those the global palette would
// change through a table of their own; -l 1 asks for the global palette on
// purpose, and the warning then names exactly the frames it recolours.
TEST_F(FlipbookDecoded, FramesFromRealEncoders) {
    const std::string root = std::string(TEST_DATA_DIR) + "/encoders/";
    const std::vector<std::string> names = {
        "im-sky.gif",     "im-ball.gif",     "im-ball-profile.gif", "pillow-sky.gif",   "pillow-ball.gif",
        "ffmpeg-sky.gif", "ffmpeg-ball.gif", "gifsicle-ball.gif",   "gifsicle-sky.gif", "gifsicle-anim.gif"};
    const int animation = 10;  // the one source holding two images
    std::vector<decoded_frame> sources;
    std::vector<std::string> args = {"-o", "anim.gif", "-d", "10*"};
    for (const std::string& name : names) {
        decoded_gif gif = decode_gif(root + name);
        ASSERT_TRUE(gif.ok) << name << ": " << gif.error;
        ASSERT_EQ(gif.frames.size(), name == names[animation - 1] ? 2u : 1u) << name;
        sources.push_back(gif.frames[0]);
        args.push_back(root + name);
    }
    ASSERT_GE(sources[2].transparent, 0) << "the profile frame is a transparent one";
    const std::string several = "WARNING: frame 10 (" + root + names[animation - 1] +
                                "): only the first of its 2 images is used; '" + root + names[animation - 1] +
                                "[*]' takes them all\n";

    // Which frames the global palette (frame 1's) recolours, by giflib's reading.
    const std::vector<rgb>& global = sources[0].colours;
    std::vector<int> recoloured;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::vector<rgb>& own = sources[i].colours;
        bool differs = own.size() > global.size();
        for (std::size_t c = 0; !differs && c < own.size(); ++c) differs = own[c] != global[c];
        if (differs) recoloured.push_back(static_cast<int>(i + 1));
    }
    ASSERT_FALSE(recoloured.empty());
    ASSERT_LT(recoloured.size(), sources.size() - 1) << "some frame shares frame 1's palette";
    const std::string set = frame_set(recoloured);

    struct run_case {
        std::vector<std::string> options;
        std::string err;
    } runs[] = {
        {{}, several},
        {{"-l", set}, several},
        {{"-l", "1"},
         several + "WARNING: the global palette changes the colours of frames " + set + "; -l " + set +
             " keeps them\n"},
    };
    int changed = 0;
    for (const run_case& run : runs) {
        std::vector<std::string> all = run.options;
        all.insert(all.end(), args.begin(), args.end());
        program_result r = run_program(FLIPBOOK_BIN, all, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, run.err);
        decoded_gif out = decode_gif(path("anim.gif"));
        ASSERT_TRUE(out.ok) << out.error;
        ASSERT_EQ(out.frames.size(), sources.size());
        bool global_on_purpose = !run.options.empty() && run.options[1] == "1";
        for (std::size_t i = 0; i < sources.size(); ++i) {
            SCOPED_TRACE(names[i] + (run.options.empty() ? "" : " with -l " + run.options[1]));
            const decoded_frame& a = sources[i];
            const decoded_frame& b = out.frames[i];
            EXPECT_EQ(b.transparent, a.transparent);
            ASSERT_TRUE(b.pixels == a.pixels);
            bool kept_colours = true;
            for (std::uint8_t p : a.pixels)
                if (p != a.transparent && (p >= b.colours.size() || b.colours[p] != a.colours[p]))
                    kept_colours = false;
            bool in_set =
                std::find(recoloured.begin(), recoloured.end(), static_cast<int>(i + 1)) != recoloured.end();
            // A warned frame may show other colours (its table differs, but
            // maybe not where its pixels are); every other frame shows its own.
            if (in_set && global_on_purpose) {
                changed += kept_colours ? 0 : 1;
                EXPECT_FALSE(b.has_local_table);
            } else {
                EXPECT_TRUE(kept_colours);
            }
            if (in_set && !global_on_purpose) {
                EXPECT_EQ(b.colours, a.colours) << "its own palette";
            }
            if (!in_set && i > 0) {
                EXPECT_FALSE(b.has_local_table) << "a matching frame needs no table";
            }
        }
    }
    EXPECT_GT(changed, 0) << "the warning names frames whose colours do change";
}

}  // namespace
