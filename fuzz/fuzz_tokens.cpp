// The block tokenizer on arbitrary bytes, read through reader memory of the
// least size allowed so that every block crosses refills: each token starts
// where the one before it ended, a whole block lies within the input and is
// not empty, and the walk ends. Half the inputs are walked with chains left
// open, the pieces of every other block pulled and checked to be bytes of
// the input, in order.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gif_tokens.h"

namespace {

// Pulls the pieces of an open token: each lies in the input, after the one before.
void pull_pieces(gif_tokenizer& tokens, gif_token& token, const std::uint8_t* data, std::size_t size) {
    gif_piece piece;
    std::size_t seen = 0;
    for (;;) {
        int step = gif_next_piece(tokens, token, piece);
        if (step == 0) return;
        if (piece.length > 0) {
            // A piece is a copy-free view of the input: find it there.
            if (piece.length > size) __builtin_trap();
            bool found = false;
            for (std::size_t at = seen; at + piece.length <= size && !found; ++at)
                found = std::memcmp(data + at, piece.data, piece.length) == 0;
            if (!found) __builtin_trap();
        }
        seen += piece.length;
        if (step < 0) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gif_memory_input memory{data, size};
    std::vector<std::uint8_t> buffer(gif_block_run_max);
    gif_block_reader reader;
    gif_start_blocks(reader, gif_input_of(memory), 0, buffer.data(), buffer.size());
    // Reads as short as each request for half the inputs.
    if (size % 2 == 1) reader.horizon = 0;
    bool open = size % 4 >= 2;
    gif_tokenizer tokens;
    gif_tokens_start(tokens, reader, 0, open);
    gif_token token;
    std::int64_t next = 0;
    for (std::size_t count = 0;; ++count) {
        gif_next_token(tokens, token);
        if (token.end < token.offset) __builtin_trap();
        if (token.kind == gif_token_kind::end || token.kind == gif_token_kind::cut) break;
        if (!open && token.offset != next) __builtin_trap();
        if (count > size) __builtin_trap();
        if (open) {
            // Every other block is read piece by piece; the rest are passed over.
            if (count % 2 == 0) pull_pieces(tokens, token, data, size);
            continue;
        }
        // A whole block lies within the input.
        if (token.end > static_cast<std::int64_t>(size)) __builtin_trap();
        if (token.end == token.offset) __builtin_trap();
        next = token.end;
    }
    return 0;
}
