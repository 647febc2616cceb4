// Stream primitives and sub-block chains.
#include "gif.h"

#include <cstdlib>
#include <cstring>

namespace {

// The chain under construction; after a successful read it refers to the
// chain just handed to the caller.
std::uint8_t* chain_slot = nullptr;

}  // namespace

// The programs are single-threaded, so the unlocked stdio calls are safe and
// spare a lock per byte.
int gif_get_byte(std::FILE* in) {
    int c = getc_unlocked(in);
    return c == EOF ? -1 : c;
}

int gif_put_byte(int value, std::FILE* out) {
    int c = putc_unlocked(value & 0xFF, out);
    return c == EOF ? -1 : c;
}

std::uint16_t gif_get_word(std::FILE* in) {
    unsigned low = static_cast<unsigned>(gif_get_byte(in)) & 0xFF;
    unsigned high = static_cast<unsigned>(gif_get_byte(in)) & 0xFF;
    return static_cast<std::uint16_t>(low | (high << 8));
}

int gif_put_word(std::uint16_t value, std::FILE* out) {
    gif_put_byte(value & 0xFF, out);
    return gif_put_byte(value >> 8, out);
}

std::size_t gif_get_bytes(void* buffer, std::size_t count, std::FILE* in) {
    return fread_unlocked(buffer, 1, count, in);
}

std::size_t gif_put_bytes(const void* buffer, std::size_t count, std::FILE* out) {
    return fwrite_unlocked(buffer, 1, count, out);
}

gif_chain gif_read_chain(std::FILE* in) {
    chain_slot = nullptr;
    std::size_t size = 0;
    for (;;) {
        int length = gif_get_byte(in);
        if (length < 0) {
            // The input ended (or failed) before the terminator: no chain.
            std::free(chain_slot);
            chain_slot = nullptr;
            return nullptr;
        }
        std::size_t n = static_cast<std::size_t>(length);
        if (n == 0) {
            if (chain_slot == nullptr) {
                chain_slot = static_cast<std::uint8_t*>(std::malloc(1));
                if (chain_slot == nullptr) return nullptr;
            }
            chain_slot[size] = 0;
            return chain_slot;
        }
        std::size_t grown = size + 1 + n;
        if (grown + 1 > gif_chain_max) {
            std::free(chain_slot);
            chain_slot = nullptr;
            return nullptr;
        }
        // Exact sizing: a fresh block per sub-block, with room for the terminator.
        auto* storage = static_cast<std::uint8_t*>(std::malloc(grown + 1));
        if (storage == nullptr) {
            std::free(chain_slot);
            chain_slot = nullptr;
            return nullptr;
        }
        if (size > 0) std::memcpy(storage, chain_slot, size);
        std::free(chain_slot);
        chain_slot = storage;
        chain_slot[size++] = static_cast<std::uint8_t>(n);
        for (std::size_t i = 0; i < n; ++i) {
            int c = gif_get_byte(in);
            if (c < 0) {
                std::free(chain_slot);
                chain_slot = nullptr;
                return nullptr;
            }
            chain_slot[size++] = static_cast<std::uint8_t>(c);
        }
    }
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
