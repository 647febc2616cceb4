// The flipbook command line: options into run_settings and the frame list,
// the checks at the end, the verbose summary and the help text.
#pragma once

#include <cstdio>

#include "frame_list.h"

// Reads every token of the command line and its parameter files into
// `settings`. Returns 0 when the settings are complete and checked, -1 after
// printing why not (or after the help text of -h), and 1 when a "--help" or
// "--version" token has been answered: the run is over and has succeeded.
int parse_options(run_settings& settings, int argc, char** argv);

// Prints the help text on standard output.
void usage();

// Prints the settings and the frame table on `out`: standard output, or
// standard error when the animation goes to standard output.
void print_summary(const run_settings& settings, std::FILE* out);
