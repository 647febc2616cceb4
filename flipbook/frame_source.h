// Frame sources: the single-image GIF files whose first image becomes a frame.
#pragma once

#include <cstdio>

#include "frame_list.h"
#include "gif.h"
#include "platform.h"

// A source's stream. Sources are read through one large buffer of this
// module, lent to one open source at a time: a source opened while another is
// still open gets the stream's own small buffer, and closing the stream (when
// the handle goes or is reset) gives the large one back.
class source_handle {
public:
    source_handle() = default;
    explicit source_handle(std::FILE* in) : file_(in) {}
    source_handle(const source_handle&) = delete;
    source_handle& operator=(const source_handle&) = delete;
    ~source_handle() { reset(); }

    void reset(std::FILE* in = nullptr);
    std::FILE* get() const { return file_.get(); }
    std::FILE* release() { return file_.release(); }
    explicit operator bool() const { return file_ != nullptr; }

private:
    platform_file file_;
};

// Opens a source and reads its header and, when it has one, its global colour
// table into `table` from entry 0. Returns the stream, standing just behind the
// table, or nullptr with the reason in source_error(). Hand it to a
// source_handle, which closes it.
std::FILE* open_frame_source(const char* filename, gif_header& header, gif_colour_table& table);

// Walks to the source's first image and reads its descriptor. `control` refers to
// the graphic control extension in force for the image, if any (valid until the
// next call): the last one read since the start of the source or since the
// last plain text extension. Returns 0, or -1 when there is no image to be found.
// An unrecognised block is reported on standard error unless `quiet` is set.
int locate_image(const gif_graphic_control*& control, gif_image_desc& image, std::FILE* in, bool quiet = false);

// After locate_image failed on `in`: ": " and the system's reason, or ": the
// file ends before its image", to follow a message; "" when the file itself
// said why (a trailer, or a block that locate_image reported).
const char* locate_failure(std::FILE* in);

// With the source standing behind an image's data: whether another image
// follows, past any extensions, before the trailer or the end. Reads forward
// only, and no further than the next image separator.
bool has_further_image(std::FILE* in);

// With the source standing behind an image's data: how many whole images
// follow. Reads to the end of the images.
std::size_t count_further_images(std::FILE* in);

// Takes a source's palette: its global colour table, replaced from entry 0 by
// its first image's local table when it has one, with `header.packed` describing
// the result. Returns 0, or -1 with the reason in source_error().
int load_palette(gif_header& header, gif_colour_table& table, const char* filename);

// load_palette on the frame numbered settings.palette_frame (from 1); for a
// frame selected from an animation, the palette of its own image.
int load_palette_frame(gif_header& header, gif_colour_table& table, const run_settings& settings);

// The reason of the last failure, ending in a newline except for "No palette".
const char* source_error();
