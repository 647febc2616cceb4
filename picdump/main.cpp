// picdump: prints the block structure of each GIF file named.
#include <cstdio>
#include <cstring>

#include "dump.h"
#include "platform.h"
#include "version.h"

namespace {

void print_help() {
    std::printf("usage: picdump file...\n");
    std::printf("Prints a framed report of the block structure of each GIF file named: the\n");
    std::printf("header and its colour table, each image and each extension, in file order.\n");
    std::printf("Image data is counted in sub-blocks, never decoded.\n\n");
    std::printf("  --help      print this help and exit\n");
    std::printf("  --version   print the version and exit\n\n");
    std::printf("Every other argument is a file name; a file named --help is given as ./--help.\n");
}

// The run itself; main checks that what it printed was written.
int run(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: %s gifs\n", "picdump");
        return 1;
    }
    // "--help" or "--version" anywhere answers the run alone: no file is reported.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            print_help();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("picdump %s\n", project_version);
            return 0;
        }
    }
    // Texts from a stranger's file must not drive the terminal; pipes and files
    // get the bytes unchanged.
    set_escape_controls(platform_is_terminal(stdout));
    for (int i = 1; i < argc; ++i) dump_gif(argv[i]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform_start(argc, argv);
    int status = run(argc, argv);
    // A report, help or version that could not be written (a full disk) makes a
    // failed run, not a success with the text missing.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "ERROR: cannot write to standard output\n");
        return 1;
    }
    return status;
}
