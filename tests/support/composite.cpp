/*
 * Replays the frames onto one running screen of 32-bit pixels that starts all zero. For each frame
 * it draws the visible pixels, stores a copy of the screen, and only then applies the disposal, so
 * a cleared or restored area first shows in the next picture. The result holds one picture per
 * frame.
 */
#include "composite.h"

#include <cstddef>

std::vector<screen_picture> composite_frames(const decoded_gif& gif) {
    const int width = gif.screen_width;
    const int height = gif.screen_height;
    std::vector<screen_picture> shown;
    screen_picture screen(static_cast<std::size_t>(width) * height, 0);
    for (const decoded_frame& frame : gif.frames) {
        screen_picture before = screen;
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                int sx = frame.left + x;
                int sy = frame.top + y;
                // Parts past the right or bottom edge are cut off: a frame 10 wide at left 95 on a
                // 100-wide screen draws 5 columns.
                if (sx >= width || sy >= height) continue;
                int index = frame.pixels[static_cast<std::size_t>(y) * frame.width + x];
                if (index == frame.transparent) continue;
                // An index beyond the table shows as opaque black, as viewers draw it.
                rgb c = static_cast<std::size_t>(index) < frame.colours.size() ? frame.colours[index] : rgb{0, 0, 0};
                // Alpha takes the top byte, then red, green and blue: {255, 128, 0} becomes
                // 0xFFFF8000.
                screen[static_cast<std::size_t>(sy) * width + sx] = 0xFF000000U |
                                                                    (static_cast<std::uint32_t>(c[0]) << 16) |
                                                                    (static_cast<std::uint32_t>(c[1]) << 8) | c[2];
            }
        }
        shown.push_back(screen);
        if (frame.disposal == 2) {
            for (int y = frame.top; y < frame.top + frame.height && y < height; ++y)
                for (int x = frame.left; x < frame.left + frame.width && x < width; ++x)
                    screen[static_cast<std::size_t>(y) * width + x] = 0;
        } else if (frame.disposal == 3) {
            screen = before;
        }
    }
    return shown;
}
