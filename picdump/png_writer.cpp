// PNG as it stands on file: the signature, then chunks of a 4-byte length, a
// 4-byte type, the data and a CRC-32 over type and data, big-endian.
#include "png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace {

// zlib's fastest level: a third of the default's time on pictures of many
// colours, for pages 10 to 30% larger (docs/benchmarks.md). Rows are left
// unfiltered: the adaptive filters made dithered pictures larger, not smaller.
constexpr int compression_level = Z_BEST_SPEED;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// A chunk whose data is already at the end of `out`, from `data_at` on:
// its length and type are put in front and its CRC behind.
void close_chunk(std::vector<std::uint8_t>& out, std::size_t head_at) {
    std::size_t data_at = head_at + 8;
    auto length = static_cast<std::uint32_t>(out.size() - data_at);
    out[head_at] = static_cast<std::uint8_t>(length >> 24);
    out[head_at + 1] = static_cast<std::uint8_t>(length >> 16);
    out[head_at + 2] = static_cast<std::uint8_t>(length >> 8);
    out[head_at + 3] = static_cast<std::uint8_t>(length);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + head_at + 4, static_cast<uInt>(out.size() - head_at - 4));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

// Starts a chunk of this type: its length is filled in by close_chunk.
std::size_t open_chunk(std::vector<std::uint8_t>& out, const char (&type)[5]) {
    std::size_t at = out.size();
    put_u32(out, 0);
    out.insert(out.end(), type, type + 4);
    return at;
}

// The distinct pixels of a picture, up to 256 of them, with each pixel's
// index into them, found in one pass through a set of 512 open-addressed
// slots. Transparency is one colour (every transparent pixel is 0), moved to
// entry 0 so that the tRNS chunk can stop after it.
struct palette {
    static constexpr std::size_t slots = 512;
    std::vector<std::uint32_t> colours;
    std::vector<std::uint8_t> indexes;      // one per pixel, before `order`
    std::array<std::uint8_t, 256> order{};  // each index's entry in `colours` as written
    bool fits = true;
    bool transparent = false;
};

palette find_palette(const std::uint32_t* pixels, std::size_t count) {
    palette p;
    std::array<std::uint32_t, palette::slots> keys{};
    std::array<std::int16_t, palette::slots> index{};
    index.fill(-1);
    p.indexes.resize(count);
    std::uint32_t last = 0;
    std::uint8_t last_index = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t c = pixels[i];
        if (i == 0 || c != last) {
            last = c;
            std::size_t slot = (c * 2654435761U) >> 23;
            while (index[slot] >= 0 && keys[slot] != c) slot = (slot + 1) % palette::slots;
            if (index[slot] < 0) {
                if (p.colours.size() == 256) {
                    p.fits = false;
                    p.indexes.clear();
                    return p;
                }
                keys[slot] = c;
                index[slot] = static_cast<std::int16_t>(p.colours.size());
                p.colours.push_back(c);
            }
            last_index = static_cast<std::uint8_t>(index[slot]);
        }
        p.indexes[i] = last_index;
    }
    for (std::size_t i = 0; i < p.order.size(); ++i) p.order[i] = static_cast<std::uint8_t>(i);
    auto clear = std::find(p.colours.begin(), p.colours.end(), 0U);
    if (clear != p.colours.end()) {
        auto k = static_cast<std::size_t>(clear - p.colours.begin());
        std::swap(p.colours[0], p.colours[k]);
        std::swap(p.order[0], p.order[k]);
        p.transparent = true;
    }
    return p;
}

// Deflates `rows` (each a filter byte then the row's bytes), made one row at
// a time by `row_of`, into an IDAT chunk.
template <typename RowOf>
int write_image_data(std::vector<std::uint8_t>& out, int height, std::size_t row_bytes, RowOf row_of) {
    z_stream z{};
    if (deflateInit(&z, compression_level) != Z_OK) return -1;
    std::size_t head = open_chunk(out, "IDAT");
    std::vector<std::uint8_t> row(row_bytes + 1);
    std::array<std::uint8_t, 65536> chunk{};
    int status = Z_OK;
    for (int y = 0; y <= height && status == Z_OK; ++y) {
        int flush = Z_FINISH;
        if (y < height) {
            row[0] = 0;  // filter type None
            row_of(y, row.data() + 1);
            z.next_in = row.data();
            z.avail_in = static_cast<uInt>(row.size());
            flush = Z_NO_FLUSH;
        }
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            status = deflate(&z, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (status == Z_OK && z.avail_out == 0);
        if (status == Z_BUF_ERROR) status = Z_OK;  // no progress possible: all input taken
    }
    deflateEnd(&z);
    if (status != Z_STREAM_END) return -1;
    close_chunk(out, head);
    return 0;
}

}  // namespace

int png_encode(const std::uint32_t* pixels, int width, int height, std::vector<std::uint8_t>& out) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.assign(signature, signature + 8);
    std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    palette p = find_palette(pixels, count);

    std::size_t head = open_chunk(out, "IHDR");
    put_u32(out, static_cast<std::uint32_t>(width));
    put_u32(out, static_cast<std::uint32_t>(height));
    out.push_back(8);               // bit depth
    out.push_back(p.fits ? 3 : 6);  // colour type: palette, or RGBA
    out.push_back(0);               // deflate
    out.push_back(0);               // adaptive filtering
    out.push_back(0);               // no interlace
    close_chunk(out, head);

    auto w = static_cast<std::size_t>(width);
    int result = 0;
    if (p.fits) {
        head = open_chunk(out, "PLTE");
        for (std::uint32_t c : p.colours) {
            out.push_back(static_cast<std::uint8_t>(c >> 16));
            out.push_back(static_cast<std::uint8_t>(c >> 8));
            out.push_back(static_cast<std::uint8_t>(c));
        }
        if (p.colours.empty()) out.insert(out.end(), 3, 0);
        close_chunk(out, head);
        if (p.transparent) {
            // Entry 0 is the transparent one; entries after it are opaque.
            head = open_chunk(out, "tRNS");
            out.push_back(0);
            close_chunk(out, head);
        }
        result = write_image_data(out, height, w, [&](int y, std::uint8_t* row) {
            const std::uint8_t* line = p.indexes.data() + static_cast<std::size_t>(y) * w;
            for (std::size_t x = 0; x < w; ++x) row[x] = p.order[line[x]];
        });
    } else {
        result = write_image_data(out, height, 4 * w, [&](int y, std::uint8_t* row) {
            const std::uint32_t* line = pixels + static_cast<std::size_t>(y) * w;
            for (std::size_t x = 0; x < w; ++x) {
                std::uint32_t c = line[x];
                row[4 * x] = static_cast<std::uint8_t>(c >> 16);
                row[4 * x + 1] = static_cast<std::uint8_t>(c >> 8);
                row[4 * x + 2] = static_cast<std::uint8_t>(c);
                row[4 * x + 3] = static_cast<std::uint8_t>(c >> 24);
            }
        });
    }
    if (result != 0) return -1;
    head = open_chunk(out, "IEND");
    close_chunk(out, head);
    return 0;
}
