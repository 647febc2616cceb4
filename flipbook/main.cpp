// flipbook: assembles an animated GIF from single-image GIF frames, copying
// each frame's compressed data unchanged.
#include <cstdio>

#include "platform.h"
#include "writer.h"

int main(int argc, char** argv) {
    platform_start(argc, argv);
    // A write beyond a file-size limit fails like any other: the run reports
    // it and removes its new file, rather than being ended by the signal.
    platform_fail_writes_beyond_limit();
    int status = flipbook_main(argc, argv);
    // Help, version and summary that could not be written (a full disk) make a
    // failed run, not a success with the text missing.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "ERROR: cannot write to standard output: %s\n", platform_stream_error_text());
        return 1;
    }
    return status;
}
