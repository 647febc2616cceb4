// The animation writer and the program entry of flipbook.
#pragma once

#include "frame_list.h"

// Writes the animation that `settings` describe. Returns the exit status: 0,
// or 1 after printing why the run failed.
int write_animation(const run_settings& settings);

// The whole program: options, then the animation. Returns the exit status.
int flipbook_main(int argc, char** argv);
