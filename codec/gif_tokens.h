// The block tokenizer: the blocks of a GIF file one at a time, each with its
// kind, place, fixed fields and the extent of its sub-block chain, read through
// a block reader over any input (a file, standard input, memory). The
// structure is checked here: a block cut short by the end of the input is
// given as such, and nothing past it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gif.h"

// What the tokenizer gives: one of the kinds of gif_block_kind, or `cut`, a
// block that the end of the input (or a failure) cut short.
enum class gif_token_kind { image, extension, trailer, stray, end, cut };

// The fields of another kind than the token's are left as an earlier token set them.
struct gif_token {
    gif_token_kind kind = gif_token_kind::end;
    std::int64_t offset = 0;  // of its first byte
    std::int64_t end = 0;     // just behind its last byte; for `cut`, the start of the part that is missing
    // An image: its descriptor, where its local table stands (or its data,
    // without one) and where its data starts (the LZW minimum code size byte).
    gif_image_desc desc{};
    std::int64_t table_offset = 0;
    std::int64_t data_offset = 0;
    // An extension: its label and kind, and copies of its first two
    // sub-blocks (the fixed fields and the first data sub-block of most kinds).
    int label = 0;
    gif_extension_kind extension = gif_extension_kind::unknown;
    std::uint8_t first[255];
    int first_length = -1;  // -1: no such sub-block
    std::uint8_t second[255];
    int second_length = -1;
    // The sub-block chain of an image or extension: where it starts, and its
    // non-empty sub-blocks.
    std::int64_t chain_offset = 0;
    std::uint64_t sub_blocks = 0;
    // A stray run: its first byte.
    int stray_byte = 0;
};

// The tokenizer: the block reader it reads through, and where the next block
// starts. After the trailer, the end of the input or a cut block, every call
// gives `end`.
struct gif_tokenizer {
    gif_block_reader reader;
    std::int64_t next = 0;
    bool done = false;
};

// Starts at `offset`, where the first block after the header and global
// colour table stands, reading through `reader`, already started there.
inline void gif_tokens_start(gif_tokenizer& tokens, std::int64_t offset) {
    tokens.next = offset;
    tokens.done = false;
}

// The next block into `token`.
void gif_next_token(gif_tokenizer& tokens, gif_token& token);

// Memory as an input, for tests and fuzzing.
struct gif_memory_input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};
platform_input gif_input_of(gif_memory_input& memory);
