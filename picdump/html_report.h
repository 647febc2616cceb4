// A self-contained HTML page that shows GIF files as browsers play them: for
// each image the screen composed after it and the image alone, its fields,
// the problems --check finds, a map of the file's bytes and a player.
#pragma once

#include <cstdint>
#include <vector>

struct html_options {
    // Bytes of embedded pictures per file, past which images are listed
    // without them; 0: no limit.
    std::uint64_t picture_limit = 0;
};

// Writes one page for `files` (standard input for "-") on standard output,
// one section each. Messages for files that cannot be opened or read go to
// standard error. Returns 1 when a file could not be opened or read, else 0:
// a damaged file is shown as far as it can be read.
int write_html_report(const std::vector<const char*>& files, const html_options& options);
