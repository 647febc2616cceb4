// Benchmark peer of picdump --check: decodes every image of each GIF file
// named with giflib, line by line into one row buffer, keeping no pixels, as
// a program that only wants to know that a file decodes would.
//
//   giflib_decode FILE...
//
// Exit status 0 when every file decodes, 1 otherwise.
#include <gif_lib.h>

#include <cstdio>
#include <vector>

namespace {

bool decode(const char* path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path, &error);
    if (gif == nullptr) return false;
    std::vector<GifPixelType> row;
    bool ok = true;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) {
            ok = false;
            break;
        }
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
                ok = false;
                break;
            }
            while (block != nullptr && ok) ok = DGifGetExtensionNext(gif, &block) == GIF_OK;
            if (!ok) break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) {
            ok = false;
            break;
        }
        row.resize(static_cast<std::size_t>(gif->Image.Width) + 1);
        for (int y = 0; y < gif->Image.Height && ok; ++y)
            ok = DGifGetLine(gif, row.data(), gif->Image.Width) == GIF_OK;
        if (!ok) break;
    }
    DGifCloseFile(gif, &error);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (!decode(argv[i])) {
            std::fprintf(stderr, "%s: does not decode\n", argv[i]);
            status = 1;
        }
    }
    return status;
}
