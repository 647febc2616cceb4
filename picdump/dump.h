// The block-structure report of one GIF file.
#pragma once

#include <cstdint>

// Prints the report of the file at `path` (standard input for "-") on
// standard output; the header failures and the messages of a file that could
// not be opened or read go to standard error. Returns 1 when the file could
// not be opened or read (an I/O error), else 0: a malformed file is reported,
// not failed. The caller goes on with its next file either way.
//
// With `escape_controls`, control characters (other than tab) in texts taken
// from the file or the command line are shown as visible escapes such as
// \x1b: C0 controls, DEL, and C1 controls as single bytes or encoded in UTF-8
// (\xc2\x9b). Other UTF-8 text is shown unchanged.
int dump_gif(const char* path, bool escape_controls);

// The eight bits of a byte, most significant first, as '0' and '1'.
struct bits_text {
    char text[9];
};
bits_text bits_string(std::uint8_t value);

// The name of a graphic control's disposal method (0 to 7), as both the
// report and the JSON give it.
const char* disposal_name(int disposal);
