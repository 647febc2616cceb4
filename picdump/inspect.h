// Checking a GIF file and describing it as data: one walk over the file that
// finds its problems (--check) and writes it as one line of JSON (--json).
#pragma once

struct inspect_options {
    bool check = false;  // decode image data and report problems
    bool json = false;   // one JSON object per file instead of problem lines
};

// Inspects the file at `path` (standard input for "-"), printing on standard
// output its problem lines and summary line, or its JSON object. Returns the
// file's number of errors, or -1 when it could not be opened or read.
int inspect_gif(const char* path, const inspect_options& options);
