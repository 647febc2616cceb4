// The block tokenizer on arbitrary bytes, read through reader memory of the
// least size allowed so that every block crosses refills: each token starts
// where the one before it ended, a whole block lies within the input and is
// not empty, and the walk ends.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gif_memory_input memory{data, size};
    std::vector<std::uint8_t> buffer(gif_block_run_max);
    gif_block_reader reader;
    gif_start_blocks(reader, gif_input_of(memory), 0, buffer.data(), buffer.size());
    // Reads as short as each request for half the inputs.
    if (size % 2 == 1) reader.horizon = 0;
    gif_tokenizer tokens;
    gif_tokens_start(tokens, reader, 0);
    gif_token token;
    std::int64_t next = 0;
    for (std::size_t count = 0;; ++count) {
        gif_next_token(tokens, token);
        if (token.offset != next || token.end < token.offset) __builtin_trap();
        if (token.kind == gif_token_kind::end || token.kind == gif_token_kind::cut) break;
        // A whole block lies within the input.
        if (token.end > static_cast<std::int64_t>(size)) __builtin_trap();
        if (token.end == token.offset || count > size) __builtin_trap();
        next = token.end;
    }
    return 0;
}
