/*
 * Reads and writes GIF files through giflib and hands the results over as plain structs. Decoding
 * slurps a whole file and copies it out, encoding writes one frame from a design, and the walk
 * goes record by record so that it can report how far it got. A handle that opens is closed before
 * its function returns, and giflib's failures come back as fields or a false result.
 */
#include "giflib_io.h"

#include <gif_lib.h>

#include <cstring>

namespace {

std::string error_text(int error) {
    const char* text = GifErrorString(error);
    return text != nullptr ? text : "giflib error " + std::to_string(error);
}

std::vector<rgb> colours_of(const ColorMapObject* map) {
    std::vector<rgb> colours;
    if (map == nullptr) return colours;
    for (int i = 0; i < map->ColorCount; ++i)
        colours.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    return colours;
}

}  // namespace

// On failure `ok` is not set and `error` holds the reason.
decoded_gif decode_gif(const std::string& path) {
    decoded_gif result;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) {
        result.error = error_text(error);
        return result;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        // The error code lives in the handle, so it is read before DGifCloseFile frees it.
        result.error = error_text(gif->Error);
        DGifCloseFile(gif, &error);
        return result;
    }
    result.ok = true;
    result.screen_width = gif->SWidth;
    result.screen_height = gif->SHeight;
    result.global_colours = colours_of(gif->SColorMap);

    // Called once per image and once for the trailing blocks, so comments collect in file order.
    // The loop count is taken only while it is still negative, so the first matching block wins.
    auto scan_extensions = [&](const ExtensionBlock* blocks, int count) {
        for (int i = 0; i < count; ++i) {
            const ExtensionBlock& b = blocks[i];
            if (b.Function == COMMENT_EXT_FUNC_CODE) {
                result.comments.emplace_back(reinterpret_cast<const char*>(b.Bytes), b.ByteCount);
                // Continuation sub-blocks follow as blocks with function code 0.
                for (int j = i + 1; j < count && blocks[j].Function == CONTINUE_EXT_FUNC_CODE; ++j, ++i)
                    result.comments.back().append(reinterpret_cast<const char*>(blocks[j].Bytes),
                                                  blocks[j].ByteCount);
            } else if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                       std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && i + 1 < count &&
                       blocks[i + 1].ByteCount >= 3 && blocks[i + 1].Bytes[0] == 1 && result.loop_count < 0) {
                // The count is little-endian after the leading 1: bytes 1, 5, 1 give 5 | (1 << 8)
                // = 261.
                result.loop_count = blocks[i + 1].Bytes[1] | (blocks[i + 1].Bytes[2] << 8);
            }
        }
    };
    for (int n = 0; n < gif->ImageCount; ++n) {
        const SavedImage& image = gif->SavedImages[n];
        scan_extensions(image.ExtensionBlocks, image.ExtensionBlockCount);
        decoded_frame frame;
        frame.left = image.ImageDesc.Left;
        frame.top = image.ImageDesc.Top;
        frame.width = image.ImageDesc.Width;
        frame.height = image.ImageDesc.Height;
        frame.interlaced = image.ImageDesc.Interlace;
        // DGifSlurp has already put interlaced rows back in top to bottom order, so the raster is
        // copied as it is.
        frame.pixels.assign(image.RasterBits,
                            image.RasterBits + static_cast<std::size_t>(frame.width) * frame.height);
        frame.has_local_table = image.ImageDesc.ColorMap != nullptr;
        frame.colours = frame.has_local_table ? colours_of(image.ImageDesc.ColorMap) : result.global_colours;
        GraphicsControlBlock gcb;
        // Without a graphic control block this returns GIF_ERROR, and the control fields keep the
        // values decoded_frame starts with.
        if (DGifSavedExtensionToGCB(gif, n, &gcb) == GIF_OK) {
            for (int i = 0; i < image.ExtensionBlockCount; ++i)
                if (image.ExtensionBlocks[i].Function == GRAPHICS_EXT_FUNC_CODE) frame.has_control = true;
            frame.delay = gcb.DelayTime;
            frame.disposal = gcb.DisposalMode;
            frame.user_input = gcb.UserInputFlag;
            frame.transparent = gcb.TransparentColor;
        }
        result.frames.push_back(std::move(frame));
    }
    // Extensions after the last image belong to the file handle, not to an image, so they need a
    // scan of their own.
    scan_extensions(gif->ExtensionBlocks, gif->ExtensionBlockCount);
    DGifCloseFile(gif, &error);
    return result;
}

// Each step runs only while `ok` holds, so the first failure skips the remaining writes but still
// reaches the cleanup at the end.
bool encode_frame(const std::string& path, const frame_design& design) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) return false;
    // Must come before EGifPutScreenDesc, which writes the version into the file header.
    EGifSetGifVersion(gif, true);

    int count = static_cast<int>(design.colours.size());
    std::vector<GifColorType> entries;
    for (const rgb& c : design.colours) entries.push_back({c[0], c[1], c[2]});
    // giflib returns null unless the count is a power of two from 2 to 256, so a design with 3
    // colours makes the function return false.
    ColorMapObject* map = GifMakeMapObject(count, entries.data());
    bool ok = map != nullptr;
    ok =
        ok && EGifPutScreenDesc(gif, design.width, design.height, 8, 0, design.local_table ? nullptr : map) == GIF_OK;
    // The design's delay and disposal reach the file only together with a transparent index. The
    // block has to precede the image descriptor it applies to.
    if (ok && design.transparent >= 0) {
        GraphicsControlBlock gcb{design.disposal, false, design.delay, design.transparent};
        GifByteType extension[4];
        EGifGCBToExtension(&gcb, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, design.width, design.height, design.interlaced,
                                design.local_table ? map : nullptr) == GIF_OK;
    if (ok) {
        // Interlaced rows go out in the four passes' order.
        std::vector<int> rows;
        if (design.interlaced) {
            // For a height of 10 the passes give rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
            // EGifPutLine writes rows in the order it gets them, so the reordering is done here.
            const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = starts[pass]; y < design.height; y += steps[pass]) rows.push_back(y);
        } else {
            for (int y = 0; y < design.height; ++y) rows.push_back(y);
        }
        std::vector<GifPixelType> line(static_cast<std::size_t>(design.width));
        for (int y : rows) {
            // EGifPutLine takes a non-const buffer, so each row goes through a scratch copy and
            // the design stays unchanged.
            std::memcpy(line.data(), design.pixels.data() + static_cast<std::size_t>(y) * design.width, line.size());
            if (EGifPutLine(gif, line.data(), design.width) != GIF_OK) {
                ok = false;
                break;
            }
        }
    }
    // giflib made its own copies of the table, so this one is still ours to free; a null map is
    // accepted.
    GifFreeMapObject(map);
    // Closing writes the trailer, so a failure here also means the file is incomplete.
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    return ok;
}

// The same arguments give the same design. `colours` must be 1 to 256: the modulo needs a nonzero
// divisor, and a pixel index has to fit in 8 bits.
frame_design random_design(int width, int height, int colours, unsigned seed) {
    frame_design d;
    d.width = width;
    d.height = height;
    // A xorshift generator stuck at 0 would return 0 for good, and the + 1 keeps seed 0 away from
    // that: it starts at 1 and first yields 270369.
    unsigned state = seed * 2654435761u + 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // Braces evaluate left to right, so the three draws have a fixed order. The table is drawn
    // before the pixels and so does not depend on the size.
    for (int i = 0; i < colours; ++i)
        d.colours.push_back({static_cast<std::uint8_t>(next()), static_cast<std::uint8_t>(next()),
                             static_cast<std::uint8_t>(next())});
    d.pixels.resize(static_cast<std::size_t>(width) * height);
    for (auto& p : d.pixels) p = static_cast<std::uint8_t>(next() % static_cast<unsigned>(colours));
    return d;
}

// Images read before a failure stay in the result. Only reaching the terminator record leaves
// `stopped_early` unset.
giflib_walk walk_with_giflib(const std::string& path) {
    giflib_walk result;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) {
        result.stopped_early = true;
        return result;
    }
    std::vector<GifPixelType> line;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) {
            result.stopped_early = true;
            break;
        }
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
                result.stopped_early = true;
                break;
            }
            // The whole sub-block chain has to be consumed before the next record can be read;
            // giflib marks its end with a null block.
            bool failed = false;
            while (block != nullptr && !failed) failed = DGifGetExtensionNext(gif, &block) != GIF_OK;
            if (failed) {
                result.stopped_early = true;
                break;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) {
            // An image whose descriptor cannot be read still counts, as a default entry.
            if (type == IMAGE_DESC_RECORD_TYPE) result.images.emplace_back();
            result.stopped_early = true;
            break;
        }
        giflib_image image;
        if (gif->Image.Width == 0 || gif->Image.Height == 0) {
            // giflib reads no data for an image without pixels, and loses its
            // place in the file.
            result.stopped_early = true;
            break;
        }
        // A local table takes the place of the global one; with neither, the entry count is 0.
        const ColorMapObject* map = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
        image.table_entries = map != nullptr ? map->ColorCount : 0;
        int width = gif->Image.Width, height = gif->Image.Height;
        line.assign(static_cast<std::size_t>(width) + 1, 0);
        bool ok = true;
        for (int y = 0; y < height && ok; ++y) {
            ok = DGifGetLine(gif, line.data(), width) == GIF_OK;
            if (!ok) break;
            for (int x = 0; x < width; ++x)
                if (line[static_cast<std::size_t>(x)] > image.max_index)
                    image.max_index = line[static_cast<std::size_t>(x)];
        }
        // An image that breaks off is still added, with `max_index` covering just the rows that
        // were read: a failure at row 3 leaves rows 0 to 2.
        image.decoded = ok;
        result.images.push_back(image);
        if (!ok) {
            result.stopped_early = true;
            break;
        }
    }
    DGifCloseFile(gif, &error);
    return result;
}
