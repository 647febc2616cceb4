// The codec's byte layouts, end-of-input rules and error-indicator rules.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gif.h"
#include "gif_bytes.h"

namespace {

// A stream to read `data` from; closed by the caller.
std::FILE* input_of(const std::string& data) {
    std::FILE* f = std::tmpfile();
    std::fwrite(data.data(), 1, data.size(), f);
    std::rewind(f);
    return f;
}

std::string rest_of(std::FILE* f) {
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
    return s;
}

// Collects everything written to a tmpfile.
struct output {
    std::FILE* f = std::tmpfile();
    ~output() { std::fclose(f); }
    std::string bytes() {
        std::fflush(f);
        std::rewind(f);
        return rest_of(f);
    }
};

// An unbuffered stream over one end of a datagram socket pair: each transfer
// that reaches the stream's file arrives at the other end as one datagram, so
// a test sees how the chain writer talks to stdio.
struct transfer_log {
    int ends[2] = {-1, -1};
    std::FILE* f = nullptr;

    transfer_log() {
        if (socketpair(AF_UNIX, SOCK_DGRAM, 0, ends) != 0) return;
        f = fdopen(ends[0], "wb");
        if (f != nullptr) std::setvbuf(f, nullptr, _IONBF, 0);
    }
    ~transfer_log() {
        if (f != nullptr) std::fclose(f);
        close(ends[1]);
    }
    // The transfers received so far, in order.
    std::vector<std::string> transfers() const {
        std::vector<std::string> received;
        char buffer[512];
        ssize_t n;
        while ((n = recv(ends[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            received.emplace_back(buffer, static_cast<std::size_t>(n));
        return received;
    }
};

// A stream that refuses every write, as one opened for reading only does: the
// write fails and sets its error indicator. Closed by the caller.
std::FILE* refusing_output() {
    int ends[2];
    if (pipe(ends) != 0) return nullptr;
    close(ends[1]);
    return fdopen(ends[0], "rb");
}

// Runs `call` with the process's file size limit at `limit` bytes, so that a
// file takes that much and refuses the rest, as a full disk does.
template <typename Call>
void with_file_size_limit(rlim_t limit, Call call) {
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limited = saved;
    limited.rlim_cur = limit;
    void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
    setrlimit(RLIMIT_FSIZE, &limited);
    call();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);
}

// A stream whose error indicator is set by a failed read.
std::FILE* failed_input() {
    std::FILE* f = std::fopen(".", "rb");  // reading a directory fails
    std::fgetc(f);
    return f;
}

std::string chain_text(const std::uint8_t* chain) {
    std::size_t n = 0;
    while (chain[n] != 0) n += chain[n] + 1u;
    return std::string(reinterpret_cast<const char*>(chain), n + 1);
}

TEST(Primitives, WordsAreLittleEndianAndBytesKeepTheLowEightBits) {
    output out;
    gif_put_word(0x102, out.f);
    gif_put_byte(0x1FE, out.f);
    EXPECT_EQ(out.bytes(), bytes({0x02, 0x01, 0xFE}));

    std::FILE* in = input_of(bytes({0x02, 0x01}));
    EXPECT_EQ(gif_get_word(in), 0x102);
    std::fclose(in);
}

TEST(Primitives, ReadsPastTheEndCountAsFFWithoutAnError) {
    struct row {
        std::string data;
        std::uint16_t word;
    } rows[] = {{bytes({0x05}), 0xFF05}, {"", 0xFFFF}};
    for (const auto& r : rows) {
        std::FILE* in = input_of(r.data);
        EXPECT_EQ(gif_get_word(in), r.word);
        EXPECT_EQ(gif_get_byte(in), -1);
        EXPECT_TRUE(std::feof(in));
        EXPECT_FALSE(std::ferror(in));
        std::fclose(in);
    }
}

TEST(Primitives, ShortBlockReadLeavesTheRestOfTheBufferAlone) {
    std::FILE* in = input_of("abc");
    char buffer[8];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(gif_get_bytes(buffer, 8, in), 3u);
    EXPECT_EQ(std::string(buffer, 8), "abczzzzz");
    std::fclose(in);
}

TEST(Chains, ReadTakesExactlyOneRunAndStopsAfterItsTerminator) {
    struct row {
        std::string data;
        std::string chain;
    } rows[] = {
        {bytes({3, 'A', 'B', 'C', 2, 'D', 'E', 0, 0x3B}), bytes({3, 'A', 'B', 'C', 2, 'D', 'E', 0})},
        {bytes({0, 0x3B}), bytes({0})},
        {bytes({255}) + std::string(255, 'x') + bytes({0, 0x3B}), bytes({255}) + std::string(255, 'x') + bytes({0})},
    };
    for (const auto& r : rows) {
        std::FILE* in = input_of(r.data);
        gif_chain chain = gif_read_chain(in);
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(chain_text(chain), r.chain);
        EXPECT_EQ(rest_of(in), bytes({0x3B}));
        std::free(chain);
        std::fclose(in);
    }
}

TEST(Chains, ReadGivesNothingForATruncatedOrOversizedRun) {
    std::string oversized;
    for (int i = 0; i < 257; ++i) oversized += bytes({255}) + std::string(255, 'y');  // 65,792 bytes
    oversized += bytes({0});
    const std::string cases[] = {
        bytes({3, 'A'}),            // ends inside a sub-block
        bytes({3, 'A', 'B', 'C'}),  // ends where a length byte is due
        bytes({255}),               // nothing but a length byte
        "",                         // nothing at all
        oversized,                  // longer than a chain may be
    };
    for (const auto& data : cases) {
        std::FILE* in = input_of(data);
        EXPECT_EQ(gif_read_chain(in), nullptr) << data.size() << " bytes";
        std::fclose(in);
    }

    // The longest chain that fits still reads.
    std::string fits;
    for (int i = 0; i < 255; ++i) fits += bytes({255}) + std::string(255, 'y');
    fits += bytes({253}) + std::string(253, 'y') + bytes({0});
    ASSERT_EQ(fits.size(), gif_chain_max);
    std::FILE* in = input_of(fits);
    gif_chain chain = gif_read_chain(in);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain_text(chain), fits);
    std::free(chain);
    std::fclose(in);
}

TEST(Chains, WriteMakesOneTransferPerSubBlockThenTheTerminator) {
    transfer_log log;
    ASSERT_NE(log.f, nullptr);
    std::uint8_t chain[] = {2, 'A', 'B', 1, 'C', 0};
    EXPECT_EQ(gif_write_chain(chain, log.f), 0);
    std::vector<std::string> expected = {bytes({2, 'A', 'B'}), bytes({1, 'C'}), bytes({0})};
    EXPECT_EQ(log.transfers(), expected);

    std::uint8_t empty[] = {0};
    EXPECT_EQ(gif_write_chain(empty, log.f), 0);
    EXPECT_EQ(log.transfers(), std::vector<std::string>{bytes({0})});
}

TEST(Chains, WriteStopsAtTheFirstShortSubBlock) {
    output out;
    std::setvbuf(out.f, nullptr, _IONBF, 0);
    std::uint8_t chain[] = {2, 'A', 'B', 2, 'C', 'D', 0};
    int result = 0;
    // The first sub-block fits, the second is cut after its length byte.
    with_file_size_limit(4, [&] { result = gif_write_chain(chain, out.f); });
    EXPECT_EQ(result, -1);
    std::clearerr(out.f);
    EXPECT_EQ(out.bytes(), bytes({2, 'A', 'B', 2}));
}

TEST(Header, CheckTakesTwoDigitsAndALetterAfterGIF) {
    struct row {
        std::string six;
        int result;
    } rows[] = {
        {"GIF89a", 0},  {"GIF87a", 0},  {"GIF12z", 0},  {"GIF89A", 0},
        {"gif89a", -1}, {"GIF8xa", -1}, {"GIF899", -1}, {"GIF89" + bytes({0xE9}), -1},
        {"GI", -1},     {"", -1},       {"GIF", -1},    {"GIF89", -1},
    };
    for (const auto& r : rows) {
        std::string data = r.six.size() == 6 ? r.six + bytes({1, 0, 2, 0, 0, 0, 0}) : r.six;
        std::FILE* in = input_of(data);
        gif_header header;
        std::memcpy(header.signature, "GIF", 3);  // what an earlier read may have left
        std::memcpy(header.version, "89a", 3);
        EXPECT_EQ(gif_read_header(header, in), r.result) << r.six;
        std::fclose(in);
    }
}

TEST(Header, FieldsAndInPlaceRewrite) {
    gif_header header{{'G', 'I', 'F'}, {'8', '9', 'a'}, 320, 200, 0xF7, 0, 0};
    output out;
    EXPECT_EQ(gif_write_header(header, out.f), 0);
    const std::string expected =
        bytes({0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x40, 0x01, 0xC8, 0x00, 0xF7, 0x00, 0x00});
    EXPECT_EQ(out.bytes(), expected);

    std::FILE* in = input_of(expected + "tail");
    gif_header read_back{};
    ASSERT_EQ(gif_read_header(read_back, in), 0);
    EXPECT_EQ(read_back.screen_width, 320);
    EXPECT_EQ(read_back.screen_height, 200);
    EXPECT_EQ(read_back.packed, 0xF7);
    std::fclose(in);

    // Rewriting at offset 0 replaces exactly the first 13 bytes.
    std::fseek(out.f, 0, SEEK_END);
    std::fputs("tail", out.f);
    std::fseek(out.f, 0, SEEK_SET);
    header.screen_width = 1;
    header.screen_height = 2;
    EXPECT_EQ(gif_write_header(header, out.f), 0);
    EXPECT_EQ(out.bytes(), "GIF89a" + bytes({1, 0, 2, 0, 0xF7, 0, 0}) + "tail");
}

TEST(Blocks, WritersEmitTheirFixedBytesAndFieldsInFileOrder) {
    output desc_out;
    gif_image_desc desc{0x00, 0x102, 3, 40, 30, 0x87};
    EXPECT_EQ(gif_write_image_desc(desc, desc_out.f), 0);
    EXPECT_EQ(desc_out.bytes(), bytes({0x2C, 0x02, 0x01, 3, 0, 40, 0, 30, 0, 0x87}));

    output control_out;
    gif_graphic_control control{0, 0, 4, 0x09, 300, 5, 0};
    EXPECT_EQ(gif_write_graphic_control(control, control_out.f), 0);
    EXPECT_EQ(control_out.bytes(), bytes({0x21, 0xF9, 0x04, 0x09, 0x2C, 0x01, 0x05, 0x00}));

    output app_out;
    std::uint8_t loop[] = {3, 1, 0, 0, 0};
    gif_application app{0, 0, 11, {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E'}, {'2', '.', '0'}, loop};
    EXPECT_EQ(gif_write_application(app, app_out.f), 0);
    EXPECT_EQ(app_out.bytes(), bytes({0x21, 0xFF, 0x0B}) + "NETSCAPE2.0" + bytes({3, 1, 0, 0, 0}));

    output comment_out;
    std::uint8_t empty[] = {0};
    gif_comment comment{0, 0, empty};
    EXPECT_EQ(gif_write_comment(comment, comment_out.f), 0);
    EXPECT_EQ(comment_out.bytes(), bytes({0x21, 0xFE, 0x00}));

    output text_out;
    std::uint8_t hi[] = {2, 'h', 'i', 0};
    gif_plain_text text{0, 0, 12, 1, 2, 3, 4, 5, 6, 7, 8, hi};
    EXPECT_EQ(gif_write_plain_text(text, text_out.f), 0);
    EXPECT_EQ(text_out.bytes(), bytes({0x21, 0x01, 12, 1, 0, 2, 0, 3, 0, 4, 0, 5, 6, 7, 8, 2, 'h', 'i', 0}));

    gif_colour_table table{};
    table.entries[0] = {1, 2, 3};
    table.entries[1] = {4, 5, 6};
    output table_out;
    EXPECT_EQ(gif_write_colour_table(table, 2, table_out.f), 0);
    EXPECT_EQ(table_out.bytes(), bytes({1, 2, 3, 4, 5, 6}));
}

TEST(Blocks, ReadersTakeExactlyTheListedFields) {
    // A block size byte of 5 is stored, not obeyed.
    std::FILE* in = input_of(bytes({5, 0x09, 0x2C, 0x01, 7, 0, 0x3B}));
    gif_graphic_control control{};
    EXPECT_EQ(gif_read_graphic_control(control, in), 0);
    EXPECT_EQ(control.block_size, 5);
    EXPECT_EQ(control.packed, 0x09);
    EXPECT_EQ(control.delay, 300);
    EXPECT_EQ(control.transparent, 7);
    EXPECT_EQ(rest_of(in), bytes({0x3B}));
    std::fclose(in);

    in = input_of(bytes({5, 'H', 'e', 'l', 'l', 'o', 0}));
    gif_comment comment{};
    EXPECT_EQ(gif_read_comment(comment, in), 0);
    EXPECT_EQ(chain_text(comment.text), bytes({5, 'H', 'e', 'l', 'l', 'o', 0}));
    std::free(comment.text);
    std::fclose(in);

    in = input_of(bytes({11}) + "NETSCAPE2.0" + bytes({3, 1, 0, 0, 0}));
    gif_application app{};
    EXPECT_EQ(gif_read_application(app, in), 0);
    EXPECT_EQ(std::string(app.identifier, 8), "NETSCAPE");
    EXPECT_EQ(std::string(app.auth_code, 3), "2.0");
    EXPECT_EQ(chain_text(app.data), bytes({3, 1, 0, 0, 0}));
    std::free(app.data);
    std::fclose(in);

    in = input_of(bytes({12, 1, 0, 2, 0, 3, 0, 4, 0, 5, 6, 7, 8, 0}));
    gif_plain_text text{};
    EXPECT_EQ(gif_read_plain_text(text, in), 0);
    EXPECT_EQ(text.grid_left, 1);
    EXPECT_EQ(text.grid_height, 4);
    EXPECT_EQ(text.bg_index, 8);
    EXPECT_EQ(chain_text(text.text), bytes({0}));
    std::free(text.text);
    std::fclose(in);
}

TEST(Blocks, ColourTableMovesOnlyCountEntries) {
    gif_colour_table table;
    std::memset(&table, 0xAA, sizeof table);
    std::FILE* in = input_of(colour_table_bytes(4) + "rest");
    EXPECT_EQ(gif_read_colour_table(table, 0, in), 0);
    EXPECT_EQ(gif_read_colour_table(table, 4, in), 0);
    EXPECT_EQ(table.entries[3].green, 6);
    EXPECT_EQ(table.entries[4].red, 0xAA);
    EXPECT_EQ(table.entries[255].blue, 0xAA);
    EXPECT_EQ(rest_of(in), "rest");
    std::fclose(in);
}

TEST(Blocks, EndOfInputInsideABlockIsNoFailure) {
    std::FILE* in = input_of(bytes({0x10, 0x00}));
    gif_image_desc desc{};
    EXPECT_EQ(gif_read_image_desc(desc, in), 0);
    EXPECT_EQ(desc.left, 0x10);
    EXPECT_EQ(desc.top, 0xFFFF);
    EXPECT_EQ(desc.width, 0xFFFF);
    EXPECT_EQ(desc.height, 0xFFFF);
    EXPECT_EQ(desc.packed, 0xFF);
    std::fclose(in);

    // Nine header bytes: signature and version pass, the rest reads as FF.
    in = input_of("GIF89a" + bytes({1, 0, 2}));
    gif_header header{};
    EXPECT_EQ(gif_read_header(header, in), 0);
    EXPECT_EQ(header.screen_width, 1);
    EXPECT_EQ(header.screen_height, 0xFF02);
    EXPECT_EQ(header.aspect, 0xFF);
    std::fclose(in);
}

TEST(Blocks, AStickyErrorFailsEveryLaterReader) {
    std::FILE* in = failed_input();
    ASSERT_TRUE(std::ferror(in));
    gif_header header;
    gif_colour_table table;
    gif_image_desc desc;
    gif_graphic_control control;
    gif_plain_text text;
    gif_application app;
    gif_comment comment;
    EXPECT_EQ(gif_read_header(header, in), -1);
    EXPECT_EQ(gif_read_colour_table(table, 2, in), -1);
    EXPECT_EQ(gif_read_image_desc(desc, in), -1);
    EXPECT_EQ(gif_read_graphic_control(control, in), -1);
    EXPECT_EQ(gif_read_plain_text(text, in), -1);
    EXPECT_EQ(gif_read_application(app, in), -1);
    EXPECT_EQ(gif_read_comment(comment, in), -1);
    EXPECT_EQ(comment.text, nullptr);
    std::fclose(in);
}

TEST(Blocks, AStickyErrorFailsTheFixedWritersOnly) {
    std::FILE* out = refusing_output();
    ASSERT_NE(out, nullptr);
    gif_header header{{'G', 'I', 'F'}, {'8', '9', 'a'}, 1, 1, 0, 0, 0};
    gif_colour_table table{};
    gif_image_desc desc{};
    gif_graphic_control control{};
    EXPECT_EQ(gif_write_header(header, out), -1);
    EXPECT_EQ(gif_write_colour_table(table, 2, out), -1);
    EXPECT_EQ(gif_write_image_desc(desc, out), -1);
    EXPECT_EQ(gif_write_graphic_control(control, out), -1);
    // The chain writers go by their sub-block transfers alone: an empty chain
    // has none to come up short.
    std::uint8_t empty[] = {0};
    gif_comment comment{0, 0, empty};
    EXPECT_EQ(gif_write_comment(comment, out), 0);
    std::fclose(out);
}

}  // namespace
