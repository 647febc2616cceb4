// Rebuilt frames: the images that turn one picture of the screen into
// another, as bytes ready to be written. A pure function of its inputs, so
// that every path that rebuilds a frame (a frame that a copy would show
// wrongly, one rebuilt to clear pixels for the next, an image inserted to
// clear them) makes its images the same way.
#pragma once

#include <cstdint>
#include <vector>

#include "frame_encoder.h"
#include "gif.h"
#include "gif_image.h"

// What one rebuilt frame must do. The pictures are the whole screen, rows top
// to bottom; `shown` may be transparent (0) only where `before` is, as no
// image can clear a pixel that it draws over (a pixel against that stays as
// `before` shows it).
struct rebuild_request {
    const gif_pixel* before = nullptr;  // what the screen shows before the frame
    const gif_pixel* shown = nullptr;   // what it shows while the frame is on display
    int width = 0;                      // of the screen
    int height = 0;
    // The last image covers at least this, so that its disposal reaches it
    // (disposal 2 clearing pixels for the next frame); may be empty.
    screen_area area;
    // The frame's timing and disposal, given to its last image; any image
    // before it plays for 0 and keeps what it drew (disposal 1).
    int delay = 0;
    bool user_input = false;
    int disposal = 1;
    // The output's global colour table, used where it holds every colour an
    // image needs; none when `global_count` is 0.
    const gif_colour* global = nullptr;
    int global_count = 0;
};

struct rebuild_result {
    // For each image: graphic control, descriptor, colour table when local,
    // and image data with its terminator.
    std::vector<std::uint8_t> bytes;
    int images = 0;
    // The last image's rectangle: where the frame's disposal applies.
    screen_area last;
    // With disposal 3 after several images: the screen as the last image
    // found it, which that disposal restores over `last`. Empty otherwise,
    // when that is `before`.
    std::vector<gif_pixel> restored;
};

// Working memory of rebuild_frame, kept by a caller that rebuilds many
// frames so that each does not make it anew. What it holds between calls
// means nothing.
struct rebuild_memory {
    std::vector<gif_pixel> drawn;  // the screen as the images so far leave it
    std::vector<gif_pixel> next;   // and as the next image leaves it
    encoder_palette global;
    encoded_image image;
};

// The fewest images that draw the frame (one unless its changed pixels hold
// more than 256 colours, or 255 where a transparent index is needed), each
// encoded by the frame encoder (encode_image): the smallest it finds of the
// changed rectangle (joined with `area`) drawn opaque, with the pixels that
// stay transparent, or each of those as LZW codes it best, with the global
// colour table or a local one of the colours used. A frame that changes
// nothing is one pixel that leaves the screen as it is, or `area` left so.
rebuild_result rebuild_frame(const rebuild_request& request, rebuild_memory& memory);
// The same, with working memory of its own.
rebuild_result rebuild_frame(const rebuild_request& request);
