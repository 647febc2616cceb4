// Frame sources: the single-image GIF files whose first image becomes a frame.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "frame_list.h"
#include "gif.h"
#include "platform.h"

// Memory that a source's stream reads through, lent to one open source at a
// time. The stream's own buffer is one file system block (4 KiB), a read call
// per 16 image sub-blocks; setting a buffer also spares the status query that
// sizes the stream's own.
struct source_buffer {
    static constexpr std::size_t size = std::size_t{128} * 1024;
    std::unique_ptr<char[]> memory = std::unique_ptr<char[]>(new char[size]);
    std::FILE* user = nullptr;  // the stream it is lent to
};

// A source's stream. A source opened while the buffer it would borrow is lent
// to another gets the stream's own small buffer; closing the stream (when the
// handle goes or is reset) gives the buffer back.
class source_handle {
public:
    source_handle() = default;
    source_handle(const source_handle&) = delete;
    source_handle& operator=(const source_handle&) = delete;
    ~source_handle() { reset(); }

    // Takes `in`, reading through `buffer` when that is free.
    void reset(std::FILE* in = nullptr, source_buffer* buffer = nullptr);
    std::FILE* get() const { return file_.get(); }
    explicit operator bool() const { return file_ != nullptr; }

private:
    platform_file file_;
    source_buffer* buffer_ = nullptr;  // lent to this stream, when it is
};

// Opens a source into `in` and reads its header and, when it has one, its
// global colour table into `table` from entry 0. Returns 0, with the stream
// standing just behind the table, or -1 with the reason in `error`.
int open_frame_source(source_handle& in, const char* filename, gif_header& header, gif_colour_table& table,
                      std::string& error, source_buffer* buffer = nullptr);

// Walks to the source's first image and reads its descriptor, and into
// `control` the graphic control extension in force for the image, if any
// (`has_control`): the last one read since the start of the source or since
// the last plain text extension. Returns 0, or -1 when there is no image to be
// found. An unrecognised block is reported on standard error unless `quiet` is set.
int locate_image(gif_graphic_control& control, bool& has_control, gif_image_desc& image, std::FILE* in,
                 bool quiet = false);

// After locate_image failed on `in`: ": " and the system's reason, or ": the
// file ends before its image", to follow a message; "" when the file itself
// said why (a trailer, or a block that locate_image reported).
std::string locate_failure(std::FILE* in);

// With the source standing behind an image's data: how many whole images
// follow. Reads to the end of the images.
std::size_t count_further_images(std::FILE* in);

// Takes a source's palette: its global colour table, replaced from entry 0 by
// its first image's local table when it has one, with `header.packed` describing
// the result. Returns 0, or -1 with the reason in `error`.
int load_palette(gif_header& header, gif_colour_table& table, const char* filename, std::string& error);

// load_palette on the frame numbered settings.palette_frame (from 1); for a
// frame selected from an animation, the palette of its own image.
int load_palette_frame(gif_header& header, gif_colour_table& table, const run_settings& settings, std::string& error);

// The reasons given in `error` end in a newline, except for "No palette".
