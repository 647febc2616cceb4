// Frames taken from animations ("anim.gif[SEL]"), judged by giflib and by
// playing the result frame by frame against the original animations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "composite.h"
#include "folder_test.h"
#include "gif_bytes.h"
#include "giflib_io.h"
#include "run_program.h"

namespace {

const char* const data_dir = TEST_DATA_DIR;

decoded_gif decoded(const std::string& path) {
    decoded_gif gif = decode_gif(path);
    EXPECT_TRUE(gif.ok) << path << ": " << gif.error;
    return gif;
}

class FlipbookAnimation : public folder_test {
protected:
    program_result run(const std::vector<std::string>& args, const std::string& input = "") const {
        return run_program(FLIPBOOK_BIN, args, dir, input);
    }
};

// Animations from the corpus and from real encoders, with disposal to the
// background and to the previous picture, transparency, local tables,
// interlacing and optimised frames that cover part of the screen.
const char* const animations[] = {
    "corpus/peterdn/animated_loop.gif",
    "corpus/peterdn/animated_loop_interlaced.gif",
    "corpus/peterdn/animated_noloop.gif",
    "corpus/peterdn/animated_transparent_firstframerestoreprev_loop.gif",
    "corpus/peterdn/animated_transparent_frame_restorebackground_loop.gif",
    "corpus/peterdn/animated_transparent_frame_restoreprev_loop.gif",
    "corpus/pygif-suite/dispose-restore-previous.gif",
    "corpus/pygif-suite/gif87a-animation.gif",
    "corpus/pygif-suite/high-color.gif",
    "corpus/wuffs/artificial-gif-multiple-loop-counts.gif",
    "corpus/wuffs/muybridge.gif",
    "corpus/image-gif/samples-moon_impact.gif",
    "animations/im-whole.gif",
    "animations/im-optimized.gif",
    "animations/ffmpeg.gif",
    "animations/gifsicle-o2.gif",
};

// Re-timed, loop-changed or copied whole, an animation plays exactly as the
// original did; only what the edit asks for changes.
TEST_F(FlipbookAnimation, EditedAnimationsPlayAsTheOriginals) {
    struct edit {
        std::vector<std::string> options;
        int delay;  // -1: the original's
        int loop;   // -2: the original's
    } edits[] = {
        {{"-d", "20*"}, 20, -2},
        {{"-n", "5"}, -1, 5},
        {{}, -1, -2},
    };
    for (const char* name : animations) {
        const std::string source = std::string(data_dir) + "/" + name;
        decoded_gif original = decoded(source);
        std::vector<screen_picture> want = composite_frames(original);
        for (const edit& e : edits) {
            SCOPED_TRACE(std::string(name) + " " + (e.options.empty() ? "" : e.options[0]));
            std::vector<std::string> args = e.options;
            args.insert(args.end(), {"-o", "out.gif", source + "[*]"});
            program_result r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            decoded_gif gif = decoded(path("out.gif"));
            ASSERT_EQ(gif.frames.size(), original.frames.size());
            EXPECT_EQ(gif.screen_width, original.screen_width);
            EXPECT_EQ(gif.screen_height, original.screen_height);
            EXPECT_EQ(gif.loop_count, e.loop == -2 ? original.loop_count : e.loop);
            for (std::size_t i = 0; i < gif.frames.size(); ++i) {
                EXPECT_EQ(gif.frames[i].delay, e.delay < 0 ? original.frames[i].delay : e.delay) << "frame " << i + 1;
                EXPECT_EQ(gif.frames[i].disposal, original.frames[i].disposal) << "frame " << i + 1;
            }
            EXPECT_TRUE(composite_frames(gif) == want) << "the animation plays differently";
        }
    }
}

// Cut, thinned, reversed, joined, mixed with plain frames and partly
// overridden by options: each frame plays as its image did in its source,
// placed and timed as the options say.
TEST_F(FlipbookAnimation, SelectedImagesPlayAsTheyWereDrawn) {
    const std::map<std::string, std::string> files = {
        {"W", std::string(data_dir) + "/animations/im-whole.gif"},
        {"O", std::string(data_dir) + "/animations/gifsicle-o2.gif"},
        {"F", std::string(data_dir) + "/animations/ffmpeg.gif"},
        {"L", std::string(data_dir) + "/corpus/peterdn/animated_loop.gif"},
        {"P", std::string(data_dir) + "/encoders/im-ball.gif"},
    };
    std::map<std::string, decoded_gif> sources;
    for (const auto& [key, file] : files) sources[key] = decoded(file);

    // An image of a source by key and number, and what options change in it.
    struct pick {
        std::string key;
        int image;
        int left = -1, top = -1, delay = -1, disposal = -1;
    };
    struct row {
        const char* what;
        std::vector<std::string> args;  // "W[1-3]" stands for the file of W
        std::vector<pick> picks;
    } rows[] = {
        {"cut", {"W[1-3]"}, {{"W", 1}, {"W", 2}, {"W", 3}}},
        {"cut of optimised frames", {"O[1-4]"}, {{"O", 1}, {"O", 2}, {"O", 3}, {"O", 4}}},
        {"every other frame", {"W[1,3,5,7]"}, {{"W", 1}, {"W", 3}, {"W", 5}, {"W", 7}}},
        {"reverse", {"W[8-1]"}, {{"W", 8}, {"W", 7}, {"W", 6}, {"W", 5}, {"W", 4}, {"W", 3}, {"W", 2}, {"W", 1}}},
        {"join", {"L[*]", "F[1-3]"}, {{"L", 1}, {"L", 2}, {"L", 3}, {"L", 4}, {"F", 1}, {"F", 2}, {"F", 3}}},
        {"mixed with plain frames", {"P", "W[2,2]", "P"}, {{"P", 1, 0, 0}, {"W", 2}, {"W", 2}, {"P", 1, 0, 0}}},
        {"options override some images",
         {"-d", "5:6", "-x", "0:2", "-y", "0:1", "-r", "2*", "O[1-3]", "-d", "9"},
         {{"O", 1, -1, -1, 9, 2}, {"O", 2, 2, 1, 6, 2}, {"O", 3, -1, -1, -1, 2}}},
        {"value lists count the selected images",
         {"-x", "0:0:0:3", "L[2,1]", "W[1]", "P"},
         {{"L", 2, 0}, {"L", 1}, {"W", 1}, {"P", 1, 3, 0}}},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = {"-o", "out.gif"};
        for (const std::string& arg : row.args) {
            auto found = files.find(arg.substr(0, 1));
            args.push_back(found != files.end() && (arg.size() == 1 || arg[1] == '[') ? found->second + arg.substr(1)
                                                                                      : arg);
        }
        program_result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        decoded_gif gif = decoded(path("out.gif"));
        ASSERT_EQ(gif.frames.size(), row.picks.size());

        // What the frames should play like: the picked images as decoded from
        // their sources, on the output's screen.
        decoded_gif want;
        want.screen_width = gif.screen_width;
        want.screen_height = gif.screen_height;
        int width = 0;
        int height = 0;
        for (const pick& p : row.picks) {
            const decoded_gif& source = sources[p.key];
            decoded_frame frame = source.frames[static_cast<std::size_t>(p.image - 1)];
            if (p.left >= 0) frame.left = p.left;
            if (p.top >= 0) frame.top = p.top;
            if (p.delay >= 0) frame.delay = p.delay;
            if (p.disposal >= 0) frame.disposal = p.disposal;
            if (p.key == "P") frame.delay = frame.disposal = 0;  // a plain frame's come from the options
            width = std::max({width, frame.left + frame.width, source.screen_width});
            height = std::max({height, frame.top + frame.height, source.screen_height});
            want.frames.push_back(frame);
        }
        EXPECT_EQ(gif.screen_width, width);
        EXPECT_EQ(gif.screen_height, height);
        for (std::size_t i = 0; i < gif.frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            EXPECT_EQ(gif.frames[i].left, want.frames[i].left);
            EXPECT_EQ(gif.frames[i].top, want.frames[i].top);
            EXPECT_EQ(gif.frames[i].delay, want.frames[i].delay);
            EXPECT_EQ(gif.frames[i].disposal, want.frames[i].disposal);
            EXPECT_EQ(gif.frames[i].transparent, want.frames[i].transparent);
            EXPECT_EQ(gif.frames[i].pixels, want.frames[i].pixels);
        }
        EXPECT_TRUE(composite_frames(gif) == composite_frames(want)) << "the frames play differently";
    }
}

// Image data of two pixels of colour 0: codes clear, 0, 0, end in 3 bits.
std::string two_pixel_data() { return bytes({0x02, 0x02, 0x04, 0x0A, 0x00}); }

// A small animation of three images on a 2x1 screen: a whole one, one that
// covers the right pixel only, and a whole one with transparency.
std::string three_images() {
    return gif_header_bytes(2, 1, 0x81) + colour_table_bytes(4) + bytes({0x21, 0xFF, 0x0B}) + "NETSCAPE2.0" +
           bytes({3, 1, 7, 0, 0}) + graphic_control_bytes(0x04, 10, 0) + image_desc_bytes(0, 0, 2, 1, 0) +
           two_pixel_data() + graphic_control_bytes(0x08, 20, 0) + image_desc_bytes(1, 0, 1, 1, 0) +
           tiny_image_data() + graphic_control_bytes(0x05, 30, 3) + image_desc_bytes(0, 0, 2, 1, 0) +
           two_pixel_data() + bytes({0x3B});
}

std::string one_image() {
    return gif_header_bytes(1, 1, 0x80) + colour_table_bytes(2) + image_desc_bytes(0, 0, 1, 1, 0) +
           tiny_image_data() + bytes({0x3B});
}

// The refusals, before anything is written, and both warnings.
TEST_F(FlipbookAnimation, RefusalsAndWarnings) {
    write_file(path("a.gif"), three_images());
    write_file(path("one.gif"), one_image());
    write_file(path("x[2]"), one_image());
    write_file(path("empty.gif"), gif_header_bytes(1, 1, 0x80) + colour_table_bytes(2) + bytes({0x3B}));
    write_file(path("text.gif"), "not a picture");
    write_file(path("huge.gif"), gif_header_bytes(5000, 4000, 0x80) + colour_table_bytes(2) +
                                     image_desc_bytes(0, 0, 1, 1, 0) + tiny_image_data() +
                                     image_desc_bytes(1, 0, 1, 1, 0) + tiny_image_data() + bytes({0x3B}));
    const std::string invalid =
        ": invalid image selection (items separated by \",\": a number from 1, or from -1 for the last, a range "
        "A-B or *, either followed by a step :S)\n";
    struct row {
        std::vector<std::string> args;
        int status;
        std::string err;
    } rows[] = {
        {{"a.gif[x]"}, 1, "ERROR: a.gif[x]" + invalid},
        {{"a.gif[]"}, 1, "ERROR: a.gif[]" + invalid},
        {{"a.gif[0]"}, 1, "ERROR: a.gif[0]" + invalid},
        {{"a.gif[1-]"}, 1, "ERROR: a.gif[1-]" + invalid},
        {{"a.gif[1,,2]"}, 1, "ERROR: a.gif[1,,2]" + invalid},
        {{"a.gif[5:2]"}, 1, "ERROR: a.gif[5:2]" + invalid},
        {{"a.gif[*:0]"}, 1, "ERROR: a.gif[*:0]" + invalid},
        {{"a.gif[3-1:-1]"}, 1, "ERROR: a.gif[3-1:-1]" + invalid},
        {{"a.gif[-4]"}, 1, "ERROR: a.gif has 3 images; image -4 does not exist\n"},
        {{"one.gif", "a.gif[4]"}, 1, "ERROR: a.gif has 3 images; image 4 does not exist\n"},
        {{"a.gif[1,2-7]"}, 1, "ERROR: a.gif has 3 images; image 7 does not exist\n"},
        {{"one.gif[2]"}, 1, "ERROR: one.gif has 1 image; image 2 does not exist\n"},
        {{"missing.gif[1]"}, 1, "ERROR: cannot open missing.gif: No such file or directory\n"},
        {{"text.gif[*]"}, 1, "ERROR: text.gif is not a GIF file\n"},
        {{"empty.gif[*]"}, 1, "ERROR: empty.gif holds no image\n"},
        {{"x[2]"}, 0, ""},  // a file of that name is taken whole
        {{"a.gif[*]"}, 0, ""},
        {{"a.gif[1-3,1-2]"}, 0, ""},
        {{"-d", "10*", "huge.gif[2,1]"},
         0,
         "WARNING: the screen (5000 by 4000) or an image is over 16777216 pixels, too large to play: frames from "
         "animations are copied as they stand\n"},
        // Images out of order are rebuilt where needed, without a word.
        {{"a.gif[2-1]"}, 0, ""},
        {{"a.gif[1,3]"}, 0, ""},
        {{"a.gif[3,2,3]"}, 0, ""},
        {{"a.gif"},
         0,
         "WARNING: frame 1 (a.gif): only the first of its 3 images is used; 'a.gif[*]' takes them all\n"},
        // A list that misses selected images leaves them their own values, and
        // says so, as it does for plain frames; frames named by number do not warn.
        {{"-d", "5:6", "-r", "2", "a.gif[1-3]"},
         0,
         "WARNING: -d sets frames 1-2 of 3 (each -d starts again at frame 1; -d '5*' sets every frame)\n"
         "WARNING: -r sets frame 1 of 3 (each -r starts again at frame 1; -r '2*' sets every frame)\n"},
        {{"-d", "1=5:6", "-r", "last=2", "-x", "2=keep", "a.gif[1-3]"}, 0, ""},
        {{"-x", "0", "-y", "0:0", "a.gif[1-3]"},
         0,
         "WARNING: -x sets frame 1 of 3 (each -x starts again at frame 1; -x '0*' sets every frame)\n"
         "WARNING: -y sets frames 1-2 of 3 (each -y starts again at frame 1; -y '0*' sets every frame)\n"},
        {{"-d", "5", "a.gif[1-3]", "one.gif"},
         0,
         "WARNING: -d sets frame 1 of 4 (each -d starts again at frame 1; -d '5*' sets every frame)\n"
         "WARNING: frame 4 has a delay under 0.02 s, which browsers play as 0.1 s\n"},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.args.back());
        std::remove(path("flipbook.gif").c_str());
        program_result r = run(row.args);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(read_file(path("flipbook.gif")).empty(), row.status != 0) << "written only by a good run";
    }
    // A plain frame from a pipe is read once: the selected images are then copied as they stand.
    program_result piped = run({"-d", "10*", "a.gif[2,1]", "/dev/fd/0"}, one_image());
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err,
              "WARNING: /dev/fd/0 cannot be read twice, which frames from animations need to be checked against "
              "their sources' pictures: they are copied as they stand\n");
    EXPECT_EQ(decoded(path("flipbook.gif")).frames.size(), 3U);
    // A pipe cannot be walked and then seeked: refused before anything is written.
    program_result r = run({"/dev/fd/0[1]"}, three_images());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "ERROR: /dev/fd/0 is not a regular file: images are selected by seeking, which a pipe or device cannot "
              "do\n");
    // Standard input is read once into a file of its own, which serves both.
    for (const char* standard_input : {"/dev/stdin", "-"}) {
        SCOPED_TRACE(standard_input);
        program_result frame = run({"-d", "10*", "a.gif[2,1]", standard_input}, one_image());
        EXPECT_EQ(frame.status, 0);
        EXPECT_EQ(frame.err, "");
        EXPECT_EQ(decoded(path("flipbook.gif")).frames.size(), 3U);
        program_result selected = run({std::string(standard_input) + "[2,1]"}, three_images());
        EXPECT_EQ(selected.status, 0);
        EXPECT_EQ(selected.err, "");
        EXPECT_EQ(decoded(path("flipbook.gif")).frames.size(), 2U);
        // Its comment is copied from the file it was read into.
        // Behind the header (13 bytes) and its table (12).
        const std::string commented = three_images().insert(13 + 12, comment_bytes("kept note"));
        program_result noted = run({std::string(standard_input) + "[2,1]"}, commented);
        EXPECT_EQ(noted.status, 0) << noted.err;
        EXPECT_NE(read_file(path("flipbook.gif")).find(comment_bytes("kept note")), std::string::npos);
    }
}

// Runs flipbook on the parameter file `list`, made a FIFO, whose first line is
// `first`; once flipbook has read past that line, `between` runs, and only
// then does the parameter file end. The run is held between the index of the
// sources named on that line and the copy of their images.
template <typename Between>
program_result run_held(const std::string& dir, const std::string& list, const std::vector<std::string>& args,
                        const std::string& first, Between between) {
    std::remove(list.c_str());
    EXPECT_EQ(mkfifo(list.c_str(), 0600), 0);
    program_result r;
    std::thread run([&] { r = run_program(FLIPBOOK_BIN, args, dir); });
    // Opened without waiting, so that a run that never opens it cannot hold the test.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 3000; ++tries) {
        fd = open(list.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd >= 0) {
        fcntl(fd, F_SETFL, 0);
        void (*saved)(int) = std::signal(SIGPIPE, SIG_IGN);
        // More blank lines than the pipe holds: the write ends only once
        // flipbook reads again after the first line, whose sources it has
        // indexed by then.
        std::string text = first + "\n" + std::string(std::size_t{160} * 1024, '\n');
        for (std::size_t done = 0; done < text.size();) {
            ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        between();
        close(fd);
        std::signal(SIGPIPE, saved);
    }
    run.join();
    EXPECT_GE(fd, 0) << "flipbook never opened " << list;
    return r;
}

// A source rewritten at the same size and time, whose image data still ends
// at the byte where it ended, but in other sub-blocks: the copy steps over
// the length bytes to that terminator and counts them, and the count tells.
TEST_F(FlipbookAnimation, ASourceRewrittenWithOtherSubBlocksIsCaught) {
    auto source = [](const std::string& image_2_data) {
        return gif_header_bytes(2, 1, 0x81) + colour_table_bytes(4) + image_desc_bytes(0, 0, 2, 1, 0) +
               two_pixel_data() + image_desc_bytes(1, 0, 1, 1, 0) + image_2_data + image_desc_bytes(0, 0, 2, 1, 0) +
               two_pixel_data() + bytes({0x3B});
    };
    // One sub-block of 4 bytes, or two of 1 and 2: the terminator stands at the same byte.
    const std::string one = source(bytes({0x02, 0x04, 0x44, 0x01, 0x00, 0x00, 0x00}));
    const std::string two = source(bytes({0x02, 0x01, 0x44, 0x02, 0x01, 0x00, 0x00}));
    ASSERT_EQ(one.size(), two.size());
    const struct timespec indexed_time[2] = {{1000000000, 5}, {1000000000, 5}};
    write_file(path("a.gif"), one);
    ASSERT_EQ(utimensat(AT_FDCWD, path("a.gif").c_str(), indexed_time, 0), 0);
    write_file(path("out.gif"), "kept");
    program_result r =
        run_held(dir, path("list.txt"), {"-d", "10*", "-o", "out.gif", "@list.txt"}, "a.gif[1-3]", [&] {
            write_file(path("a.gif"), two);
            utimensat(AT_FDCWD, path("a.gif").c_str(), indexed_time, 0);
        });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "ERROR: a.gif changed after it was indexed\n") << r.err;
    EXPECT_EQ(read_file(path("out.gif")), "kept");
}

// A source rewritten between its index and the copy of its images (the same
// size, other bytes) ends the run and names the file; an existing output
// stays as it was. The file's time tells it; where a rewrite keeps the time,
// data that no longer ends where it ended tells it.
TEST_F(FlipbookAnimation, ASourceChangedAfterItsIndexIsCaught) {
    const std::string original = three_images();
    const std::string image_2 = image_desc_bytes(1, 0, 1, 1, 0) + tiny_image_data();
    const std::size_t at = original.find(image_2) + 10;  // the image's data
    std::string other_pixel = original, other_layout = original;
    other_pixel[at + 2] = 0x45;   // a pixel of its data
    other_layout[at + 1] = 0x01;  // its first sub-block's length
    const struct timespec indexed_time[2] = {{1000000000, 5}, {1000000000, 5}};
    const struct timespec later_time[2] = {{1000000000, 6}, {1000000000, 6}};
    const std::string changed = "ERROR: a.gif changed after it was indexed";
    struct row {
        const char* what;
        std::string bytes;
        const struct timespec* time;
        std::string output;
        std::string err;
    } rows[] = {
        {"other bytes, a later time", other_pixel, later_time, "out.gif", changed + "\n"},
        {"other layout, the same time", other_layout, indexed_time, "out.gif", changed + "\n"},
        {"written as it goes", other_pixel, later_time, "/dev/stdout",
         changed + "; the output written so far is incomplete\n"},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.what);
        write_file(path("a.gif"), original);
        ASSERT_EQ(utimensat(AT_FDCWD, path("a.gif").c_str(), indexed_time, 0), 0);
        write_file(path("out.gif"), "kept");
        program_result r = run_held(dir, path("list.txt"), {"-o", row.output, "@list.txt"}, "a.gif[1-3]", [&] {
            write_file(path("a.gif"), row.bytes);
            utimensat(AT_FDCWD, path("a.gif").c_str(), row.time, 0);
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), row.err) << r.err;
        EXPECT_EQ(read_file(path("out.gif")), "kept");
    }
    // One image taken alone is rebuilt from what the planner reads: caught there too.
    write_file(path("a.gif"), original);
    ASSERT_EQ(utimensat(AT_FDCWD, path("a.gif").c_str(), indexed_time, 0), 0);
    program_result alone = run_held(dir, path("list.txt"), {"-o", "out.gif", "@list.txt"}, "a.gif[2]", [&] {
        write_file(path("a.gif"), other_pixel);
        utimensat(AT_FDCWD, path("a.gif").c_str(), later_time, 0);
    });
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.err.substr(0, alone.err.find('\n') + 1), changed + "\n") << alone.err;
    EXPECT_EQ(read_file(path("out.gif")), "kept");
    // Left alone, the source is copied.
    write_file(path("a.gif"), original);
    program_result r = run_held(dir, path("list.txt"), {"-o", "out.gif", "@list.txt"}, "a.gif[1-3]", [] {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(decoded(path("out.gif")).frames.size(), 3u);
}

// Selected images count as frames where they are read: value lists, frame sets
// and the summary see them, each with its own values where no option reached.
TEST_F(FlipbookAnimation, SummaryShowsEachSelectedImage) {
    write_file(path("a.gif"), three_images());
    write_file(path("one.gif"), one_image());
    program_result r = run({"-v", "-d", "7:8", "a.gif[3,2]", "one.gif", "a.gif[1]", "-u", "3", "-x", "0:0:0:1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.find("FRAME")),
              "FRAME  DELAY  U/INPUT  REPLACE  XPOS  YPOS  PALETTE  FILENAME\n"
              "    1      7      off     None     0     0   global  a.gif[3]\n"
              "    2      8      off  Bckgrnd     0     0   global  a.gif[2]\n"
              "    3      0       on  O/Write     0     0   global  one.gif\n"
              "    4     10      off     None     1     0   global  a.gif[1]\n"
              "      Rebuilt frames: none\n");
    // The first source's loop count, and its screen.
    decoded_gif gif = decoded(path("flipbook.gif"));
    EXPECT_EQ(gif.loop_count, 7);
    EXPECT_EQ(gif.screen_width, 3);
    EXPECT_EQ(gif.screen_height, 1);
    EXPECT_EQ(gif.frames[0].transparent, 3);
}

// A source's image keeps its place wherever the file puts it (0 to 65535);
// only a number typed on the command line wraps at 16 bits.
TEST_F(FlipbookAnimation, ImagesKeepPositionsBeyond32767) {
    write_file(path("far.gif"), gif_header_bytes(65535, 40001, 0x80) + colour_table_bytes(2) +
                                    image_desc_bytes(0, 0, 1, 1, 0) + tiny_image_data() +
                                    image_desc_bytes(65534, 40000, 1, 1, 0) + tiny_image_data() + bytes({0x3B}));
    program_result r = run({"-o", "out.gif", "far.gif[2]"});
    ASSERT_EQ(r.status, 0) << r.err;
    decoded_gif gif = decoded(path("out.gif"));
    ASSERT_EQ(gif.frames.size(), 1u);
    EXPECT_EQ(gif.frames[0].left, 65534);
    EXPECT_EQ(gif.frames[0].top, 40000);
    EXPECT_EQ(gif.screen_width, 65535);
    program_result typed = run({"-o", "out.gif", "-x", "40000", "far.gif[2]"});
    EXPECT_EQ(typed.status, 1);
    EXPECT_NE(typed.err.find("negative position -25536,40000"), std::string::npos) << typed.err;
}

// Written in one pass to a pipe, the animation is the same bytes as in a file:
// the sources' screens are known before the first byte.
// An animation many times larger than the memory sources are read through:
// taken forwards, backwards and in pieces, each frame is its image as it
// stands, and a file output holds exactly the bytes of a pipe output.
TEST_F(FlipbookAnimation, LargeAnimationsCopyWholeInEveryOrder) {
    const int count = 300;
    std::string animation = gif_header_bytes(8, 8, 0x81) + colour_table_bytes(4);
    std::string frames;  // as the output must hold them
    for (int i = 0; i < count; ++i) {
        std::string data;
        for (int k = 0; k < 1000 + i; ++k) data.push_back(static_cast<char>((i * 7 + k * 13) & 0xFF));
        animation += graphic_control_bytes(0x04, i % 50, 0) + image_desc_bytes(0, 0, 8, 8, 0x81) +
                     colour_table_bytes(4) + bytes({0x02}) + chain_bytes(data);
        frames += graphic_control_bytes(0x04, i % 50, 0) + image_desc_bytes(0, 0, 8, 8, 0x81) +
                  colour_table_bytes(4) + bytes({0x02}) + chain_bytes(data);
    }
    write_file(path("big.gif"), animation + bytes({0x3B}));
    ASSERT_GT(animation.size(), std::size_t{2} * 128 * 1024);
    const std::string all = "big.gif[*]", reverse = "big.gif[300-1]";

    program_result forward = run({"-o", "forward.gif", all});
    ASSERT_EQ(forward.status, 0) << forward.err;
    const std::string written = read_file(path("forward.gif"));
    ASSERT_GT(written.size(), frames.size());
    EXPECT_TRUE(written.ends_with(frames + bytes({0x3B}))) << "the frames are not the images as they stand";
    program_result pipe = run({"-o", "/dev/stdout", all});
    ASSERT_EQ(pipe.status, 0) << pipe.err;
    EXPECT_EQ(written, pipe.out) << "the file output has bytes the pipe output has not";
    // Reversed twice, the animation is the forward copy again, byte for byte.
    ASSERT_EQ(run({"-o", "reverse.gif", reverse}).status, 0);
    program_result back = run({"-o", "back.gif", "reverse.gif[300-1]"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(read_file(path("back.gif")), written);
    // In pieces, backwards and forwards across the file, the same frames come out.
    program_result pieces = run({"-o", "pieces.gif", "big.gif[1-100]", "big.gif[101-200,201-300]"});
    ASSERT_EQ(pieces.status, 0) << pieces.err;
    EXPECT_EQ(read_file(path("pieces.gif")), written);
}

TEST_F(FlipbookAnimation, PipeOutputIsTheFileOutput) {
    const std::string source = std::string(data_dir) + "/animations/gifsicle-o2.gif";
    program_result file = run({"-o", "out.gif", source + "[3-2]", source + "[8]"});
    ASSERT_EQ(file.status, 0) << file.err;
    program_result pipe = run({"-o", "/dev/stdout", source + "[3-2]", source + "[8]"});
    ASSERT_EQ(pipe.status, 0) << pipe.err;
    EXPECT_EQ(pipe.out, read_file(path("out.gif")));
    EXPECT_EQ(pipe.out.substr(6, 4), le16(24) + le16(16));
}

// Image data of pixels 1, 2 and of the single pixel 3, in 3-bit codes.
std::string pixels_1_2_data() { return bytes({0x02, 0x02, 0x8C, 0x0A, 0x00}); }
std::string pixel_3_data() { return bytes({0x02, 0x02, 0x5C, 0x01, 0x00}); }

// A 2x1 animation whose third picture is transparent on the right: colours
// 1, 2 (kept); colour 3 on the right, cleared by disposal 2; colour 0 on the
// left (kept). Its pictures: [1 2], [1 3], [0 .].
std::string clearing_images() {
    return gif_header_bytes(2, 1, 0x81) + colour_table_bytes(4) + graphic_control_bytes(0x04, 10, 0) +
           image_desc_bytes(0, 0, 2, 1, 0) + pixels_1_2_data() + graphic_control_bytes(0x08, 10, 0) +
           image_desc_bytes(1, 0, 1, 1, 0) + pixel_3_data() + graphic_control_bytes(0x04, 10, 0) +
           image_desc_bytes(0, 0, 1, 1, 0) + tiny_image_data() + bytes({0x3B});
}

// A 2x1 animation whose second image covers the screen with a transparent
// left pixel: its pictures are [1 2] and [1 3].
std::string covering_transparent() {
    return gif_header_bytes(2, 1, 0x81) + colour_table_bytes(4) + graphic_control_bytes(0x04, 10, 0) +
           image_desc_bytes(0, 0, 2, 1, 0) + pixels_1_2_data() + graphic_control_bytes(0x05, 10, 0) +
           image_desc_bytes(0, 0, 2, 1, 0) + uncompressed_image_data(bytes({0, 3}), 2) + bytes({0x3B});
}

// A plain 2x1 frame of colour 0.
std::string opaque_pair() {
    return gif_header_bytes(2, 1, 0x81) + colour_table_bytes(4) + image_desc_bytes(0, 0, 2, 1, 0) + two_pixel_data() +
           bytes({0x3B});
}

// A 16x16 animation: a whole image of 256 colours (disposal 1), a two-colour
// 2x1 image disposed to the background, and a 1x1 image of colour 0 that
// leaves the second pixel of the top row transparent.
std::string many_colours() {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    return gif_header_bytes(16, 16, 0x87) + colour_table_bytes(256) + graphic_control_bytes(0x04, 10, 0) +
           image_desc_bytes(0, 0, 16, 16, 0) + uncompressed_image_data(all) + graphic_control_bytes(0x08, 10, 0) +
           image_desc_bytes(0, 0, 2, 1, 0) + uncompressed_image_data(bytes({5, 6})) +
           graphic_control_bytes(0x04, 10, 0) + image_desc_bytes(0, 0, 1, 1, 0) + tiny_image_data() + bytes({0x3B});
}

// Every frame of an edit shows the picture its source shows at its image,
// played from the source's first image over what the output showed before
// the run began. Judged by giflib and the test support's compositor.
TEST_F(FlipbookAnimation, EveryFrameShowsItsSourcesPicture) {
    write_file(path("c.gif"), clearing_images());
    write_file(path("p.gif"), opaque_pair());
    write_file(path("m.gif"), many_colours());
    write_file(path("t.gif"), covering_transparent());
    const std::map<std::string, std::string> files = {
        {"F", std::string(data_dir) + "/animations/ffmpeg.gif"},
        {"O", std::string(data_dir) + "/animations/gifsicle-o2.gif"},
        {"I", std::string(data_dir) + "/animations/im-optimized.gif"},
        {"W", std::string(data_dir) + "/animations/im-whole.gif"},
        {"K", std::string(data_dir) + "/animations/colours.gif"},
        {"B", std::string(data_dir) + "/corpus/peterdn/animated_transparent_frame_restorebackground_loop.gif"},
        {"R", std::string(data_dir) + "/corpus/peterdn/animated_transparent_frame_restoreprev_loop.gif"},
        {"D", std::string(data_dir) + "/corpus/pygif-suite/dispose-restore-previous.gif"},
        {"C", path("c.gif")},
        {"P", path("p.gif")},
        {"M", path("m.gif")},
        {"T", path("t.gif")},
    };
    std::map<std::string, decoded_gif> sources;
    for (const auto& [key, file] : files) sources[key] = decoded(file);
    // A frame: its source's key and image; "P" is a plain frame, not judged.
    // A frame that options place otherwise ends its run and is not judged.
    struct pick {
        std::string key;
        int image = 1;
        bool fixed = false;
    };
    struct row {
        const char* what;
        std::vector<std::string> args;  // "F[1-3]" stands for the file of F
        std::vector<pick> picks;
        const char* rebuilt;             // the -v line's frames
        std::string err;                 // with NAME for the path of the first frame's source
        std::vector<int> carriers = {};  // output image (from 1) that shows each frame; empty: one each
    };
    auto range = [](const std::string& key, std::initializer_list<int> images) {
        std::vector<pick> picks;
        for (int image : images) picks.push_back({key, image});
        return picks;
    };
    auto join = [](std::vector<pick> a, const std::vector<pick>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::string colours_warning =
        "WARNING: frames 1,3 show more colours than one image holds: each is drawn by several images, and browsers "
        "show each but the last for 0.1 s\n";
    const std::string clearing_warning =
        "WARNING: frame 2 shows transparency where the frame before it leaves pixels: an image inserted before it "
        "clears them, which browsers show for 0.1 s\n";
    const row rows[] = {
        {"cut", {"F[3-6]"}, range("F", {3, 4, 5, 6}), "1", ""},
        {"reverse", {"F[-1-1]"}, range("F", {8, 7, 6, 5, 4, 3, 2, 1}), "1-7", ""},
        {"every other", {"O[*:2]"}, range("O", {1, 3, 5, 7}), "2-4", ""},
        {"extract one", {"I[5]"}, range("I", {5}), "1", ""},
        {"repeat",
         {"F[*]", "F[*]"},
         join(range("F", {1, 2, 3, 4, 5, 6, 7, 8}), range("F", {1, 2, 3, 4, 5, 6, 7, 8})),
         "none",
         ""},
        {"forth and back",
         {"O[*]", "O[-2-2]"},
         join(range("O", {1, 2, 3, 4, 5, 6, 7, 8}), range("O", {7, 6, 5, 4, 3, 2})),
         "9-14",
         ""},
        {"back and forth within a run",
         {"F[3,6,2,7,1,8,5,5,4]"},
         range("F", {3, 6, 2, 7, 1, 8, 5, 5, 4}),
         nullptr,
         ""},
        {"a run after plain frames", {"-d", "1=10", "P", "I[4-6]"}, join({{"P"}}, range("I", {4, 5, 6})), "2", ""},
        {"join of two animations",
         {"F[*:3]", "I[-1-1:2]"},
         join(range("F", {1, 4, 7}), range("I", {8, 6, 4, 2})),
         "2-3,5-7",
         ""},
        {"an option ends a run",
         {"-y", "1=10", "O[3-6]"},
         {{"O", 3, true}, {"O", 4}, {"O", 5}, {"O", 6}},
         nullptr,
         "WARNING: frame 1 (NAME[3]) is placed or disposed by an option and shows another picture than its source "
         "does there\n"},
        {"a whole animation re-timed is copied",
         {"-d", "20*", "O[*]"},
         range("O", {1, 2, 3, 4, 5, 6, 7, 8}),
         "none",
         ""},
        {"whole images in any order are copied", {"W[8-1:2]", "W[2,2]"}, range("W", {8, 6, 4, 2, 2, 2}), "none", ""},
        {"the frame before is rebuilt to clear pixels", {"C[1,3]"}, range("C", {1, 3}), "1", ""},
        {"an option keeps the disposal: an image clears them",
         {"-r", "1=1", "C[1,3]"},
         range("C", {1, 3}),
         "none",
         clearing_warning,
         {1, 3}},
        {"a plain frame before: an image clears them",
         {"-d", "1=10", "P", "C[3]"},
         join({{"P"}}, range("C", {3})),
         "none",
         clearing_warning,
         {1, 3}},
        {"an image over the whole screen with a transparent index is no picture alone",
         {"T[2]"},
         range("T", {2}),
         "1",
         ""},
        {"a frame of 256 colours rebuilt to clear pixels", {"M[1]", "M[3]"}, range("M", {1, 3}), "1-2", ""},
        {"more colours than one image holds",
         {"-d", "10*", "K[2]", "W[1]", "K[2]"},
         join(join(range("K", {2}), range("W", {1})), range("K", {2})),
         "1,3",
         colours_warning,
         {3, 4, 6}},
        {"disposal to the background, reversed", {"B[-1-1]"}, range("B", {4, 3, 2, 1}), nullptr, ""},
        {"disposal to the previous picture, reversed", {"R[-1-1]"}, range("R", {4, 3, 2, 1}), nullptr, ""},
        {"disposal to the previous picture, every other",
         {"-d", "10*", "D[*:2]", "D[-1]"},
         range("D", {1, 3, 5, 5}),
         nullptr,
         ""},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = {"-v", "-o", "out.gif"};
        std::string first_source;
        for (const std::string& arg : row.args) {
            auto found = files.find(arg.substr(0, 1));
            bool names_file = found != files.end() && (arg.size() == 1 || arg[1] == '[');
            args.push_back(names_file ? found->second + arg.substr(1) : arg);
            if (names_file && arg.size() > 1 && first_source.empty()) first_source = found->second;
        }
        program_result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string err = row.err;
        if (std::size_t at = err.find("NAME"); at != std::string::npos) err.replace(at, 4, first_source);
        EXPECT_EQ(r.err, err);
        if (row.rebuilt != nullptr) {
            std::string line = std::string("      Rebuilt frames: ") + row.rebuilt + "\n";
            EXPECT_TRUE(r.out.ends_with(line)) << r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
        }
        decoded_gif gif = decoded(path("out.gif"));
        std::vector<int> carriers = row.carriers;
        for (std::size_t i = carriers.size(); i < row.picks.size(); ++i) carriers.push_back(static_cast<int>(i) + 1);
        ASSERT_EQ(gif.frames.size(), static_cast<std::size_t>(carriers.back()));
        std::vector<screen_picture> shown = composite_frames(gif);
        // Output images before the current run, and its source.
        int run_start = 0;
        for (std::size_t i = 0; i < row.picks.size(); ++i) {
            const pick& p = row.picks[i];
            bool new_run =
                i == 0 || p.key != row.picks[i - 1].key || row.picks[i - 1].key == "P" || row.picks[i - 1].fixed;
            if (new_run) run_start = i == 0 ? 0 : carriers[i - 1];
            if (p.key == "P" || p.fixed) continue;
            // The output's images before the run, then the source's up to the image.
            decoded_gif want;
            want.screen_width = gif.screen_width;
            want.screen_height = gif.screen_height;
            want.frames.assign(gif.frames.begin(), gif.frames.begin() + run_start);
            const decoded_gif& source = sources[p.key];
            want.frames.insert(want.frames.end(), source.frames.begin(), source.frames.begin() + p.image);
            const screen_picture expected = composite_frames(want).back();
            const screen_picture& got = shown[static_cast<std::size_t>(carriers[i] - 1)];
            EXPECT_TRUE(expected == got)
                << "frame " << i + 1 << " (" << p.key << "[" << p.image << "]) shows another picture";
        }
    }
}

// An animation of 100 images on a 200x200 screen, each one pixel of its own
// colour at a scattered place, kept: reversed, each frame must take a pixel
// away, which only a rebuild of every pixel left does.
std::string scattered_pixels() {
    std::string file = gif_header_bytes(200, 200, 0x87) + colour_table_bytes(256);
    for (int i = 0; i < 100; ++i)
        file += graphic_control_bytes(0x04, 10, 0) + image_desc_bytes(i * 37 % 100 * 2, i * 61 % 100 * 2, 1, 1, 0) +
                uncompressed_image_data(bytes({i + 1}));
    return file + bytes({0x3B});
}

// An output that passes ten times the bytes of the images it takes stops
// the run before it is finished, leaving the earlier output as it was, unless
// --allow-growth allows it.
TEST_F(FlipbookAnimation, AnOutputThatGrowsTenfoldStops) {
    write_file(path("s.gif"), scattered_pixels());
    write_file(path("out.gif"), "earlier");
    program_result r = run({"-o", "out.gif", "s.gif[-1-1]"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(
        r.err.starts_with("ERROR: the rebuilt frames make the output over 10 times the bytes of the images "
                          "it takes ("))
        << r.err;
    EXPECT_TRUE(r.err.ends_with(" taken); --allow-growth allows it\nERROR: output file out.gif was not written\n"))
        << r.err;
    EXPECT_EQ(read_file(path("out.gif")), "earlier");

    r = run({"--allow-growth", "-o", "out.gif", "s.gif[-1-1]"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    decoded_gif gif = decoded(path("out.gif"));
    EXPECT_EQ(gif.frames.size(), 100U);
    // The cut that takes away nothing stays within the bound.
    r = run({"-o", "cut.gif", "s.gif[50-100]"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// The data of each image of a GIF file as it stands on file (the minimum
// code size byte and the sub-blocks), found by walking its blocks.
std::vector<std::string> image_data(const std::string& file) {
    auto u8 = [&](std::size_t at) { return at < file.size() ? static_cast<unsigned char>(file[at]) : 0; };
    auto skip_chain = [&](std::size_t at) {
        while (at < file.size() && u8(at) != 0) at += 1 + u8(at);
        return at + 1;
    };
    std::vector<std::string> images;
    std::size_t at = 13 + ((u8(10) & 0x80) ? 3 * (2 << (u8(10) & 7)) : 0);
    while (at < file.size()) {
        if (u8(at) == 0x21) {
            at = skip_chain(at + 2);
        } else if (u8(at) == 0x2C) {
            std::size_t data = at + 10 + ((u8(at + 9) & 0x80) ? 3 * (2 << (u8(at + 9) & 7)) : 0);
            at = skip_chain(data + 1);
            images.push_back(file.substr(data, at - data));
        } else {
            break;
        }
    }
    return images;
}

// Edits that rebuild nothing copy every image's data byte for byte.
TEST_F(FlipbookAnimation, EditsThatRebuildNothingCopyEveryImage) {
    const std::string optimised = std::string(data_dir) + "/animations/gifsicle-o2.gif";
    const std::string whole = std::string(data_dir) + "/animations/im-whole.gif";
    const struct {
        std::vector<std::string> args;
        std::string source;
        std::vector<int> images;
    } rows[] = {
        {{"-d", "20*", optimised + "[*]"}, optimised, {1, 2, 3, 4, 5, 6, 7, 8}},
        {{"-n", "5", optimised + "[1-4]"}, optimised, {1, 2, 3, 4}},
        {{whole + "[8-1:2]", whole + "[3]"}, whole, {8, 6, 4, 2, 3}},
        {{optimised + "[*]", optimised + "[1-2]"}, optimised, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.back());
        std::vector<std::string> args = {"-o", "out.gif"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        program_result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> source = image_data(read_file(row.source));
        std::vector<std::string> want;
        for (int image : row.images) want.push_back(source[static_cast<std::size_t>(image - 1)]);
        EXPECT_EQ(image_data(read_file(path("out.gif"))), want);
    }
}

}  // namespace
