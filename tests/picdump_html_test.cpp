// picdump --html and --frames end to end. The page's pictures are decoded
// back with libpng and held against giflib's decoding of the same file,
// composed by the test support; the frame table against giflib's fields and
// picdump's own JSON; the byte map against the file's size; damaged files,
// standard input and the option clashes as a user meets them.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "composite.h"
#include "folder_test.h"
#include "gif_bytes.h"
#include "giflib_io.h"
#include "run_program.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The committed files whose pictures are checked: real encoders' output and
// the corpus.
std::vector<fs::path> fixture_files() {
    const fs::path data = TEST_DATA_DIR;
    std::vector<fs::path> files;
    for (const char* folder :
         {"animations", "encoders", "corpus/peterdn", "corpus/pygif-suite", "corpus/wuffs", "corpus/image-gif"})
        for (const auto& entry : fs::directory_iterator(data / folder))
            if (entry.path().extension() == ".gif") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string base64_decode(const std::string& text) {
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// A PNG decoded by libpng into pixels as the test support writes them:
// 0xFFRRGGBB, and 0 for a fully transparent pixel.
struct decoded_png {
    bool ok = false;
    int width = 0, height = 0;
    screen_picture pixels;
};

decoded_png decode_png(const std::string& bytes) {
    decoded_png result;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return result;
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return result;
    result.ok = true;
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        std::uint32_t a = rgba[i + 3];
        result.pixels.push_back(a == 0 ? 0
                                       : (a << 24) | (std::uint32_t{rgba[i]} << 16) |
                                             (std::uint32_t{rgba[i + 1]} << 8) | rgba[i + 2]);
    }
    return result;
}

// An embedded picture: its class, the image it belongs to and its PNG.
struct page_picture {
    std::string kind;
    int image = 0;
    std::string png;
};

std::string attribute(const std::string& tag, const std::string& name) {
    std::size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    at += name.size() + 3;
    return tag.substr(at, tag.find('"', at) - at);
}

std::vector<page_picture> pictures_of(const std::string& page) {
    std::vector<page_picture> pictures;
    for (std::size_t at = page.find("<img class=\""); at != std::string::npos;
         at = page.find("<img class=\"", at + 1)) {
        std::string tag = page.substr(at, page.find('>', at) - at);
        std::string kind = attribute(tag, "class");
        if (kind != "composed" && kind != "alone") continue;
        std::string src = attribute(tag, "src");
        const std::string prefix = "data:image/png;base64,";
        EXPECT_EQ(src.substr(0, prefix.size()), prefix);
        pictures.push_back(
            {kind, std::atoi(attribute(tag, "data-image").c_str()), base64_decode(src.substr(prefix.size()))});
    }
    return pictures;
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The byte map's rows: the sum of their bytes.
std::uint64_t byte_map_total(const std::string& page) {
    std::uint64_t total = 0;
    for (std::size_t at = page.find("<tr class=\"kind\">"); at != std::string::npos;
         at = page.find("<tr class=\"kind\">", at + 1)) {
        std::string row = page.substr(at, page.find("</tr>", at) - at);
        // The cells with numbers: blocks, then bytes.
        std::size_t first = row.find("<td class=\"n\">");
        std::size_t second = row.find("<td class=\"n\">", first + 1);
        total += std::strtoull(row.c_str() + second + 14, nullptr, 10);
    }
    return total;
}

// What a viewer shows of one image alone: its pixels in its own rectangle,
// transparent where its transparent index is.
screen_picture alone_picture(const decoded_frame& frame) {
    screen_picture picture;
    for (int index : frame.pixels) {
        if (index == frame.transparent) {
            picture.push_back(0);
            continue;
        }
        rgb c = static_cast<std::size_t>(index) < frame.colours.size() ? frame.colours[index] : rgb{0, 0, 0};
        picture.push_back(0xFF000000U | (std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | c[2]);
    }
    return picture;
}

class PicdumpHtml : public folder_test {};

// Every picture of every committed file that giflib reads whole: the screen
// after each image is the test support's composition of giflib's frames,
// and the image alone is giflib's frame, pixel for pixel.
TEST(PicdumpHtmlPictures, EveryComposedPictureIsGiflibsDecodingComposed) {
    int files = 0;
    int pictures_checked = 0;
    for (const fs::path& file : fixture_files()) {
        decoded_gif truth = decode_gif(file.string());
        if (!truth.ok || truth.frames.empty()) continue;
        std::uint64_t screen = std::uint64_t(truth.screen_width) * truth.screen_height;
        if (screen == 0 || screen > (std::uint64_t{1} << 24)) continue;
        // The three largest animations (45 to 53 million pixels of screens,
        // two of them one file twice) take minutes in the sanitizer build;
        // smaller files hold every kind of picture, palettes and RGBA alike
        // (colours.gif, high-color.gif), and the byte map test reads them all.
        if (screen * truth.frames.size() > 20'000'000) continue;
        std::string name = file.lexically_relative(TEST_DATA_DIR).string();
        program_result run = run_program(PICDUMP_BIN, {"--html", file.string()});
        ASSERT_EQ(run.status, 0) << name << run.err;
        std::vector<screen_picture> shown = composite_frames(truth);
        std::vector<page_picture> pictures = pictures_of(run.out);
        std::vector<int> composed_of(truth.frames.size() + 1, -1);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const page_picture& picture = pictures[i];
            ASSERT_GE(picture.image, 1) << name;
            ASSERT_LE(static_cast<std::size_t>(picture.image), truth.frames.size()) << name;
            const decoded_frame& frame = truth.frames[picture.image - 1];
            decoded_png png = decode_png(picture.png);
            ASSERT_TRUE(png.ok) << name << " image " << picture.image << ": libpng cannot read the picture";
            if (picture.kind == "composed") {
                composed_of[picture.image] = static_cast<int>(i);
                EXPECT_EQ(png.width, truth.screen_width) << name;
                EXPECT_EQ(png.height, truth.screen_height) << name;
                EXPECT_TRUE(png.pixels == shown[picture.image - 1])
                    << name << ": the screen after image " << picture.image << " differs";
            } else {
                EXPECT_EQ(png.width, frame.width) << name;
                EXPECT_EQ(png.height, frame.height) << name;
                EXPECT_TRUE(png.pixels == alone_picture(frame)) << name << ": image " << picture.image << " alone";
            }
            ++pictures_checked;
        }
        // One composed picture per image, in order; an image without a
        // picture of its own alone shows the same picture as the screen.
        for (std::size_t n = 1; n <= truth.frames.size(); ++n) {
            EXPECT_GE(composed_of[n], 0) << name << ": no composed picture for image " << n;
            if (run.out.find("(image " + std::to_string(n) + " alone is the same picture)") != std::string::npos) {
                EXPECT_TRUE(alone_picture(truth.frames[n - 1]) == shown[n - 1]) << name << " image " << n;
            }
        }
        ++files;
    }
    EXPECT_GT(files, 50);
    EXPECT_GT(pictures_checked, 300);
}

// Every committed file, damaged ones too: a page, one row per image that
// --frames lists, and a byte map whose rows sum to the file's size. The
// pictures, checked above, are limited here to keep the pages small.
TEST(PicdumpHtmlPictures, TheByteMapAccountsForEveryByteOfEveryFile) {
    for (const fs::path& file : fixture_files()) {
        std::string name = file.lexically_relative(TEST_DATA_DIR).string();
        program_result page = run_program(PICDUMP_BIN, {"--html", "--picture-limit=1", file.string()});
        program_result table = run_program(PICDUMP_BIN, {"--frames", file.string()});
        EXPECT_EQ(page.status, 0) << name << page.err;
        std::uint64_t size = fs::file_size(file);
        EXPECT_EQ(byte_map_total(page.out), size) << name;
        EXPECT_EQ(page.out.find("not accounted for"), std::string::npos) << name;
        EXPECT_NE(page.out.find("<tr><th>bytes</th><td>" + std::to_string(size) + "</td></tr>"), std::string::npos)
            << name;
        int rows = count_of(page.out, "<article class=\"image\"");
        int lines = count_of(table.out, "\n") - 1;
        EXPECT_EQ(rows, lines) << name;
        EXPECT_TRUE(page.out.ends_with("</html>\n")) << name;
    }
}

// --frames, line by line, against giflib's fields and the JSON's offsets
// and sizes.
TEST(PicdumpFrames, EachLineHoldsTheImagesFields) {
    int lines_checked = 0;
    for (const fs::path& file : fixture_files()) {
        decoded_gif truth = decode_gif(file.string());
        if (!truth.ok) continue;
        std::string name = file.lexically_relative(TEST_DATA_DIR).string();
        program_result table = run_program(PICDUMP_BIN, {"--frames", file.string()});
        program_result described = run_program(PICDUMP_BIN, {"--json", file.string()});
        ASSERT_EQ(table.status, 0) << name << table.err;
        json blocks = json::parse(described.out)["blocks"];
        std::vector<json> images;
        for (const json& block : blocks)
            if (block["kind"] == "image") images.push_back(block);
        std::istringstream lines(table.out);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line,
                  "image     offset  left   top width height delay  played disposal    transparent local interlaced"
                  "      bytes");
        std::size_t n = 0;
        // giflib's helper takes an image's first graphic control; browsers
        // take the last before it, as the JSON does: the timing, disposal
        // and transparency are held against the JSON.
        for (; std::getline(lines, line); ++n) {
            ASSERT_LT(n, truth.frames.size()) << name << ": " << line;
            const decoded_frame& f = truth.frames[n];
            std::istringstream words(line);
            std::string number, offset, left, top, width, height, delay, played, disposal, transparent, local,
                interlaced, bytes;
            words >> number >> offset >> left >> top >> width >> height >> delay >> played >> disposal >>
                transparent >> local >> interlaced >> bytes;
            const char* disposals[] = {"unspecified", "do-nothing", "background", "restore"};
            const json& control = images[n]["graphic_control"];
            bool has_control = !control.is_null();
            int stored = has_control ? control["delay"].get<int>() : 0;
            int dispose = has_control ? control["disposal"].get<int>() : 0;
            int transparent_index =
                has_control && !control["transparent_index"].is_null() ? control["transparent_index"].get<int>() : -1;
            int shown = stored <= 1 ? 10 : stored;
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%d.%02ds", shown / 100, shown % 100);
            EXPECT_EQ(number, std::to_string(n + 1)) << name;
            EXPECT_EQ(offset, std::to_string(images[n]["offset"].get<std::uint64_t>())) << name;
            EXPECT_EQ(left + " " + top + " " + width + " " + height,
                      std::to_string(f.left) + " " + std::to_string(f.top) + " " + std::to_string(f.width) + " " +
                          std::to_string(f.height))
                << name;
            EXPECT_EQ(delay, has_control ? std::to_string(stored) : "-") << name;
            EXPECT_EQ(played, seconds) << name;
            EXPECT_EQ(disposal, !has_control ? "-" : dispose < 4 ? disposals[dispose] : "reserved") << name;
            EXPECT_EQ(transparent, transparent_index >= 0 ? std::to_string(transparent_index) : "-") << name;
            EXPECT_EQ(local, f.has_local_table ? std::to_string(f.colours.size()) : "-") << name;
            EXPECT_EQ(interlaced, f.interlaced ? "yes" : "no") << name;
            EXPECT_EQ(bytes, std::to_string(images[n]["data_size"].get<std::uint64_t>())) << name;
            ++lines_checked;
        }
        EXPECT_EQ(n, truth.frames.size()) << name;
    }
    EXPECT_GT(lines_checked, 500);
}

// Damaged files get a page as far as they can be read, with the damage
// where it is, and a table of the images read with a warning.
TEST_F(PicdumpHtml, DamagedFilesAreShownAsFarAsTheyCanBeRead) {
    const std::string bounce = read_file(SOURCE_DIR "/examples/bounce.gif");
    ASSERT_FALSE(bounce.empty());
    struct damage {
        const char* name;
        std::string bytes;
        int rows;
        std::vector<std::string> page_holds;
        std::string warning;  // on standard error with --frames; empty for none
    };
    // Image 5 of bounce.gif starts at 4956: its data is cut 40 bytes in.
    const std::vector<damage> cases = {
        {"cut.gif",
         bounce.substr(0, 4996),
         5,
         {"(cut short by the end of the file)", "<p class=\"end\">", "block cut short by the end of the file",
          "cut short by the end of the file</li>"},
         "WARNING: cut.gif ends at offset 4996 without a trailer, inside a block\n"},
        {"tail.gif", bounce + "junk", 13, {"4 bytes after the trailer", "<td>bytes after the trailer</td>"}, ""},
        {"stray.gif",
         bounce.substr(0, 4956) + bytes({0x00, 0x00}) + bounce.substr(4956),
         4,
         {"4956&ndash;6687: stray bytes where a block should start",
          "the 1732 bytes from here to the end of the file are not read",
          "A byte at offset 4956 starts no block: the 1732 bytes from there are not read"},
         "WARNING: stray.gif: a byte at offset 4956 starts no block: the 1732 bytes from there are not read\n"},
        {"no-trailer.gif",
         bounce.substr(0, bounce.size() - 1),
         13,
         {"without a trailer"},
         "WARNING: no-trailer.gif ends at offset 6685 without a trailer\n"},
        {"text.gif", "hello, world\n", 0, {"This is no GIF file", "<td>not a GIF header</td>"}, ""},
        // An image of 5000 x 4000 pixels is not decoded: neither it nor the
        // image after it, drawn on a screen that lacks it, gets a picture.
        {"huge.gif",
         gif_header_bytes(10, 10, 0x80) + colour_table_bytes(2) + image_desc_bytes(0, 0, 5000, 4000, 0) +
             tiny_image_data() + image_desc_bytes(0, 0, 1, 1, 0) + tiny_image_data() + bytes({0x3B}),
         2,
         {"(no pictures: the screen, this image or one before it is larger than 4096 &times; 4096 pixels)"},
         ""},
    };
    for (const damage& d : cases) {
        std::string path = file(d.name, d.bytes);
        program_result page = run_program(PICDUMP_BIN, {"--html", d.name}, dir);
        EXPECT_EQ(page.status, 0) << d.name << page.err;
        EXPECT_EQ(count_of(page.out, "<article class=\"image\""), d.rows) << d.name;
        for (const std::string& text : d.page_holds)
            EXPECT_NE(page.out.find(text), std::string::npos) << d.name << " lacks " << text;
        EXPECT_EQ(byte_map_total(page.out), d.bytes.size()) << d.name;
        if (std::string(d.name) == "huge.gif") {
            EXPECT_EQ(count_of(page.out, "class=\"composed\""), 0);
        }
        if (d.rows == 0) continue;
        program_result table = run_program(PICDUMP_BIN, {"--frames", d.name}, dir);
        EXPECT_EQ(table.status, 0) << d.name;
        EXPECT_EQ(count_of(table.out, "\n"), d.rows + 1) << d.name;
        EXPECT_EQ(table.err, d.warning) << d.name;
    }
    // A file that is no GIF has no table: the run fails.
    file("text.gif", "hello, world\n");
    program_result table = run_program(PICDUMP_BIN, {"--frames", "text.gif"}, dir);
    EXPECT_EQ(table.status, 1);
    EXPECT_EQ(table.out, "");
    EXPECT_EQ(table.err, "ERROR: cannot read GIF header: text.gif\n");
}

// Standard input gives the page of the same file, under its own name; two
// files give one page of two sections; a file that cannot be opened fails
// the run and gets no section.
TEST_F(PicdumpHtml, StandardInputAndSeveralFiles) {
    const std::string gif = SOURCE_DIR "/examples/bounce.gif";
    program_result named = run_program(PICDUMP_BIN, {"--html", gif});
    program_result piped = run_program(PICDUMP_BIN, {"--html", "-"}, "", read_file(gif));
    ASSERT_EQ(piped.status, 0) << piped.err;
    std::vector<page_picture> a = pictures_of(named.out);
    std::vector<page_picture> b = pictures_of(piped.out);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].png, b[i].png);
    EXPECT_NE(piped.out.find("<h1>standard input</h1>"), std::string::npos);

    program_result two =
        run_program(PICDUMP_BIN, {"--html", gif, "missing.gif", SOURCE_DIR "/examples/ball.gif"}, dir);
    EXPECT_EQ(two.status, 1);
    EXPECT_EQ(count_of(two.out, "<section class=\"file\""), 2);
    // Sections are numbered by argument: the third file's anchors.
    EXPECT_NE(two.out.find("id=\"f3-image-1\""), std::string::npos);
    EXPECT_EQ(count_of(two.out, "<script>"), 1);
    EXPECT_EQ(two.err.rfind("ERROR: cannot open missing.gif: ", 0), 0u) << two.err;
}

// Each of --frames and --html is an output of its own.
TEST_F(PicdumpHtml, OutputsThatCannotBeCombined) {
    const std::string gif = SOURCE_DIR "/examples/ball.gif";
    const std::vector<std::vector<std::string>> clashes = {
        {"--frames", "--check"}, {"--frames", "--json"}, {"--html", "--check"},
        {"--html", "--json"},    {"--html", "--frames"}, {"--picture-limit=1", "--frames"},
    };
    for (std::vector<std::string> args : clashes) {
        args.push_back(gif);
        program_result run = run_program(PICDUMP_BIN, args);
        EXPECT_EQ(run.status, 1) << args[0] << " " << args[1];
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("cannot be used together"), std::string::npos) << run.err;
    }
    program_result bad = run_program(PICDUMP_BIN, {"--html", "--picture-limit=lots", gif});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "picdump: --picture-limit takes a number of mebibytes, not lots\n");
}

// Past the picture limit, images are listed without pictures, and the
// header says so. Two images of noise (which PNG cannot shrink) of a
// megabyte each: the limit of 1 MiB is passed by the first picture.
TEST_F(PicdumpHtml, ThePictureLimitLeavesLaterPicturesOut) {
    for (unsigned seed : {1U, 2U}) {
        frame_design design = random_design(1024, 1024, 256, seed);
        ASSERT_TRUE(encode_frame(path("noise" + std::to_string(seed) + ".gif"), design));
    }
    program_result made = run_program(FLIPBOOK_BIN, {"-o", "two.gif", "noise1.gif", "noise2.gif"}, dir);
    ASSERT_EQ(made.status, 0) << made.err;
    program_result whole = run_program(PICDUMP_BIN, {"--html", "--picture-limit=0", "two.gif"}, dir);
    program_result cut = run_program(PICDUMP_BIN, {"--html", "--picture-limit=1", "two.gif"}, dir);
    EXPECT_EQ(count_of(whole.out, "class=\"composed\""), 2);
    EXPECT_EQ(whole.out.find("picture left out"), std::string::npos);
    EXPECT_EQ(count_of(cut.out, "class=\"composed\""), 1);
    EXPECT_EQ(count_of(cut.out, "<article class=\"image\""), 2);
    EXPECT_NE(cut.out.find("(picture left out: the page's picture limit is reached; see --picture-limit)"),
              std::string::npos);
    EXPECT_NE(cut.out.find("raise the limit with --picture-limit"), std::string::npos);
}

}  // namespace
