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
        if (n == 0) {
            gif_put_byte(0, out);
            return 0;
        }
        if (gif_put_bytes(chain, n + 1, out) < n + 1) return -1;
        chain += n + 1;
    }
}

int gif_walk_chain(gif_chain_walk& walk, std::FILE* in) {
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

int gif_skip_chain(gif_chain_walk& walk, std::FILE* in) {
    for (;;) {
        int step = gif_walk_chain(walk, in);
        if (step <= 0) return step;
    }
}

int gif_copy_chain(std::uint8_t (&buffer)[255], std::FILE* in, std::FILE* out) {
    for (;;) {
        int length = gif_get_byte(in);
        if (length < 0) return -1;
        if (length == 0) break;
        gif_put_byte(length, out);
        auto n = static_cast<std::size_t>(length);
        if (gif_get_bytes(buffer, n, in) < n || gif_put_bytes(buffer, n, out) < n) return -1;
    }
    gif_put_byte(0, out);
    return 0;
}

int gif_read_chain_head(std::uint8_t (&head)[gif_chain_head_size], gif_chain_walk& walk, std::FILE* in) {
    head[0] = 0;
    int step = gif_walk_chain(walk, in);
    if (step < 0) return -1;
    if (step == 0) return 0;
    head[0] = static_cast<std::uint8_t>(walk.length);
    std::memcpy(head + 1, walk.data, static_cast<std::size_t>(walk.length));
    head[walk.length + 1] = 0;
    return gif_skip_chain(walk, in);
}
