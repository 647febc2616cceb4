// The block-structure report of one GIF file.
#pragma once

#include <cstdint>

// Prints the report of the file at `path` on standard output; the two header
// failures go to standard error. Never fails as a whole: the caller goes on
// with its next file.
void dump_gif(const char* path);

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
