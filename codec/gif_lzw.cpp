// LZW image data decoded for its shape only. Each table entry keeps the
// length, first index and highest index of the string it stands for, which is
// all a check needs: a code is taken in constant time, never expanded.
#include "gif.h"

namespace {

constexpr int max_code_size = 12;
constexpr int table_size = 1 << max_code_size;

void reset_table(gif_lzw_check& check) {
    check.code_size = check.min_code_size + 1;
    check.next_code = (1 << check.min_code_size) + 2;
    check.previous = -1;
}

void emit(gif_lzw_check& check, int code) {
    check.pixels += check.length[code];
    if (check.highest[code] > check.max_index) check.max_index = check.highest[code];
}

// Codes grow a bit wider once the table reaches the width's limit. Tested
// after every code, as common decoders do, which matters only for minimum
// code sizes below 2, where the table starts at that limit.
void widen(gif_lzw_check& check) {
    if (check.next_code >= (1 << check.code_size) && check.code_size < max_code_size) ++check.code_size;
}

// Takes one code; false when decoding stops here.
bool take_code(gif_lzw_check& check, int code) {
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
        emit(check, code);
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
        ++check.next_code;
    }
    emit(check, code);
    check.previous = code;
    widen(check);
    return true;
}

bool stopped(const gif_lzw_check& check) { return check.end_code || check.bad_code || check.unusable; }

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

void gif_lzw_feed(gif_lzw_check& check, const std::uint8_t* data, std::size_t count) {
    if (stopped(check)) return;
    std::uint32_t bits = check.bits;
    int bit_count = check.bit_count;
    for (std::size_t i = 0; i < count; ++i) {
        bits |= static_cast<std::uint32_t>(data[i]) << bit_count;
        bit_count += 8;
        while (bit_count >= check.code_size) {
            int code = static_cast<int>(bits & ((1U << check.code_size) - 1));
            bits >>= check.code_size;
            bit_count -= check.code_size;
            if (!take_code(check, code)) return;
        }
    }
    check.bits = bits;
    check.bit_count = bit_count;
}
