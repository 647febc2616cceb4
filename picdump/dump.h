// The block-structure report of one GIF file.
#pragma once

#include <cstdint>

// Prints the report of the file at `path` on standard output; the two header
// failures go to standard error. Never fails as a whole: the caller goes on
// with its next file.
//
// With `escape_controls`, control characters (other than tab) in texts taken
// from the file or the command line are shown as visible escapes such as
// \x1b: C0 controls, DEL, and C1 controls as single bytes or encoded in UTF-8
// (\xc2\x9b). Other UTF-8 text is shown unchanged.
void dump_gif(const char* path, bool escape_controls);

// The eight bits of a byte, most significant first, as '0' and '1'.
struct bits_text {
    char text[9];
};
bits_text bits_string(std::uint8_t value);

// The name of a graphic control's disposal method (0 to 7), as both the
// report and the JSON give it.
const char* disposal_name(int disposal);
