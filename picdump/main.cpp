// picdump: prints the block structure of each GIF file named.
#include <cstdio>

#include "dump.h"
#include "platform.h"

int main(int argc, char** argv) {
    platform_start(argc, argv);
    if (argc < 2) {
        std::printf("usage: %s gifs\n", "picdump");
        return 1;
    }
    // Texts from a stranger's file must not drive the terminal; pipes and files
    // get the bytes unchanged.
    set_escape_controls(platform_is_terminal(stdout));
    for (int i = 1; i < argc; ++i) dump_gif(argv[i]);
    // A report that could not be written (a full disk) is a failed run, not a
    // success with the report missing.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "ERROR: cannot write the report\n");
        return 1;
    }
    return 0;
}
