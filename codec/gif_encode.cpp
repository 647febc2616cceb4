// LZW image data encoded from colour indexes: the classic encoder. Its
// strings are found in a hash table keyed by (prefix code, next index) for a
// single image, and for a caller that encodes many, in a table with a slot
// for every such pair, kept between images.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif_image.h"

namespace {

constexpr int max_code_size = 12;
constexpr int table_limit = 1 << max_code_size;
// Twice the table's 4096 entries, so that probes stay short; a power of two,
// so that a slot is a mask away.
constexpr std::size_t hash_size = 8192;

// Sub-blocks of at most 255 bytes, packed low bit first.
struct code_writer {
    std::vector<std::uint8_t>& out;
    std::size_t block_start;  // where the open sub-block's length byte stands
    std::uint32_t bits = 0;
    int bit_count = 0;

    void put_byte(std::uint8_t byte) {
        if (out.size() - block_start == 256) {
            out[block_start] = 255;
            block_start = out.size();
            out.push_back(0);
        }
        out.push_back(byte);
    }
    void put_code(int code, int width) {
        bits |= static_cast<std::uint32_t>(code) << bit_count;
        bit_count += width;
        while (bit_count >= 8) {
            put_byte(static_cast<std::uint8_t>(bits & 0xFF));
            bits >>= 8;
            bit_count -= 8;
        }
    }
    // Bits written so far, length bytes included.
    std::uint64_t bits_written() const { return static_cast<std::uint64_t>(out.size()) * 8 + bit_count; }
    // The last bits, the open sub-block's length and the terminator.
    void finish() {
        if (bit_count > 0) put_byte(static_cast<std::uint8_t>(bits & 0xFF));
        std::size_t length = out.size() - block_start - 1;
        if (length == 0) {
            out.pop_back();
        } else {
            out[block_start] = static_cast<std::uint8_t>(length);
        }
        out.push_back(0);
    }
};

// Indexes taken between two looks at how well a full table compresses.
constexpr std::size_t checkpoint_gap = 4096;

// Whether a full table is cleared before the index at `taken`: at once for
// the classic strategy, never for a deferred clear, and when the indexes per
// bit since the last clear fell since the last checkpoint for the third.
bool clear_now(gif_lzw_strategy strategy, std::size_t taken, std::uint64_t bits, std::size_t cleared_at,
               std::uint64_t bits_at_clear, std::size_t& checkpoint, double& best_ratio, bool& filled) {
    if (!filled) checkpoint = taken + checkpoint_gap;
    filled = true;
    switch (strategy) {
    case gif_lzw_strategy::clear_when_full: return true;
    case gif_lzw_strategy::never_clear: return false;
    case gif_lzw_strategy::clear_when_worse: break;
    }
    if (taken < checkpoint) return false;
    checkpoint = taken + checkpoint_gap;
    double ratio = static_cast<double>(taken - cleared_at) / static_cast<double>(bits - bits_at_clear + 1);
    if (ratio >= best_ratio) {
        best_ratio = ratio;
        return false;
    }
    return true;
}

// The strings of one image in a hash table. A slot holds its key (prefix
// << 8 | index) in the high 20 bits and its code in the low 12; all ones
// marks an empty slot, as no entry has that key and code (prefix 4095 is the
// last code, so it heads no entry). Each code's latest child (the index
// after it and the code of that string) is looked at before the table:
// runs and repeated patterns follow the same branch again.
struct hashed_strings {
    static constexpr std::uint32_t empty = 0xFFFFFFFFU;
    std::vector<std::uint32_t> slots = std::vector<std::uint32_t>(hash_size, empty);
    std::vector<std::int16_t> child_index = std::vector<std::int16_t>(table_limit, -1);
    std::vector<std::uint16_t> child_code = std::vector<std::uint16_t>(table_limit, 0);

    static std::size_t slot_of(std::uint32_t key) {
        // Multiplied in 32 bits, wrapping: the high bits mix every bit of the key.
        std::uint32_t mixed = key * 2654435761U;
        return (mixed >> 19) & (hash_size - 1);
    }
    // The code of the string `prefix` then `index`, or -1; `slot` is then
    // where that string's entry goes.
    int find(int prefix, std::uint8_t index, std::size_t& slot) {
        auto at = static_cast<std::size_t>(prefix);
        if (child_index[at] == index) return static_cast<int>(child_code[at]);
        std::uint32_t key = (static_cast<std::uint32_t>(prefix) << 8) | index;
        slot = slot_of(key);
        while (slots[slot] != empty && (slots[slot] >> 12) != key) slot = (slot + 1) & (hash_size - 1);
        if (slots[slot] == empty) return -1;
        int code = static_cast<int>(slots[slot] & 0xFFF);
        child_index[at] = index;
        child_code[at] = static_cast<std::uint16_t>(code);
        return code;
    }
    void add(std::size_t slot, int prefix, std::uint8_t index, int code) {
        auto at = static_cast<std::size_t>(prefix);
        std::uint32_t key = (static_cast<std::uint32_t>(prefix) << 8) | index;
        slots[slot] = (key << 12) | static_cast<std::uint32_t>(code);
        child_index[at] = index;
        child_code[at] = static_cast<std::uint16_t>(code);
    }
    void clear(int /*first*/, int /*next*/) {
        std::fill(slots.begin(), slots.end(), empty);
        std::fill(child_index.begin(), child_index.end(), -1);
    }
};

// The strings in the caller's table, a slot for each pair of prefix and
// index up to the highest index coded: one look-up, no probing. A prefix is
// an index or a code made so far, and the codes made are fewer than the
// indexes, which bounds the prefixes; the slots of one index stand together,
// so that a picture of few colours, most used first, needs a small part of
// the table. It is all zeros between images.
struct direct_strings {
    gif_lzw_encoder& encoder;
    std::size_t prefixes;

    direct_strings(gif_lzw_encoder& e, int clear, std::size_t count, int highest)
        : encoder(e),
          prefixes(std::max<std::size_t>(static_cast<std::size_t>(highest) + 1,
                                         std::min<std::size_t>(table_limit, clear + 2 + count))) {
        std::size_t slots = prefixes * (static_cast<std::size_t>(highest) + 1);
        if (encoder.codes.size() < slots) encoder.codes.resize(slots, 0);
        if (encoder.slot_of_code.size() < table_limit) encoder.slot_of_code.resize(table_limit, 0);
    }
    int find(int prefix, std::uint8_t index, std::size_t& slot) const {
        slot = static_cast<std::size_t>(index) * prefixes + static_cast<std::size_t>(prefix);
        int code = encoder.codes[slot];
        return code != 0 ? code : -1;
    }
    void add(std::size_t slot, int /*prefix*/, std::uint8_t /*index*/, int code) {
        encoder.codes[slot] = static_cast<std::uint16_t>(code);
        encoder.slot_of_code[static_cast<std::size_t>(code)] = static_cast<std::uint32_t>(slot);
    }
    // Empties the slots of the codes from `first` to `next`.
    void clear(int first, int next) {
        for (int code = first; code < next; ++code)
            encoder.codes[encoder.slot_of_code[static_cast<std::size_t>(code)]] = 0;
    }
};

// Whether the string `code` goes on with the pixel at `at`, by its index or
// its other one.
template <typename Strings>
bool continues(Strings& strings, int code, const std::uint8_t* indexes, const std::uint8_t* alternatives,
               std::size_t at) {
    std::size_t slot = 0;
    if (strings.find(code, indexes[at], slot) >= 0) return true;
    return alternatives[at] != indexes[at] && strings.find(code, alternatives[at], slot) >= 0;
}

template <typename Strings>
bool encode(const std::uint8_t* indexes, std::size_t count, int min_code_size, std::vector<std::uint8_t>& out,
            gif_lzw_strategy strategy, const std::uint8_t* alternatives, Strings& strings) {
    out.push_back(static_cast<std::uint8_t>(min_code_size));
    code_writer writer{out, out.size()};
    out.push_back(0);
    const int clear = 1 << min_code_size;
    int width = min_code_size + 1;
    int next = clear + 2;
    bool filled = false;
    // With a full table kept: how well it compresses, in indexes per bit since
    // the last clear, at every checkpoint; it is cleared once that drops.
    std::size_t cleared_at = 0;
    std::uint64_t bits_at_clear = 0;
    std::size_t checkpoint = 0;
    double best_ratio = 0;
    writer.put_code(clear, width);
    if (count > 0) {
        int prefix = indexes[0];
        for (std::size_t i = 1; i < count; ++i) {
            std::uint8_t index = indexes[i];
            std::size_t slot = 0;
            int code = strings.find(prefix, index, slot);
            // A pixel that may take another index takes it where that
            // continues the string and its own does not, or where both do
            // and only the other's string goes on with the pixel after it.
            const bool either = alternatives != nullptr && alternatives[i] != index;
            const bool ahead = either && i + 1 < count;
            if (either) {
                std::size_t other_slot = 0;
                int other = strings.find(prefix, alternatives[i], other_slot);
                if (other >= 0 && (code < 0 || (ahead && !continues(strings, code, indexes, alternatives, i + 1) &&
                                                continues(strings, other, indexes, alternatives, i + 1))))
                    code = other;
            }
            if (code >= 0) {
                prefix = code;
                continue;
            }
            writer.put_code(prefix, width);
            // The next string starts with this pixel: with the other index
            // where only that one's string goes on with the pixel after it.
            if (ahead && !continues(strings, index, indexes, alternatives, i + 1) &&
                continues(strings, alternatives[i], indexes, alternatives, i + 1)) {
                index = alternatives[i];
                strings.find(prefix, index, slot);
            }
            if (next < table_limit) {
                strings.add(slot, prefix, index, next);
                // A decoder makes this entry only on the next code, and widens
                // its codes as soon as it has made the entry that needs the
                // wider width.
                if (next >= (1 << width) && width < max_code_size) ++width;
                ++next;
            } else if (clear_now(strategy, i, writer.bits_written(), cleared_at, bits_at_clear, checkpoint,
                                 best_ratio, filled)) {
                // The table is full: a decoder makes its last entry on the
                // code just written, then starts again at the clear code.
                writer.put_code(clear, width);
                strings.clear(clear + 2, next);
                width = min_code_size + 1;
                next = clear + 2;
                cleared_at = i;
                bits_at_clear = writer.bits_written();
                best_ratio = 0;
            }
            prefix = index;
        }
        writer.put_code(prefix, width);
        // The entry a decoder makes on that last code may widen the end code.
        if (next < table_limit && next >= (1 << width) && width < max_code_size) ++width;
    }
    strings.clear(clear + 2, next);
    writer.put_code(clear + 1, width);
    writer.finish();
    return filled;
}

}  // namespace

int gif_min_code_size(int colours) {
    int size = 2;
    while (size < 8 && (1 << size) < colours) ++size;
    return size;
}

bool gif_encode_image_data(const std::uint8_t* indexes, std::size_t count, int min_code_size,
                           std::vector<std::uint8_t>& out, gif_lzw_strategy strategy,
                           const std::uint8_t* alternatives) {
    hashed_strings strings;
    return encode(indexes, count, min_code_size, out, strategy, alternatives, strings);
}

bool gif_encode_image_data(const std::uint8_t* indexes, std::size_t count, int min_code_size,
                           std::vector<std::uint8_t>& out, gif_lzw_strategy strategy,
                           const std::uint8_t* alternatives, gif_lzw_encoder& encoder) {
    std::uint8_t highest = 0;
    for (std::size_t i = 0; i < count; ++i) highest = std::max(highest, indexes[i]);
    if (alternatives != nullptr)
        for (std::size_t i = 0; i < count; ++i) highest = std::max(highest, alternatives[i]);
    direct_strings strings(encoder, 1 << min_code_size, count, highest);
    return encode(indexes, count, min_code_size, out, strategy, alternatives, strings);
}
