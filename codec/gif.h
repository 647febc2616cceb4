// GIF block codec: one record per block, the stream primitives, sub-block chains,
// and a reader and a writer for every block the programs handle.
//
// Records mirror the blocks field by field in file order. Fields marked "caller's"
// hold bytes that the caller consumes (or the writer emits) itself. A record's
// chain field refers to a chain held elsewhere: by the caller for a block to
// be written, by the gif_chain given to the reader for a block read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform_io.h"

// A sub-block chain: data sub-blocks exactly as on file (length byte, data),
// ending in one zero byte. A chain that is read is held in a gif_chain; the
// records and the writers refer to a chain through a pointer to its first
// byte, wherever it is held.
using gif_chain = std::vector<std::uint8_t>;

// Longest chain the reader builds, terminator included.
inline constexpr std::size_t gif_chain_max = 65535;

struct gif_header {
    char signature[3];  // "GIF"
    char version[3];    // "87a", "89a", ...
    std::uint16_t screen_width;
    std::uint16_t screen_height;
    std::uint8_t packed;  // 0x80 global table, 0x70 resolution, 0x08 sorted, 0x07 size
    std::uint8_t background;
    std::uint8_t aspect;
};

struct gif_colour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

inline constexpr int gif_colour_table_size = 256;

struct gif_colour_table {
    gif_colour entries[gif_colour_table_size];
};

struct gif_image_desc {
    std::uint8_t separator;  // caller's: 0x2C
    std::uint16_t left;
    std::uint16_t top;
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t packed;  // 0x80 local table, 0x40 interlaced, 0x20 sorted, 0x07 size
};

struct gif_graphic_control {
    std::uint8_t introducer;  // caller's: 0x21
    std::uint8_t label;       // caller's: 0xF9
    std::uint8_t block_size;
    std::uint8_t packed;  // 0x01 transparent, 0x02 user input, 0x1C disposal
    std::uint16_t delay;
    std::uint8_t transparent;
    std::uint8_t terminator;
};

struct gif_plain_text {
    std::uint8_t introducer;  // caller's: 0x21
    std::uint8_t label;       // caller's: 0x01
    std::uint8_t block_size;
    std::uint16_t grid_left;
    std::uint16_t grid_top;
    std::uint16_t grid_width;
    std::uint16_t grid_height;
    std::uint8_t cell_width;
    std::uint8_t cell_height;
    std::uint8_t fg_index;
    std::uint8_t bg_index;
    const std::uint8_t* text;
};

struct gif_application {
    std::uint8_t introducer;  // caller's: 0x21
    std::uint8_t label;       // caller's: 0xFF
    std::uint8_t block_size;
    char identifier[8];
    char auth_code[3];
    const std::uint8_t* data;
};

struct gif_comment {
    std::uint8_t introducer;  // caller's: 0x21
    std::uint8_t label;       // caller's: 0xFE
    const std::uint8_t* text;
};

// Block identifiers and extension labels.
inline constexpr int gif_image_separator = 0x2C;
inline constexpr int gif_extension_introducer = 0x21;
inline constexpr int gif_trailer = 0x3B;
inline constexpr int gif_label_plain_text = 0x01;
inline constexpr int gif_label_graphic_control = 0xF9;
inline constexpr int gif_label_comment = 0xFE;
inline constexpr int gif_label_application = 0xFF;

// What a block is, by the byte that introduces it (-1 for the end of the
// input): walks of a file switch on these and never compare the bytes
// themselves.
enum class gif_block_kind { image, extension, trailer, stray, end };
inline gif_block_kind gif_block_kind_of(int introducer) {
    switch (introducer) {
    case gif_image_separator: return gif_block_kind::image;
    case gif_extension_introducer: return gif_block_kind::extension;
    case gif_trailer: return gif_block_kind::trailer;
    case -1: return gif_block_kind::end;
    default: return gif_block_kind::stray;
    }
}

// What an extension is, by its label.
enum class gif_extension_kind { plain_text, graphic_control, comment, application, unknown };
inline gif_extension_kind gif_extension_kind_of(int label) {
    switch (label) {
    case gif_label_plain_text: return gif_extension_kind::plain_text;
    case gif_label_graphic_control: return gif_extension_kind::graphic_control;
    case gif_label_comment: return gif_extension_kind::comment;
    case gif_label_application: return gif_extension_kind::application;
    default: return gif_extension_kind::unknown;
    }
}

// Entries of the colour table announced by a packed byte's size field.
inline int gif_table_entries(std::uint8_t packed) { return 2 << (packed & 0x07); }

// The size field k of the smallest table of 2^(k+1) entries that holds `entries`.
inline int gif_table_size_field(int entries) {
    int k = 0;
    while ((2 << k) < entries && k < 7) ++k;
    return k;
}

// Stream primitives, the writing half: the reading half works on a
// gif_input (below), the codec's own reader.
//
// The byte and word primitives are defined here so that they inline: headers,
// descriptors and extensions move one field at a time, and a call per byte
// cost more than the transfer.
//
// Writes, all of them by one rule: every transfer's own result is checked,
// single bytes, words, runs and chain terminators alike, and a writer gives
// 0 when each of its transfers moved all it was given, -1 when any came up
// short. Writers of fixed blocks make every transfer and decide at the end;
// writers of chains stop at the first short transfer.

// The byte written (its low 8 bits), or -1.
inline int gif_put_byte(int value, std::FILE* out) {
    int c = platform_putc(value & 0xFF, out);
    return c == EOF ? -1 : c;
}

// 0, or -1 when either byte was not written.
inline int gif_put_word(std::uint16_t value, std::FILE* out) {
    int low = gif_put_byte(value & 0xFF, out);
    int high = gif_put_byte(value >> 8, out);
    return low < 0 || high < 0 ? -1 : 0;
}

// Runs of bytes: the platform module's copy, which stays out of line.
inline std::size_t gif_put_bytes(const void* buffer, std::size_t count, std::FILE* out) {
    return platform_write(buffer, count, out);
}

// A run written whole: 0, or -1 when fewer than `count` bytes were written.
inline int gif_put_run(const void* buffer, std::size_t count, std::FILE* out) {
    return gif_put_bytes(buffer, count, out) == count ? 0 : -1;
}

// Writes a chain's sub-blocks, one transfer each, then its terminator: 0, or
// -1 at the first transfer written short.
int gif_write_chain(const std::uint8_t* chain, std::FILE* out);

// A stream read forward in large blocks and addressed by offsets: for walks
// that look at a few bytes of each block and pass over the rest, such as
// finding where the images of a file start, and for copying runs of a file
// whose bounds are known. Passing over a sub-block then costs a comparison
// rather than a call, and a block is one read into the caller's memory.
// Offsets are counted here from the one given at the start, never asked of
// the stream, whose position is a long (32 bits on Windows).
struct gif_block_reader {
    platform_input input;
    std::uint8_t* buffer = nullptr;  // the caller's, of `capacity` bytes
    std::size_t capacity = 0;
    std::int64_t start = 0;  // offset of buffer[0]
    std::size_t filled = 0;  // bytes of buffer that hold input
    // Reads stop here unless a request needs more: the end of what the caller
    // will ask for, so that a reader moved about by seeks reads no more than
    // it hands out. Every start removes the bound.
    std::int64_t horizon = INT64_MAX;
    // Moves on with every read that may move or overwrite bytes handed out
    // before (and with every start), never back: see gif_check_spans.
    std::uint64_t generation = 0;
    // A read gave nothing: the input has ended (or failed), so a request
    // beyond what is held gives nullptr without reading again.
    bool at_end = false;
};

// Bytes handed out by gif_block_bytes stay where they are until the reader
// next reads. A caller that keeps them across requests notes the reader's
// generation when it takes the first, and calls this before using them: in
// debug and sanitizer builds (GIF_CHECK_SPANS) bytes that a read has
// since moved or overwritten stop the program there, with a message.
inline void gif_check_spans(const gif_block_reader& reader, std::uint64_t generation) {
#if defined(GIF_CHECK_SPANS)
    if (reader.generation != generation) {
        std::fputs("gif_block_reader: bytes handed out were used after the reader read again\n", stderr);
        std::abort();
    }
#else
    (void)reader;
    (void)generation;
#endif
}

// Largest run that gif_block_bytes hands out at once: a colour table fits.
inline constexpr std::size_t gif_block_run_max = 1024;

// Starts reading `input`, whose next byte is at `offset`, into `buffer` of
// `capacity` bytes (at least gif_block_run_max), with no horizon.
void gif_start_blocks(gif_block_reader& reader, platform_input input, std::int64_t offset, std::uint8_t* buffer,
                      std::size_t capacity);

// Reads forward to make `count` bytes (at most gif_block_run_max) from
// `offset` on available. Requests may go back within the bytes held, never
// before them (`offset` is at least reader.start). Gives nullptr when the
// input ends or fails first.
const std::uint8_t* gif_block_refill(gif_block_reader& reader, std::int64_t offset, std::size_t count);

// Whether the `count` bytes from `offset` on are held, so that
// gif_block_bytes hands them out without reading (and without moving or
// overwriting anything it handed out before).
inline bool gif_block_holds(const gif_block_reader& reader, std::int64_t offset, std::size_t count) {
    std::int64_t at = offset - reader.start;
    return at >= 0 && static_cast<std::uint64_t>(at) + count <= reader.filled;
}

// The `count` bytes from `offset` on, valid until the next request, or
// nullptr when the input ends or fails first (as gif_block_refill).
inline const std::uint8_t* gif_block_bytes(gif_block_reader& reader, std::int64_t offset, std::size_t count) {
    if (gif_block_holds(reader, offset, count)) return reader.buffer + (offset - reader.start);
    return gif_block_refill(reader, offset, count);
}

// The codec's reader: a stream read forward through a block reader. The
// reading primitives, the chain reader and the block readers take it, and
// read from the reader's memory, which its read function fills a block at a
// time. It keeps a stream's two indicators: `ended` is set once a read meets
// the end of the input (or a failure), and gif_input_failed tells a failure,
// for as long as the input's read function says so. A byte read past the end
// is -1 from gif_get_byte; every other reader keeps the low 8 bits, so it
// counts as 0xFF; gif_get_bytes gives a short count and leaves the rest of
// its buffer alone.
struct gif_input {
    gif_block_reader reader;
    std::int64_t at = 0;  // offset of the next byte
    bool ended = false;   // a read met the end of the input, or a failure
};

// Starts reading `input`, whose next byte is at `offset`, into `buffer` of
// `capacity` bytes (at least gif_block_run_max).
void gif_start_input(gif_input& in, platform_input input, std::int64_t offset, std::uint8_t* buffer,
                     std::size_t capacity);

// Bytes held from in.at on, without reading.
inline std::size_t gif_input_held(const gif_input& in) {
    std::int64_t end = in.reader.start + static_cast<std::int64_t>(in.reader.filled);
    return in.at < end ? static_cast<std::size_t>(end - in.at) : 0;
}

// Reads on when nothing is held: the count of bytes now held from in.at on,
// 0 at the end of the input or on a failure.
std::size_t gif_input_fill(gif_input& in);

// Whether the input's read function failed (rather than met the end).
inline bool gif_input_failed(const gif_input& in) {
    return in.reader.input.failed != nullptr && in.reader.input.failed(in.reader.input.context);
}

inline int gif_get_byte(gif_input& in) {
    if (gif_input_held(in) == 0 && gif_input_fill(in) == 0) return -1;
    return in.reader.buffer[in.at++ - in.reader.start];
}

inline std::uint16_t gif_get_word(gif_input& in) {
    unsigned low = static_cast<unsigned>(gif_get_byte(in)) & 0xFF;
    unsigned high = static_cast<unsigned>(gif_get_byte(in)) & 0xFF;
    return static_cast<std::uint16_t>(low | (high << 8));
}

// Short runs that lie whole in the input's memory are copied here; the rest
// out of line, where the C library's copy moves a colour table faster than
// the string move that an inlined copy of a bounded count becomes.
std::size_t gif_get_bytes_slow(void* buffer, std::size_t count, gif_input& in);
// Reads what is left of the input and returns its length.
std::uint64_t gif_input_drain(gif_input& in);
inline std::size_t gif_get_bytes(void* buffer, std::size_t count, gif_input& in) {
    if (count > 16 || gif_input_held(in) < count) return gif_get_bytes_slow(buffer, count, in);
    std::memcpy(buffer, in.reader.buffer + (in.at - in.reader.start), count);
    in.at += static_cast<std::int64_t>(count);
    return count;
}

// Reads a chain whole into memory, as on file. The chain reader of the block
// readers gives the chain read, or an empty one when storage runs out, the
// chain would exceed gif_chain_max bytes, or the input ends or fails before
// the terminator.
gif_chain gif_read_chain(gif_input& in);
// For image data, which may run to any length: appends the chain to `into`,
// its terminator included: 0, or -1 when the input ends or fails before the
// terminator, `into` then holding, after what it held before, the whole
// sub-blocks read (the one cut short left out).
int gif_read_chain(std::vector<std::uint8_t>& into, gif_input& in);

// The most bytes that four sub-blocks take, length bytes included.
inline constexpr std::size_t gif_four_sub_blocks_max = std::size_t{4} * 256;

// The one walk over a chain's length bytes, for chains held in memory:
// from the length byte at `at` in the `count` bytes of `bytes`, it gives the
// position of the terminator when it lies within them, or else that of the
// first length byte beyond them (count or more); `sub_blocks` grows by the
// non-empty sub-blocks passed.
inline std::size_t gif_walk_lengths(const std::uint8_t* bytes, std::size_t count, std::size_t at,
                                    std::uint64_t& sub_blocks) {
    std::uint64_t passed = sub_blocks;
    // Four sub-blocks a step while four whole ones fit: a terminator among
    // them makes the product of their lengths 0 (it fits in 32 bits), and
    // the step is then taken again one sub-block at a time. Each length is
    // otherwise a load and an add.
    while (count >= gif_four_sub_blocks_max && at <= count - gif_four_sub_blocks_max) {
        std::uint32_t l0 = bytes[at];
        std::size_t next = at + l0 + 1;
        std::uint32_t l1 = bytes[next];
        next = next + l1 + 1;
        std::uint32_t l2 = bytes[next];
        next = next + l2 + 1;
        std::uint32_t l3 = bytes[next];
        next = next + l3 + 1;
        if (l0 * l1 * l2 * l3 == 0) break;
        at = next;
        passed += 4;
    }
    while (at < count) {
        unsigned length = bytes[at];
        if (length == 0) break;
        at += length + 1;
        ++passed;
    }
    sub_blocks = passed;
    return at;
}

// Follows a chain's sub-block lengths through its bytes, handed in runs in
// file order, without keeping any: for a copy that finds, as it goes, where
// a chain ends, or checks that it still ends where it ended when it was
// indexed.
struct gif_chain_follower {
    std::int64_t next = 0;         // offset of the next length byte
    std::int64_t terminator = -1;  // where the terminator stands, when known before (as an index found it)
    bool ended = false;            // the terminator was met; `next` is then just behind it
    std::uint64_t sub_blocks = 0;  // steps taken to a known terminator (see gif_follow_chain)
};

// Starts following the chain whose first length byte is at `offset`, with
// the offset of its terminator when known (else -1).
inline void gif_follow_start(gif_chain_follower& follower, std::int64_t offset, std::int64_t terminator = -1) {
    follower = {offset, terminator, false, 0};
}

// Takes the `count` bytes of the chain from `offset` on, which follow those
// taken before. Without a known terminator, the follow looks for it and
// counts nothing, which spares the copy of a plain frame's data a count per
// sub-block. With one known, it need not look
// on the way: it steps from length byte to length byte up to it, counting
// every step, and takes the run that holds it as ending there when a 0 stands
// there. The caller then holds where the steps landed (`next` just behind the
// terminator) and their count against the index's: a chain that no longer
// has that layout does not land there with that count.
inline void gif_follow_chain(gif_chain_follower& follower, const std::uint8_t* run, std::int64_t offset,
                             std::size_t count) {
    if (follower.ended || follower.next < offset) return;
    const std::int64_t run_end = offset + static_cast<std::int64_t>(count);
    const std::int64_t terminator = follower.terminator;
    if (terminator < 0) {
        if (follower.next >= run_end) return;
        std::uint64_t uncounted = 0;
        std::size_t at = gif_walk_lengths(run, count, static_cast<std::size_t>(follower.next - offset), uncounted);
        if (at < count) {
            follower.ended = true;
            ++at;
        }
        follower.next = offset + static_cast<std::int64_t>(at);
        return;
    }
    const std::int64_t stop_at = terminator < run_end ? terminator : run_end;
    if (follower.next < stop_at) {
        auto at = static_cast<std::size_t>(follower.next - offset);
        auto stop = static_cast<std::size_t>(stop_at - offset);
        std::uint64_t steps = follower.sub_blocks;
        while (stop >= gif_four_sub_blocks_max && at <= stop - gif_four_sub_blocks_max) {
            at += std::size_t{run[at]} + 1;
            at += std::size_t{run[at]} + 1;
            at += std::size_t{run[at]} + 1;
            at += std::size_t{run[at]} + 1;
            steps += 4;
        }
        while (at < stop) {
            at += std::size_t{run[at]} + 1;
            ++steps;
        }
        follower.sub_blocks = steps;
        follower.next = offset + static_cast<std::int64_t>(at);
    }
    if (follower.next == terminator && terminator < run_end && run[terminator - offset] == 0) {
        follower.ended = true;
        follower.next = terminator + 1;
    }
}

// Block readers and writers: 0 on success, -1 on failure. A reader decides
// from the input's failure (gif_input_failed) after its last transfer; the
// end of the input is no failure, and what lay past it reads as 0xFF.
int gif_read_header(gif_header& header, gif_input& in);
// Why gif_read_header failed on `in`, in words for a message; nullptr when the
// input failed, where the system's reason applies.
const char* gif_header_fault(const gif_header& header, gif_input& in);
int gif_write_header(const gif_header& header, std::FILE* out);
int gif_read_colour_table(gif_colour_table& table, std::int16_t count, gif_input& in);
int gif_write_colour_table(const gif_colour_table& table, std::int16_t count, std::FILE* out);
int gif_read_image_desc(gif_image_desc& desc, gif_input& in);
int gif_write_image_desc(const gif_image_desc& desc, std::FILE* out);
int gif_read_graphic_control(gif_graphic_control& control, gif_input& in);
int gif_write_graphic_control(const gif_graphic_control& control, std::FILE* out);
// The bytes the two writers above put out, laid into memory instead, for a
// caller that gathers blocks before writing them (separator and introducer
// included).
inline constexpr std::size_t gif_image_desc_size = 10;
inline constexpr std::size_t gif_graphic_control_size = 8;
void gif_encode_image_desc(const gif_image_desc& desc, std::uint8_t (&bytes)[gif_image_desc_size]);
void gif_encode_graphic_control(const gif_graphic_control& control, std::uint8_t (&bytes)[gif_graphic_control_size]);
// The readers of a whole extension keep its chain in `chain`, to which the
// record's chain field then refers; when no chain could be read (see
// gif_read_chain) the field is nullptr and the result -1.
int gif_read_plain_text(gif_plain_text& text, gif_chain& chain, gif_input& in);
int gif_write_plain_text(const gif_plain_text& text, std::FILE* out);
int gif_read_application(gif_application& app, gif_chain& chain, gif_input& in);
int gif_write_application(const gif_application& app, std::FILE* out);
int gif_read_comment(gif_comment& comment, gif_chain& chain, gif_input& in);
int gif_write_comment(const gif_comment& comment, std::FILE* out);

// LZW image data, decoded without keeping pixels: what a checker needs to know
// of an image's data (whether it yields every pixel, the highest colour index
// used, and how it ends), in one image's code table. Data is fed one
// sub-block at a time.
struct gif_lzw_check {
    // Results.
    std::uint64_t pixels = 0;  // pixels decoded
    int max_index = -1;        // highest colour index decoded, -1 before the first
    bool end_code = false;     // the end code was read
    bool bad_code = false;     // a code not yet in the table stopped decoding
    bool unusable = false;     // the minimum code size cannot be decoded (above 8)
    // Decoder state.
    std::uint64_t expected = 0;  // width × height
    int min_code_size = 0;
    int code_size = 0;
    int next_code = 0;
    int previous = -1;
    std::uint32_t bits = 0;
    int bit_count = 0;
    std::uint16_t length[4096];
    std::uint8_t first[4096];
    std::uint8_t highest[4096];
};

// Starts a check of an image of `pixels` pixels with this minimum code size.
void gif_lzw_start(gif_lzw_check& check, int min_code_size, std::uint64_t pixels);

// Decodes the next sub-block of image data. Codes after the end code, a bad
// code, or an unusable code size are passed over.
void gif_lzw_feed(gif_lzw_check& check, const std::uint8_t* data, std::size_t count);

// Whether decoding has stopped: at the end code, a bad code, or at once for
// an unusable code size. Data fed after that is passed over.
inline bool gif_lzw_stopped(const gif_lzw_check& check) { return check.end_code || check.bad_code || check.unusable; }

// What is wrong with an image's data once all of it has been fed, as a
// checker judges it: the faults that leave pixels without data. Data that
// goes on past the last pixel, or lacks its end code, is none of them:
// decoders show such an image whole.
enum class gif_lzw_fault {
    none,
    unusable_code_size,  // the minimum code size is above 8
    bad_code,            // a code not yet in the table, before the last pixel
    early_end,           // the end code before the last pixel
    data_short,          // the data ends before the last pixel
};
gif_lzw_fault gif_lzw_fault_of(const gif_lzw_check& check);
