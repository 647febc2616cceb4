// Benchmark workload: writes COUNT single-image GIF files of WIDTH x HEIGHT
// random pixels over a 256-entry global colour table, encoded with giflib.
// Random pixels keep the LZW data from compressing, so the files are about as
// large as the image (a little larger: LZW expands noise).
//
//   make_frames DIR WIDTH HEIGHT COUNT [SEED]
//
// The files are DIR/000000.gif, DIR/000001.gif, ... in frame order.
#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// xorshift64*: fast, and good enough to defeat LZW.
struct random_bytes {
    std::uint64_t state;
    std::uint8_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<std::uint8_t>((state * 0x2545F4914F6CDD1DULL) >> 56);
    }
};

bool parse_count(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

bool write_frame(const std::string& path, int width, int height, const ColorMapObject* colours, random_bytes& random,
                 std::vector<GifPixelType>& line) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) {
        std::fprintf(stderr, "make_frames: %s: %s\n", path.c_str(), GifErrorString(error));
        return false;
    }
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, colours) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < height; ++y) {
        for (auto& pixel : line) pixel = random.next();
        ok = EGifPutLine(gif, line.data(), width) == GIF_OK;
    }
    if (!ok) std::fprintf(stderr, "make_frames: %s: %s\n", path.c_str(), GifErrorString(gif->Error));
    if (EGifCloseFile(gif, &error) != GIF_OK && ok) {
        std::fprintf(stderr, "make_frames: %s: %s\n", path.c_str(), GifErrorString(error));
        ok = false;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    long width, height, count, seed = 1;
    if ((argc != 5 && argc != 6) || !parse_count(argv[2], 1, 65535, width) ||
        !parse_count(argv[3], 1, 65535, height) || !parse_count(argv[4], 1, 999999, count) ||
        (argc == 6 && !parse_count(argv[5], 0, 0x7FFFFFFF, seed))) {
        std::fprintf(stderr, "usage: make_frames DIR WIDTH HEIGHT COUNT [SEED]\n");
        return 2;
    }
    ColorMapObject* colours = GifMakeMapObject(256, nullptr);
    if (colours == nullptr) return 1;
    for (int i = 0; i < 256; ++i)
        colours->Colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                              static_cast<GifByteType>(i * 7)};
    random_bytes random{0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(seed)};
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    for (long n = 0; n < count; ++n) {
        char name[32];  // room for any long
        std::snprintf(name, sizeof name, "/%06ld.gif", n);
        if (!write_frame(argv[1] + std::string(name), static_cast<int>(width), static_cast<int>(height), colours,
                         random, line)) {
            GifFreeMapObject(colours);
            return 1;
        }
    }
    GifFreeMapObject(colours);
    return 0;
}
