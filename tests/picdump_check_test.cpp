// picdump --check and --json end to end: damaged files built by hand with the
// problems they must show, every cut of real files, the corpus held against
// giflib's decoder and against the text report, and extensions of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "folder_test.h"
#include "gif_bytes.h"
#include "giflib_io.h"
#include "run_program.h"

namespace {

using json = nlohmann::json;

class Check : public folder_test {
protected:
    program_result picdump(const std::vector<std::string>& args) { return run_program(PICDUMP_BIN, args, dir); }
};

// One JSON object per line.
std::vector<json> json_lines(const std::string& out) {
    std::vector<json> objects;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) objects.push_back(json::parse(line));
    return objects;
}

std::vector<std::string> problem_names(const json& object) {
    std::vector<std::string> names;
    for (const auto& p : object.at("problems")) names.push_back(p.at("name").get<std::string>());
    return names;
}

// Image by image against giflib: an image's data decodes for --check exactly
// when giflib decodes every pixel of it, and a colour index past the table is
// reported exactly when giflib's pixels hold one. Returns the images compared.
int expect_giflib_agrees(const json& object, const std::string& path, const std::string& label) {
    const std::set<std::string> decode_errors = {"lzw-bad-code", "lzw-early-end", "lzw-data-short",
                                                 "lzw-code-size-unusable", "truncated"};
    giflib_walk giflib = walk_with_giflib(path);
    for (std::size_t i = 0; i < giflib.images.size(); ++i) {
        const giflib_image& theirs = giflib.images[i];
        bool failed = false, past_table = false;
        for (const auto& p : object.at("problems")) {
            if (p.at("image") != i + 1) continue;
            std::string problem = p.at("name").get<std::string>();
            failed = failed || decode_errors.count(problem) > 0;
            past_table = past_table || problem == "index-past-table";
        }
        EXPECT_EQ(!failed, theirs.decoded) << label << " image " << i + 1;
        if (theirs.decoded && theirs.table_entries > 0) {
            EXPECT_EQ(past_table, theirs.max_index >= theirs.table_entries) << label << " image " << i + 1;
        }
    }
    // Where giflib reads to the trailer, so does the check, without an error.
    if (!giflib.stopped_early) {
        EXPECT_EQ(object.at("status"), 0) << label;
    }
    return static_cast<int>(giflib.images.size());
}

// A 2x2 screen, a 1x1 image of colour 0, and the parts of files around them.
const std::string screen = gif_header_bytes(2, 2, 0x80) + colour_table_bytes(2);
std::string image(const std::string& data, int width = 1, int height = 1, int left = 0, int top = 0, int packed = 0) {
    return image_desc_bytes(left, top, width, height, packed) + data;
}
const std::string good_image = image(tiny_image_data());
const std::string trailer = bytes({0x3B});
std::string netscape_loop(int count) {
    return bytes({0x21, 0xFF, 0x0B}) + "NETSCAPE2.0" + bytes({3, 1, count & 0xFF, count >> 8, 0});
}

// Each image carries the graphic control in force for it: the last one since
// the previous image or plain text extension, across comments and application
// extensions; null where there is none. Checked against bytes written by hand.
TEST_F(Check, ImagesCarryTheGraphicControlInForce) {
    const std::string plain_text = bytes({0x21, 0x01, 12}) + std::string(12, '\0') + chain_bytes("hi");
    file("a.gif", screen + graphic_control_bytes(0x01 | (2 << 2), 10, 1) + good_image +  // 1: its own
                      good_image +                                                       // 2: none left
                      graphic_control_bytes(0, 20, 0) + plain_text + good_image +        // 3: the text took it
                      graphic_control_bytes(0, 30, 0) + graphic_control_bytes(0x02 | (1 << 2), 40, 5) +
                      comment_bytes("c") + netscape_loop(0) + good_image +  // 4: the last, past the others
                      trailer);
    std::vector<json> objects = json_lines(picdump({"--json", "a.gif"}).out);
    ASSERT_EQ(objects.size(), 1U);
    std::vector<json> controls;
    for (const json& block : objects[0].at("blocks"))
        if (block.at("kind") == "image") controls.push_back(block.at("graphic_control"));
    ASSERT_EQ(controls.size(), 4U);
    EXPECT_EQ(controls[0].at("delay"), 10);
    EXPECT_EQ(controls[0].at("disposal"), 2);
    EXPECT_EQ(controls[0].at("disposal_name"), "background");
    EXPECT_EQ(controls[0].at("transparent_index"), 1);
    EXPECT_EQ(controls[0].at("user_input"), false);
    EXPECT_EQ(controls[0].at("offset"), 13 + 6);
    EXPECT_TRUE(controls[1].is_null());
    EXPECT_TRUE(controls[2].is_null());
    EXPECT_EQ(controls[3].at("delay"), 40);
    EXPECT_EQ(controls[3].at("disposal"), 1);
    EXPECT_TRUE(controls[3].at("transparent_index").is_null());
    EXPECT_EQ(controls[3].at("user_input"), true);
}

// Damaged and odd files: the problems --check finds, in order, and the exit
// status. The text of each line and its JSON twin must agree.
TEST_F(Check, ProblemsOfHandMadeFiles) {
    // Image data as LZW codes of 3 bits (minimum code size 2: clear 4, end 5),
    // packed low bit first into one sub-block.
    const std::string cut_lzw = bytes({2, 1, 0x04, 0});           // clear, 0: 1 pixel, no end code
    const std::string bad_code = bytes({2, 1, 0x3C, 0});          // clear, then 7, never defined
    const std::string index_3 = bytes({2, 2, 0x5C, 0x01, 0});     // clear, 3, end
    const std::string two_pixels = bytes({2, 2, 0x04, 0x0A, 0});  // clear, 0, 0, end
    std::string xmp = bytes({0x21, 0xFF, 0x0B}) + "XMP DataXMP" + chain_bytes(std::string(70000, 'x'));
    std::string tiny_blocks = bytes({0x21, 0xFE});
    for (int i = 0; i < 100000; ++i) tiny_blocks += bytes({1, 'a'});
    tiny_blocks += bytes({0});
    // The first image's length byte says 5 where it held 2: the sub-block
    // swallows the next image's first bytes, and the rest reads as stray.
    std::string swallowed = screen + image(bytes({2, 5, 0x44, 0x01, 0})) + good_image + trailer;

    const struct {
        const char* name;
        std::string data;
        std::vector<std::string> problems;
        int status;
        std::string summary;  // the summary line after the name, when checked
    } cases[] = {
        {"clean", screen + good_image + trailer, {}, 0, ": ok, 1 image, 0.00 s, plays once"},
        {"animation",
         screen + netscape_loop(0) + graphic_control_bytes(0, 50, 0) + good_image + graphic_control_bytes(0, 100, 0) +
             good_image + trailer,
         {},
         0,
         ": ok, 2 images, 1.50 s, loops forever"},
        {"loop count",
         screen + netscape_loop(3) + good_image + trailer,
         {},
         0,
         ": ok, 1 image, 0.00 s, plays 4 times"},
        {"sub-block length", swallowed, {"unknown-block"}, 1, ": 1 error, 0 warnings"},
        {"lzw end code early", screen + image(tiny_image_data(), 2, 2) + trailer, {"lzw-early-end"}, 1, ""},
        {"lzw data short", screen + image(cut_lzw, 2, 2) + trailer, {"lzw-data-short"}, 1, ""},
        {"lzw bad code", screen + image(bad_code) + trailer, {"lzw-bad-code"}, 1, ""},
        {"lzw no end code", screen + image(cut_lzw) + trailer, {"lzw-no-end-code"}, 0, ""},
        {"lzw past last pixel", screen + image(two_pixels) + trailer, {"lzw-excess-pixels"}, 0, ""},
        {"index past table",
         screen + image(index_3) + trailer,
         {"index-past-table"},
         0,
         ": ok, 1 image, 0.00 s, plays once, 1 warning"},
        {"code size 9", screen + image(bytes({9, 1, 0, 0})) + trailer, {"lzw-code-size-unusable"}, 1, ""},
        // Codes of 2 bits, then 3: clear 2, 0, end 3.
        {"code size 1", screen + image(bytes({1, 1, 0x32, 0})) + trailer, {"lzw-code-size"}, 0, ""},
        {"no trailer", screen + good_image, {"no-trailer"}, 1, ": 1 error, 0 warnings"},
        {"trailing bytes", screen + good_image + trailer + "xyz", {"trailing-bytes"}, 0, ""},
        {"stray byte", screen + bytes({0x00}) + good_image + trailer, {"unknown-block"}, 1, ""},
        {"xmp packet of 70 KB", screen + xmp + good_image + trailer, {}, 0, ": ok, 1 image, 0.00 s, plays once"},
        {"100,000 one-byte sub-blocks", screen + tiny_blocks + good_image + trailer, {}, 0, ""},
        {"no colour table", gif_header_bytes(1, 1, 0) + good_image + trailer, {"no-colour-table"}, 0, ""},
        {"outside the screen",
         screen + image(tiny_image_data(), 1, 1, 2, 0) + trailer,
         {"image-outside-screen"},
         0,
         ""},
        {"transparent index",
         screen + graphic_control_bytes(0x01, 10, 5) + good_image + trailer,
         {"transparent-past-table"},
         0,
         ""},
        {"short delays",
         screen + graphic_control_bytes(0, 0, 0) + good_image + graphic_control_bytes(0, 1, 0) + good_image +
             graphic_control_bytes(0, 2, 0) + good_image + trailer,
         {"short-delay", "short-delay"},
         0,
         ": ok, 3 images, 0.03 s, plays once, 2 warnings"},
        {"one still image with delay 0", screen + graphic_control_bytes(0, 0, 0) + good_image + trailer, {}, 0, ""},
        {"two graphic controls",
         screen + graphic_control_bytes(0, 10, 0) + graphic_control_bytes(0, 10, 0) + good_image + trailer,
         {"double-graphic-control"},
         0,
         ""},
        {"graphic control at the end",
         screen + good_image + graphic_control_bytes(0, 10, 0) + trailer,
         {"graphic-control-without-image"},
         0,
         ""},
        {"gif87a with extensions",
         gif_header_bytes(1, 1, 0x80, "87a") + colour_table_bytes(2) + comment_bytes("a") + comment_bytes("b") +
             good_image + trailer,
         {"gif87a-extensions"},
         0,
         ""},
        {"netscape without loop",
         screen + bytes({0x21, 0xFF, 0x0B}) + "NETSCAPE2.0" + bytes({3, 2, 0, 0, 0}) + good_image + trailer,
         {"netscape-not-loop"},
         0,
         ""},
        {"comment cut short", screen + bytes({0x21, 0xFE, 5, 'a'}), {"truncated"}, 1, ""},
        {"image data cut short", screen + image(bytes({2, 2, 0x44})), {"truncated"}, 1, ""},
        {"descriptor cut short", screen + bytes({0x2C, 0, 0}), {"truncated"}, 1, ""},
        {"screen cut short", std::string("GIF89a") + bytes({1, 0}), {"truncated"}, 1, ""},
        {"not a GIF", "hello, world\n", {"not-gif"}, 1, ": 1 error, 0 warnings"},
        {"empty", "", {"not-gif"}, 1, ""},
    };
    for (const auto& c : cases) {
        std::string name = std::string(c.name) + ".gif";
        file(name, c.data);
        program_result text = picdump({"--check", name});
        program_result data = picdump({"--check", "--json", name});
        EXPECT_EQ(text.status, c.status) << c.name;
        EXPECT_EQ(data.status, c.status) << c.name;
        EXPECT_EQ(text.err, "") << c.name;
        ASSERT_EQ(data.err, "") << c.name;
        std::vector<json> objects = json_lines(data.out);
        ASSERT_EQ(objects.size(), 1U) << c.name;
        const json& object = objects[0];
        EXPECT_EQ(problem_names(object), c.problems) << c.name;
        EXPECT_EQ(object.at("status"), c.status) << c.name;
        EXPECT_EQ(object.at("size"), c.data.size()) << c.name;
        expect_giflib_agrees(object, dir + "/" + name, c.name);

        // The lines of the check are the JSON's problems, then the summary.
        std::string expected;
        for (const auto& p : object.at("problems"))
            expected += name + ":" + std::to_string(p.at("offset").get<std::uint64_t>()) + ": " +
                        p.at("severity").get<std::string>() + ": " + p.at("text").get<std::string>() + "\n";
        ASSERT_GE(text.out.size(), expected.size()) << c.name;
        EXPECT_EQ(text.out.substr(0, expected.size()), expected) << c.name;
        std::string summary = text.out.substr(expected.size());
        EXPECT_EQ(summary.rfind(name + ": ", 0), 0U) << c.name << ": " << summary;
        if (!c.summary.empty()) {
            EXPECT_EQ(summary, name + c.summary + "\n") << c.name;
        }
    }
}

// Where the problems point: the byte that shows each of them.
TEST_F(Check, OffsetsPointAtTheProblem) {
    std::size_t image_at = screen.size();
    const struct {
        std::string data;
        std::uint64_t offset;
    } cases[] = {
        {screen + good_image, image_at + good_image.size()},                             // no trailer: the end
        {screen + good_image + trailer + "xyz", image_at + good_image.size() + 1},       // after the trailer
        {screen + bytes({0x00, 0x07}) + good_image + trailer, image_at},                 // the first stray byte
        {screen + image(tiny_image_data(), 2, 2) + trailer, image_at + 11},              // the image data
        {screen + graphic_control_bytes(0x01, 10, 5) + good_image + trailer, image_at},  // the graphic control
    };
    for (const auto& c : cases) {
        file("a.gif", c.data);
        std::vector<json> objects = json_lines(picdump({"--check", "--json", "a.gif"}).out);
        ASSERT_EQ(objects.size(), 1U);
        ASSERT_EQ(objects[0].at("problems").size(), 1U) << objects[0].dump();
        EXPECT_EQ(objects[0].at("problems")[0].at("offset"), c.offset) << objects[0].dump();
    }
}

// A file cut short: the problem names the part of the block that is
// missing, at the offset where it starts, or where the file ends inside a
// chain; an image cut in its data is written to JSON as far as it goes.
TEST_F(Check, CutsNameWhatIsMissing) {
    const std::string plain = image_desc_bytes(0, 0, 1, 1, 0x00);       // at 19, its data at 29
    const std::string with_table = image_desc_bytes(0, 0, 1, 1, 0x80);  // its table at 29, its data at 35
    const struct {
        std::string tail;  // after the screen and its table, 19 bytes
        std::uint64_t offset;
        std::string what;
    } cases[] = {
        {bytes({0x2C, 0, 0}), 19, "image descriptor"},
        {with_table + bytes({0, 0, 0}), 29, "local colour table"},
        {with_table + colour_table_bytes(2), 35, "image"},
        {plain, 29, "image"},
        {plain + bytes({2}), 30, "image 1: image data"},
        {plain + bytes({2, 2, 0x44}), 32, "image 1: image data"},
        {bytes({0x21}), 19, "extension"},
        {bytes({0x21, 0xFE, 5, 'a'}), 23, "extension 0xFE"},
    };
    for (const auto& c : cases) {
        file("cut.gif", screen + c.tail);
        EXPECT_EQ(picdump({"--check", "cut.gif"}).out, "cut.gif:" + std::to_string(c.offset) + ": error: " + c.what +
                                                           " cut short by the end of the file\n"
                                                           "cut.gif: 1 error, 0 warnings\n")
            << c.what;
    }
    const struct {
        std::string data;
        std::uint64_t length, data_size, data_sub_blocks;
    } images[] = {
        {bytes({2, 2, 0x44}), 13, 1, 0},
        {bytes({2, 1, 0x44, 3, 0x01}), 15, 2, 1},
    };
    for (const auto& c : images) {
        file("cut.gif", screen + plain + c.data);
        json image = json_lines(picdump({"--json", "cut.gif"}).out).at(0).at("blocks").at(0);
        EXPECT_EQ(image.at("length"), c.length) << image.dump();
        EXPECT_EQ(image.at("data_size"), c.data_size) << image.dump();
        EXPECT_EQ(image.at("data_sub_blocks"), c.data_sub_blocks) << image.dump();
        EXPECT_EQ(image.at("cut_short"), true) << image.dump();
    }
}

// A local colour table is given whole wherever it lies against the blocks in
// which picdump reads a file (of 128 KiB): here its last bytes, and the code
// size after it, move about the end of the first.
TEST_F(Check, LocalTablesAcrossTheEndOfARead) {
    const std::size_t read_size = 128 * 1024;
    const std::string table = colour_table_bytes(256);
    json expected = json::array();
    for (int i = 0; i < 256; ++i) {
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", i & 0xFF, (2 * i) & 0xFF, (3 * i) & 0xFF);
        expected.push_back(colour);
    }
    for (std::size_t table_end : {read_size - 1, read_size, read_size + 1}) {
        // A comment fills the room before the image: its text, length bytes and terminator.
        std::size_t room = table_end - table.size() - 10 - screen.size() - 2;
        std::size_t text = room - 1 - (room + 255) / 256;
        std::string data = screen + comment_bytes(std::string(text, 'c'));
        ASSERT_EQ(data.size() + 10 + table.size(), table_end);
        data += image_desc_bytes(0, 0, 1, 1, 0x87) + table + tiny_image_data() + trailer;
        file("a.gif", data);
        json blocks = json_lines(picdump({"--json", "a.gif"}).out).at(0).at("blocks");
        EXPECT_EQ(blocks.at(1).at("local_colour_table"), expected) << table_end;
    }
}

TEST_F(Check, FilesThatCannotBeReadAndTheExitStatus) {
    file("good.gif", screen + good_image + trailer);
    std::filesystem::create_directory(dir + "/folder");
    program_result r = picdump({"--check", "good.gif", "missing.gif", "folder"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "good.gif: ok, 1 image, 0.00 s, plays once\n"
              "missing.gif:0: error: cannot open: No such file or directory\n"
              "missing.gif: 1 error, 0 warnings\n"
              "folder:0: error: cannot open: Is a directory\n"
              "folder: 1 error, 0 warnings\n");
    EXPECT_EQ(picdump({"--check", "good.gif"}).status, 0);
    // --json alone reports a damaged file without failing it, and fails a
    // file that cannot be read, saying why; without files it shows the usage.
    file("cut.gif", screen);
    EXPECT_EQ(picdump({"--json", "good.gif", "cut.gif"}).status, 0);
    program_result missing = picdump({"--json", "good.gif", "missing.gif"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "ERROR: cannot open missing.gif: No such file or directory\n");
    EXPECT_EQ(json_lines(missing.out).size(), 2U);
    program_result none = picdump({"--check", "--json"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "usage: picdump gifs\n");
}

// The blocks follow each other without a gap from the end of the global
// table to the end of the file: bytes after the trailer are a block too, and
// so is all that follows a byte where a block should start.
TEST_F(Check, JsonBlocksAccountForEveryByte) {
    const struct {
        std::string data;
        const char* last;
    } files[] = {
        {screen + good_image + trailer, "trailer"},
        {screen + good_image + trailer + std::string(631, '\0'), "trailing"},
        {screen + bytes({0x00, 0x07}) + comment_bytes("c") + good_image + trailer + "x", "stray"},
    };
    for (const auto& [data, last_kind] : files) {
        file("a.gif", data);
        std::vector<json> objects = json_lines(picdump({"--json", "a.gif"}).out);
        ASSERT_EQ(objects.size(), 1U);
        std::uint64_t at = screen.size();
        for (const json& block : objects[0].at("blocks")) {
            EXPECT_EQ(block.at("offset"), at) << block.dump();
            at += block.at("length").get<std::uint64_t>();
        }
        EXPECT_EQ(at, data.size()) << objects[0].dump();
        const json& last = objects[0].at("blocks").back();
        EXPECT_EQ(last.at("kind"), last_kind);
    }
}

// Memory stays flat however many problems or however much text a file holds:
// JSON keeps 100 problems of a name and counts the rest; a text is kept up to
// 64 KiB, cut before a character that the limit would split. The lines of
// --check alone are every problem.
TEST_F(Check, JsonKeepsProblemsAndTextsUpToALimit) {
    std::string controls;
    for (int i = 0; i < 250; ++i) controls += graphic_control_bytes(0, 10, 0);
    file("controls.gif", screen + controls + good_image + trailer);
    json object = json_lines(picdump({"--check", "--json", "controls.gif"}).out).at(0);
    EXPECT_EQ(problem_names(object), std::vector<std::string>(100, "double-graphic-control"));
    EXPECT_EQ(object.at("problems_left_out"), json({{"double-graphic-control", 149}}));
    program_result lines = picdump({"--check", "controls.gif"});
    EXPECT_EQ(std::count(lines.out.begin(), lines.out.end(), '\n'), 250);
    EXPECT_NE(lines.out.find("ok, 1 image, 0.10 s, plays once, 249 warnings"), std::string::npos) << lines.out;

    const std::string e_acute = "\xc3\xa9";
    const struct {
        std::string text;
        std::string kept;
    } cases[] = {
        {std::string(65536, 'a'), std::string(65536, 'a')},
        {std::string(65535, 'a') + e_acute + "bc", std::string(65535, 'a')},
        {std::string(65534, 'a') + e_acute + "bc", std::string(65534, 'a') + e_acute},
        {std::string(65535, 'a') + "\xe2\x82\xac", std::string(65535, 'a')},
    };
    for (const auto& c : cases) {
        file("comment.gif", screen + comment_bytes(c.text) + good_image + trailer);
        const json comment = json_lines(picdump({"--json", "comment.gif"}).out).at(0).at("blocks").at(0);
        EXPECT_EQ(comment.at("text"), c.kept);
        bool cut = c.kept.size() < c.text.size();
        EXPECT_EQ(comment.contains("text_cut"), cut);
        if (cut) {
            EXPECT_EQ(comment.at("text_length"), c.text.size());
            EXPECT_EQ(comment.at("text_cut"), true);
        }
    }
}

// The text report (the mend): an extension longer than a chain may hold is
// reported like any other, and the walk goes on to the image after it.
TEST_F(Check, TextReportOfExtensionsOfAnySize) {
    std::string big = std::string(70000, 'x');
    file("xmp.gif", screen + bytes({0x21, 0xFF, 0x0B}) + "XMP DataXMP" + bytes({1, 'A'}) + chain_bytes(big) +
                        comment_bytes(big) + good_image + trailer);
    program_result r = picdump({"xmp.gif"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("|           identifier: XMP Data\n"
                         "|             authcode: XMP\n"
                         "|            data size:   1\n"
                         "|                 data: 65\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("|                 size: 255\n|                 text: " + std::string(255, 'x') + "\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("+- IMAGE # 001 --------\n"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
}

// Every cut of a few real files is an error, never a crash or a hang, and
// still one JSON line. All the cuts of a file go to one run.
TEST(CheckCuts, EveryTruncationOfRealFilesIsAnError) {
    const std::string root = std::string(TEST_DATA_DIR) + "/corpus/";
    const char* names[] = {"peterdn/animated_loop.gif", "wuffs/muybridge.gif", "image-gif/samples-beacon_xmp.gif"};
    std::string dir = make_temp_dir();
    for (const char* name : names) {
        std::string whole = read_file(root + name);
        ASSERT_FALSE(whole.empty()) << name;
        // Every length through the first images, then 200 more spread evenly.
        std::vector<std::string> cuts;
        std::vector<std::size_t> lengths;
        std::size_t step = whole.size() / 200 + 1;
        for (std::size_t length = 0; length < whole.size(); length += length < 1000 ? 1 : step) {
            cuts.push_back("cut" + std::to_string(length) + ".gif");
            lengths.push_back(length);
            write_file(dir + "/" + cuts.back(), whole.substr(0, length));
        }
        program_result r = run_program(
            PICDUMP_BIN,
            [&] {
                std::vector<std::string> args = {"--check", "--json"};
                args.insert(args.end(), cuts.begin(), cuts.end());
                return args;
            }(),
            dir);
        ASSERT_FALSE(r.timed_out) << name;
        EXPECT_EQ(r.signal, 0) << name;
        EXPECT_EQ(r.status, 1) << name;
        std::vector<json> objects = json_lines(r.out);
        ASSERT_EQ(objects.size(), cuts.size()) << name;
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            EXPECT_EQ(objects[i].at("size"), lengths[i]) << name;
            EXPECT_EQ(objects[i].at("status"), 1) << name << " cut at " << lengths[i];
            EXPECT_FALSE(objects[i].at("complete")) << name << " cut at " << lengths[i];
        }
        for (const std::string& cut : cuts) std::filesystem::remove(dir + "/" + cut);
    }
    remove_tree(dir);
}

TEST(CheckCorpus, ImageDataVerdictsAgreeWithGiflib) {
    const std::string root = std::string(TEST_DATA_DIR) + "/corpus";
    int images = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".gif") continue;
        std::string name = std::filesystem::relative(entry.path(), root).string();
        program_result r = run_program(PICDUMP_BIN, {"--check", "--json", name}, root);
        std::vector<json> objects = json_lines(r.out);
        ASSERT_EQ(objects.size(), 1U) << name;
        images += expect_giflib_agrees(objects[0], entry.path().string(), name);
    }
    EXPECT_GT(images, 100);
}

// What --json says of each corpus file against what the text report prints
// of it: the images, their places and sizes, their sub-blocks, the delays.
TEST(JsonCorpus, FiguresMatchTheTextReport) {
    const std::string root = std::string(TEST_DATA_DIR) + "/corpus";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".gif") continue;
        std::string name = std::filesystem::relative(entry.path(), root).string();
        program_result text = run_program(PICDUMP_BIN, {name}, root);
        program_result data = run_program(PICDUMP_BIN, {"--json", name}, root);
        EXPECT_EQ(data.status, 0) << name;
        std::vector<json> objects = json_lines(data.out);
        ASSERT_EQ(objects.size(), 1U) << name;
        // The report's figures, in file order, as "label: value" lines.
        std::vector<std::string> from_text, from_json;
        std::istringstream lines(text.out);
        std::string line;
        const std::set<std::string> labels = {"left", "top", "width", "height", "# data blocks", "delay time"};
        while (std::getline(lines, line)) {
            std::size_t colon = line.find(": ");
            if (line.rfind("|", 0) != 0 || colon == std::string::npos || colon != 22) continue;
            std::string label = line.substr(1, colon - 1);
            label.erase(0, label.find_first_not_of(' '));
            if (labels.count(label) == 0) continue;
            std::istringstream value(line.substr(colon + 2));
            long number = 0;
            value >> number;
            from_text.push_back(label + "=" + std::to_string(number));
        }
        for (const auto& block : objects[0].at("blocks")) {
            auto add = [&](const char* label, const char* key) {
                from_json.push_back(std::string(label) + "=" + std::to_string(block.at(key).get<long>()));
            };
            if (block.at("kind") == "image") {
                add("left", "left");
                add("top", "top");
                add("width", "width");
                add("height", "height");
                add("# data blocks", "data_sub_blocks");
            } else if (block.at("kind") == "graphic_control") {
                add("delay time", "delay");
            }
        }
        // A file read through to its trailer gives the same figures; a cut one
        // the same as far as both go (the report shows part of a cut image).
        if (text.out.size() >= 2 && text.out.compare(text.out.size() - 2, 2, "\n\n") == 0) {
            EXPECT_TRUE(objects[0].at("complete")) << name;
            EXPECT_EQ(from_text, from_json) << name;
        } else {
            std::size_t common = std::min(from_text.size(), from_json.size());
            from_text.resize(common);
            from_json.resize(common);
            EXPECT_EQ(from_text, from_json) << name;
        }
    }
}

}  // namespace
