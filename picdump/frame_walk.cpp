/*
 * Turns the tokenizer's tokens into blocks, keeping all state in frame_walk. frame_walk_start
 * reads the header and global table and starts the tokenizer; frame_walk_next then takes one token
 * at a time and sends it to read_extension, which reads the extension to its end, or to
 * read_image_head, which leaves the data for frame_walk_piece or frame_walk_finish_image. A
 * graphic control waits in `pending` until an image takes it or a plain text drops it. `stage`
 * keeps the order: pieces are read only in image_open, and no token is read once it is ended.
 */
#include "frame_walk.h"

#include <cstring>

namespace {

void end_walk(frame_walk& w) {
    w.stage = walk_stage::ended;
    w.block = walk_block::end;
    // A failure once recorded stays recorded, whatever the input says later.
    w.failed = w.failed || gif_input_failed(w.in);
}

// The file's bytes once the walk stopped before a trailer: all were read.
void stop_at_end(frame_walk& w) {
    end_walk(w);
    // The buffer's place in the file plus the bytes held in it: a start of 131072 with 500 bytes
    // filled gives 131572. The walk's own offset is the floor, so the size is not less than where
    // the last block began.
    std::uint64_t held = static_cast<std::uint64_t>(w.in.reader.start) + w.in.reader.filled;
    w.size = held > w.offset ? held : w.offset;
}

void read_extension(frame_walk& w) {
    const gif_token& t = w.token;
    w.label = t.label;
    w.fields_length = 0;
    w.data_length = 0;
    w.text_length = 0;
    w.block_loops = -1;
    switch (t.extension) {
    case gif_extension_kind::graphic_control: w.block = walk_block::graphic_control; break;
    case gif_extension_kind::comment: w.block = walk_block::comment; break;
    case gif_extension_kind::application: w.block = walk_block::application; break;
    case gif_extension_kind::plain_text: w.block = walk_block::plain_text; break;
    case gif_extension_kind::unknown: w.block = walk_block::extension; break;
    }
    // A comment is text from its first sub-block on; the others hold their
    // fields there.
    bool text_first = w.block == walk_block::comment;
    gif_piece piece;
    int step = 0;
    for (int n = 0; (step = gif_next_piece(w.tokens, w.token, piece)) > 0; ++n) {
        auto length = static_cast<int>(piece.length);
        // The first sub-block goes to `fields`, the second (n == 1) to `data`, and later ones are
        // only counted in text_length. Both arrays hold 255 bytes, the most that a sub-block's
        // length byte can announce.
        if (n == 0 && !text_first) {
            std::memcpy(w.fields, piece.data, piece.length);
            w.fields_length = length;
            continue;
        }
        if (w.data_length == 0 && (n == 1 || text_first)) {
            std::memcpy(w.data, piece.data, piece.length);
            w.data_length = length;
        }
        w.text_length += piece.length;
    }
    if (step < 0) {
        w.cut = true;
        w.cut_offset = w.offset;
        return stop_at_end(w);
    }
    w.length = static_cast<std::uint64_t>(t.end) - w.offset;
    w.stage = walk_stage::block;
    // A field past the end of a short sub-block reads as 0, not as what an earlier extension left
    // in the array.
    auto byte = [&](int at) { return at < w.fields_length ? w.fields[at] : 0; };
    if (w.block == walk_block::graphic_control) {
        int packed = byte(0);
        // A packed byte of 0x09 gives disposal (0x09 & 0x1C) >> 2 = 2, user input off and
        // transparency on. A second graphic control before the same image replaces the first.
        w.pending = {true,
                     w.offset,
                     static_cast<std::uint16_t>(byte(1) | (byte(2) << 8)),
                     (packed & 0x1C) >> 2,
                     (packed & 0x02) != 0,
                     (packed & 0x01) != 0,
                     byte(3)};
    } else if (w.block == walk_block::plain_text) {
        w.pending.present = false;  // drawn with the graphic control before it
    } else if (w.block == walk_block::application) {
        bool netscape = w.fields_length == 11 && std::memcmp(w.fields, "NETSCAPE2.0", 11) == 0;
        // Data of 01 05 00 gives 5 | (0 << 8) = 5 loops. Another length or first byte leaves -1,
        // and loop_count keeps the first count found in the file.
        if (netscape && w.data_length == 3 && w.data[0] == 1) w.block_loops = w.data[1] | (w.data[2] << 8);
        if (w.block_loops >= 0 && w.loop_count < 0) w.loop_count = w.block_loops;
    }
}

void read_image_head(frame_walk& w) {
    const gif_token& t = w.token;
    w.block = walk_block::image;
    ++w.images;
    w.local_entries = 0;
    if (t.desc.packed & 0x80) {
        w.local_entries = gif_table_entries(t.desc.packed);
        // The tokenizer leaves the table held until the data is pulled.
        auto size = 3 * static_cast<std::size_t>(w.local_entries);
        const std::uint8_t* held = gif_block_bytes(w.in.reader, t.table_offset, size);
        if (held != nullptr) std::memcpy(w.local.entries, held, size);
    }
    // Taken and cleared together, so that an image with no new control since the last one gets
    // present = false and not its neighbour's delay.
    w.control = w.pending;
    w.pending.present = false;
    w.data_size = 0;
    w.data_whole = false;
    w.length = static_cast<std::uint64_t>(t.chain_offset) - w.offset;
    w.stage = walk_stage::image_open;
}

void close_image(frame_walk& w, int step, const gif_piece& piece) {
    const gif_token& t = w.token;
    // The chain's bytes less a length byte per sub-block and the terminator
    // (or the length byte of a sub-block cut short).
    w.data_size = static_cast<std::uint64_t>(t.end - t.chain_offset) - t.sub_blocks;
    // For sub-blocks of 255 and 10 bytes the chain is 1 + 255 + 1 + 10 + 1 = 268 bytes; less 2
    // length bytes and the terminator, 265 are data.
    if (step == 0 || piece.length_read) --w.data_size;
    w.length = static_cast<std::uint64_t>(t.end) - w.offset;
    w.data_whole = step == 0;
    w.stage = walk_stage::block;
    // The caller already has this image, so cut_image_given tells it that the cut block is no
    // further one.
    if (step < 0) {
        w.cut = true;
        w.cut_offset = w.offset;
        w.cut_image_given = true;
        w.stage = walk_stage::ended;
        w.failed = gif_input_failed(w.in);
        w.size = static_cast<std::uint64_t>(t.end);
    }
}

}  // namespace

int frame_walk_start(frame_walk& w, platform_input input) {
    gif_start_input(w.in, input, 0, w.buffer, frame_walk_buffer_size);
    bool read = gif_read_header(w.header, w.in) == 0 && !w.in.ended;
    w.offset = 0;
    if (!read) {
        stop_at_end(w);
        // stop_at_end counts what is in the buffer and the drain adds the rest, so the size is
        // right even for a file that is no GIF.
        w.size += gif_input_drain(w.in);
        return -1;
    }
    // Six bytes of signature and version, then seven of logical screen descriptor.
    w.offset = 13;
    if (w.header.packed & 0x80) {
        w.global_entries = gif_table_entries(w.header.packed);
        gif_read_colour_table(w.global, static_cast<std::int16_t>(w.global_entries), w.in);
        if (w.in.ended) {
            w.cut = true;
            w.cut_offset = 13;
            stop_at_end(w);
            return 0;
        }
        w.offset += 3 * static_cast<std::uint64_t>(w.global_entries);
    }
    gif_tokens_start(w.tokens, w.in.reader, w.in.at, true);
    w.stage = walk_stage::started;
    return 0;
}

int frame_walk_piece(frame_walk& w, gif_piece& piece) {
    if (w.stage != walk_stage::image_open) return 0;
    int step = gif_next_piece(w.tokens, w.token, piece);
    if (step <= 0) close_image(w, step, piece);
    return step;
}

void frame_walk_finish_image(frame_walk& w) {
    if (w.stage != walk_stage::image_open) return;
    gif_piece piece;
    int step = gif_pass_pieces(w.tokens, w.token, piece);
    close_image(w, step, piece);
}

walk_block frame_walk_next(frame_walk& w) {
    if (w.stage == walk_stage::image_open) frame_walk_finish_image(w);
    if (w.stage == walk_stage::ended) {
        w.block = walk_block::end;
        return w.block;
    }
    gif_next_token(w.tokens, w.token);
    const gif_token& t = w.token;
    w.offset = static_cast<std::uint64_t>(t.offset);
    w.length = static_cast<std::uint64_t>(t.end - t.offset);
    switch (t.kind) {
    case gif_token_kind::image: read_image_head(w); break;
    case gif_token_kind::extension: read_extension(w); break;
    case gif_token_kind::stray: {
        // A byte that starts no block ends the walk, as it ends the check:
        // what follows cannot be told from image data. The rest of the file
        // is one stray block, so that the blocks still account for every byte.
        gif_piece piece;
        while (gif_next_piece(w.tokens, w.token, piece) > 0) {
        }
        // The input goes on from where the tokenizer stopped, so that the drain counts only the
        // bytes behind this token.
        w.in.at = w.tokens.next;
        std::uint64_t rest = gif_input_drain(w.in);
        w.block = walk_block::stray;
        w.stray = true;
        w.stray_offset = w.offset;
        w.length = static_cast<std::uint64_t>(t.end - t.offset) + rest;
        w.size = static_cast<std::uint64_t>(t.end) + rest;
        w.stage = walk_stage::ended;
        w.failed = gif_input_failed(w.in);
        return walk_block::stray;
    }
    case gif_token_kind::trailer:
        w.block = walk_block::trailer;
        w.complete = true;
        w.in.at = w.tokens.next;
        w.trailing = gif_input_drain(w.in);
        w.size = static_cast<std::uint64_t>(t.end) + w.trailing;
        w.stage = walk_stage::ended;
        w.failed = gif_input_failed(w.in);
        return walk_block::trailer;
    case gif_token_kind::cut:
        w.cut = true;
        w.cut_offset = w.offset;
        stop_at_end(w);
        break;
    case gif_token_kind::end: stop_at_end(w); break;
    }
    return w.block;
}
