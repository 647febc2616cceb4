// Builds GIF bytes for test fixtures in a form that reads like the format.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

inline std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v & 0xFF));
    return s;
}

inline std::string le16(int value) { return bytes({value & 0xFF, (value >> 8) & 0xFF}); }

// "GIF" + version + logical screen descriptor.
inline std::string gif_header_bytes(int width, int height, int packed, const char* version = "89a",
                                    int background = 0, int aspect = 0) {
    return std::string("GIF") + version + le16(width) + le16(height) + bytes({packed, background, aspect});
}

// A colour table of `entries` entries; entry i is (i, 2i, 3i) modulo 256.
inline std::string colour_table_bytes(int entries) {
    std::string s;
    for (int i = 0; i < entries; ++i) s += bytes({i, 2 * i, 3 * i});
    return s;
}

inline std::string image_desc_bytes(int left, int top, int width, int height, int packed) {
    return bytes({0x2C}) + le16(left) + le16(top) + le16(width) + le16(height) + bytes({packed});
}

inline std::string graphic_control_bytes(int packed, int delay, int transparent) {
    return bytes({0x21, 0xF9, 0x04, packed}) + le16(delay) + bytes({transparent, 0x00});
}

// One sub-block chain holding `text`, split into sub-blocks of at most 255 bytes.
inline std::string chain_bytes(const std::string& text) {
    std::string s;
    for (std::size_t i = 0; i < text.size(); i += 255) {
        std::string piece = text.substr(i, 255);
        s.push_back(static_cast<char>(piece.size()));
        s += piece;
    }
    s.push_back('\0');
    return s;
}

inline std::string comment_bytes(const std::string& text) { return bytes({0x21, 0xFE}) + chain_bytes(text); }

// Image data: LZW minimum code size 2 and the codes clear, 0, end for a 1x1
// image of colour 0 (one sub-block: 0x44 0x01), then the terminator.
inline std::string tiny_image_data() { return bytes({0x02, 0x02, 0x44, 0x01, 0x00}); }

// The credit comment that flipbook writes into every animation.
inline const std::string credit_text = "flipbook V1.0 (C) 2026 The flipbook authors <flipbook@flipbook.invalid>";

// Image data that compresses nothing: every index a code of its own, one bit
// wider than `min_code_size`, with a clear code before the table would make
// the codes wider. Any decoder reads it back index for index.
inline std::string uncompressed_image_data(const std::string& indexes, int min_code_size = 8) {
    const int clear = 1 << min_code_size;
    const int width = min_code_size + 1;
    std::string codes;
    std::uint32_t bits = 0;
    int count = 0;
    auto put = [&](int code) {
        bits |= static_cast<std::uint32_t>(code) << count;
        count += width;
        while (count >= 8) {
            codes.push_back(static_cast<char>(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    // Each code after the first adds an entry; the width grows when the
    // next entry reaches 2^width, so a clear comes before that.
    const int per_clear = clear - 2;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (i % per_clear == 0) put(clear);
        put(static_cast<unsigned char>(indexes[i]));
    }
    put(clear + 1);
    if (count > 0) codes.push_back(static_cast<char>(bits & 0xFF));
    return bytes({min_code_size}) + chain_bytes(codes);
}
