// The block tokenizer (gif_tokens.h).
#include "gif_tokens.h"

#include <cstring>

namespace {

std::uint16_t word_at(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }

// The token for a block that the input ends inside, at `at`.
void cut_at(gif_tokenizer& tokens, gif_token& token, std::int64_t at) {
    if (token.kind != gif_token_kind::cut) token.cut_kind = token.kind;
    token.kind = gif_token_kind::cut;
    token.end = at;
    tokens.done = true;
}

// Copies the sub-block at `offset` (its length byte there) into `into`:
// false when the input ends first.
bool copy_sub_block(gif_block_reader& reader, std::int64_t offset, std::uint8_t (&into)[255], int& length) {
    const std::uint8_t* count = gif_block_bytes(reader, offset, 1);
    if (count == nullptr) return false;
    const std::uint8_t* bytes = gif_block_bytes(reader, offset, 1 + std::size_t{*count});
    if (bytes == nullptr) return false;
    length = bytes[0];
    std::memcpy(into, bytes + 1, static_cast<std::size_t>(length));
    return true;
}

// Passes over the chain from the length byte at `at` to its terminator,
// counting its sub-blocks: the offset just behind the terminator, or -1 when
// the input ends first (at the offset then left in `at`).
std::int64_t pass_chain(gif_block_reader& reader, gif_token& token, std::int64_t& at) {
    for (;;) {
        // The reader reads on only for a length byte beyond what it holds.
        if (gif_block_bytes(reader, at, 1) == nullptr) return -1;
        auto from = static_cast<std::size_t>(at - reader.start);
        std::size_t stop = gif_walk_lengths(reader.buffer, reader.filled, from, token.sub_blocks);
        at = reader.start + static_cast<std::int64_t>(stop);
        if (stop < reader.filled) return at + 1;
    }
}

// Leaves the token's chain (or stray run) open from `at`, for gif_next_piece.
void open_at(gif_tokenizer& tokens, gif_token& token, std::int64_t at) {
    tokens.open = token.kind;
    tokens.open_at = at;
}

// The head of an image: its descriptor, table and code size are checked to be
// there; a cut one ends where the missing part starts.
void image_token(gif_tokenizer& tokens, gif_token& token) {
    gif_block_reader& reader = *tokens.reader;
    const std::uint8_t* desc = gif_block_bytes(reader, token.offset + 1, 9);
    if (desc == nullptr) return cut_at(tokens, token, token.offset);
    token.desc = {gif_image_separator, word_at(desc),     word_at(desc + 2),
                  word_at(desc + 4),   word_at(desc + 6), desc[8]};
    token.table_offset = token.offset + 10;
    std::size_t table_size = 0;
    if (token.desc.packed & 0x80) table_size = 3 * static_cast<std::size_t>(gif_table_entries(token.desc.packed));
    token.data_offset = token.table_offset + static_cast<std::int64_t>(table_size);
    // The table and the code size in one request, so that the table stays
    // held for a walk that reads it from the token.
    const std::uint8_t* table = gif_block_bytes(reader, token.table_offset, table_size + 1);
    if (table == nullptr) {
        bool table_held = gif_block_bytes(reader, token.table_offset, table_size) != nullptr;
        return cut_at(tokens, token, table_held ? token.data_offset : token.table_offset);
    }
    token.code_size = table[table_size];
    token.chain_offset = token.data_offset + 1;
    if (tokens.open_chains) return open_at(tokens, token, token.chain_offset);
    std::int64_t at = token.chain_offset;
    token.end = pass_chain(reader, token, at);
    if (token.end < 0) return cut_at(tokens, token, at);
}

// Copies the sub-block at `at` into `into` and steps past it: 1 when it
// holds data, 0 when it is the terminator (token.end is then set), -1 when
// the input ends first.
int take_sub_block(gif_block_reader& reader, gif_token& token, std::int64_t& at, std::uint8_t (&into)[255],
                   int& length) {
    if (!copy_sub_block(reader, at, into, length)) return -1;
    if (length == 0) {
        token.end = at + 1;
        return 0;
    }
    ++token.sub_blocks;
    at += 1 + length;
    return 1;
}

void extension_token(gif_tokenizer& tokens, gif_token& token, int label) {
    gif_block_reader& reader = *tokens.reader;
    token.label = label;
    token.extension = gif_extension_kind_of(label);
    token.chain_offset = token.offset + 2;
    if (tokens.open_chains) return open_at(tokens, token, token.chain_offset);
    // The first two sub-blocks, whole, when there are so many; the chain is
    // followed on from behind them, never back, as the reader reads forward.
    std::int64_t at = token.chain_offset;
    int step = take_sub_block(reader, token, at, token.first, token.first_length);
    if (step > 0) step = take_sub_block(reader, token, at, token.second, token.second_length);
    if (step < 0) return cut_at(tokens, token, at);
    if (step == 0) return;
    token.end = pass_chain(reader, token, at);
    if (token.end < 0) return cut_at(tokens, token, at);
}

// Where the input's bytes end, as far as the reader has read them.
std::int64_t held_end(const gif_block_reader& reader) {
    return reader.start + static_cast<std::int64_t>(reader.filled);
}

// The stray bytes held from `at` on, up to the first that could start a block.
std::size_t stray_run(gif_block_reader& reader, std::int64_t at) {
    if (gif_block_bytes(reader, at, 1) == nullptr) return 0;
    const std::uint8_t* run = reader.buffer + (at - reader.start);
    auto held = static_cast<std::size_t>(held_end(reader) - at);
    std::size_t count = 0;
    while (count < held && gif_block_kind_of(run[count]) == gif_block_kind::stray) ++count;
    return count;
}

// Where the stray bytes from `at` on end: at the next byte that could start
// a block, or at the end of the input.
std::int64_t stray_end(gif_block_reader& reader, std::int64_t at) {
    for (;;) {
        std::size_t count = stray_run(reader, at);
        if (count == 0) return at;
        at += static_cast<std::int64_t>(count);
    }
}

void stray_token(gif_tokenizer& tokens, gif_token& token, int first) {
    token.stray_byte = first;
    if (tokens.open_chains) return open_at(tokens, token, token.offset);
    token.end = stray_end(*tokens.reader, token.offset + 1);
}

// Passes over what is left of an open token; false when the input ends first.
bool close_open(gif_tokenizer& tokens) {
    gif_token_kind open = tokens.open;
    tokens.open = gif_token_kind::end;
    std::int64_t at = tokens.open_at;
    if (open == gif_token_kind::stray) {
        tokens.next = stray_end(*tokens.reader, at);
        return true;
    }
    // Most often the chain's pieces were all read, and its terminator is next.
    const std::uint8_t* next = gif_block_bytes(*tokens.reader, at, 1);
    if (next != nullptr && *next == 0) {
        tokens.next = at + 1;
        return true;
    }
    gif_token scratch;
    std::int64_t end = pass_chain(*tokens.reader, scratch, at);
    if (end < 0) {
        tokens.next = at;
        return false;
    }
    tokens.next = end;
    return true;
}

}  // namespace

int gif_next_piece(gif_tokenizer& tokens, gif_token& token, gif_piece& piece) {
    gif_block_reader& reader = *tokens.reader;
    std::int64_t at = tokens.open_at;
    piece = {};
    if (tokens.open == gif_token_kind::end) return 0;
    if (tokens.open == gif_token_kind::stray) {
        std::size_t count = stray_run(reader, at);
        if (count == 0) {
            tokens.open = gif_token_kind::end;
            token.end = tokens.next = at;
            return 0;
        }
        piece = {reader.buffer + (at - reader.start), count, true};
        tokens.open_at += static_cast<std::int64_t>(count);
        return 1;
    }
    const std::uint8_t* length = gif_block_bytes(reader, at, 1);
    if (length != nullptr && *length == 0) {
        tokens.open = gif_token_kind::end;
        token.end = tokens.next = at + 1;
        return 0;
    }
    const std::uint8_t* bytes = length == nullptr ? nullptr : gif_block_bytes(reader, at, 1 + std::size_t{*length});
    if (bytes == nullptr) {
        // What the input holds of the sub-block stays at `at`, where the failed read kept it.
        tokens.open = gif_token_kind::end;
        cut_at(tokens, token, held_end(reader) > at ? held_end(reader) : at);
        piece.length_read = token.end > at;
        if (piece.length_read)
            piece = {reader.buffer + (at + 1 - reader.start), static_cast<std::size_t>(token.end - at - 1), true};
        return -1;
    }
    ++token.sub_blocks;
    piece = {bytes + 1, bytes[0], true};
    tokens.open_at = at + 1 + bytes[0];
    return 1;
}

namespace {

// Steps over the sub-blocks of the open chain that the reader holds whole,
// counting them, up to its terminator or to the first sub-block that may run
// past the bytes held. A sub-block is at most 256 bytes, so one whose length
// byte lies 256 bytes or more before the end of the bytes held is held whole.
void pass_held(gif_tokenizer& tokens, gif_token& token) {
    const gif_block_reader& reader = *tokens.reader;
    if (reader.filled < 256 || !gif_block_holds(reader, tokens.open_at, 1)) return;
    std::size_t whole = reader.filled - 255;
    auto from = static_cast<std::size_t>(tokens.open_at - reader.start);
    if (from >= whole) return;
    std::size_t stop = gif_walk_lengths(reader.buffer, whole, from, token.sub_blocks);
    tokens.open_at = reader.start + static_cast<std::int64_t>(stop);
}

}  // namespace

int gif_pass_pieces(gif_tokenizer& tokens, gif_token& token, gif_piece& piece) {
    for (;;) {
        if (tokens.open == gif_token_kind::image || tokens.open == gif_token_kind::extension)
            pass_held(tokens, token);
        int step = gif_next_piece(tokens, token, piece);
        if (step <= 0) return step;
    }
}

void gif_next_token(gif_tokenizer& tokens, gif_token& token) {
    // Only the fields that every kind sets or that tell what is there are
    // reset: the sub-block copies are read up to their lengths only.
    token.kind = gif_token_kind::end;
    gif_token_kind open = tokens.open;
    if (open != gif_token_kind::end && !tokens.done && !close_open(tokens)) {
        token.kind = open;
        token.offset = tokens.next;
        return cut_at(tokens, token, tokens.next);
    }
    token.offset = tokens.next;
    token.end = tokens.next;
    token.sub_blocks = 0;
    token.first_length = -1;
    token.second_length = -1;
    token.code_size = -1;
    token.cut_kind = gif_token_kind::end;
    if (tokens.done) return;
    const std::uint8_t* introducer = gif_block_bytes(*tokens.reader, token.offset, 1);
    int id = introducer == nullptr ? -1 : *introducer;
    switch (gif_block_kind_of(id)) {
    case gif_block_kind::end: tokens.done = true; return;
    case gif_block_kind::trailer:
        token.kind = gif_token_kind::trailer;
        token.end = token.offset + 1;
        tokens.next = token.end;
        tokens.done = true;
        return;
    case gif_block_kind::image:
        token.kind = gif_token_kind::image;
        image_token(tokens, token);
        break;
    case gif_block_kind::extension: {
        token.kind = gif_token_kind::extension;
        const std::uint8_t* label = gif_block_bytes(*tokens.reader, token.offset + 1, 1);
        if (label == nullptr) return cut_at(tokens, token, token.offset + 1);
        extension_token(tokens, token, *label);
        break;
    }
    case gif_block_kind::stray:
        token.kind = gif_token_kind::stray;
        stray_token(tokens, token, id);
        break;
    }
    if (token.kind == gif_token_kind::cut || tokens.open == gif_token_kind::end) tokens.next = token.end;
}

platform_input gif_input_of(gif_memory_input& memory) {
    platform_input input;
    input.read = [](void* context, void* buffer, std::size_t count) {
        auto& m = *static_cast<gif_memory_input*>(context);
        std::size_t left = m.size - m.at;
        std::size_t n = count < left ? count : left;
        if (n > 0) std::memcpy(buffer, m.data + m.at, n);
        m.at += n;
        return n;
    };
    input.failed = [](void*) { return false; };
    input.context = &memory;
    return input;
}
