// picdump: prints the block structure of each GIF file named.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dump.h"
#include "frame_table.h"
#include "html_report.h"
#include "inspect.h"
#include "platform.h"
#include "version.h"

namespace {

const char* const usage_line =
    "usage: picdump [--check] [--json] file...\n"
    "       picdump --frames file...\n"
    "       picdump --html [--picture-limit=MIB] file... > page.html\n";

// Bytes of pictures a file's page embeds before it lists images without them.
constexpr std::uint64_t default_picture_limit_mib = 256;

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
    std::printf("  --frames    print one line per image instead: number, offset, position,\n");
    std::printf("              size, delay stored and played, disposal, transparent index,\n");
    std::printf("              local colour table, interlace and compressed bytes\n");
    std::printf("  --html      write one HTML page for all files instead: each image as\n");
    std::printf("              browsers compose it, its fields and problems, a byte map and\n");
    std::printf("              a player; self-contained, for any browser, offline\n");
    std::printf("  --picture-limit=MIB\n");
    std::printf("              with --html, embed at most MIB mebibytes of pictures per file\n");
    std::printf("              (default %llu; 0: no limit)\n",
                static_cast<unsigned long long>(default_picture_limit_mib));
    std::printf("  --help      print this help and exit\n");
    std::printf("  --version   print the version and exit\n\n");
    std::printf("Every other argument is a file name; - is standard input, and a file named\n");
    std::printf("--help or - is given as ./--help or ./-. Image data is decoded, never kept,\n");
    std::printf("by --check and --html only. --frames and --html go with no other choice of\n");
    std::printf("output. Exit status 1 when a file cannot be opened or read, or with --check\n");
    std::printf("when a file has an error; see man picdump.\n");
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
    // "--check", "--json", "--frames" and "--html" anywhere choose the output;
    // every other argument is a file name.
    inspect_options options;
    bool frames = false;
    bool html = false;
    const char* limit = nullptr;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) {
            options.check = true;
        } else if (std::strcmp(argv[i], "--json") == 0) {
            options.json = true;
        } else if (std::strcmp(argv[i], "--frames") == 0) {
            frames = true;
        } else if (std::strcmp(argv[i], "--html") == 0) {
            html = true;
        } else if (std::strncmp(argv[i], "--picture-limit=", 16) == 0) {
            limit = argv[i] + 16;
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
    // Each of --frames and --html is an output of its own.
    const char* clash = nullptr;
    if (frames && html)
        clash = "--frames and --html";
    else if ((frames || html) && options.check)
        clash = frames ? "--frames and --check" : "--html and --check";
    else if ((frames || html) && options.json)
        clash = frames ? "--frames and --json" : "--html and --json";
    else if (limit != nullptr && !html)
        clash = "--picture-limit and an output other than --html";
    if (clash != nullptr) {
        std::fprintf(stderr, "picdump: %s cannot be used together\n", clash);
        std::fprintf(stderr, "%s", usage_line);
        return 1;
    }
    if (html) {
        html_options page;
        page.picture_limit = default_picture_limit_mib << 20;
        if (limit != nullptr) {
            char* end = nullptr;
            unsigned long long mib = std::strtoull(limit, &end, 10);
            if (*limit < '0' || *limit > '9' || *end != '\0' || mib > (1ULL << 40)) {
                std::fprintf(stderr, "picdump: --picture-limit takes a number of mebibytes, not %s\n", limit);
                return 1;
            }
            page.picture_limit = mib << 20;
        }
        return write_html_report(files, page);
    }
    if (frames) {
        int status = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            // Several files: each table under its name, a blank line between.
            if (files.size() > 1) std::printf("%s%s:\n", i > 0 ? "\n" : "", files[i]);
            if (print_frame_table(files[i]) != 0) status = 1;
        }
        return status;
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
