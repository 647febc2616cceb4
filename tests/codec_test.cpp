// The codec's byte layouts, end-of-input rules and error-indicator rules.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "gif.h"
#include "gif_bytes.h"
#include "gif_tokens.h"

namespace {

// The codec's reader over a copy of `data`, read through memory of
// `memory_size` bytes; passed where a gif_input is taken.
struct input_of {
    std::string data;
    gif_memory_input memory;
    std::vector<std::uint8_t> buffer;
    gif_input in;

    explicit input_of(std::string bytes, std::size_t memory_size = gif_block_run_max)
        : data(std::move(bytes)),
          memory{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()},
          buffer(memory_size) {
        gif_start_input(in, gif_input_of(memory), 0, buffer.data(), buffer.size());
    }
    input_of(const input_of&) = delete;
    input_of& operator=(const input_of&) = delete;
    operator gif_input&() { return in; }
};

// What is left to read.
std::string rest_of(gif_input& in) {
    std::string s;
    char c;
    while (gif_get_bytes(&c, 1, in) == 1) s.push_back(c);
    return s;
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

// An input whose reads fail: nothing comes, and it says it failed.
struct failed_input {
    gif_input in;
    std::uint8_t buffer[gif_block_run_max];

    failed_input() {
        platform_input failing;
        failing.read = [](void*, void*, std::size_t) { return std::size_t{0}; };
        failing.failed = [](void*) { return true; };
        gif_start_input(in, failing, 0, buffer, sizeof buffer);
    }
};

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

    input_of in(bytes({0x02, 0x01}));
    EXPECT_EQ(gif_get_word(in), 0x102);
}

TEST(Primitives, ReadsPastTheEndCountAsFFWithoutAnError) {
    struct row {
        std::string data;
        std::uint16_t word;
    } rows[] = {{bytes({0x05}), 0xFF05}, {"", 0xFFFF}};
    for (const auto& r : rows) {
        input_of in(r.data);
        EXPECT_EQ(gif_get_word(in), r.word);
        EXPECT_EQ(gif_get_byte(in), -1);
        EXPECT_TRUE(in.in.ended);
        EXPECT_FALSE(gif_input_failed(in));
    }
}

TEST(Primitives, ShortBlockReadLeavesTheRestOfTheBufferAlone) {
    input_of in("abc");
    char buffer[8];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(gif_get_bytes(buffer, 8, in), 3u);
    EXPECT_EQ(std::string(buffer, 8), "abczzzzz");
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
        input_of in(r.data);
        gif_chain chain = gif_read_chain(in);
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain_text(chain.data()), r.chain);
        EXPECT_EQ(rest_of(in), bytes({0x3B}));
    }
}

// 255 full sub-blocks, then one of `last` bytes and the terminator: 65,535
// bytes in all when `last` is 253.
std::string longest_chain(int last) {
    std::string chain;
    for (int i = 0; i < 255; ++i) chain += bytes({255}) + std::string(255, 'y');
    return chain + bytes({last}) + std::string(static_cast<std::size_t>(last), 'y') + bytes({0});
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
        longest_chain(254),         // one byte longer than a chain may be
    };
    for (const auto& data : cases) {
        input_of in(data);
        EXPECT_TRUE(gif_read_chain(in).empty()) << data.size() << " bytes";
    }

    // The longest chain that fits still reads.
    std::string fits = longest_chain(253);
    ASSERT_EQ(fits.size(), gif_chain_max);
    input_of in(fits);
    gif_chain chain = gif_read_chain(in);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain_text(chain.data()), fits);
}

// Image data goes into memory whole, whatever its length, behind what the
// memory held; data cut short leaves its whole sub-blocks there.
TEST(Chains, ReadingImageDataAppendsAChainOfAnyLength) {
    std::string many_tiny;
    for (int i = 0; i < 100000; ++i) many_tiny += bytes({1, 'a' + i % 26});
    many_tiny += bytes({0});
    const struct {
        std::string data;
        int result;
        std::string appended;
    } cases[] = {
        {bytes({0}) + "next", 0, bytes({0})},
        {longest_chain(254) + "next", 0, longest_chain(254)},
        {many_tiny + "next", 0, many_tiny},
        {"", -1, ""},
        {bytes({3, 'A'}), -1, ""},
        {bytes({2, 'A', 'B', 3, 'C'}), -1, bytes({2, 'A', 'B'})},
        {bytes({2, 'A', 'B'}), -1, bytes({2, 'A', 'B'})},
    };
    for (const auto& c : cases) {
        input_of in(c.data);
        std::vector<std::uint8_t> into = {7};  // a code size, say
        EXPECT_EQ(gif_read_chain(into, in), c.result) << c.data.size();
        EXPECT_EQ(std::string(into.begin(), into.end()), bytes({7}) + c.appended) << c.data.size();
        if (c.result == 0) {
            EXPECT_EQ(rest_of(in), "next");
        }
    }
}

// A chain handed in runs cut anywhere is followed to its end: without an
// index, to the first terminator; with one, by counted steps up to the
// terminator it found, which a chain of another layout misses or reaches in
// another count.
TEST(Chains, FollowingFindsWhereAChainEndsAcrossAnyRuns) {
    std::string many_tiny;
    for (int i = 0; i < 3000; ++i) many_tiny += bytes({1, 'a' + i % 26});
    many_tiny += bytes({0});
    const std::string chains[] = {bytes({0}), bytes({3, 'A', 'B', 'C', 2, 'D', 'E', 0}), longest_chain(254),
                                  many_tiny};
    const std::int64_t base = 40;  // where the chain starts in its file
    for (const std::string& chain : chains) {
        const std::string data = chain + "after";
        const auto* bytes_of = reinterpret_cast<const std::uint8_t*>(data.data());
        const auto end = base + static_cast<std::int64_t>(chain.size());
        std::uint64_t sub_blocks = 0;
        for (std::size_t at = 0; chain[at] != 0; at += static_cast<std::uint8_t>(chain[at]) + 1u) ++sub_blocks;
        for (std::size_t run : {std::size_t{1}, std::size_t{7}, std::size_t{256}, std::size_t{5000}}) {
            for (std::int64_t terminator : {std::int64_t{-1}, end - 1}) {
                gif_chain_follower follower;
                gif_follow_start(follower, base, terminator);
                for (std::size_t at = 0; at < data.size() && !follower.ended; at += run) {
                    std::size_t count = std::min(run, data.size() - at);
                    gif_follow_chain(follower, bytes_of + at, base + static_cast<std::int64_t>(at), count);
                }
                EXPECT_TRUE(follower.ended) << chain.size() << " " << run << " " << terminator;
                EXPECT_EQ(follower.next, end) << chain.size() << " " << run << " " << terminator;
                if (terminator >= 0) {
                    EXPECT_EQ(follower.sub_blocks, sub_blocks) << chain.size() << " " << run;
                }
            }
        }
    }

    // Against a terminator found before, a chain that changed since: one
    // that ends early steps on through its terminator, one that ends late
    // lands there on a length byte, one that splits a sub-block lands there
    // in another count.
    const struct {
        std::string now;
        std::int64_t terminator;   // where the chain ended before
        std::uint64_t sub_blocks;  // in as many steps
    } changed[] = {
        {bytes({2, 'A', 'B', 0, 1, 'C', 0}), 6, 2},
        {bytes({2, 'A', 'B', 1, 'C', 0}), 3, 1},
        {bytes({1, 'A', 1, 'B', 0}), 4, 1},
    };
    for (const auto& c : changed) {
        gif_chain_follower follower;
        gif_follow_start(follower, 0, c.terminator);
        gif_follow_chain(follower, reinterpret_cast<const std::uint8_t*>(c.now.data()), 0, c.now.size());
        EXPECT_FALSE(follower.ended && follower.next == c.terminator + 1 && follower.sub_blocks == c.sub_blocks)
            << c.terminator;
    }
}

// A block reader hands out runs at any offset, across the edges of its
// blocks, and the tokenizer follows chains through it as the stream walk
// does. Its memory here is the least it may be, so that every case crosses
// several blocks.
TEST(BlockReader, RunsAndChainsAcrossBlocksMatchTheStreamWalk) {
    std::string many_tiny;
    for (int i = 0; i < 3000; ++i) many_tiny += bytes({1, 'a' + i % 26});
    many_tiny += bytes({0});
    const std::string chains[] = {bytes({0}), bytes({3, 'A', 'B', 'C', 2, 'D', 'E', 0}), longest_chain(254),
                                  many_tiny};
    std::string file(100, 'h');  // a prefix, standing in for a header
    for (const std::string& chain : chains) file += bytes({0x21, 0xFE}) + chain + "gap";
    std::vector<std::uint8_t> memory(gif_block_run_max);
    const std::int64_t base = 13;  // offsets count from the reader's start, not the stream's

    gif_memory_input in{reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
    gif_block_reader reader;
    gif_start_blocks(reader, gif_input_of(in), base, memory.data(), memory.size());
    gif_tokenizer tokens;
    gif_tokens_start(tokens, reader, base + 100);
    gif_token token;
    std::int64_t offset = base + 100;
    for (const std::string& chain : chains) {
        gif_next_token(tokens, token);
        EXPECT_EQ(token.kind, gif_token_kind::extension);
        EXPECT_EQ(token.end, offset + 2 + static_cast<std::int64_t>(chain.size()));
        gif_next_token(tokens, token);
        EXPECT_EQ(token.kind, gif_token_kind::stray);
        EXPECT_EQ(token.end - token.offset, 3);
        offset = token.end;
    }
    gif_next_token(tokens, token);
    EXPECT_EQ(token.kind, gif_token_kind::end) << "past the end";
    EXPECT_EQ(gif_block_bytes(reader, offset, 1), nullptr);

    // Runs of every length up to the largest, at offsets that straddle blocks,
    // and a jump far ahead.
    in.at = 0;
    gif_start_blocks(reader, gif_input_of(in), base, memory.data(), memory.size());
    for (std::size_t at :
         {std::size_t{0}, std::size_t{1000}, std::size_t{1023}, std::size_t{2047}, std::size_t{5000}}) {
        for (std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{768}, gif_block_run_max}) {
            const std::uint8_t* run = gif_block_bytes(reader, base + static_cast<std::int64_t>(at), count);
            ASSERT_NE(run, nullptr) << at << " " << count;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(run), count), file.substr(at, count)) << at;
        }
    }
    const std::uint8_t* far = gif_block_bytes(reader, base + 20000, 4);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(far), 4), file.substr(20000, 4));
    // Runs that reach past the end are refused.
    auto size = static_cast<std::int64_t>(file.size());
    EXPECT_NE(gif_block_bytes(reader, base + size - 2, 2), nullptr);
    EXPECT_EQ(gif_block_bytes(reader, base + size - 2, 3), nullptr);
}

// With a horizon, a reader that is moved about by seeks reads no further than
// it must: up to the horizon, or to the end of a request that passes it.
TEST(BlockReader, ReadsNoFurtherThanItsHorizon) {
    std::string file(10000, 'x');
    std::vector<std::uint8_t> memory(4096);
    gif_memory_input in{reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
    gif_block_reader reader;
    gif_start_blocks(reader, gif_input_of(in), 0, memory.data(), memory.size());
    reader.horizon = 300;
    ASSERT_NE(gif_block_bytes(reader, 100, 10), nullptr);
    EXPECT_EQ(in.at, 300u);
    ASSERT_NE(gif_block_bytes(reader, 290, 50), nullptr);
    EXPECT_EQ(in.at, 340u);
    reader.horizon = INT64_MAX;
    ASSERT_NE(gif_block_bytes(reader, 400, 1), nullptr);
    EXPECT_EQ(in.at, 340u + 4096);  // a whole block, from where the last read ended
}

// A reader started again on another input forgets the horizon that bounded
// its reads before: the plain frame that a writer reads after a selected
// image takes a few block reads, not one a byte.
TEST(BlockReader, StartingAgainDropsTheHorizon) {
    struct counted {
        gif_memory_input memory;
        platform_input inner;
        int reads = 0;
    };
    const std::string file(100000, 'x');
    counted source{{reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}, {}, 0};
    source.inner = gif_input_of(source.memory);
    platform_input input;
    input.context = &source;
    input.read = [](void* context, void* buffer, std::size_t count) {
        auto* c = static_cast<counted*>(context);
        ++c->reads;
        return c->inner.read(c->inner.context, buffer, count);
    };
    input.failed = [](void* context) {
        auto* c = static_cast<counted*>(context);
        return c->inner.failed(c->inner.context);
    };
    std::vector<std::uint8_t> memory(4096);
    gif_block_reader reader;
    gif_start_blocks(reader, input, 0, memory.data(), memory.size());
    reader.horizon = 10;  // a selected image that ends early in its file
    ASSERT_NE(gif_block_bytes(reader, 0, 10), nullptr);

    source.memory.at = 0;
    source.reads = 0;
    gif_start_blocks(reader, input, 0, memory.data(), memory.size());
    for (std::size_t at = 0; at < file.size(); ++at)
        ASSERT_NE(gif_block_bytes(reader, static_cast<std::int64_t>(at), 1), nullptr) << at;
    EXPECT_EQ(source.reads, static_cast<int>((file.size() + memory.size() - 1) / memory.size()));
}

// Bytes handed out stay valid until the reader reads again: the generation
// moves on with such a read only, and a span kept across one is caught in the
// builds that check spans.
TEST(BlockReader, ARefillMovesTheGenerationOn) {
    std::string file(10000, 'x');
    std::vector<std::uint8_t> memory(4096);
    gif_memory_input in{reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
    gif_block_reader reader;
    gif_start_blocks(reader, gif_input_of(in), 0, memory.data(), memory.size());
    ASSERT_NE(gif_block_bytes(reader, 0, 10), nullptr);
    const std::uint64_t first = reader.generation;
    ASSERT_NE(gif_block_bytes(reader, 4000, 96), nullptr);  // held already
    EXPECT_EQ(reader.generation, first);
    gif_check_spans(reader, first);
    ASSERT_NE(gif_block_bytes(reader, 4090, 10), nullptr);  // read again
    EXPECT_NE(reader.generation, first);
#if defined(GIF_CHECK_SPANS)
    EXPECT_DEATH(gif_check_spans(reader, first), "used after the reader read again");
#endif
}

// A tokenizer over bytes in memory, read through reader memory of
// `memory_size` bytes, with chains left open or not.
struct memory_tokens {
    gif_memory_input memory;
    std::vector<std::uint8_t> buffer;
    gif_block_reader reader;
    gif_tokenizer tokens;

    explicit memory_tokens(const std::string& data, bool open = false, std::size_t memory_size = gif_block_run_max,
                           std::int64_t horizon = INT64_MAX)
        : memory{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}, buffer(memory_size) {
        gif_start_blocks(reader, gif_input_of(memory), 0, buffer.data(), buffer.size());
        reader.horizon = horizon;
        gif_tokens_start(tokens, reader, 0, open);
    }
    memory_tokens(const memory_tokens&) = delete;
    memory_tokens& operator=(const memory_tokens&) = delete;
};

// The tokens of `data` (blocks from offset 0), read through `memory_size`
// bytes of reader memory: kind, offset, end and sub-blocks of each, as text.
std::vector<std::string> tokens_of(const std::string& data, std::size_t memory_size, std::int64_t horizon) {
    memory_tokens walk(data, false, memory_size, horizon);
    gif_tokenizer& tokens = walk.tokens;
    const char* names[] = {"image", "extension", "trailer", "stray", "end", "cut"};
    std::vector<std::string> seen;
    gif_token token;
    do {
        gif_next_token(tokens, token);
        seen.push_back(std::string(names[static_cast<int>(token.kind)]) + " " + std::to_string(token.offset) + "-" +
                       std::to_string(token.end) + " " + std::to_string(token.sub_blocks));
    } while (token.kind != gif_token_kind::end && token.kind != gif_token_kind::cut);
    return seen;
}

// Each block with its place and chain, across refills of a small memory and
// with reads as short as each request; a block cut short is the last token.
TEST(Tokens, BlocksWithTheirPlacesAndChains) {
    std::string long_data(5000, 'd');
    const std::string image = image_desc_bytes(0, 0, 1, 1, 0x81) + colour_table_bytes(4) + bytes({2}) +
                              chain_bytes(long_data);  // 10 + 12 + 1 + 20 sub-blocks
    const std::size_t image_end = image.size();
    const std::string comment = bytes({0x21, 0xFE}) + chain_bytes("a");
    const std::string control = graphic_control_bytes(0x05, 7, 3);
    const std::string app = bytes({0x21, 0xFF, 11}) + "NETSCAPE2.0" + bytes({3, 1, 9, 0, 2, 'x', 'y', 0});
    struct row {
        const char* what;
        std::string data;
        std::vector<std::string> tokens;
    } rows[] = {
        {"blocks",
         image + comment + control + app + bytes({0x3B, 'z'}),
         {"image 0-" + std::to_string(image_end) + " 20",
          "extension " + std::to_string(image_end) + "-" + std::to_string(image_end + 5) + " 1",
          "extension " + std::to_string(image_end + 5) + "-" + std::to_string(image_end + 13) + " 1",
          "extension " + std::to_string(image_end + 13) + "-" + std::to_string(image_end + 13 + 22) + " 3",
          "trailer " + std::to_string(image_end + 35) + "-" + std::to_string(image_end + 36) + " 0",
          "end " + std::to_string(image_end + 36) + "-" + std::to_string(image_end + 36) + " 0"}},
        {"stray bytes", bytes({0x00, 0x07, 0x3B}), {"stray 0-2 0", "trailer 2-3 0", "end 3-3 0"}},
        {"no trailer", comment, {"extension 0-5 1", "end 5-5 0"}},
        {"cut in the data", image.substr(0, 1000), {"cut 0-" + std::to_string(23 + 4 * 256) + " 4"}},
        {"cut in the descriptor", image.substr(0, 6), {"cut 0-0 0"}},
        {"cut after the label", bytes({0x21, 0xFE}), {"cut 0-2 0"}},
        {"cut after the introducer", bytes({0x21}), {"cut 0-1 0"}},
    };
    for (const row& r : rows) {
        for (std::int64_t horizon : {std::int64_t{0}, INT64_MAX}) {
            EXPECT_EQ(tokens_of(r.data, 1024, horizon), r.tokens) << r.what << ", horizon " << horizon;
            EXPECT_EQ(tokens_of(r.data, 64 * 1024, horizon), r.tokens) << r.what << ", horizon " << horizon;
        }
    }
}

// The fields an extension gives: its label and first two sub-blocks.
TEST(Tokens, ExtensionsGiveTheirFirstTwoSubBlocks) {
    const std::string data = bytes({0x21, 0xFF, 11}) + "NETSCAPE2.0" + bytes({3, 1, 9, 0, 0}) +
                             graphic_control_bytes(0x05, 7, 3) + bytes({0x3B});
    memory_tokens walk(data);
    gif_tokenizer& tokens = walk.tokens;
    gif_token token;
    gif_next_token(tokens, token);
    EXPECT_EQ(token.extension, gif_extension_kind::application);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(token.first), static_cast<std::size_t>(token.first_length)),
              "NETSCAPE2.0");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(token.second), static_cast<std::size_t>(token.second_length)),
              bytes({1, 9, 0}));
    gif_next_token(tokens, token);
    EXPECT_EQ(token.extension, gif_extension_kind::graphic_control);
    EXPECT_EQ(token.label, 0xF9);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(token.first), static_cast<std::size_t>(token.first_length)),
              bytes({0x05, 7, 0, 3}));
    EXPECT_EQ(token.second_length, 0);
}

// With chains left open, each token stops where its chain starts and the walk
// takes the pieces itself: the same blocks, ends and counts as whole tokens,
// a chain left unread is passed over by the next token, and a cut sub-block
// gives what there is of it and where the input ends.
std::vector<std::string> pieces_of(const std::string& data, bool read_images) {
    memory_tokens walk(data, true);
    gif_tokenizer& tokens = walk.tokens;
    std::vector<std::string> seen;
    gif_token token;
    for (;;) {
        gif_next_token(tokens, token);
        if (token.kind == gif_token_kind::end || token.kind == gif_token_kind::cut) break;
        std::string line = std::to_string(static_cast<int>(token.kind)) + "@" + std::to_string(token.offset);
        if (token.kind == gif_token_kind::image) line += " code " + std::to_string(token.code_size);
        if (token.kind == gif_token_kind::image && !read_images) {
            seen.push_back(line);
            continue;
        }
        gif_piece piece;
        int step;
        std::string bytes_read;
        while ((step = gif_next_piece(tokens, token, piece)) == 1)
            bytes_read.append(reinterpret_cast<const char*>(piece.data), piece.length);
        if (step < 0) bytes_read.append(reinterpret_cast<const char*>(piece.data), piece.length);
        line += " " + std::to_string(bytes_read.size()) + " bytes, " + std::to_string(token.sub_blocks) +
                " sub-blocks, end " + std::to_string(token.end);
        seen.push_back(line);
        if (step < 0) {
            seen.push_back("cut " + std::to_string(static_cast<int>(token.cut_kind)) + " at " +
                           std::to_string(token.end) + (piece.length_read ? " in a sub-block" : ""));
            return seen;
        }
    }
    seen.push_back(token.kind == gif_token_kind::cut ? "cut at " + std::to_string(token.end) : "end");
    return seen;
}

TEST(Tokens, OpenChainsArePulledPieceByPiece) {
    std::string long_data(600, 'd');
    const std::string image = image_desc_bytes(0, 0, 1, 1, 0x80) + colour_table_bytes(2) + bytes({2}) +
                              chain_bytes(long_data);  // 10 + 6 + 1 + 3 sub-blocks and a terminator
    const std::string comment = bytes({0x21, 0xFE}) + chain_bytes("hello");
    const std::string data = image + comment + bytes({0x00, 0x07}) + image + bytes({0x3B});
    const int i2 = static_cast<int>(image.size() + comment.size() + 2);
    const std::string image_line = " code 2 600 bytes, 3 sub-blocks, end ";
    EXPECT_EQ(pieces_of(data, true),
              (std::vector<std::string>{"0@0" + image_line + std::to_string(image.size()),
                                        "1@" + std::to_string(image.size()) + " 5 bytes, 1 sub-blocks, end " +
                                            std::to_string(image.size() + comment.size()),
                                        "3@" + std::to_string(image.size() + comment.size()) + " 2 bytes, 0 " +
                                            "sub-blocks, end " + std::to_string(i2),
                                        "0@" + std::to_string(i2) + image_line + std::to_string(i2 + image.size()),
                                        "2@" + std::to_string(i2 + image.size()) + " 0 bytes, 0 sub-blocks, end " +
                                            std::to_string(i2 + image.size() + 1),
                                        "end"}));
    // Images left unread are passed over.
    EXPECT_EQ(pieces_of(data, false)[1], "1@" + std::to_string(image.size()) + " 5 bytes, 1 sub-blocks, end " +
                                             std::to_string(image.size() + comment.size()));
    // Cut inside a sub-block, at its length byte, and in an image left unread.
    EXPECT_EQ(
        pieces_of(image.substr(0, 100), true),
        (std::vector<std::string>{"0@0 code 2 82 bytes, 0 sub-blocks, end 100", "cut 0 at 100 in a sub-block"}));
    EXPECT_EQ(pieces_of(image.substr(0, 17), true),
              (std::vector<std::string>{"0@0 code 2 0 bytes, 0 sub-blocks, end 17", "cut 0 at 17"}));
    // Passed over, the chain is cut where its next length byte is missing.
    EXPECT_EQ(pieces_of(image.substr(0, 100), false), (std::vector<std::string>{"0@0 code 2", "cut at 273"}));
}

// Every block of `data` through open tokens, each chain passed with
// gif_pass_pieces or pulled piece by piece: what each walk learns of it.
std::vector<std::string> chains_of(const std::string& data, bool pass) {
    memory_tokens walk(data, true);
    gif_tokenizer& tokens = walk.tokens;
    std::vector<std::string> seen;
    gif_token token;
    for (;;) {
        gif_next_token(tokens, token);
        if (token.kind == gif_token_kind::end || token.kind == gif_token_kind::cut) break;
        gif_piece piece;
        int step = 1;
        if (pass)
            step = gif_pass_pieces(tokens, token, piece);
        else
            while ((step = gif_next_piece(tokens, token, piece)) > 0) {
            }
        seen.push_back(std::to_string(static_cast<int>(token.kind)) + "@" + std::to_string(token.offset) + " " +
                       std::to_string(token.sub_blocks) + " sub-blocks, end " + std::to_string(token.end) + " " +
                       std::to_string(step) + (piece.length_read ? " in a sub-block of " : " ") +
                       std::to_string(piece.length));
        if (step < 0) return seen;
    }
    seen.push_back(token.kind == gif_token_kind::cut ? "cut at " + std::to_string(token.end) : "end");
    return seen;
}

// Passing a chain over lands where pulling its pieces does, with the same
// count, for chains across the reader's refills and cut anywhere.
TEST(Tokens, PassingAChainOverMatchesPullingItsPieces) {
    std::string data;
    for (int size : {255, 1, 100, 254}) {
        std::string text;
        for (int i = 0; i < 2000; ++i) text.push_back(static_cast<char>(i % 251));
        std::string chain;
        for (std::size_t at = 0; at < text.size(); at += static_cast<std::size_t>(size))
            chain +=
                bytes({static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(size), text.size() - at))}) +
                text.substr(at, static_cast<std::size_t>(size));
        data += image_desc_bytes(0, 0, 1, 1, 0) + bytes({2}) + chain + bytes({0}) + bytes({0x07, 0x07});
        data += bytes({0x21, 0xFE}) + chain + bytes({0});
    }
    data += bytes({0x3B});
    EXPECT_EQ(chains_of(data, true), chains_of(data, false));
    for (std::size_t length = 0; length < data.size(); length += 5)
        EXPECT_EQ(chains_of(data.substr(0, length), true), chains_of(data.substr(0, length), false)) << length;
}

// An open image token leaves its local colour table held in the reader,
// wherever the table and the code-size byte after it fall against the
// reader's memory (here: a comment in front moves the table's end about the
// end of the first read).
TEST(Tokens, OpenImageLeavesItsLocalTableHeld) {
    const std::string table = colour_table_bytes(256);
    for (int pad = 230; pad <= 260; ++pad) {
        const std::string data = comment_bytes(std::string(static_cast<std::size_t>(pad), 'c')) +
                                 image_desc_bytes(0, 0, 1, 1, 0x87) + table + tiny_image_data() + bytes({0x3B});
        memory_tokens walk(data, true);
        gif_tokenizer& tokens = walk.tokens;
        gif_block_reader& reader = walk.reader;
        gif_token token;
        gif_next_token(tokens, token);  // the comment, passed over unread
        gif_next_token(tokens, token);
        ASSERT_EQ(token.kind, gif_token_kind::image) << pad;
        EXPECT_EQ(token.code_size, 2) << pad;
        const std::uint8_t* held = gif_block_bytes(reader, token.table_offset, table.size());
        ASSERT_NE(held, nullptr) << pad;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(held), table.size()), table) << pad;
    }
}

// LZW codes packed low bit first, each with the width the decoder reads it at.
std::string pack_codes(std::initializer_list<std::pair<int, int>> codes) {
    std::string packed;
    unsigned bits = 0;
    int count = 0;
    for (auto [code, width] : codes) {
        bits |= static_cast<unsigned>(code) << count;
        count += width;
        while (count >= 8) {
            packed.push_back(static_cast<char>(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) packed.push_back(static_cast<char>(bits & 0xFF));
    return packed;
}

TEST(Lzw, ChecksTheShapeOfImageDataWithoutItsPixels) {
    // Minimum code size 2: clear 4, end 5, first new entry 6, codes of 3 bits
    // until entry 7 is made, then 4.
    const struct {
        const char* name;
        std::string data;
        std::uint64_t pixels;
        int max_index;
        bool end_code, bad_code;
    } cases[] = {
        {"one pixel", pack_codes({{4, 3}, {0, 3}, {5, 3}}), 1, 0, true, false},
        {"index 3", pack_codes({{4, 3}, {3, 3}, {5, 3}}), 1, 3, true, false},
        {"code being made", pack_codes({{4, 3}, {1, 3}, {6, 3}, {5, 3}}), 3, 1, true, false},
        {"codes widen", pack_codes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {7, 4}, {5, 4}}), 6, 3, true, false},
        {"clear resets the width", pack_codes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {4, 4}, {2, 3}, {5, 3}}), 4, 2, true,
         false},
        {"string after clear", pack_codes({{4, 3}, {7, 3}}), 0, -1, false, true},
        {"code not yet made", pack_codes({{4, 3}, {0, 3}, {7, 3}}), 1, 0, false, true},
        // Three whole bytes: no padding bits to read as more codes.
        {"no end code", pack_codes({{4, 3}, {2, 3}, {2, 3}, {2, 3}, {2, 4}, {2, 4}, {2, 4}}), 6, 2, false, false},
        {"no clear first", pack_codes({{1, 3}, {5, 3}}), 1, 1, true, false},
    };
    for (const auto& c : cases) {
        // Whole, and one byte at a time: the same result.
        for (std::size_t piece : {c.data.size(), std::size_t{1}}) {
            gif_lzw_check check;
            gif_lzw_start(check, 2, 100);
            for (std::size_t at = 0; at < c.data.size(); at += piece)
                gif_lzw_feed(check, reinterpret_cast<const std::uint8_t*>(c.data.data()) + at,
                             std::min(piece, c.data.size() - at));
            EXPECT_EQ(check.pixels, c.pixels) << c.name;
            EXPECT_EQ(check.max_index, c.max_index) << c.name;
            EXPECT_EQ(check.end_code, c.end_code) << c.name;
            EXPECT_EQ(check.bad_code, c.bad_code) << c.name;
        }
    }
    gif_lzw_check wide;
    gif_lzw_start(wide, 9, 1);
    EXPECT_TRUE(wide.unusable);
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

// One rule for every write: a transfer that comes up short, whichever it is
// (the last byte of a block, a chain's terminator, a word's high byte),
// makes the writer fail. Each row lets the file take `limit` bytes, which is
// everything but the last transfer the writer makes.
TEST(Writes, EveryTransferCountsUpToTheLast) {
    std::uint8_t chain[] = {2, 'A', 'B', 0};
    gif_header header = {{'G', 'I', 'F'}, {'8', '9', 'a'}, 1, 2, 0, 0, 0};
    gif_comment comment = {gif_extension_introducer, gif_label_comment, chain};
    struct row {
        const char* name;
        rlim_t limit;
        int (*write)(std::FILE* out, std::uint8_t* chain, const gif_header& header, const gif_comment& comment);
    } rows[] = {
        {"chain terminator", 3,
         [](std::FILE* out, std::uint8_t* c, const gif_header&, const gif_comment&) {
             return gif_write_chain(c, out);
         }},
        {"word's high byte", 1,
         [](std::FILE* out, std::uint8_t*, const gif_header&, const gif_comment&) {
             return gif_put_word(0x0102, out);
         }},
        {"header's last byte", 12,
         [](std::FILE* out, std::uint8_t*, const gif_header& h, const gif_comment&) {
             return gif_write_header(h, out);
         }},
        {"comment's terminator", 5,
         [](std::FILE* out, std::uint8_t*, const gif_header&, const gif_comment& c) {
             return gif_write_comment(c, out);
         }},
    };
    for (const row& r : rows) {
        output whole;
        EXPECT_EQ(r.write(whole.f, chain, header, comment), 0) << r.name;
        output cut;
        std::setvbuf(cut.f, nullptr, _IONBF, 0);
        int result = 0;
        with_file_size_limit(r.limit, [&] { result = r.write(cut.f, chain, header, comment); });
        EXPECT_EQ(result, -1) << r.name;
    }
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
        input_of in(data);
        gif_header header;
        std::memcpy(header.signature, "GIF", 3);  // what an earlier read may have left
        std::memcpy(header.version, "89a", 3);
        EXPECT_EQ(gif_read_header(header, in), r.result) << r.six;
    }
}

TEST(Header, FieldsAndInPlaceRewrite) {
    gif_header header{{'G', 'I', 'F'}, {'8', '9', 'a'}, 320, 200, 0xF7, 0, 0};
    output out;
    EXPECT_EQ(gif_write_header(header, out.f), 0);
    const std::string expected =
        bytes({0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x40, 0x01, 0xC8, 0x00, 0xF7, 0x00, 0x00});
    EXPECT_EQ(out.bytes(), expected);

    input_of in(expected + "tail");
    gif_header read_back{};
    ASSERT_EQ(gif_read_header(read_back, in), 0);
    EXPECT_EQ(read_back.screen_width, 320);
    EXPECT_EQ(read_back.screen_height, 200);
    EXPECT_EQ(read_back.packed, 0xF7);
    EXPECT_EQ(rest_of(in), "tail");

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
    input_of control_in(bytes({5, 0x09, 0x2C, 0x01, 7, 0, 0x3B}));
    gif_graphic_control control{};
    EXPECT_EQ(gif_read_graphic_control(control, control_in), 0);
    EXPECT_EQ(control.block_size, 5);
    EXPECT_EQ(control.packed, 0x09);
    EXPECT_EQ(control.delay, 300);
    EXPECT_EQ(control.transparent, 7);
    EXPECT_EQ(rest_of(control_in), bytes({0x3B}));

    input_of comment_in(bytes({5, 'H', 'e', 'l', 'l', 'o', 0}));
    gif_comment comment{};
    gif_chain comment_text;
    EXPECT_EQ(gif_read_comment(comment, comment_text, comment_in), 0);
    EXPECT_EQ(chain_text(comment.text), bytes({5, 'H', 'e', 'l', 'l', 'o', 0}));

    input_of app_in(bytes({11}) + "NETSCAPE2.0" + bytes({3, 1, 0, 0, 0}));
    gif_application app{};
    gif_chain app_data;
    EXPECT_EQ(gif_read_application(app, app_data, app_in), 0);
    EXPECT_EQ(std::string(app.identifier, 8), "NETSCAPE");
    EXPECT_EQ(std::string(app.auth_code, 3), "2.0");
    EXPECT_EQ(chain_text(app.data), bytes({3, 1, 0, 0, 0}));

    input_of text_in(bytes({12, 1, 0, 2, 0, 3, 0, 4, 0, 5, 6, 7, 8, 0}));
    gif_plain_text text{};
    gif_chain text_chain;
    EXPECT_EQ(gif_read_plain_text(text, text_chain, text_in), 0);
    EXPECT_EQ(text.grid_left, 1);
    EXPECT_EQ(text.grid_height, 4);
    EXPECT_EQ(text.bg_index, 8);
    EXPECT_EQ(chain_text(text.text), bytes({0}));

    // An extension whose chain the input ends inside has none, and fails.
    input_of cut_in(bytes({4, 'c', 'u'}));
    gif_comment cut{};
    gif_chain cut_text;
    EXPECT_EQ(gif_read_comment(cut, cut_text, cut_in), -1);
    EXPECT_EQ(cut.text, nullptr);
}

TEST(Blocks, ColourTableMovesOnlyCountEntries) {
    gif_colour_table table;
    std::memset(&table, 0xAA, sizeof table);
    input_of in(colour_table_bytes(4) + "rest");
    EXPECT_EQ(gif_read_colour_table(table, 0, in), 0);
    EXPECT_EQ(gif_read_colour_table(table, 4, in), 0);
    EXPECT_EQ(table.entries[3].green, 6);
    EXPECT_EQ(table.entries[4].red, 0xAA);
    EXPECT_EQ(table.entries[255].blue, 0xAA);
    EXPECT_EQ(rest_of(in), "rest");
}

TEST(Blocks, EndOfInputInsideABlockIsNoFailure) {
    input_of desc_in(bytes({0x10, 0x00}));
    gif_image_desc desc{};
    EXPECT_EQ(gif_read_image_desc(desc, desc_in), 0);
    EXPECT_EQ(desc.left, 0x10);
    EXPECT_EQ(desc.top, 0xFFFF);
    EXPECT_EQ(desc.width, 0xFFFF);
    EXPECT_EQ(desc.height, 0xFFFF);
    EXPECT_EQ(desc.packed, 0xFF);
    EXPECT_FALSE(gif_input_failed(desc_in));

    // Nine header bytes: signature and version pass, the rest reads as FF.
    input_of header_in("GIF89a" + bytes({1, 0, 2}));
    gif_header header{};
    EXPECT_EQ(gif_read_header(header, header_in), 0);
    EXPECT_EQ(header.screen_width, 1);
    EXPECT_EQ(header.screen_height, 0xFF02);
    EXPECT_EQ(header.aspect, 0xFF);
}

TEST(Blocks, AFailedInputFailsEveryReader) {
    failed_input failed;
    gif_input& in = failed.in;
    ASSERT_TRUE(gif_input_failed(in));
    gif_header header;
    gif_colour_table table;
    gif_image_desc desc;
    gif_graphic_control control;
    gif_plain_text text;
    gif_application app;
    gif_comment comment;
    EXPECT_EQ(gif_read_header(header, in), -1);
    EXPECT_EQ(gif_header_fault(header, in), nullptr);  // the system's reason applies
    EXPECT_EQ(gif_read_colour_table(table, 2, in), -1);
    EXPECT_EQ(gif_read_image_desc(desc, in), -1);
    EXPECT_EQ(gif_read_graphic_control(control, in), -1);
    gif_chain chain;
    EXPECT_EQ(gif_read_plain_text(text, chain, in), -1);
    EXPECT_EQ(gif_read_application(app, chain, in), -1);
    EXPECT_EQ(gif_read_comment(comment, chain, in), -1);
    EXPECT_EQ(comment.text, nullptr);
}

TEST(Blocks, ARefusingStreamFailsEveryWriter) {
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
    // An empty chain too: its terminator is a transfer like any other.
    std::uint8_t empty[] = {0};
    gif_comment comment{0, 0, empty};
    EXPECT_EQ(gif_write_comment(comment, out), -1);
    EXPECT_EQ(gif_write_chain(empty, out), -1);
    std::fclose(out);
}

}  // namespace
