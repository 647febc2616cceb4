// The codec's own decoder, encoder and compositor, held against giflib and
// the test support's compositor, and against pictures written out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "composite.h"
#include "gif.h"
#include "gif_bytes.h"
#include "gif_image.h"
#include "giflib_io.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

fs::path scratch(const std::string& name) { return fs::temp_directory_path() / ("codec_image_test_" + name); }

// One image of a file as our codec sees it: descriptor, colours in force,
// graphic control, and the data as on file.
struct walked_image {
    gif_image_desc desc{};
    std::vector<gif_colour> colours;
    int transparent = -1;
    int disposal = 0;
    std::string data;
};

// Walks the blocks of a well-formed file in memory (no decoder involved).
std::vector<walked_image> walk_images(const std::string& file, int& width, int& height) {
    auto u8 = [&](std::size_t at) -> std::uint8_t {
        return at < file.size() ? static_cast<std::uint8_t>(file[at]) : 0;
    };
    auto u16 = [&](std::size_t at) { return u8(at) | (u8(at + 1) << 8); };
    auto table = [&](std::size_t at, int packed) {
        std::vector<gif_colour> colours;
        for (int i = 0; i < gif_table_entries(static_cast<std::uint8_t>(packed)); ++i)
            colours.push_back({u8(at + 3 * i), u8(at + 3 * i + 1), u8(at + 3 * i + 2)});
        return colours;
    };
    auto skip_chain = [&](std::size_t at) {
        while (at < file.size() && u8(at) != 0) at += 1 + u8(at);
        return at + 1;
    };
    width = u16(6);
    height = u16(8);
    std::vector<gif_colour> global;
    std::size_t at = 13;
    if (u8(10) & 0x80) {
        global = table(at, u8(10));
        at += global.size() * 3;
    }
    std::vector<walked_image> images;
    walked_image next;
    while (at < file.size()) {
        int id = u8(at);
        if (id == 0x21) {
            if (u8(at + 1) == 0xF9) {
                next.disposal = (u8(at + 3) >> 2) & 7;
                next.transparent = (u8(at + 3) & 1) ? u8(at + 6) : -1;
            }
            at = skip_chain(at + 2);
        } else if (id == 0x2C) {
            next.desc = {0x2C,
                         static_cast<std::uint16_t>(u16(at + 1)),
                         static_cast<std::uint16_t>(u16(at + 3)),
                         static_cast<std::uint16_t>(u16(at + 5)),
                         static_cast<std::uint16_t>(u16(at + 7)),
                         u8(at + 9)};
            at += 10;
            next.colours = global;
            if (next.desc.packed & 0x80) {
                next.colours = table(at, next.desc.packed);
                at += next.colours.size() * 3;
            }
            std::size_t end = skip_chain(at + 1);
            next.data = file.substr(at, end - at);
            at = end;
            images.push_back(next);
            next = walked_image{};
        } else {
            break;
        }
    }
    return images;
}

const std::uint8_t* as_bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Our decoder and compositor over a whole file: each picture shown, and each
// image's indexes in screen row order.
struct our_playback {
    std::vector<screen_picture> shown;
    std::vector<std::vector<std::uint8_t>> indexes;
};

our_playback play_with_codec(const std::string& file) {
    int width = 0, height = 0;
    std::vector<walked_image> images = walk_images(file, width, height);
    our_playback result;
    gif_screen screen;
    gif_screen_start(screen, width, height);
    auto decoder = std::make_unique<gif_lzw_decoder>();
    for (const walked_image& image : images) {
        std::vector<std::uint8_t> indexes;
        std::uint64_t pixels = static_cast<std::uint64_t>(image.desc.width) * image.desc.height;
        std::uint64_t decoded =
            gif_decode_image_data(as_bytes(image.data), image.data.size(), pixels, indexes, *decoder);
        gif_screen_draw(screen, {image.desc, indexes.data(), decoded, image.colours.data(),
                                 static_cast<int>(image.colours.size()), image.transparent, image.disposal});
        result.shown.push_back(screen.pixels);
        std::vector<std::uint8_t> rows(indexes.size());
        for (int r = 0; r < image.desc.height; ++r) {
            int y = (image.desc.packed & 0x40) ? gif_interlaced_row(r, image.desc.height) : r;
            std::copy_n(indexes.begin() + static_cast<std::ptrdiff_t>(r) * image.desc.width, image.desc.width,
                        rows.begin() + static_cast<std::ptrdiff_t>(y) * image.desc.width);
        }
        result.indexes.push_back(rows);
    }
    return result;
}

// Every committed file that giflib reads whole: our indexes and pictures are
// giflib's and the test support's.
TEST(CodecImage, DecodesAndComposesTheFixturesAsGiflibAndTheTestCompositorDo) {
    const fs::path data = TEST_DATA_DIR;
    int files = 0;
    for (const char* folder : {"animations", "corpus/peterdn", "corpus/pygif-suite", "corpus/wuffs"}) {
        for (const auto& entry : fs::directory_iterator(data / folder)) {
            if (entry.path().extension() != ".gif") continue;
            decoded_gif truth = decode_gif(entry.path().string());
            if (!truth.ok || truth.frames.empty()) continue;
            std::string file = read_file(entry.path());
            our_playback ours = play_with_codec(file);
            std::string name = entry.path().lexically_relative(data).string();
            ASSERT_EQ(ours.indexes.size(), truth.frames.size()) << name;
            for (std::size_t n = 0; n < truth.frames.size(); ++n)
                EXPECT_EQ(ours.indexes[n], truth.frames[n].pixels) << name << " image " << n + 1;
            std::vector<screen_picture> shown = composite_frames(truth);
            for (std::size_t n = 0; n < shown.size(); ++n)
                EXPECT_EQ(ours.shown[n], shown[n]) << name << " picture " << n + 1;
            ++files;
        }
    }
    EXPECT_GT(files, 40);
}

// A one-image file holding our encoder's data for these indexes, with a
// global table of 2^min_code_size entries.
std::string file_of_encoded(const std::vector<std::uint8_t>& indexes, int width, int height, int min_code_size,
                            int interlaced = 0) {
    std::vector<std::uint8_t> data;
    gif_encode_image_data(indexes.data(), indexes.size(), min_code_size, data);
    int table_bits = min_code_size < 1 ? 1 : min_code_size;
    return gif_header_bytes(width, height, 0x80 | (table_bits - 1)) + colour_table_bytes(1 << table_bits) +
           image_desc_bytes(0, 0, width, height, interlaced) + std::string(data.begin(), data.end()) + bytes({0x3B});
}

std::vector<std::uint8_t> pattern(const std::string& kind, std::size_t count, int colours, unsigned seed) {
    std::vector<std::uint8_t> out(count);
    unsigned state = seed * 2654435761U + 1;
    for (std::size_t i = 0; i < count; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        if (kind == "random") {
            out[i] = static_cast<std::uint8_t>(state % static_cast<unsigned>(colours));
        } else if (kind == "flat") {
            out[i] = static_cast<std::uint8_t>(colours - 1);
        } else if (kind == "runs") {
            out[i] = static_cast<std::uint8_t>((i / (1 + seed % 7)) % static_cast<std::size_t>(colours));
        } else {  // "mostly", long runs with random breaks: strings of every length
            out[i] = static_cast<std::uint8_t>(state % 11 == 0 ? state % static_cast<unsigned>(colours) : 0);
        }
    }
    return out;
}

TEST(CodecImage, EncodedDataDecodesIdenticallyInGiflibAndInOurDecoder) {
    const struct {
        const char* kind;
        int width, height, min_code_size;
    } cases[] = {
        {"flat", 1, 1, 2},
        {"random", 1, 1, 8},
        {"flat", 1, 1, 1},
        {"random", 7, 3, 1},
        {"random", 64, 64, 1},
        {"runs", 100, 50, 1},
        {"random", 17, 9, 2},
        {"runs", 300, 200, 2},
        {"random", 33, 31, 3},
        {"mostly", 320, 240, 4},
        {"random", 64, 64, 5},
        {"random", 128, 40, 7},
        // 8-bit indexes fill the 4096-entry table after a few thousand pixels,
        // many times over here; runs fill it with long strings.
        {"random", 320, 240, 8},
        {"runs", 512, 512, 8},
        {"mostly", 640, 100, 8},
        {"flat", 2000, 2000, 8},
        {"random", 255, 1, 8},
        {"random", 1, 300, 6},
    };
    auto decoder = std::make_unique<gif_lzw_decoder>();
    unsigned seed = 1;
    for (const auto& c : cases) {
        for (int interlaced : {0, 0x40}) {
            std::string name = std::string(c.kind) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                               " bits " + std::to_string(c.min_code_size) + (interlaced ? " interlaced" : "");
            std::size_t count = static_cast<std::size_t>(c.width) * c.height;
            std::vector<std::uint8_t> indexes = pattern(c.kind, count, 1 << c.min_code_size, ++seed);
            fs::path path = scratch("encoded.gif");
            write_file(path, file_of_encoded(indexes, c.width, c.height, c.min_code_size, interlaced));
            decoded_gif truth = decode_gif(path.string());
            ASSERT_TRUE(truth.ok) << name << ": " << truth.error;
            ASSERT_EQ(truth.frames.size(), 1U) << name;
            // giflib gives screen rows; the data holds them in pass order.
            std::vector<std::uint8_t> data_order(count);
            for (int r = 0; r < c.height; ++r) {
                int y = interlaced ? gif_interlaced_row(r, c.height) : r;
                std::copy_n(truth.frames[0].pixels.begin() + static_cast<std::ptrdiff_t>(y) * c.width, c.width,
                            data_order.begin() + static_cast<std::ptrdiff_t>(r) * c.width);
            }
            EXPECT_EQ(data_order, indexes) << name;
            std::vector<std::uint8_t> data;
            gif_encode_image_data(indexes.data(), indexes.size(), c.min_code_size, data);
            std::vector<std::uint8_t> ours;
            EXPECT_EQ(gif_decode_image_data(data.data(), data.size(), count, ours, *decoder), count) << name;
            EXPECT_EQ(ours, indexes) << name;
            EXPECT_TRUE(decoder->check.end_code) << name;
            fs::remove(path);
        }
    }
}

// Each strategy for a full table decodes alike in giflib and in our decoder,
// and each wins where it should: a table learnt on noise is no use for the
// flat area after it (a clear helps), one learnt on a repeated tile is all
// that the rest needs (a clear costs).
TEST(CodecImage, EveryStrategyForAFullTableDecodesAndEachPaysWhereItShould) {
    const int width = 256;
    const int height = 400;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> noise_then_flat = pattern("random", count, 256, 3);
    std::fill(noise_then_flat.begin() + 20000, noise_then_flat.end(), 7);
    std::vector<std::uint8_t> tiles(count);
    std::vector<std::uint8_t> tile = pattern("random", 256 * 16, 256, 4);
    for (std::size_t i = 0; i < count; ++i) tiles[i] = tile[i % tile.size()];
    const gif_lzw_strategy strategies[] = {gif_lzw_strategy::clear_when_full, gif_lzw_strategy::never_clear,
                                           gif_lzw_strategy::clear_when_worse};
    auto decoder = std::make_unique<gif_lzw_decoder>();
    for (const auto* indexes : {&noise_then_flat, &tiles}) {
        std::size_t sizes[3];
        for (int n = 0; n < 3; ++n) {
            std::string name =
                std::string(indexes == &tiles ? "tiles" : "noise then flat") + " strategy " + std::to_string(n);
            std::vector<std::uint8_t> data;
            EXPECT_TRUE(gif_encode_image_data(indexes->data(), count, 8, data, strategies[n])) << name;
            sizes[n] = data.size();
            fs::path path = scratch("strategy.gif");
            write_file(path, gif_header_bytes(width, height, 0x87) + colour_table_bytes(256) +
                                 image_desc_bytes(0, 0, width, height, 0) + std::string(data.begin(), data.end()) +
                                 bytes({0x3B}));
            decoded_gif truth = decode_gif(path.string());
            ASSERT_TRUE(truth.ok) << name << ": " << truth.error;
            EXPECT_EQ(truth.frames.at(0).pixels, *indexes) << name;
            std::vector<std::uint8_t> ours;
            EXPECT_EQ(gif_decode_image_data(data.data(), data.size(), count, ours, *decoder), count) << name;
            EXPECT_EQ(ours, *indexes) << name;
            fs::remove(path);
        }
        if (indexes == &tiles) {
            EXPECT_LT(sizes[1], sizes[0]) << "a kept table of tiles beats clearing it";
            EXPECT_LT(sizes[2], sizes[0]) << "a table that keeps compressing is kept";
        } else {
            EXPECT_LT(sizes[0], sizes[1]) << "clearing a table of noise beats keeping it";
            EXPECT_LT(sizes[2], sizes[1]) << "a table that stops compressing is cleared";
        }
    }
}

// A pixel that may take another index decodes, in giflib and in ours, as
// one of its two, and the choice shortens the data where strings continue.
TEST(CodecImage, PixelsWithAnAlternativeDecodeAsOneOfTheirTwo) {
    const int width = 200;
    const int height = 120;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> indexes = pattern("random", count, 16, 9);
    std::vector<std::uint8_t> alternatives = indexes;
    // The left half may be index 15 as well: a run of it codes in few strings.
    for (std::size_t i = 0; i < count; ++i)
        if (i % width < static_cast<std::size_t>(width / 2)) alternatives[i] = 15;
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> data;
    gif_encode_image_data(indexes.data(), count, 4, plain);
    gif_encode_image_data(alternatives.data(), count, 4, data, gif_lzw_strategy::clear_when_full, indexes.data());
    EXPECT_LT(data.size(), plain.size() * 3 / 4);
    fs::path path = scratch("alternatives.gif");
    write_file(path, gif_header_bytes(width, height, 0x83) + colour_table_bytes(16) +
                         image_desc_bytes(0, 0, width, height, 0) + std::string(data.begin(), data.end()) +
                         bytes({0x3B}));
    decoded_gif truth = decode_gif(path.string());
    ASSERT_TRUE(truth.ok) << truth.error;
    auto decoder = std::make_unique<gif_lzw_decoder>();
    std::vector<std::uint8_t> ours;
    EXPECT_EQ(gif_decode_image_data(data.data(), data.size(), count, ours, *decoder), count);
    EXPECT_EQ(ours, truth.frames.at(0).pixels);
    std::size_t outside = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (ours[i] != indexes[i] && ours[i] != alternatives[i]) ++outside;
    EXPECT_EQ(outside, 0U);
    fs::remove(path);
}

// The caller's table gives the bytes of the table made for each image, for
// every strategy, with and without alternatives, over one table kept from
// image to image through changing code sizes and sizes: a string left behind
// by an image, or by a clear, would be found again and change the codes.
TEST(CodecImage, AKeptTableEncodesAsAFreshOneImageAfterImage) {
    const struct {
        const char* kind;
        std::size_t count;
        int min_code_size;
    } cases[] = {
        {"random", 300000, 8},  // the table fills and clears many times
        {"mostly", 5, 2},      {"runs", 70000, 3},   {"random", 9000, 2}, {"mostly", 200000, 8}, {"random", 1, 8},
        {"flat", 100000, 4},   {"random", 40000, 5}, {"runs", 150000, 8}, {"random", 0, 6},      {"random", 70000, 1},
    };
    const gif_lzw_strategy strategies[] = {gif_lzw_strategy::clear_when_full, gif_lzw_strategy::never_clear,
                                           gif_lzw_strategy::clear_when_worse};
    gif_lzw_encoder encoder;
    unsigned seed = 1;
    for (const auto& c : cases) {
        int colours = 1 << c.min_code_size;
        std::vector<std::uint8_t> indexes = pattern(c.kind, c.count, colours, seed++);
        // Every third pixel may be index 0 instead.
        std::vector<std::uint8_t> zeroed = indexes;
        for (std::size_t i = 0; i < zeroed.size(); i += 3) zeroed[i] = 0;
        for (gif_lzw_strategy strategy : strategies) {
            for (bool with_alternatives : {false, true}) {
                const std::uint8_t* alternatives = with_alternatives ? indexes.data() : nullptr;
                const std::vector<std::uint8_t>& coded = with_alternatives ? zeroed : indexes;
                std::vector<std::uint8_t> fresh;
                std::vector<std::uint8_t> kept;
                bool fresh_filled =
                    gif_encode_image_data(coded.data(), c.count, c.min_code_size, fresh, strategy, alternatives);
                bool kept_filled = gif_encode_image_data(coded.data(), c.count, c.min_code_size, kept, strategy,
                                                         alternatives, encoder);
                std::string name = std::string(c.kind) + " " + std::to_string(c.count) + " at " +
                                   std::to_string(c.min_code_size) + ", strategy " +
                                   std::to_string(static_cast<int>(strategy)) +
                                   (with_alternatives ? ", alternatives" : "");
                EXPECT_EQ(kept, fresh) << name;
                EXPECT_EQ(kept_filled, fresh_filled) << name;
            }
        }
    }
}

TEST(CodecImage, MinimumCodeSizeHoldsTheColoursAndIsAtLeastTwo) {
    const int cases[][2] = {{1, 2}, {2, 2}, {4, 2}, {5, 3}, {16, 4}, {17, 5}, {129, 8}, {256, 8}};
    for (const auto& c : cases) EXPECT_EQ(gif_min_code_size(c[0]), c[1]) << c[0];
}

TEST(CodecImage, InterlacedRowsComeInTheFourPassesOrder) {
    const struct {
        int height;
        std::vector<int> rows;
    } cases[] = {
        {1, {0}}, {2, {0, 1}}, {3, {0, 2, 1}}, {5, {0, 4, 2, 1, 3}}, {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
    };
    for (const auto& c : cases) {
        std::vector<int> rows;
        for (int r = 0; r < c.height; ++r) rows.push_back(gif_interlaced_row(r, c.height));
        EXPECT_EQ(rows, c.rows) << c.height;
    }
}

// Pictures written out by hand: a 4x2 screen, colours named by letters ('.'
// for transparency), each step an image of indexes into the colours "RGBW"
// drawn at a position with a transparent index and a disposal. Our
// compositor and the test support's must both show exactly these.
TEST(CodecImage, ComposesHandWrittenScenesPixelForPixel) {
    const std::vector<gif_colour> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    struct step {
        int left, top, width, height;
        std::vector<std::uint8_t> indexes;
        int transparent, disposal;
        const char* shown;  // rows joined by '/'
    };
    const struct {
        const char* name;
        std::vector<step> steps;
    } cases[] = {
        {"transparent start, keep, transparency shows what is below",
         {{1, 0, 2, 1, {0, 1}, -1, 1, ".RG./...."}, {0, 0, 4, 2, {3, 3, 3, 3, 2, 2, 2, 2}, 3, 0, ".RG./BBBB"}}},
        {"disposal 2 clears the rectangle to transparency, not to a colour",
         {{0, 0, 4, 2, {0, 0, 0, 0, 0, 0, 0, 0}, -1, 1, "RRRR/RRRR"},
          {1, 0, 2, 2, {1, 1, 1, 1}, -1, 2, "RGGR/RGGR"},
          {0, 0, 1, 1, {2}, -1, 0, "B..R/R..R"}}},
        {"disposal 3 restores what was below, also on the first image",
         {{0, 0, 2, 1, {0, 1}, -1, 3, "RG../...."},
          {0, 1, 4, 1, {2, 2, 2, 2}, -1, 1, "..../BBBB"},
          {2, 0, 2, 2, {3, 3, 3, 3}, -1, 3, "..WW/BBWW"},
          {0, 0, 1, 1, {0}, 0, 0, "..../BBBB"}}},
        {"images are clipped to the screen; disposals 4-7 keep",
         {{3, 1, 3, 2, {0, 1, 1, 1, 1, 1}, -1, 6, "..../...R"}, {2, 0, 1, 1, {1}, -1, 0, "..G./...R"}}},
        {"an index beyond the colours is opaque black", {{0, 0, 1, 1, {7}, -1, 0, "K.../...."}}},
    };
    auto picture = [](const char* text) {
        screen_picture p;
        for (const char* c = text; *c != '\0'; ++c) {
            switch (*c) {
            case '/': break;
            case '.': p.push_back(0); break;
            case 'R': p.push_back(0xFFFF0000U); break;
            case 'G': p.push_back(0xFF00FF00U); break;
            case 'B': p.push_back(0xFF0000FFU); break;
            case 'W': p.push_back(0xFFFFFFFFU); break;
            default: p.push_back(0xFF000000U); break;
            }
        }
        return p;
    };
    for (const auto& c : cases) {
        gif_screen screen;
        gif_screen_start(screen, 4, 2);
        decoded_gif gif;
        gif.ok = true;
        gif.screen_width = 4;
        gif.screen_height = 2;
        for (const step& s : c.steps) {
            gif_image_desc desc{0x2C,
                                static_cast<std::uint16_t>(s.left),
                                static_cast<std::uint16_t>(s.top),
                                static_cast<std::uint16_t>(s.width),
                                static_cast<std::uint16_t>(s.height),
                                0};
            gif_screen_draw(screen,
                            {desc, s.indexes.data(), s.indexes.size(), colours.data(), 4, s.transparent, s.disposal});
            EXPECT_EQ(screen.pixels, picture(s.shown)) << c.name << ": " << s.shown;
            decoded_frame frame;
            frame.left = s.left;
            frame.top = s.top;
            frame.width = s.width;
            frame.height = s.height;
            frame.pixels = s.indexes;
            for (const gif_colour& colour : colours) frame.colours.push_back({colour.red, colour.green, colour.blue});
            frame.transparent = s.transparent;
            frame.disposal = s.disposal;
            gif.frames.push_back(frame);
        }
        std::vector<screen_picture> shown = composite_frames(gif);
        for (std::size_t n = 0; n < c.steps.size(); ++n)
            EXPECT_EQ(shown[n], picture(c.steps[n].shown)) << c.name << " (test support): " << c.steps[n].shown;
    }
}

// Data cut short leaves the pixels it does not reach undrawn.
// A screen whose clip is moved from the top left (a source's screen placed
// elsewhere on a larger one): images draw, and dispose, inside it only.
TEST(CodecImage, ImagesAreClippedToAMovedScreen) {
    const std::vector<gif_colour> colours = {{255, 0, 0}, {0, 255, 0}};
    const gif_pixel red = 0xFFFF0000U;
    const gif_pixel green = 0xFF00FF00U;
    gif_screen screen;
    gif_screen_start(screen, 4, 3);
    screen.clip_left = 1;
    screen.clip_top = 1;
    screen.clip_width = 3;  // right edge
    screen.clip_height = 3;
    const std::vector<std::uint8_t> whole(12, 0);
    gif_screen_draw(screen, {{0x2C, 0, 0, 4, 3, 0}, whole.data(), whole.size(), colours.data(), 2, -1, 2});
    EXPECT_EQ(screen.pixels, (std::vector<gif_pixel>{0, 0, 0, 0, 0, red, red, 0, 0, red, red, 0}));
    const std::vector<std::uint8_t> corner = {1, 1, 1, 1};
    gif_screen_draw(screen, {{0x2C, 2, 2, 2, 2, 0}, corner.data(), corner.size(), colours.data(), 2, -1, 0});
    EXPECT_EQ(screen.pixels, (std::vector<gif_pixel>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, green, 0}));
}

TEST(CodecImage, PixelsTheDataDoesNotReachAreNotDrawn) {
    std::vector<std::uint8_t> indexes = {1, 1, 1, 1, 1, 1};
    std::vector<std::uint8_t> data;
    gif_encode_image_data(indexes.data(), 3, 2, data);  // three pixels of six
    auto decoder = std::make_unique<gif_lzw_decoder>();
    std::vector<std::uint8_t> decoded;
    EXPECT_EQ(gif_decode_image_data(data.data(), data.size(), 6, decoded, *decoder), 3U);
    const std::vector<gif_colour> colours = {{255, 0, 0}, {0, 255, 0}};
    gif_screen screen;
    gif_screen_start(screen, 3, 2);
    gif_screen_draw(screen, {{0x2C, 0, 0, 3, 2, 0}, decoded.data(), 3, colours.data(), 2, -1, 0});
    EXPECT_EQ(screen.pixels, (std::vector<gif_pixel>{0xFF00FF00U, 0xFF00FF00U, 0xFF00FF00U, 0, 0, 0}));
}

// Whether an image drawn over a picture shows another is told as drawing it
// tells: for images interlaced or not, with a transparent index or none, cut
// short, with indexes beyond their colours, clipped at the right and bottom
// edges or wholly off the screen. The picture drawn is shown; any pixel
// changed inside the image's rectangle is not, and one changed outside it is
// not looked at.
TEST(CodecImage, AnImageShowsAPictureExactlyWhereDrawingItGivesThatPicture) {
    const std::vector<gif_colour> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    struct row {
        const char* what;
        gif_image_desc desc;
        int transparent;
        std::uint64_t decoded;  // of desc.width * desc.height
    } rows[] = {
        {"whole, opaque", {0x2C, 1, 1, 5, 4, 0}, -1, 20},
        {"transparent index", {0x2C, 0, 2, 4, 5, 0}, 1, 20},
        {"interlaced, cut short", {0x2C, 2, 0, 4, 9, 0x40}, 0, 23},
        {"clipped at both edges", {0x2C, 4, 5, 6, 6, 0}, 2, 36},
        {"off the screen", {0x2C, 9, 0, 3, 3, 0}, -1, 9},
        {"interlaced, clipped, transparent", {0x2C, 3, 1, 5, 9, 0x40}, 2, 45},
    };
    const int width = 7, height = 8;
    for (const row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::uint8_t> indexes(static_cast<std::size_t>(row.desc.width) * row.desc.height);
        for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<std::uint8_t>((i * 7 + i / 3) % 4);
        gif_screen screen;
        gif_screen_start(screen, width, height);
        for (std::size_t i = 0; i < screen.pixels.size(); ++i)
            screen.pixels[i] = i % 5 == 0 ? 0 : 0xFF000000U | static_cast<gif_pixel>(i * 0x010203);
        const std::vector<gif_pixel> below = screen.pixels;
        const gif_drawn_image image{row.desc, indexes.data(), row.decoded, colours.data(), 3, row.transparent, 0};
        gif_screen_draw(screen, image);
        std::vector<gif_pixel> shown = screen.pixels;
        EXPECT_TRUE(gif_image_shows(below.data(), shown.data(), width, height, image));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                bool inside = x >= row.desc.left && x < row.desc.left + row.desc.width && y >= row.desc.top &&
                              y < row.desc.top + row.desc.height;
                gif_pixel& pixel = shown[static_cast<std::size_t>(y) * width + x];
                const gif_pixel kept = pixel;
                pixel ^= 0x00010000U;
                EXPECT_EQ(gif_image_shows(below.data(), shown.data(), width, height, image), !inside)
                    << x << "," << y;
                pixel = kept;
            }
        }
    }
}

// How data that fails to give every pixel is judged, and where the fault is
// placed: the sub-block that holds the code decoding stopped at, the
// terminator where the data ran out. Codes are written out bit by bit (three
// bits each for a minimum code size of 2: clear 4, end 5).
TEST(CodecImage, DataFaultsArePlacedInTheirSubBlocks) {
    struct row {
        const char* what;
        std::vector<std::uint8_t> data;
        std::uint64_t pixels;
        gif_lzw_fault fault;
        std::size_t at;
        std::uint64_t decoded;
    } rows[] = {
        // clear, 0 in the first sub-block; the code 7 (not yet defined) ends in the second.
        {"a bad code in the second sub-block", {2, 1, 0xC4, 1, 0x01, 0}, 2, gif_lzw_fault::bad_code, 3, 1},
        {"an end code before the last pixel", {2, 2, 0x44, 0x01, 0}, 2, gif_lzw_fault::early_end, 1, 1},
        {"data that runs out", {2, 1, 0x04, 0}, 2, gif_lzw_fault::data_short, 3, 1},
        {"a code size above 8", {9, 1, 0x00, 0}, 1, gif_lzw_fault::unusable_code_size, 0, 0},
        {"whole", {2, 2, 0x44, 0x01, 0}, 1, gif_lzw_fault::none, 0, 1},
        // Past the last pixel, and without an end code, is no fault.
        {"past the last pixel", {2, 1, 0x04, 0}, 0, gif_lzw_fault::none, 0, 0},
    };
    auto decoder = std::make_unique<gif_lzw_decoder>();
    for (const row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::uint8_t> indexes;
        std::size_t at = 99;
        EXPECT_EQ(gif_decode_image_data(row.data.data(), row.data.size(), row.pixels, indexes, *decoder, &at),
                  row.decoded);
        EXPECT_EQ(gif_lzw_fault_of(decoder->check), row.fault);
        EXPECT_EQ(at, row.at);
    }
}

}  // namespace
