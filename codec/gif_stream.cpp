// The reader (gif_input and the block reader under it) and the sub-block
// chains; the byte, word and run primitives are inline in gif.h.
#include "gif.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Appends the chain at `in` to `into`, one sub-block at a time, while it
// stays within `limit` bytes: 0 with the terminator appended, -1 when the
// input ends or fails first or the limit is passed, with the whole
// sub-blocks kept.
int read_chain(std::vector<std::uint8_t>& into, std::size_t limit, gif_input& in) {
    const std::size_t start = into.size();
    std::size_t whole = start;  // just behind the last whole sub-block
    for (;;) {
        int length = gif_get_byte(in);
        if (length < 0) break;
        if (length == 0) {
            into.push_back(0);
            return 0;
        }
        auto n = static_cast<std::size_t>(length);
        // Room for the sub-block and the terminator after it.
        if (whole - start + 1 + n + 1 > limit) break;
        into.resize(whole + 1 + n);
        into[whole] = static_cast<std::uint8_t>(n);
        if (gif_get_bytes(into.data() + whole + 1, n, in) < n) break;
        whole += 1 + n;
    }
    into.resize(whole);
    return -1;
}

}  // namespace

gif_chain gif_read_chain(gif_input& in) {
    gif_chain chain;
    try {
        if (read_chain(chain, gif_chain_max, in) != 0) return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
    return chain;
}

int gif_read_chain(std::vector<std::uint8_t>& into, gif_input& in) { return read_chain(into, SIZE_MAX, in); }

int gif_write_chain(const std::uint8_t* chain, std::FILE* out) {
    for (;;) {
        std::size_t n = *chain;
        if (n == 0) return gif_put_byte(0, out) < 0 ? -1 : 0;
        if (gif_put_run(chain, n + 1, out) != 0) return -1;
        chain += n + 1;
    }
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

std::uint64_t gif_input_drain(gif_input& in) {
    char sink[4096];
    std::uint64_t total = 0;
    for (;;) {
        std::size_t got = gif_get_bytes(sink, sizeof sink, in);
        total += got;
        if (got < sizeof sink) return total;
    }
}
