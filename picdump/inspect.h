// Checking a GIF file and describing it as data: one walk over the file that
// finds its problems (--check) and writes it as one line of JSON (--json).
#pragma once

#include <cstdint>
#include <string_view>

// A problem as the checker finds it, for a caller that keeps its own list.
struct inspect_problem {
    bool error;             // else a warning
    std::uint64_t offset;   // in the file
    std::uint64_t image;    // the image it concerns, from 1; 0 for none
    std::string_view text;  // valid during the call only
};
using inspect_sink = void (*)(void* context, const inspect_problem& problem);

struct inspect_options {
    bool check = false;  // decode image data and report problems
    bool json = false;   // one JSON object per file instead of problem lines
    // With check and not json: each problem goes to the sink instead, and
    // nothing is printed.
    inspect_sink sink = nullptr;
    void* sink_context = nullptr;
};

// Inspects the file at `path` (standard input for "-"), printing on standard
// output its problem lines and summary line, or its JSON object. Returns the
// file's number of errors, or -1 when it could not be opened or read.
int inspect_gif(const char* path, const inspect_options& options);
