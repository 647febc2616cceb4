// Opening a file named on picdump's command line: "-" is standard input.
#pragma once

#include <cstdio>

#include "platform.h"

struct input_file {
    platform_file owned;             // the file opened, closed when this goes; empty for standard input
    std::FILE* stream = nullptr;     // what to read; nullptr when the file could not be opened
    platform_descriptor descriptor;  // what read_input reads through
};

// The input of an opened file, read from its descriptor in blocks straight
// into the reader's memory, as flipbook reads its sources. `file` must stay
// where it is while the input is in use.
inline platform_input read_input(input_file& file) { return platform_descriptor_input(file.descriptor, file.stream); }

// Opens `path` for reading as raw bytes, or takes standard input for "-". A
// folder does not count as opened. On failure `stream` is nullptr and
// platform_error_text() says why.
input_file open_input(const char* path);
