// Plays a decoded animation the way a viewer does, frame by frame: each image
// drawn at its position over what the frames before it left, transparent
// pixels leaving the picture below, and each frame's disposal applied before
// the next (2 clears its rectangle, 3 puts back the picture from before it).
#pragma once

#include <cstdint>
#include <vector>

#include "giflib_io.h"

// One picture of the screen: RGBA pixels, rows top to bottom; a pixel that no
// image has drawn (or that disposal cleared) is 0, fully transparent.
using screen_picture = std::vector<std::uint32_t>;

// The screen as it is shown while each frame is on display.
std::vector<screen_picture> composite_frames(const decoded_gif& gif);
