// Where the animation is written and how it takes the output's place, so
// that no run loses what the output held, whichever way the shell or the
// file system hands it over.
#pragma once

#include <cstdio>
#include <string>

#include "platform.h"

// How the output is written.
enum class output_way {
    descriptor,  // an open descriptor of the process (-, /dev/stdout, /dev/fd/N): written through it, in one pass
    stream,      // a pipe or device named by the output: opened and written in one pass
    renamed,     // a new file beside the output, renamed over it once whole
    copied,      // a whole temporary file, then copied over the output in place
};

struct output_target {
    output_way way = output_way::renamed;
    bool one_pass = false;  // no going back to the header at the end
    bool existing = false;  // an existing file is replaced: the new data reaches the disk first
    bool guarded = false;   // the output is refused as a frame source; `id` is the file
    platform_file_id id{};
    platform_file stream;   // what the animation is written to, until the writer takes it
    std::string replaced;   // the file that the animation replaces or is copied over
    std::string temporary;  // the new file while it is written; empty once gone or kept
};

// Decides how the output is written and opens what the animation goes to,
// before any frame is read. Returns 0, or 1 after printing why the output is
// refused (a terminal, a file the runner may not write) or cannot be opened.
int choose_output(const char* output_name, output_target& target);

// Before the stream is closed: an existing file that is replaced gets its
// new data onto the disk. Returns 0, or 1 after printing why not.
int settle_output(const output_target& target, std::FILE* out, const char* output_name);

// Once the animation is whole and its stream closed: puts it in the output's
// place. Returns 0, or 1 after printing why not.
int replace_output(output_target& target, const char* output_name);

// After a failure: the new file goes, unless it is all that holds the
// animation, and an existing output stays as it was.
void discard_output(output_target& target);
