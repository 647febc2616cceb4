// The sub-block chains (the byte, word and run primitives are inline in
// gif.h).
#include "gif.h"

#include <cstring>
#include <new>

gif_chain gif_read_chain(std::FILE* in) {
    gif_chain chain;
    try {
        for (;;) {
            int length = gif_get_byte(in);
            // The input ended (or failed) before the terminator: no chain.
            if (length < 0) return {};
            if (length == 0) break;
            auto n = static_cast<std::size_t>(length);
            // Room for the sub-block and the terminator after it.
            if (chain.size() + 1 + n + 1 > gif_chain_max) return {};
            std::size_t at = chain.size();
            chain.resize(at + 1 + n);
            chain[at] = static_cast<std::uint8_t>(n);
            if (gif_get_bytes(chain.data() + at + 1, n, in) < n) return {};
        }
        chain.push_back(0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    return chain;
}

int gif_write_chain(const std::uint8_t* chain, std::FILE* out) {
    for (;;) {
        std::size_t n = *chain;
        if (n == 0) return gif_put_byte(0, out) < 0 ? -1 : 0;
        if (gif_put_run(chain, n + 1, out) != 0) return -1;
        chain += n + 1;
    }
}

namespace {

// The chain walks, written once for a stream and for a gif_input.
template <typename In>
int walk_chain(gif_chain_walk& walk, In& in) {
    int length = gif_get_byte(in);
    if (length < 0) {
        walk.length = 0;
        return -1;
    }
    ++walk.size;
    walk.length = length;
    if (length == 0) return 0;
    std::size_t n = static_cast<std::size_t>(length);
    std::size_t got = gif_get_bytes(walk.data, n, in);
    walk.size += got;
    if (got < n) return -1;
    ++walk.sub_blocks;
    return 1;
}

template <typename In>
int skip_chain(gif_chain_walk& walk, In& in) {
    for (;;) {
        int step = walk_chain(walk, in);
        if (step <= 0) return step;
    }
}

template <typename In>
int read_chain_head(std::uint8_t (&head)[gif_chain_head_size], gif_chain_walk& walk, In& in) {
    head[0] = 0;
    int step = walk_chain(walk, in);
    if (step < 0) return -1;
    if (step == 0) return 0;
    head[0] = static_cast<std::uint8_t>(walk.length);
    std::memcpy(head + 1, walk.data, static_cast<std::size_t>(walk.length));
    head[walk.length + 1] = 0;
    return skip_chain(walk, in);
}

}  // namespace

int gif_walk_chain(gif_chain_walk& walk, std::FILE* in) { return walk_chain(walk, in); }
int gif_walk_chain(gif_chain_walk& walk, gif_input& in) { return walk_chain(walk, in); }
int gif_skip_chain(gif_chain_walk& walk, std::FILE* in) { return skip_chain(walk, in); }

// The sub-blocks are passed over in the input's memory; a sub-block that
// runs on past it is passed by reading on from behind it.
int gif_skip_chain(gif_chain_walk& walk, gif_input& in) {
    for (;;) {
        std::size_t held = gif_input_fill(in);
        if (held == 0) {
            walk.length = 0;
            return -1;
        }
        const std::uint8_t* run = in.reader.buffer + (in.at - in.reader.start);
        std::size_t at = gif_walk_lengths(run, held, 0, walk.sub_blocks);
        if (at < held) {
            walk.size += at + 1;
            walk.length = 0;
            in.at += static_cast<std::int64_t>(at + 1);
            return 0;
        }
        walk.size += at;
        in.at += static_cast<std::int64_t>(at);
    }
}
int gif_read_chain_head(std::uint8_t (&head)[gif_chain_head_size], gif_chain_walk& walk, std::FILE* in) {
    return read_chain_head(head, walk, in);
}
int gif_read_chain_head(std::uint8_t (&head)[gif_chain_head_size], gif_chain_walk& walk, gif_input& in) {
    return read_chain_head(head, walk, in);
}

int gif_copy_chain(std::uint8_t (&buffer)[255], std::FILE* in, std::FILE* out) {
    for (;;) {
        int length = gif_get_byte(in);
        if (length < 0) return -1;
        if (length == 0) break;
        if (gif_put_byte(length, out) < 0) return -1;
        auto n = static_cast<std::size_t>(length);
        if (gif_get_bytes(buffer, n, in) < n || gif_put_run(buffer, n, out) != 0) return -1;
    }
    return gif_put_byte(0, out) < 0 ? -1 : 0;
}

void gif_start_blocks(gif_block_reader& reader, platform_input input, std::int64_t offset, std::uint8_t* buffer,
                      std::size_t capacity) {
    reader.input = input;
    reader.buffer = buffer;
    reader.capacity = capacity;
    reader.start = offset;
    reader.filled = 0;
    reader.horizon = INT64_MAX;
    reader.at_end = false;
    ++reader.generation;
}

const std::uint8_t* gif_block_refill(gif_block_reader& reader, std::int64_t offset, std::size_t count) {
    if (offset < reader.start || count > gif_block_run_max || reader.capacity < gif_block_run_max) return nullptr;
    auto wanted_end = offset + static_cast<std::int64_t>(count);
    for (;;) {
        std::int64_t end = reader.start + static_cast<std::int64_t>(reader.filled);
        if (wanted_end <= end) return reader.buffer + (offset - reader.start);
        if (reader.at_end) return nullptr;
        ++reader.generation;
        if (offset < end) {
            // The part of the request already read moves to the front.
            auto kept = static_cast<std::size_t>(end - offset);
            std::memmove(reader.buffer, reader.buffer + (offset - reader.start), kept);
            reader.start = offset;
            reader.filled = kept;
        } else {
            // Bytes before `offset` are read with the next block and dropped:
            // a seek would cost as much as the read it spares, for gaps this short.
            reader.start = end;
            reader.filled = 0;
        }
        // As much as fits, but not past the horizon unless the request reaches beyond it.
        std::int64_t read_from = reader.start + static_cast<std::int64_t>(reader.filled);
        std::int64_t ahead = reader.horizon - read_from;
        if (ahead < wanted_end - read_from) ahead = wanted_end - read_from;
        std::size_t room = reader.capacity - reader.filled;
        if (ahead < static_cast<std::int64_t>(room)) room = static_cast<std::size_t>(ahead);
        std::size_t got = reader.input.read(reader.input.context, reader.buffer + reader.filled, room);
        if (got == 0) {
            reader.at_end = true;
            return nullptr;
        }
        reader.filled += got;
    }
}

void gif_start_input(gif_input& in, platform_input input, std::int64_t offset, std::uint8_t* buffer,
                     std::size_t capacity) {
    gif_start_blocks(in.reader, input, offset, buffer, capacity);
    in.at = offset;
    in.ended = false;
}

std::size_t gif_input_fill(gif_input& in) {
    std::size_t held = gif_input_held(in);
    if (held > 0 || in.ended) return held;
    if (gif_block_refill(in.reader, in.at, 1) == nullptr) {
        in.ended = true;
        return 0;
    }
    return gif_input_held(in);
}

std::size_t gif_get_bytes_slow(void* buffer, std::size_t count, gif_input& in) {
    auto* into = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    while (got < count) {
        std::size_t held = gif_input_fill(in);
        if (held == 0) break;
        std::size_t n = held < count - got ? held : count - got;
        std::memcpy(into + got, in.reader.buffer + (in.at - in.reader.start), n);
        in.at += static_cast<std::int64_t>(n);
        got += n;
    }
    return got;
}

int gif_copy_chain(gif_input& in, std::FILE* out) {
    gif_chain_follower chain;
    gif_follow_start(chain, in.at);
    while (!chain.ended) {
        std::size_t held = gif_input_fill(in);
        if (held == 0) return -1;
        const std::uint8_t* run = in.reader.buffer + (in.at - in.reader.start);
        gif_follow_chain(chain, run, in.at, held);
        // Up to the terminator when it lies in this run, else all that is held.
        std::size_t part = held;
        if (chain.ended && chain.next - in.at < static_cast<std::int64_t>(held))
            part = static_cast<std::size_t>(chain.next - in.at);
        if (gif_put_run(run, part, out) != 0) return -1;
        in.at += static_cast<std::int64_t>(part);
    }
    return 0;
}
