// Encoding and decoding through giflib, an independent GIF implementation, so
// that the tests do not judge our output with our own code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using rgb = std::array<std::uint8_t, 3>;

struct decoded_frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<std::uint8_t> pixels;  // colour indices, rows top to bottom
    std::vector<rgb> colours;          // the table in force: local, else global
    bool has_local_table = false;
    int delay = 0;
    int disposal = 0;
    bool user_input = false;
    int transparent = -1;  // -1: no transparency
    bool has_control = false;
};

struct decoded_gif {
    bool ok = false;
    std::string error;
    int screen_width = 0, screen_height = 0;
    std::vector<rgb> global_colours;
    std::vector<decoded_frame> frames;
    int loop_count = -1;  // of the first looping extension; -1: none
    std::vector<std::string> comments;
};

// Decodes a whole file; ok is false (with giflib's reason) when giflib cannot.
decoded_gif decode_gif(const std::string& path);

// What one single-image source frame holds.
struct frame_design {
    int width = 1, height = 1;
    std::vector<std::uint8_t> pixels;  // width * height colour indices
    std::vector<rgb> colours;          // 2, 4, ... 256 entries
    bool local_table = false;          // the table as a local one (no global table)
    bool interlaced = false;
    int transparent = -1;         // writes a graphic control with this index
    int delay = 0, disposal = 0;  // of that graphic control
};

// Encodes a single-image GIF89a file with giflib. Returns false on failure.
bool encode_frame(const std::string& path, const frame_design& design);

// A design with pseudo-random pixels over `colours` entries.
frame_design random_design(int width, int height, int colours, unsigned seed);

// What giflib makes of each image's data, image by image, until it stops.
struct giflib_image {
    bool decoded = false;   // every pixel decoded
    int max_index = -1;     // highest colour index among the pixels decoded
    int table_entries = 0;  // the colour table in force: local, else global; 0 when none
};

struct giflib_walk {
    std::vector<giflib_image> images;  // every image giflib reached
    bool stopped_early = false;        // giflib failed before the trailer
};

// Walks a file with giflib's record reader, decoding each image line by line.
giflib_walk walk_with_giflib(const std::string& path);
