// The block tokenizer: the blocks of a GIF file one at a time, each with its
// kind, place, fixed fields and the extent of its sub-block chain, read through
// a block reader over any input (a file, standard input, memory). The
// structure is checked here: a block cut short by the end of the input is
// given as such, and nothing past it.
//
// A walk that looks only at where blocks are (an index) takes each block
// whole. A walk that looks inside them (a report, a checker, a copy) leaves
// chains open: a token then ends where its chain starts, and the walk reads
// the chain's sub-blocks one at a time, or leaves them for the next token to
// pass over.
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
    // An open image's table stays held by the reader until its first piece is pulled.
    gif_image_desc desc{};
    std::int64_t table_offset = 0;
    std::int64_t data_offset = 0;
    int code_size = -1;  // the LZW minimum code size; -1 when the input ends first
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
    // A `cut` token: the kind of block that was cut short.
    gif_token_kind cut_kind = gif_token_kind::end;
};

// The tokenizer: the block reader it reads through (the caller's), and where
// the next block starts. After the trailer, the end of the input or a cut
// block, every call gives `end`.
struct gif_tokenizer {
    gif_block_reader* reader = nullptr;
    std::int64_t next = 0;
    bool done = false;
    // Whether tokens leave their chains open (see above).
    bool open_chains = false;
    // The open token's kind (`end` for none), and its next length byte (the
    // next byte of a stray run).
    gif_token_kind open = gif_token_kind::end;
    std::int64_t open_at = 0;
};

// Starts at `offset`, where the first block after the header and global
// colour table stands, reading through `reader`, already started there.
inline void gif_tokens_start(gif_tokenizer& tokens, gif_block_reader& reader, std::int64_t offset,
                             bool open_chains = false) {
    tokens.reader = &reader;
    tokens.next = offset;
    tokens.done = false;
    tokens.open_chains = open_chains;
    tokens.open = gif_token_kind::end;
}

// The next block into `token`. A chain left open before is passed over first.
void gif_next_token(gif_tokenizer& tokens, gif_token& token);

// A piece of an open token: a data sub-block of an image or extension (its
// data, without the length byte), or a run of a stray token's bytes. The
// bytes are the reader's, valid until it next reads.
struct gif_piece {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    bool length_read = false;  // after a cut: the cut sub-block's length byte was read
};

// The next piece of the open `token`, the one gif_next_token gave last: 1
// with a piece; 0 at its end (the terminator), with token.end set and the
// chain closed; -1 when the input ends or fails first: `token` is then `cut`,
// token.end is where the input's bytes end, and `piece` holds what there is
// of the sub-block cut short.
int gif_next_piece(gif_tokenizer& tokens, gif_token& token, gif_piece& piece);

// Passes over what is left of the open `token`, as gif_next_piece would
// piece by piece (the same count of sub-blocks, the same end, the same cut),
// but stepping over the sub-blocks that the reader holds in its memory
// without handing them out: 0 at its end, -1 when the input ends or fails
// first, with `piece` as gif_next_piece leaves it then.
int gif_pass_pieces(gif_tokenizer& tokens, gif_token& token, gif_piece& piece);

// Memory as an input, for tests and fuzzing.
struct gif_memory_input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};
platform_input gif_input_of(gif_memory_input& memory);
