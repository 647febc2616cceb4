// One line per image of a GIF file, aligned under a header line: for reading
// and for grep and awk (every field is one word).
#pragma once

// Prints the table of the file at `path` (standard input for "-") on
// standard output; messages go to standard error. Returns 1 when the file
// could not be opened or read or is no GIF file, else 0: a damaged file gets
// the lines of the images read, and a warning.
int print_frame_table(const char* path);
