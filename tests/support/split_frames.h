// Splits an animation into single-image GIF files with our own codec, keeping
// what flipbook takes back from its command line.
#pragma once

#include <string>
#include <vector>

struct split_frame {
    std::string path;
    int delay = 0, disposal = 0, left = 0, top = 0;
};

struct split_result {
    bool ok = false;
    int loop_count = -1;  // of the first looping extension; -1 when there is none
    std::vector<split_frame> frames;
};

// Writes frame_NNN.gif files into `dir`: the animation's header and global
// table, the graphic control of the image, the image with
// its local table and data sub-blocks as they are, and a trailer. The graphic
// control is the last one since the previous image, moved right before the image.
split_result split_frames(const std::string& animation, const std::string& dir);
