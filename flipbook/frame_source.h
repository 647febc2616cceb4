// Frame sources: the single-image GIF files whose first image becomes a frame.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "frame_list.h"
#include "gif.h"
#include "platform.h"
#include "source_input.h"

// Opens a source into `in` and reads its header and, when it has one, its
// global colour table into `table` from entry 0. Returns 0, with the stream
// standing just behind the table, or -1 with the reason in `error`. The file
// read is `path` when given (the copy of standard input), else `filename`.
int open_frame_source(source_handle& in, const char* filename, gif_header& header, gif_colour_table& table,
                      std::string& error, source_buffer* buffer = nullptr, const char* path = nullptr);

// Walks to the source's first image and reads its descriptor, and into
// `control` the graphic control extension in force for the image, if any
// (`has_control`): the last one read since the start of the source or since
// the last plain text extension. Returns 0, or -1 when there is no image to be
// found. An unrecognised block is reported on standard error unless `quiet` is set.
int locate_image(gif_graphic_control& control, bool& has_control, gif_image_desc& image, gif_input& in,
                 bool quiet = false);

// After locate_image failed on `in`: ": " and the system's reason, or ": the
// file ends before its image", to follow a message; "" when the file itself
// said why (a trailer, or a block that locate_image reported).
std::string locate_failure(const gif_input& in);

// With the source standing behind an image's data: how many whole images
// follow. Reads to the end of the images; `damaged` tells whether something
// other than the trailer or the file's end after a block ended them.
std::size_t count_further_images(gif_input& in, bool& damaged);

// Takes a source's palette: its global colour table, replaced from entry 0 by
// its first image's local table when it has one, with `header.packed` describing
// the result. Returns 0, or -1 with the reason in `error`.
int load_palette(gif_header& header, gif_colour_table& table, const char* filename, std::string& error,
                 const char* path = nullptr);

// load_palette on the frame numbered settings.palette_frame (from 1); for a
// frame selected from an animation, the palette of its own image.
int load_palette_frame(gif_header& header, gif_colour_table& table, const run_settings& settings, std::string& error);

// The reasons given in `error` end in a newline, except for "No palette".
