// Frames taken from animations, planned so that each shows its source's
// picture: the writer plays the output as it plans it, copies every image
// whose copy shows that picture, and rebuilds the others from the pixels
// that differ.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "frame_list.h"
#include "gif.h"

// What the writer does next: copy a frame as it always has (`copy`), or
// write bytes that hold the blocks of rebuilt or inserted images.
struct planned_output {
    const frame_spec* copy = nullptr;
    int number = 0;  // the copied frame's number
    std::vector<std::uint8_t> bytes;
};

struct run_planner;
struct run_planner_deleter {
    void operator()(run_planner* planner) const;
};
using run_planner_ptr = std::unique_ptr<run_planner, run_planner_deleter>;

// Whether copying some selected image might show another picture than its
// source's: an image taken out of its source's order, from a source whose
// images do not all cover its screen without transparency, or one that an
// option moves or disposes otherwise. Without it, every frame is copied.
bool frames_need_planning(const run_settings& settings);

// A planner for the frames of `settings`, for an output written in one pass
// or not (`one_pass`) whose global colour table is the first `global_count`
// colours of `global` (none when 0); nullptr, after a warning, when the
// screen or an image is too large to play or a plain frame is a pipe, and the
// frames are then copied as they stand.
run_planner_ptr start_planner(const run_settings& settings, bool one_pass, const gif_colour_table* global,
                              int global_count);

// Plans the next frame, in list order, and appends to `ready` what can be
// written now: a frame is held back until the one after it is planned, as
// that one may need it rebuilt. Returns 0, or 1 after printing why the run
// failed: a source that cannot be read, or an output that grows past ten
// times the bytes of the images it takes while settings.allow_growth is not
// set.
int plan_frame(run_planner& planner, const frame_spec& frame, int number, std::vector<planned_output>& ready);

// Appends what is still held back after the last frame, and prints one
// warning line for the frames drawn by several images and one for those
// with an image inserted before them. Returns 0, or 1 as plan_frame.
int finish_planning(run_planner& planner, std::vector<planned_output>& ready);

// For --stills: frames are planned only to know the picture each shows, so
// the warnings about images put in for the animation are not given.
void plan_stills(run_planner& planner);

// The frame planned last, `frame`, as a GIF file of its own showing its
// picture on the whole screen: `copy` when its image copied alone shows it,
// else `bytes` holds the images that draw it. Returns 0, or 1 after printing
// why the run failed.
int plan_still(run_planner& planner, const frame_spec& frame, int number, planned_output& still);

// The screen the frames are played on.
int planned_width(const run_planner& planner);
int planned_height(const run_planner& planner);

// The numbers of the frames rebuilt so far, in ascending order.
const std::vector<int>& rebuilt_frames(const run_planner& planner);
