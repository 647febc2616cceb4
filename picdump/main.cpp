// picdump: prints the block structure of each GIF file named.
#include <cstdio>
#include <cstring>
#include <vector>

#include "dump.h"
#include "inspect.h"
#include "platform.h"
#include "version.h"

namespace {

const char* const usage_line = "usage: picdump [--check] [--json] file...\n";

void print_help() {
    std::printf("%s", usage_line);
    std::printf("Prints a framed report of the block structure of each GIF file named: the\n");
    std::printf("header and its colour table, each image and each extension, in file order.\n");
    std::printf("Image data is counted in sub-blocks, never decoded.\n\n");
    std::printf("  --check     check each file instead: one line per problem, as FILE:OFFSET:\n");
    std::printf("              error: TEXT or warning: TEXT, then a summary line; exit status 1\n");
    std::printf("              when any file has an error\n");
    std::printf("  --json      describe each file as one line of JSON instead (with --check,\n");
    std::printf("              its problems as well)\n");
    std::printf("  --help      print this help and exit\n");
    std::printf("  --version   print the version and exit\n\n");
    std::printf("Every other argument is a file name; - is standard input, and a file named\n");
    std::printf("--help or - is given as ./--help or ./-. Image data is decoded, never kept,\n");
    std::printf("by --check only. Exit status 1 when a file cannot be opened or read, or with\n");
    std::printf("--check when a file has an error; see man picdump.\n");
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
    // "--check" and "--json" anywhere choose the output; every other argument
    // is a file name.
    inspect_options options;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) {
            options.check = true;
        } else if (std::strcmp(argv[i], "--json") == 0) {
            options.json = true;
        } else if (std::strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0') {
            // A mistyped option is no file name: nothing is reported.
            std::fprintf(stderr, "picdump: unknown option %s\n", argv[i]);
            std::fprintf(stderr, "%s", usage_line);
            return 1;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::printf("usage: %s gifs\n", "picdump");
        return 1;
    }
    // A file that cannot be opened or read fails the run; one that is damaged
    // fails it only under --check, whose answer that is.
    int status = 0;
    if (options.check || options.json) {
        for (const char* file : files) {
            int errors = inspect_gif(file, options);
            if (errors < 0 || (errors > 0 && options.check)) status = 1;
        }
    } else {
        // Texts from a stranger's file must not drive the terminal; pipes and
        // files get the bytes unchanged.
        bool escape_controls = platform_is_terminal(stdout);
        for (const char* file : files)
            if (dump_gif(file, escape_controls) != 0) status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    platform_start(argc, argv);
    int status = run(argc, argv);
    // A report, help or version that could not be written (a full disk) makes a
    // failed run, not a success with the text missing.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "ERROR: cannot write to standard output: %s\n", platform_stream_error_text());
        return 1;
    }
    return status;
}
