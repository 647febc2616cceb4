// LZW image data, decoded for its shape only or to colour indexes. Each table
// entry keeps the length, first index and highest index of the string it
// stands for, which is all a check needs: a code is taken in constant time,
// never expanded. The decoder adds each entry's prefix code and last index,
// and expands a code into the caller's memory, last index first.
#include "gif.h"
#include "gif_image.h"

namespace {

constexpr int max_code_size = 12;
constexpr int table_size = 1 << max_code_size;

void reset_table(gif_lzw_check& check) {
    check.code_size = check.min_code_size + 1;
    check.next_code = (1 << check.min_code_size) + 2;
    check.previous = -1;
}

void tally(gif_lzw_check& check, int code) {
    check.pixels += check.length[code];
    if (check.highest[code] > check.max_index) check.max_index = check.highest[code];
}

// Codes grow a bit wider once the table reaches the width's limit. Tested
// after every code, as common decoders do, which matters only for minimum
// code sizes below 2, where the table starts at that limit.
void widen(gif_lzw_check& check) {
    if (check.next_code >= (1 << check.code_size) && check.code_size < max_code_size) ++check.code_size;
}

// What a check does beyond the table's shape: nothing.
struct no_pixels {
    void add(int /*entry*/, int /*previous*/, std::uint8_t /*tail*/) {}
    void emit(const gif_lzw_check& /*check*/, int /*code*/) {}
};

// What a decoder does beyond it: keeps each entry's prefix and last index,
// and writes each code's string out, cut at the image's last pixel. An entry
// stands in the output already, where the previous code's string was written
// (that string and the first index after it), so a code is mostly a copy
// from earlier output; the prefix chain serves where that copy was cut.
struct pixels_out {
    gif_lzw_decoder& decoder;
    void add(int entry, int previous, std::uint8_t tail) {
        decoder.prefix[entry] = static_cast<std::uint16_t>(previous);
        decoder.suffix[entry] = tail;
        decoder.position[entry] = decoder.last_at;
    }
    void emit(const gif_lzw_check& check, int code) {
        std::uint64_t at = check.pixels;
        std::uint64_t length = check.length[code];
        std::uint64_t expected = check.expected;
        decoder.last_at = at;
        if (at >= expected) return;
        std::uint8_t* out = decoder.out;
        if (length == 1) {
            out[at] = decoder.suffix[code];
            return;
        }
        std::uint64_t from = decoder.position[code];
        if (at + length <= expected && from + length <= expected) {
            // Byte by byte, forwards: the string that is the entry being made
            // ends with its own first index, written one step before.
            for (std::uint64_t i = 0; i < length; ++i) out[at + i] = out[from + i];
            return;
        }
        // Past the last pixel the string's tail is dropped.
        for (std::uint64_t i = length; i-- > 0;) {
            if (at + i < expected) out[at + i] = decoder.suffix[code];
            code = decoder.prefix[code];
        }
    }
};

// Takes one code; false when decoding stops here.
template <typename Pixels>
bool take_code(gif_lzw_check& check, int code, Pixels& pixels) {
    int clear = 1 << check.min_code_size;
    if (code == clear) {
        reset_table(check);
        return true;
    }
    if (code == clear + 1) {
        check.end_code = true;
        return false;
    }
    int previous = check.previous;
    if (previous < 0) {
        // The first code after a clear stands for itself and adds nothing.
        if (code > clear) {
            check.bad_code = true;
            return false;
        }
        pixels.emit(check, code);
        tally(check, code);
        check.previous = code;
        widen(check);
        return true;
    }
    // With the table full no code equals next_code: codes are 12 bits wide.
    if (code > check.next_code) {
        check.bad_code = true;
        return false;
    }
    if (check.next_code < table_size) {
        // The new entry is the previous string and the first index of this one
        // (of the previous one, when this code is the entry being made).
        int n = check.next_code;
        std::uint8_t tail = code == n ? check.first[previous] : check.first[code];
        check.length[n] = static_cast<std::uint16_t>(check.length[previous] + 1);
        check.first[n] = check.first[previous];
        check.highest[n] = tail > check.highest[previous] ? tail : check.highest[previous];
        pixels.add(n, previous, tail);
        ++check.next_code;
    }
    pixels.emit(check, code);
    tally(check, code);
    check.previous = code;
    widen(check);
    return true;
}

template <typename Pixels>
void feed(gif_lzw_check& check, const std::uint8_t* data, std::size_t count, Pixels& pixels) {
    if (gif_lzw_stopped(check)) return;
    std::uint32_t bits = check.bits;
    int bit_count = check.bit_count;
    for (std::size_t i = 0; i < count; ++i) {
        bits |= static_cast<std::uint32_t>(data[i]) << bit_count;
        bit_count += 8;
        while (bit_count >= check.code_size) {
            int code = static_cast<int>(bits & ((1U << check.code_size) - 1));
            bits >>= check.code_size;
            bit_count -= check.code_size;
            if (!take_code(check, code, pixels)) return;
        }
    }
    check.bits = bits;
    check.bit_count = bit_count;
}

}  // namespace

void gif_lzw_start(gif_lzw_check& check, int min_code_size, std::uint64_t pixels) {
    check.pixels = 0;
    check.max_index = -1;
    check.end_code = false;
    check.bad_code = false;
    check.expected = pixels;
    check.bits = 0;
    check.bit_count = 0;
    // Colour indices are bytes, so a code size above 8 cannot stand for them.
    check.unusable = min_code_size > 8;
    check.min_code_size = check.unusable ? 0 : min_code_size;
    for (int i = 0; i < (1 << check.min_code_size); ++i) {
        check.length[i] = 1;
        check.first[i] = static_cast<std::uint8_t>(i);
        check.highest[i] = static_cast<std::uint8_t>(i);
    }
    reset_table(check);
}

gif_lzw_fault gif_lzw_fault_of(const gif_lzw_check& check) {
    if (check.unusable) return gif_lzw_fault::unusable_code_size;
    if (check.pixels >= check.expected) return gif_lzw_fault::none;
    if (check.bad_code) return gif_lzw_fault::bad_code;
    if (check.end_code) return gif_lzw_fault::early_end;
    return gif_lzw_fault::data_short;
}

void gif_lzw_feed(gif_lzw_check& check, const std::uint8_t* data, std::size_t count) {
    no_pixels none;
    feed(check, data, count, none);
}

void gif_lzw_decode_start(gif_lzw_decoder& decoder, int min_code_size, std::uint8_t* out, std::uint64_t pixels) {
    gif_lzw_start(decoder.check, min_code_size, pixels);
    decoder.out = out;
    decoder.last_at = 0;
    for (int i = 0; i < (1 << decoder.check.min_code_size); ++i) {
        decoder.prefix[i] = 0;
        decoder.suffix[i] = static_cast<std::uint8_t>(i);
    }
}

void gif_lzw_decode_feed(gif_lzw_decoder& decoder, const std::uint8_t* data, std::size_t count) {
    pixels_out out{decoder};
    feed(decoder.check, data, count, out);
}
