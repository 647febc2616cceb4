// The everyday edits, each in one command: one frame's value and the
// sources' own values in a value list, --speed, whole animations moved
// (--offset) and started over a cleared screen (--clear), every frame as a
// still (--stills), the sources' metadata kept, and loop counts in words.
// Outputs are judged by giflib and the test support's compositor.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "composite.h"
#include "folder_test.h"
#include "gif_bytes.h"
#include "giflib_io.h"
#include "run_program.h"

namespace {

// The paths below are built from this string, and globals in one source file are initialised from
// top to bottom, so it has to stay the first of them. The image counts and sizes noted beside the
// paths are what the expected values in the tests are worked out from.
const std::string data_dir = TEST_DATA_DIR;
const std::string ffmpeg_gif = data_dir + "/animations/ffmpeg.gif";              // 8 images, 24x16
const std::string optimised_gif = data_dir + "/animations/gifsicle-o2.gif";      // 8 images, loop count 3
const std::string looping_gif = data_dir + "/corpus/peterdn/animated_loop.gif";  // 4 images, 100x100
const std::string moving_gif = data_dir + "/animations/im-optimized.gif";        // 8 images, 24x16
const std::string colours_gif = data_dir + "/animations/colours.gif";            // 512 colours in image 2

// EXPECT_TRUE rather than ASSERT_TRUE, since the ASSERT macros return without a value and cannot
// be used in a function that returns one. After a failed decode the test therefore goes on with
// whatever was decoded, and a test that indexes frames needs a size check of its own.
decoded_gif decoded(const std::string& path) {
    decoded_gif gif = decode_gif(path);
    EXPECT_TRUE(gif.ok) << path << ": " << gif.error;
    return gif;
}

// One entry per image in file order, in hundredths of a second as GIF stores them, so that a whole
// animation's timing compares in a single EXPECT_EQ.
std::vector<int> delays(const decoded_gif& gif) {
    std::vector<int> out;
    for (const decoded_frame& frame : gif.frames) out.push_back(frame.delay);
    return out;
}

class FlipbookEdits : public folder_test {
protected:
    // Runs the program with the test's folder as its directory: arguments such as "out.gif" stay
    // relative, and the result is read back through path("out.gif").
    program_result run(const std::vector<std::string>& args) const { return run_program(FLIPBOOK_BIN, args, dir); }
};

// A plain one-pixel frame.
std::string pixel_frame() {
    // 0x80 declares a global colour table of two entries, which is why colour_table_bytes gets 2.
    // There is no graphic control extension, so the frame's own delay and disposal are both 0, the
    // values that "keep" must yield in the tests below.
    return gif_header_bytes(1, 1, 0x80) + colour_table_bytes(2) + image_desc_bytes(0, 0, 1, 1, 0) +
           tiny_image_data() + bytes({0x3B});
}

// Value lists that name frames ("N=V", "last=V", "last-K=V") and keep their
// own values ("keep"): what each frame gets, and what is said.
TEST_F(FlipbookEdits, ValueListsNameFramesAndKeepOwnValues) {
    // The source's delays are read from the file and not written out here, so a row states just
    // the frames its list changes.
    const std::vector<int> own = delays(decoded(ffmpeg_gif));
    // Gives the source's delays with some replaced. Frames are numbered from 1 as on the command
    // line, hence the minus one: {8, 200} sets out[7]. The frame must lie within the source's 8,
    // as the index is not checked.
    auto with = [&](std::vector<std::pair<int, int>> changes) {
        std::vector<int> out = own;
        for (auto [frame, delay] : changes) out[static_cast<std::size_t>(frame - 1)] = delay;
        return out;
    };
    // How the less obvious rows come out with 8 frames: "keep*7:200" spends seven items on frames
    // 1 to 7 and gives 200 to frame 8. "last-1=5:6:7" starts at frame 7, so 5 and 6 land on frames
    // 7 and 8, and 7 would need a frame 9. "last-8" would be frame 0, so nothing changes. Where
    // two -d options name the same frame, the later one holds: "20*" and then "3=keep" gives frame
    // 3 its own delay back.
    struct row {
        const char* what;
        std::vector<std::string> args;  // before the source
        std::vector<int> delays;
        std::string err;
        // Rows that leave this out expect success. A warning alone does not change the status, so
        // such rows have a text in err and still 0 here.
        int status = 0;
    } rows[] = {
        {"hold the last frame", {"-d", "last=200"}, with({{8, 200}}), ""},
        {"retime one frame", {"-d", "3=50"}, with({{3, 50}}), ""},
        {"keep every delay but the last, in turn", {"-d", "keep*7:200"}, with({{8, 200}}), ""},
        {"from frame 3 on, in turn", {"-d", "3=31:32"}, with({{3, 31}, {4, 32}}), ""},
        {"the last two", {"-d", "last-1=71:72"}, with({{7, 71}, {8, 72}}), ""},
        {"every frame but one keeps its own",
         {"-d", "20*", "-d", "3=keep"},
         {20, 20, own[2], 20, 20, 20, 20, 20},
         ""},
        {"keep as a fill", {"-d", "9:keep*"}, with({{1, 9}}), ""},
        {"named after the names, from the last", {"-d", "1=5", "-d", "last=6"}, with({{1, 5}, {8, 6}}), ""},
        {"past the last frame",
         {"-d", "last-1=5:6:7"},
         with({{7, 5}, {8, 6}}),
         "WARNING: -d \"last-1=5:6:7\": some items name frames past the last one (8) and set none\n"},
        {"a frame before the first",
         {"-d", "last-8=5"},
         own,
         "WARNING: -d \"last-8=5\": some items name frames past the last one (8) and set none\n"},
        {"no frame",
         {"-d", "x=5"},
         {},
         "-d option: \"x\" in item \"x=5\" is no frame (a number from 1 to 32767, last, or last-N)\n",
         1},
        {"frame 0",
         {"-d", "0=5"},
         {},
         "-d option: \"0\" in item \"0=5\" is no frame (a number from 1 to 32767, last, or last-N)\n",
         1},
        {"past the frames a list can name",
         {"-d", "99999999999=5"},
         {},
         "-d option: \"99999999999\" in item \"99999999999=5\" is no frame (a number from 1 to 32767, last, or "
         "last-N)\n",
         1},
        {"the hold-the-last-frame mistake warns",
         {"-d", "200"},
         with({{1, 200}}),
         "WARNING: -d sets frame 1 of 8 (each -d starts again at frame 1; -d '200*' sets every frame)\n"},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"-o", "out.gif", ffmpeg_gif + "[*]"});
        // The rows share one output name. Without this, a run that wrote nothing could pass on the
        // file left by the row before.
        std::remove(path("out.gif").c_str());
        program_result r = run(args);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.err, row.err);
        // A refused command has no output to decode, and its row's delays are empty.
        if (row.status != 0) continue;
        EXPECT_EQ(delays(decoded(path("out.gif"))), row.delays);
    }
}

// The same forms for the other lists and for plain frames: positions and
// disposal named by frame, and a plain frame's own value is the default.
TEST_F(FlipbookEdits, NamedFramesForEveryListAndPlainFrames) {
    const std::string frame = file("p.gif", pixel_frame());
    // Each later option overrides one frame of an earlier one. "-r 1*" sets disposal 1 on the
    // three frames and "last=keep" returns frame 3 to its own 0; "-d 10*" sets 10 on them and
    // "last-1=keep" returns frame 2 to its own 0, which is what brings the warning about short
    // delays.
    program_result r = run({"-o", "out.gif", "-x", "2=3", "-y", "last=4", "-r", "1*", "-r", "last=keep", "-d", "10*",
                            "-d", "last-1=keep", frame, frame, frame});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "WARNING: frame 2 has a delay under 0.02 s, which browsers play as 0.1 s\n");
    decoded_gif gif = decoded(path("out.gif"));
    // Stops the test here on a wrong count, because the lines below index frames 0 to 2 directly.
    ASSERT_EQ(gif.frames.size(), 3U);
    EXPECT_EQ(delays(gif), (std::vector<int>{10, 0, 10}));
    EXPECT_EQ(gif.frames[1].left, 3);
    EXPECT_EQ(gif.frames[2].top, 4);
    EXPECT_EQ(gif.frames[0].disposal, 1);
    EXPECT_EQ(gif.frames[2].disposal, 0);
}

// --speed scales every delay, from what browsers play (0 and 1 as 10), with
// the rounding carried so the total stays within half a hundredth.
TEST_F(FlipbookEdits, SpeedScalesEveryDelay) {
    const std::string frame = file("p.gif", pixel_frame());
    // The expected delays are differences between rounded running totals, not delays rounded one
    // by one. For 10:10:10 at 3 the totals 3.33, 6.67 and 10 round to 3, 7 and 10, which gives 3,
    // 4, 3; rounding each alone would give 3, 3, 3 and lose a hundredth. For 3:3 at 2 the totals
    // 1.5 and 3 round to 2 and 3, giving 2, 1. For 0:1:20 at 2 the first two count as 10 each, so
    // 5, 5, 10. 40000 at 0.5 would be 80000, more than the 16-bit delay field holds, so it stops
    // at 65535.
    struct row {
        const char* delays;  // -d
        const char* speed;
        std::vector<int> written;
        std::string err;
        int status = 0;
    } rows[] = {
        {"10:10:10", "3", {3, 4, 3}, ""},
        {"7:7:7:7:7:7:7:7:7", "3", {2, 3, 2, 2, 3, 2, 2, 3, 2}, ""},
        {"0:1:20", "2", {5, 5, 10}, ""},
        {"7:7", "0.5", {14, 14}, ""},
        {"10:10:10", "1.5", {7, 6, 7}, ""},
        {"40000:40000",
         "0.5",
         {65535, 65535},
         "WARNING: --speed makes the delay of frames 1-2 longer than 655.35 s: they get 65535\n"},
        {"3:3", "2", {2, 1}, "WARNING: frame 2 has a delay under 0.02 s, which browsers play as 0.1 s\n"},
        {"10:10",
         "0",
         {},
         "ERROR: --speed \"0\" is not a factor from 0.001 to 1000 (2 plays twice as fast, 0.5 at half speed)\n",
         1},
        {"10:10",
         "fast",
         {},
         "ERROR: --speed \"fast\" is not a factor from 0.001 to 1000 (2 plays twice as fast, 0.5 at half speed)\n",
         1},
        {"10:10",
         "2x",
         {},
         "ERROR: --speed \"2x\" is not a factor from 0.001 to 1000 (2 plays twice as fast, 0.5 at half speed)\n",
         1},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(std::string(row.delays) + " at " + row.speed);
        // Both spellings of a long option, "--speed 3" and "--speed=3", must give the same files
        // and the same messages.
        for (bool attached : {false, true}) {
            std::vector<std::string> args = {"-o", "out.gif", "-d", row.delays};
            if (attached) {
                args.push_back(std::string("--speed=") + row.speed);
            } else {
                args.insert(args.end(), {"--speed", row.speed});
            }
            // One frame for each expected delay, which matches the number of values in the row's
            // -d list. The refused rows expect no delays but list two values, so they get two
            // frames and the factor is the one thing wrong with the command.
            for (std::size_t i = 0; i < std::max<std::size_t>(row.written.size(), 2); ++i) args.push_back(frame);
            std::remove(path("out.gif").c_str());
            program_result r = run(args);
            EXPECT_EQ(r.status, row.status);
            EXPECT_EQ(r.err, row.err);
            if (row.status == 0) {
                EXPECT_EQ(delays(decoded(path("out.gif"))), row.written);
            }
        }
    }
    // Applied after every other timing, and shown by -v as written.
    program_result r = run({"-v", "-o", "out.gif", "--speed", "2", ffmpeg_gif + "[1-2]", "-d", "last=30"});
    // The -d after the source still reaches frame 2, whose 30 is halved to 15 although --speed
    // stands earlier on the command line.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(delays(decoded(path("out.gif"))), (std::vector<int>{5, 15}));
    // Looks for frame 2's line in the -v table with 15, the scaled delay, and not the 30 that was
    // asked for.
    EXPECT_NE(r.out.find("\n    2     15  "), std::string::npos) << r.out;
}

// A source's images composed as its own screen shows them, moved by an offset
// onto a screen of the output's size, over `under` (transparent when empty).
screen_picture moved_picture(const decoded_gif& source, std::size_t images, int dx, int dy, const decoded_gif& out,
                             std::size_t frames_before) {
    // Builds the expected picture without asking the program: the first frames_before frames of
    // the output serve as the background, then the source's first `images` images go on top with
    // their positions shifted, and the last composed picture is the answer. With frames_before 0
    // the source starts on an empty screen. The other fields of each frame, such as disposal, are
    // copied unchanged, so the source's images act on each other as they do in its own file.
    decoded_gif want;
    want.screen_width = out.screen_width;
    want.screen_height = out.screen_height;
    want.frames.assign(out.frames.begin(), out.frames.begin() + static_cast<std::ptrdiff_t>(frames_before));
    // `images` must be from 1 to the number of source frames: the index is not checked, and with
    // no frames at all back() below would have nothing to return.
    for (std::size_t i = 0; i < images; ++i) {
        decoded_frame frame = source.frames[i];
        frame.left += dx;
        frame.top += dy;
        want.frames.push_back(frame);
    }
    return composite_frames(want).back();
}

// Whole animations moved by --offset and started over a cleared screen by
// --clear: every frame shows its source's picture, moved, and the screen
// grows to hold the moved canvas.
TEST_F(FlipbookEdits, WholeAnimationsMovedAndCleared) {
    const decoded_gif big = decoded(looping_gif);
    const decoded_gif small = decoded(moving_gif);
    // The expected screen is the larger of the first animation's 100x100 and the moved 24x16
    // canvas. At 38,42 the canvas ends at 62,58 and the screen stays 100x100; at 90,95 it ends at
    // 114,111 and the screen grows to that. 38,42 is the centre, as (100 - 24) / 2 is 38 and (100
    // - 16) / 2 is 42.
    struct row {
        const char* what;
        std::vector<std::string> between;  // options between the two sources
        int dx, dy;
        bool cleared;
        int width, height;
        const char* rebuilt;
    } rows[] = {
        {"centred over a cleared screen", {"--clear", "--offset", "38,42"}, 38, 42, true, 100, 100, "4"},
        {"moved past the edge: the screen grows", {"--offset=90,95"}, 90, 95, false, 114, 111, "none"},
        {"cleared, not moved", {"--clear"}, 0, 0, true, 100, 100, "4"},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = {"-v", "-o", "out.gif", looping_gif + "[*]"};
        // The options must stand between the two sources, because --offset and --clear act on the
        // animation that follows them. In front of the first source they would move that one
        // instead.
        args.insert(args.end(), row.between.begin(), row.between.end());
        args.push_back(moving_gif + "[*]");
        program_result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out.ends_with(std::string("      Rebuilt frames: ") + row.rebuilt + "\n")) << r.out;
        decoded_gif gif = decoded(path("out.gif"));
        EXPECT_EQ(gif.screen_width, row.width);
        EXPECT_EQ(gif.screen_height, row.height);
        // Guards the indexing below, which counts the second animation's images from
        // big.frames.size().
        ASSERT_EQ(gif.frames.size(), big.frames.size() + small.frames.size());
        std::vector<screen_picture> shown = composite_frames(gif);
        // The first animation must come through unmoved, on the output's screen size. This also
        // has to hold for the loop below, which in the uncleared row uses these output frames as
        // its background.
        for (std::size_t i = 0; i < big.frames.size(); ++i)
            EXPECT_TRUE(shown[i] == moved_picture(big, i + 1, 0, 0, gif, 0)) << "frame " << i + 1;
        // After --clear the second animation is compared over an empty screen; otherwise over what
        // the 4 images of the first one leave behind.
        std::size_t before = row.cleared ? 0 : big.frames.size();
        for (std::size_t i = 0; i < small.frames.size(); ++i) {
            screen_picture want = moved_picture(small, i + 1, row.dx, row.dy, gif, before);
            EXPECT_TRUE(shown[big.frames.size() + i] == want) << "frame " << big.frames.size() + i + 1;
        }
        // The moved images keep their own positions, moved, and count as no option's.
        EXPECT_EQ(gif.frames[big.frames.size() + 1].left, small.frames[1].left + row.dx);
        EXPECT_EQ(gif.frames[big.frames.size() + 1].top, small.frames[1].top + row.dy);
    }
}

// Wrong uses of the two options, and the exact words for each. A value that starts with a minus
// sign reaches the number check only when attached: "--offset=-5,0" is refused as a bad position,
// while "--offset" "-5,0" is refused as an option without its argument. "-c" "--speed" falls under
// the same rule, so -c does not take the next option as its comment text. The last row is a mere
// warning with status 0, since a trailing --clear has nothing to act on.
TEST_F(FlipbookEdits, OffsetAndClearRefusals) {
    const std::string frame = file("p.gif", pixel_frame());
    struct row {
        std::vector<std::string> args;
        int status;
        std::string err;
    } rows[] = {
        {{"--offset", "5", frame},
         1,
         "ERROR: --offset \"5\" is not X,Y (two numbers from 0 to 65535, such as 160,75)\n"},
        {{"--offset=-5,0", frame},
         1,
         "ERROR: --offset \"-5,0\" is not X,Y (two numbers from 0 to 65535, such as 160,75)\n"},
        {{"--offset", "-5,0", frame}, 1, "--offset option expects an argument\n"},
        {{"--offset", "5,5", frame},
         1,
         "ERROR: --offset moves or clears the images of the next animation ('NAME[*]'), and " + frame +
             " is a plain frame: place it with -x and -y\n"},
        {{"--clear=yes", frame}, 1, "ERROR: --clear takes no value\n"},
        {{"-c", "--speed", "2", frame}, 1, "-c option expects an argument\n"},
        {{frame, "--clear"}, 0, "WARNING: --clear is followed by no animation ('NAME[*]'): it clears nothing\n"},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.args.front());
        std::vector<std::string> args = {"-o", "out.gif"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        program_result r = run(args);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.err, row.err);
    }
}

// --stills: every frame a GIF file of its own, named by its number, showing
// the picture the frame shows in the animation, copied or drawn anew.
TEST_F(FlipbookEdits, EveryFrameAsAStill) {
    // The names also fix the numbering: frames are counted by their place in the output, not in
    // the source, and padded to equal width, so 8 stills are st-1 to st-8 and 12 are st-01 to
    // st-12. "[-1-1:3]" runs from the last image to the first in steps of 3, images 8, 5 and 2,
    // hence three stills.
    struct row {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> names;
        std::string err;
    } rows[] = {
        {"optimised frames",
         {optimised_gif + "[*]"},
         {"st-1.gif", "st-2.gif", "st-3.gif", "st-4.gif", "st-5.gif", "st-6.gif", "st-7.gif", "st-8.gif"},
         ""},
        {"reversed, from a video encoder", {ffmpeg_gif + "[-1-1:3]"}, {"st-1.gif", "st-2.gif", "st-3.gif"}, ""},
        {"more colours than one image holds",
         {colours_gif + "[*]"},
         {"st-1.gif", "st-2.gif"},
         "WARNING: frame 2 (" + colours_gif +
             "[2]) shows more colours than one image holds: it is drawn by several images, and browsers show "
             "each but the last for 0.1 s\n"},
        {"joined, moved and cleared",
         {looping_gif + "[3-4]", "--clear", "--offset", "5,6", moving_gif + "[2-4]", moving_gif + "[1]",
          looping_gif + "[1]", moving_gif + "[8]", moving_gif + "[7]", moving_gif + "[6]", moving_gif + "[5]",
          moving_gif + "[4]"},
         {"st-01.gif", "st-02.gif", "st-03.gif", "st-04.gif", "st-05.gif", "st-06.gif", "st-07.gif", "st-08.gif",
          "st-09.gif", "st-10.gif", "st-11.gif", "st-12.gif"},
         ""},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = {"-o", "anim.gif"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        // The same arguments are run first without --stills, and that animation gives the expected
        // pictures. The test thus compares stills with the animation; whether the animation itself
        // matches its sources is for the other tests.
        program_result animation = run(args);
        ASSERT_EQ(animation.status, 0) << animation.err;
        std::vector<screen_picture> want = composite_frames(decoded(path("anim.gif")));
        // args[1] is the value of -o. It has to be replaced before "--stills" is inserted at the
        // front, which shifts each argument by one place.
        args[1] = "st.gif";
        args.insert(args.begin(), "--stills");
        program_result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, row.err);
        ASSERT_EQ(want.size(), row.names.size());
        for (std::size_t i = 0; i < row.names.size(); ++i) {
            decoded_gif still = decoded(path(row.names[i]));
            // The last composed picture is taken because a still may consist of several images:
            // frame 2 of the row with many colours is complete only after its last one.
            EXPECT_TRUE(composite_frames(still).back() == want[i]) << row.names[i] << " shows another picture";
            // A still carries no loop count, even when its source does, as the optimised one with
            // its count of 3.
            EXPECT_EQ(still.loop_count, -1);
            // The next row reuses names such as st-1.gif, so a still left here could hide one that
            // was not written.
            std::remove(path(row.names[i]).c_str());
        }
        EXPECT_EQ(leftovers(dir), "");
        EXPECT_TRUE(read_file(path("st.gif")).empty()) << "no file of the output's own name";
    }
}

TEST_F(FlipbookEdits, StillsFailWholeAndSayWhatWasWritten) {
    // A directory under the name of the third still makes that one write fail, while the names
    // before and after it remain free.
    ASSERT_EQ(mkdir(path("st-3.gif").c_str(), 0755), 0);
    program_result r = run({"--stills", "-o", "st.gif", optimised_gif + "[1-4]"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(
        r.err.ends_with("ERROR: output file st-3.gif was not written\n"
                        "ERROR: stills st-1.gif to st-2.gif were written before it\n"))
        << r.err;
    // Writing goes in frame order and ends at the first failure: the stills before it remain on
    // disk, as the message says, and the fourth is not attempted.
    EXPECT_FALSE(read_file(path("st-2.gif")).empty());
    EXPECT_TRUE(read_file(path("st-4.gif")).empty());

    // The refusal must leave standard output empty, so that a program reading from a pipe gets no
    // partial GIF.
    r = run({"--stills", "-o", "-", optimised_gif + "[1-4]"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: --stills writes a file for each frame, which standard output cannot hold\n");
    EXPECT_EQ(r.out, "");

    // A name without an extension takes the number at its end.
    r = run({"--stills", "-o", "frames", optimised_gif + "[1-2]"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(read_file(path("frames-1")).empty());
    EXPECT_FALSE(read_file(path("frames-2")).empty());
}

// An extension block, whole: introducer, label, the given sub-blocks, terminator.
std::string extension(int label, const std::vector<std::string>& sub_blocks) {
    // Each sub-block is preceded by its length in one byte, so a block may have at most 255 bytes,
    // and an empty one would read as the terminator and end the extension early. For label 0xFE
    // and "mine" the result is 21 FE 04, the four letters, 00.
    std::string s = bytes({0x21, label});
    for (const std::string& block : sub_blocks) s += static_cast<char>(block.size()) + block;
    return s + bytes({0});
}

// A two-image animation whose first image has `metadata` in front of it,
// after a credit comment and a looping extension of an earlier run.
std::string animation_with(const std::string& metadata) {
    // The order of the parts is what the test relies on. The credit comment and looping extension
    // stand in front of the metadata and must not be carried over, and the comment between the
    // second image and the trailer must be left behind because it does not precede the first
    // image. 0x81 declares four colours, matching colour_table_bytes(4).
    return gif_header_bytes(2, 1, 0x81) + colour_table_bytes(4) +
           extension(0xFE, {"flipbook V1.0 (C) 2026 an earlier run"}) +
           extension(0xFF, {"NETSCAPE2.0", bytes({1, 3, 0})}) + metadata + image_desc_bytes(0, 0, 2, 1, 0) +
           bytes({0x02, 0x02, 0x04, 0x0A, 0x00}) + image_desc_bytes(1, 0, 1, 1, 0) + tiny_image_data() +
           extension(0xFE, {"after the first image"}) + bytes({0x3B});
}

// The blocks of kinds comment and application in picdump --json's report.
std::vector<std::string> metadata_blocks(const std::string& file) {
    // picdump is used only to locate the blocks. The bytes returned are cut from the file itself
    // by offset and length, so a comparison covers the sub-block division too, and not just the
    // text picdump would show.
    program_result r = run_program(PICDUMP_BIN, {"--json", file});
    EXPECT_EQ(r.status, 0) << r.err;
    nlohmann::json report = nlohmann::json::parse(r.out);
    std::vector<std::string> kinds;
    std::string bytes_of = read_file(file);
    for (const nlohmann::json& block : report["blocks"]) {
        std::string kind = block["kind"];
        // Other kinds of block are skipped, while the order of the rest is kept, since the test
        // checks the order as well.
        if (kind != "comment" && kind != "application") continue;
        kinds.push_back(bytes_of.substr(block["offset"].get<std::size_t>(), block["length"].get<std::size_t>()));
    }
    return kinds;
}

// The comments and application extensions before a source's first image are
// kept, byte for byte, once per source, after the output's own blocks; this
// program's credit comments and looping extensions are not taken again.
TEST_F(FlipbookEdits, SourceMetadataIsKept) {
    // Two sub-blocks, so that a comment whose text is kept but joined into one block would still
    // fail the comparison.
    const std::string comment = extension(0xFE, {"made by hand", " in two parts"});
    const std::string xmp = extension(0xFF, {"XMP DataXMP", std::string(200, 'x'), "<x/>"});
    const std::string profile_a = extension(0xFF, {"ICCRGBG1012", std::string(40, 'a')});
    // Same identifier as profile_a with other contents: one output can keep a single colour
    // profile, so joining the two has to give a warning, whereas two sources with profile_a do
    // not.
    const std::string profile_b = extension(0xFF, {"ICCRGBG1012", std::string(40, 'b')});
    const std::string a = file("a.gif", animation_with(comment + xmp + profile_a));
    const std::string b = file("b.gif", animation_with(extension(0xFE, {"b's note"}) + profile_b));
    const std::string c = file("c.gif", animation_with(profile_a));
    const std::string plain = file("p.gif", gif_header_bytes(1, 1, 0x80) + colour_table_bytes(2) +
                                                extension(0xFE, {"a plain frame's note"}) +
                                                image_desc_bytes(0, 0, 1, 1, 0) + tiny_image_data() + bytes({0x3B}));
    // The first three characters of the version, such as "1.2" from "1.2.3", which fits as long as
    // major and minor have one digit each.
    const std::string credit = "flipbook V" + std::string(PROJECT_VERSION).substr(0, 3);
    // In the second row b.gif is named twice but its blocks appear once, at its first use, and
    // a.gif loses its profile because b.gif's came first. The rows have to run in this order: the
    // first one rewrites a.gif, and the later ones read that rewritten file.
    struct row {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> kept;  // after the credit comment, -c and the looping extension
        std::string err;
    } rows[] = {
        {"in-place re-time, twice", {"-d", "5*", "a.gif[*]"}, {comment, xmp, profile_a}, ""},
        {"once per source, in source order",
         {"b.gif[1]", "a.gif[*]", "b.gif[2]", "p.gif"},
         {extension(0xFE, {"b's note"}), profile_b, comment, xmp},
         "WARNING: a.gif has another colour profile than b.gif: the first is kept\n"},
        {"the same profile twice is written once", {"a.gif[*]", "c.gif[*]"}, {comment, xmp, profile_a}, ""},
        {"plain frames bring none", {"p.gif", "p.gif"}, {}, ""},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.what);
        // The row's label decides how it runs: a label that starts with "in-place" writes over
        // a.gif and runs twice, so rewording it changes the test.
        bool in_place = std::string(row.what).starts_with("in-place");
        std::vector<std::string> args = {"-o", in_place ? "a.gif" : "out.gif", "-c", "mine", "-d", "10*"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        // On the second pass a.gif already holds the credit, the "mine" comment and the kept
        // blocks from the first. The expected list is the same after both, so repeated edits must
        // not pile up copies, not even of the -c text.
        for (int pass = 0; pass < (in_place ? 2 : 1); ++pass) {
            program_result r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, row.err);
        }
        std::vector<std::string> blocks = metadata_blocks(path(in_place ? "a.gif" : "out.gif"));
        ASSERT_GE(blocks.size(), 2U);
        EXPECT_NE(blocks[0].find(credit), std::string::npos) << "the credit comment first";
        EXPECT_EQ(blocks[1], extension(0xFE, {"mine"}));
        std::size_t from = 2;
        // The looping extension is optional in the output. When present it comes third, and it is
        // stepped over so that the rest is just what came from the sources.
        if (blocks.size() > from && blocks[from].find("NETSCAPE2.0") != std::string::npos) ++from;
        EXPECT_EQ(std::vector<std::string>(blocks.begin() + static_cast<std::ptrdiff_t>(from), blocks.end()),
                  row.kept);
    }
}

// Loop counts in words: -v and picdump say how many times browsers play.
TEST_F(FlipbookEdits, LoopCountsSaidAsPlays) {
    const std::string frame = file("p.gif", pixel_frame());
    // The loop count says how often the animation is repeated after the first showing, so a count
    // of 1 means 2 plays and 3 means 4. 0 means forever, and no looping extension at all means a
    // single play. A nullptr requires the line to be absent, which is different from not checking
    // it.
    struct row {
        std::vector<std::string> loop;
        const char* summary;  // the -v line, or nullptr for none
        const char* report;   // picdump's line, or nullptr for none
        const char* check;    // picdump --check's words
    } rows[] = {
        {{}, nullptr, nullptr, "plays once"},
        {{"-n", "0"},
         "       Netscape loop: 0 (plays forever)\n",
         "|                plays: forever\n",
         "loops forever"},
        {{"-n", "1"},
         "       Netscape loop: 1 (plays 2 times)\n",
         "|                plays: 2 times (loop count 1)\n",
         "plays 2 times"},
        {{"-n", "3"},
         "       Netscape loop: 3 (plays 4 times)\n",
         "|                plays: 4 times (loop count 3)\n",
         "plays 4 times"},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.check);
        // One frame with a delay of 10 makes the animation last 0.10 s, the figure that the
        // --check text below is expected to begin with.
        std::vector<std::string> args = {"-v", "-o", "out.gif", "-d", "10", frame};
        args.insert(args.end(), row.loop.begin(), row.loop.end());
        program_result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        if (row.summary != nullptr) {
            EXPECT_NE(r.out.find(row.summary), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out.find("Netscape loop"), std::string::npos) << r.out;
        }
        // The written file is read by the second program as well, so its wording is tested against
        // the stored loop count and not against the option.
        program_result report = run_program(PICDUMP_BIN, {path("out.gif")});
        if (row.report != nullptr) {
            EXPECT_NE(report.out.find(row.report), std::string::npos) << report.out;
        } else {
            EXPECT_EQ(report.out.find("plays:"), std::string::npos) << report.out;
        }
        program_result check = run_program(PICDUMP_BIN, {"--check", path("out.gif")});
        EXPECT_NE(check.out.find(std::string("0.10 s, ") + row.check + "\n"), std::string::npos) << check.out;
    }
}

}  // namespace
