// The block-structure report of one GIF file.
#pragma once

#include <cstdint>

// Prints the report of the file at `path` (standard input for "-") on
// standard output; the header failures and the messages of a file that could
// not be opened or read go to standard error. Returns 1 when the file could
// not be opened or read (an I/O error), else 0: a malformed file is reported,
// not failed. The caller goes on with its next file either way.
int dump_gif(const char* path);

// The eight bits of `value`, most significant first, as '0' and '1'. The text
// lives in one buffer that the next call overwrites.
const char* bits_string(std::uint8_t value);

// The name of a graphic control's disposal method (0 to 7), as both the
// report and the JSON give it.
const char* disposal_name(int disposal);

// When set, control characters (other than tab) in texts taken from the file
// or the command line are shown as visible escapes such as \x1b: C0 controls,
// DEL, and C1 controls as single bytes or encoded in UTF-8 (\xc2\x9b).
// Other UTF-8 text is shown unchanged.
void set_escape_controls(bool on);
