// Damaged sources: files cut short inside each kind of block, a byte of
// image data changed, a stray byte, a lost separator. flipbook takes the
// images a source gives whole and names what is wrong with the rest;
// picdump's checker says where each file breaks.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "composite.h"
#include "folder_test.h"
#include "gif_bytes.h"
#include "giflib_io.h"
#include "run_program.h"

namespace {

using json = nlohmann::json;

// A 1x1 image's data of colour `colour` (0 to 3): clear, the colour and the
// end code, three bits each.
std::string one_pixel_data(int colour) { return bytes({0x02, 0x02, 0x44 + 8 * colour, 0x01, 0x00}); }

// A 2x1 image's data: clear, then the two pixels 0 and 1... as the codes 0, 1
// and end give them.
std::string two_pixel_data() { return bytes({0x02, 0x02, 0x04, 0x0A, 0x00}); }

// Four images on a 2x1 screen, in the blocks an animation is made of: a
// looping extension, a whole first image, a comment, a right pixel with a
// local table, a left pixel, and the right pixel again. Taken alone or out of
// order, images 2 to 4 show other pictures than their source does there, so
// flipbook draws such frames anew from the decoded pictures.
struct animation {
    std::string head = gif_header_bytes(2, 1, 0x81) + colour_table_bytes(4);
    std::string loop = bytes({0x21, 0xFF, 0x0B}) + "NETSCAPE2.0" + bytes({3, 1, 0, 0, 0});
    std::string image1 = graphic_control_bytes(0x04, 10, 0) + image_desc_bytes(0, 0, 2, 1, 0) + two_pixel_data();
    std::string comment = comment_bytes("damage");
    std::string image2 = graphic_control_bytes(0x04, 20, 0) + image_desc_bytes(1, 0, 1, 1, 0x80) +
                         colour_table_bytes(2) + one_pixel_data(1);
    std::string image3 = graphic_control_bytes(0x04, 30, 0) + image_desc_bytes(0, 0, 1, 1, 0) + one_pixel_data(2);
    std::string image4 = graphic_control_bytes(0x04, 40, 0) + image_desc_bytes(1, 0, 1, 1, 0) + one_pixel_data(3);

    std::string whole() const { return up_to_image3() + image3 + image4 + bytes({0x3B}); }
    std::string up_to_image2() const { return head + loop + image1 + comment; }
    std::string up_to_image3() const { return up_to_image2() + image2; }
    // Offsets in the file.
    std::size_t comment_at() const { return head.size() + loop.size() + image1.size(); }
    std::size_t image2_at() const { return up_to_image2().size(); }
    std::size_t image3_at() const { return up_to_image3().size(); }
};

constexpr std::size_t control_size = 8;  // a graphic control extension
constexpr std::size_t desc_size = 10;    // an image descriptor

std::string quoted_whole(std::size_t whole) {
    if (whole == 0) return "; no image before it is whole\n";
    if (whole == 1) return "; image 1 is whole: 'f.gif[1]' takes it\n";
    return "; images 1-" + std::to_string(whole) + " are whole: 'f.gif[1-" + std::to_string(whole) +
           "]' takes them\n";
}

// The pictures a viewer shows while each frame of a file is on display.
std::vector<screen_picture> pictures_of(const std::string& path) {
    decoded_gif gif = decode_gif(path);
    EXPECT_TRUE(gif.ok) << path << ": " << gif.error;
    return composite_frames(gif);
}

class Damage : public folder_test {
protected:
    program_result flipbook(const std::vector<std::string>& args, const std::string& input = "") const {
        return run_program(FLIPBOOK_BIN, args, dir, input);
    }
    json check(const std::string& name) const {
        program_result r = run_program(PICDUMP_BIN, {"--check", "--json", name}, dir);
        return json::parse(r.out);
    }
};

// The animation damaged in each way a broken download or a bad copy damages
// a file, with what flipbook says of it and where picdump --check finds it.
struct damaged_file {
    const char* what;
    std::string data;
    std::size_t whole;           // images before the damage
    std::string damage;          // what flipbook says of it; empty when every image is whole
    bool planner_fault = false;  // image 3's data is damaged, which a copy keeps as it stands
    // picdump --check --json: the first problem, whether the walk reached a
    // trailer, and the images it read.
    const char* problem = "";
    std::size_t problem_at = 0;
    bool complete = false;
    int images_read = 0;
    // A block whose head the end of the file cut short is not written as a
    // JSON block: the blocks then stop where it starts.
    bool head_unwritten = false;
};

std::vector<damaged_file> damaged_files(const animation& a) {
    const std::string original = a.whole();
    auto cut = [&](std::size_t size) { return original.substr(0, size); };
    const std::size_t table2_at = a.image2_at() + control_size + desc_size;
    const std::size_t desc3_at = a.image3_at() + control_size;
    const std::size_t codes3_at = desc3_at + desc_size + 2;  // the first byte of image 3's codes
    std::string changed = original;
    changed[codes3_at] = static_cast<char>(0xFF);
    const std::string image3_cut = ": the file ends inside image 3 at byte ";
    const std::string extension_cut = ": the file ends inside an extension at byte ";
    const std::string stray = ": the byte 0x";
    const std::string unreached = " stands where a block should start: the images behind it cannot be reached";
    auto at = [](std::size_t offset) { return std::to_string(offset); };
    const std::size_t loop_cut = a.head.size() + 9;
    return {
        {"cut inside the looping extension", cut(loop_cut), 0, extension_cut + at(loop_cut), false, "truncated",
         loop_cut, false, 0, true},
        {"cut inside a comment", cut(a.comment_at() + 4), 1, extension_cut + at(a.comment_at() + 4), false,
         "truncated", a.comment_at() + 4, false, 1, true},
        // The checker places a cut table where the table starts.
        {"cut inside a local colour table", cut(table2_at + 3), 1,
         ": the file ends inside image 2 at byte " + at(table2_at + 3), false, "truncated", table2_at, false, 2,
         true},
        {"cut inside a graphic control", cut(a.image3_at() + 5), 2, extension_cut + at(a.image3_at() + 5), false,
         "truncated", a.image3_at() + 5, false, 2, true},
        {"cut inside an image descriptor", cut(desc3_at + 4), 2, image3_cut + at(desc3_at + 4), false, "truncated",
         desc3_at, false, 2, true},
        {"cut inside image data", cut(codes3_at + 1), 2, image3_cut + at(codes3_at + 1), false, "truncated",
         codes3_at + 1, false, 3},
        {"cut after a graphic control", cut(desc3_at), 2,
         ": the file ends at byte " + at(desc3_at) + " after a graphic control, before its image", false,
         "no-trailer", desc3_at, false, 2},
        {"cut after a whole image", cut(original.size() - 1), 4, "", false, "no-trailer", original.size() - 1, false,
         4},
        {"a changed byte in image data", changed, 4, "", true, "lzw-bad-code", codes3_at - 1, true, 4},
        {"a stray byte", a.up_to_image3() + bytes({0x07}) + a.image3 + a.image4 + bytes({0x3B}), 2,
         stray + "07 at byte " + at(a.image3_at()) + unreached, false, "unknown-block", a.image3_at(), false, 2},
        {"a lost separator",
         a.up_to_image3() + a.image3.substr(0, control_size) + a.image3.substr(control_size + 1) + a.image4 +
             bytes({0x3B}),
         2, stray + "00 at byte " + at(desc3_at) + unreached, false, "unknown-block", desc3_at, false, 2},
    };
}

// Each damage crossed with what a frame takes: a plain name (the first
// image), every image, a reverse, a selection before the damage, and a frame
// drawn anew. A run either ends with the damage named, status 1 and an
// earlier output untouched, or shows the pictures of the source undamaged.
TEST_F(Damage, SourcesGiveTheirWholeImagesOnly) {
    const animation a;
    file("original.gif", a.whole());
    const std::vector<screen_picture> truth = pictures_of(path("original.gif"));
    ASSERT_EQ(truth.size(), 4U);
    const std::size_t codes3_at = a.image3_at() + control_size + desc_size + 2;
    struct take {
        const char* frame;
        std::vector<std::size_t> pictures;  // of the undamaged source, from 1
        std::size_t needs;                  // the images that must be whole
        bool rebuilds;                      // drawn anew: every image up to the highest is decoded
    };
    const take takes[] = {
        {"f.gif", {1}, 1, false},    {"f.gif[*]", {1, 2, 3, 4}, 5, false}, {"f.gif[-1-1]", {4, 3, 2, 1}, 5, true},
        {"f.gif[1]", {1}, 1, false}, {"f.gif[2]", {2}, 2, true},
    };
    for (const damaged_file& row : damaged_files(a)) {
        SCOPED_TRACE(row.what);
        file("f.gif", row.data);
        for (const take& take : takes) {
            SCOPED_TRACE(take.frame);
            file("out.gif", "earlier");
            program_result r = flipbook({"-o", "out.gif", take.frame});
            bool plain = take.frame == std::string("f.gif");
            bool missing = !row.damage.empty() && take.needs > row.whole;
            bool decoded_damage = row.planner_fault && take.rebuilds && take.pictures.front() >= 3;
            if (missing || decoded_damage) {
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_EQ(read_file(path("out.gif")), "earlier");
                if (decoded_damage) {
                    EXPECT_EQ(r.err, "ERROR: f.gif: image 3 is damaged at byte " + std::to_string(codes3_at - 1) +
                                         ": its data uses a code not yet defined, after 0 of 1 pixels, and frames "
                                         "drawn from it would show the damage\n"
                                         "ERROR: output file out.gif was not written\n");
                } else if (plain) {
                    // The palette frame's image is sought first, and the file ends before it.
                    EXPECT_EQ(r.err,
                              "ERROR: no image in f.gif: the file ends before its image\n\n"
                              "ERROR: output file out.gif was not written\n");
                } else {
                    EXPECT_EQ(r.err, "ERROR: f.gif" + row.damage + quoted_whole(row.whole));
                }
                continue;
            }
            EXPECT_EQ(r.status, 0) << r.err;
            if (row.planner_fault && take.pictures.size() == 4) {
                // Copied as it stands: the output is no worse than the source,
                // and the checker finds the same fault in both.
                json problems = check("out.gif").at("problems");
                ASSERT_FALSE(problems.empty());
                EXPECT_EQ(problems[0].at("name"), "lzw-bad-code");
                continue;
            }
            std::vector<screen_picture> shown = pictures_of(path("out.gif"));
            ASSERT_EQ(shown.size(), take.pictures.size()) << r.err;
            for (std::size_t i = 0; i < shown.size(); ++i)
                EXPECT_EQ(shown[i], truth[take.pictures[i] - 1]) << "frame " << i + 1;
        }
    }
}

// The same files through picdump --check --json: the first problem, an error
// where the file breaks; whether the walk reached a trailer; the images
// read; and blocks that account for every byte.
TEST_F(Damage, CheckerFindsWhereFilesBreak) {
    const animation a;
    for (const damaged_file& row : damaged_files(a)) {
        SCOPED_TRACE(row.what);
        file("f.gif", row.data);
        json report = check("f.gif");
        const json& problems = report.at("problems");
        ASSERT_FALSE(problems.empty());
        EXPECT_EQ(problems[0].at("name"), row.problem);
        EXPECT_EQ(problems[0].at("severity"), "error");
        EXPECT_EQ(problems[0].at("offset"), row.problem_at);
        // Only a graphic control that the end of the file cut off from its
        // image stands without one.
        for (const json& problem : problems) {
            if (problem.at("name") == "graphic-control-without-image") {
                EXPECT_EQ(row.problem, std::string("no-trailer")) << problem.dump();
            }
        }
        EXPECT_EQ(report.at("complete"), row.complete);
        EXPECT_EQ(report.at("summary").at("images"), row.images_read);
        std::uint64_t at = a.head.size();
        for (const json& block : report.at("blocks")) {
            EXPECT_EQ(block.at("offset"), at) << block.dump();
            at += block.at("length").get<std::uint64_t>();
        }
        if (!row.head_unwritten) {
            EXPECT_EQ(at, row.data.size());
        }
    }
    // A stray byte ends the walk: the 0x3B of the trailer behind it is no
    // trailer, and the unread bytes are one block, counted in the error.
    const std::string stray = a.up_to_image3() + bytes({0x07}) + a.image3 + a.image4 + bytes({0x3B});
    const std::size_t tail = stray.size() - a.image3_at();
    file("f.gif", stray);
    json report = check("f.gif");
    EXPECT_EQ(report.at("blocks").back().at("kind"), "stray");
    EXPECT_EQ(report.at("blocks").back().at("length"), tail);
    EXPECT_EQ(report.at("problems")[0].at("text"), "byte 0x07 where a block should start: the " +
                                                       std::to_string(tail) +
                                                       " bytes from here to the end of the file are not read");
    // The text of --check: the damage is reported on its line, with its offset.
    program_result text = run_program(PICDUMP_BIN, {"--check", "f.gif"}, dir);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "f.gif:" + std::to_string(a.image3_at()) +
                            ": error: " + report.at("problems")[0].at("text").get<std::string>() +
                            "\nf.gif: 1 error, 0 warnings\n");
    // The damaged data is reported where its faulty code stands, with the
    // image and the pixel that decoding reached.
    std::string changed = a.whole();
    changed[a.image3_at() + control_size + desc_size + 2] = static_cast<char>(0xFF);
    file("f.gif", changed);
    EXPECT_EQ(check("f.gif").at("problems")[0].at("text"),
              "image 3: image data uses a code not yet defined, after 0 of 1 pixels");
}

// A file cut right after a whole image lacks only its trailer, as some
// encoders write it: its images are taken, with a warning that counts them.
TEST_F(Damage, MissingTrailerIsAWarning) {
    const animation a;
    std::string data = a.whole();
    file("f.gif", data.substr(0, data.size() - 1));
    program_result r = flipbook({"-o", "out.gif", "f.gif[*]"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "WARNING: f.gif ends without a trailer after its 4 images: taken as they are\n");
}

// "-" as a frame is standard input, read once into a file of its own: as a
// plain frame, as images selected from it, and as the source of a frame
// drawn anew. Damage in it is named as in a file; a second "-" is refused.
TEST_F(Damage, StandardInputIsAFrameSource) {
    const animation a;
    const std::string original = a.whole();
    file("original.gif", original);
    const std::vector<screen_picture> truth = pictures_of(path("original.gif"));
    struct row {
        std::vector<std::string> frames;
        std::vector<std::size_t> pictures;
    } rows[] = {
        {{"-"}, {1}},
        {{"-[*]"}, {1, 2, 3, 4}},
        {{"-[2]"}, {2}},
        {{"-[-1-1]"}, {4, 3, 2, 1}},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.frames[0]);
        std::vector<std::string> args = {"-o", "out.gif"};
        args.insert(args.end(), row.frames.begin(), row.frames.end());
        program_result r = flipbook(args, original);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<screen_picture> shown = pictures_of(path("out.gif"));
        ASSERT_EQ(shown.size(), row.pictures.size());
        for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], truth[row.pictures[i] - 1]);
    }
    file("out.gif", "earlier");
    const std::size_t size = a.image3_at() + 3;
    program_result cut = flipbook({"-o", "out.gif", "-[*]"}, original.substr(0, size));
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "ERROR: -: the file ends inside an extension at byte " + std::to_string(size) +
                           "; images 1-2 are whole: '-[1-2]' takes them\n");
    program_result twice = flipbook({"-o", "out.gif", "-", "-[2]"}, original);
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.err,
              "ERROR: standard input is named twice (- and -[2]), and can be read once: '-[1,3]' takes several of "
              "its images\n");
    EXPECT_EQ(read_file(path("out.gif")), "earlier");
}

// A header whose version is not two digits and a letter is no GIF header, to
// both programs.
TEST_F(Damage, VersionWithoutItsLetterIsNoHeader) {
    const animation a;
    std::string data = a.whole();
    data[5] = '0';  // "GIF890"
    file("f.gif", data);
    program_result report = run_program(PICDUMP_BIN, {"--check", "f.gif"}, dir);
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(report.out, "f.gif:0: error: no GIF header\nf.gif: 1 error, 0 warnings\n");
    program_result plain = flipbook({"-o", "out.gif", "f.gif"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err.substr(0, plain.err.find('\n') + 1),
              "ERROR: cannot read GIF header: f.gif: not a GIF version\n");
    program_result selected = flipbook({"-o", "out.gif", "f.gif[1]"});
    EXPECT_EQ(selected.status, 1);
    EXPECT_EQ(selected.err, "ERROR: f.gif is not a GIF file\n");
}

// Smaller faults of the same kind: the -v text never goes where the
// animation goes; an image outside its source's screen grows no screen and is
// copied as it stands; a folder is named as one; a delay below 0 is shown as
// given.
TEST_F(Damage, SmallerFaults) {
    const animation a;
    file("a.gif", a.whole());
    for (const char* output : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(output);
        program_result r = flipbook({"-o", output, "-v", "a.gif[2-1]"});
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(r.out.back(), 0x3B) << "the animation ends at its trailer";
        EXPECT_EQ(r.out.find("Rebuilt"), std::string::npos);
        EXPECT_NE(r.err.find("      Rebuilt frames: 1\n"), std::string::npos) << r.err;
    }

    // An image at 65535,65535 on a 2x2 screen, and the corpus's animation
    // whose images stand partly outside its 100x100 screen.
    file("far.gif", gif_header_bytes(2, 2, 0x81) + colour_table_bytes(4) + image_desc_bytes(0, 0, 2, 1, 0) +
                        two_pixel_data() + image_desc_bytes(65535, 65535, 1, 1, 0) + one_pixel_data(1) +
                        bytes({0x3B}));
    program_result far = flipbook({"-d", "10*", "-o", "out.gif", "far.gif[*]"});
    EXPECT_EQ(far.status, 0) << far.err;
    EXPECT_EQ(far.err,
              "WARNING: frame 2 lies partly outside its source's screen: copied as it stands, and shown clipped as "
              "in the source\n");
    decoded_gif out = decode_gif(path("out.gif"));
    EXPECT_EQ(out.screen_width, 2);
    EXPECT_EQ(out.screen_height, 2);
    ASSERT_EQ(out.frames.size(), 2U);
    EXPECT_EQ(out.frames[1].left, 65535);
    const std::string corpus =
        std::string(TEST_DATA_DIR) + "/corpus/peterdn/animated_transparent_loop_frames_out_of_bounds.gif";
    program_result bounds = flipbook({"-o", "out.gif", corpus + "[*]"});
    EXPECT_EQ(bounds.status, 0) << bounds.err;
    EXPECT_NE(bounds.err.find("partly outside their source's screen"), std::string::npos) << bounds.err;
    out = decode_gif(path("out.gif"));
    decoded_gif source = decode_gif(corpus);
    EXPECT_EQ(out.screen_width, source.screen_width);
    EXPECT_EQ(out.screen_height, source.screen_height);
    // Moved by an option, the image is placed as any frame is.
    program_result moved = flipbook({"-d", "10*", "-o", "out.gif", "-x", "0:2", "-y", "0:1", "far.gif[*]"});
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(moved.err,
              "WARNING: frame 2 (far.gif[2]) is placed or disposed by an option and shows another picture than its "
              "source does there\n");
    out = decode_gif(path("out.gif"));
    EXPECT_EQ(out.screen_width, 3);
    EXPECT_EQ(out.screen_height, 2);

    std::filesystem::create_directory(path("frames"));
    for (const char* frame : {"frames", "frames[*]"}) {
        SCOPED_TRACE(frame);
        program_result folder = flipbook({"-o", "out.gif", frame});
        EXPECT_EQ(folder.status, 1);
        EXPECT_EQ(folder.err.substr(0, folder.err.find('\n') + 1), "ERROR: cannot open frames: Is a directory\n");
    }

    program_result summary = flipbook({"-o", "out.gif", "-v", "-d-1", "a.gif"});
    EXPECT_NE(summary.out.find("\n    1     -1      off"), std::string::npos) << summary.out;
}

}  // namespace
