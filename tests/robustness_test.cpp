// Hostile and broken input, odd files, failing writes and resources: whatever
// it is given, neither program dies of a signal or hangs, each failure comes
// with its own message, and nothing is kept per frame.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "argument_reader.h"
#include "gif_bytes.h"
#include "run_program.h"
#include "writer.h"

namespace {

const std::string corpus = std::string(TEST_DATA_DIR) + "/corpus/";

// Real files with every kind of block between them: graphic control and
// transparency, plain text, comments, application extensions, local tables
// and several images.
const char* const cut_sources[] = {
    "peterdn/static_transparent.gif",
    "pygif-suite/plain-text.gif",
    "pygif-suite/comment.gif",
    "wuffs/artificial-gif-metadata-full.gif",
    "image-gif/samples-anim-gr.gif",
};
const char* const corrupt_sources[] = {
    "pygif-suite/local-color-table.gif",
    "pygif-suite/comment.gif",
    "pygif-suite/plain-text.gif",
};
// Zero, all bits, and the bytes that the block walks dispatch on.
const int corrupt_values[] = {0x00, 0xFF, 0x21, 0x2C, 0x3B, 0xF9};

class Robustness : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { remove_tree(dir); }

    std::string file(const std::string& name, const std::string& data) {
        write_file(dir + "/" + name, data);
        return name;
    }

    std::string dir;
};

// A file cut at every offset, or with each byte replaced by each of the values.
std::vector<std::string> variants_of(const std::string& data, bool cut) {
    std::vector<std::string> result;
    if (cut) {
        for (std::size_t length = 0; length < data.size(); ++length) result.push_back(data.substr(0, length));
        return result;
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
        for (int value : corrupt_values) {
            if (static_cast<unsigned char>(data[i]) == value) continue;
            std::string changed = data;
            changed[i] = static_cast<char>(value);
            result.push_back(changed);
        }
    }
    return result;
}

// The run in progress: when a signal ends the test, the handler below names
// it on the test's own standard error, followed by what the run had printed
// (a sanitizer's report included).
char current_case[512] = "";
char current_err_path[512] = "";
int test_err_fd = -1;  // the test's standard error while a run's is captured
struct sigaction previous_actions[NSIG];

void write_text(int fd, const char* text) {
    ssize_t ignored = write(fd, text, std::strlen(text));
    (void)ignored;
}

void name_current_case(int signal_number) {
    if (test_err_fd >= 0) {
        dup2(test_err_fd, STDERR_FILENO);
        write_text(STDERR_FILENO, "\n*** a signal ended the test while running ");
        write_text(STDERR_FILENO, current_case);
        write_text(STDERR_FILENO, "; it had printed:\n");
        int captured = open(current_err_path, O_RDONLY);
        char buffer[4096];
        for (ssize_t n; captured >= 0 && (n = read(captured, buffer, sizeof buffer)) > 0;) {
            ssize_t ignored = write(STDERR_FILENO, buffer, static_cast<std::size_t>(n));
            (void)ignored;
        }
        test_err_fd = -1;
    }
    // Back to the handler from before (the sanitizer's, or the default action),
    // which takes over when the fault recurs or the signal is raised again.
    sigaction(signal_number, &previous_actions[signal_number], nullptr);
    if (signal_number == SIGALRM) raise(signal_number);
}

void watch_for_signals() {
    struct sigaction action = {};
    action.sa_handler = name_current_case;
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM})
        sigaction(signal_number, &action, &previous_actions[signal_number]);
}

struct entry_result {
    int status = -1;
    std::string err;
};

// Runs flipbook's program entry in this process, with its standard error
// captured: thousands of runs take a second this way. A crash ends the test
// with the case named; a run longer than 20 seconds is ended by SIGALRM.
entry_result run_flipbook_entry(const std::string& dir, const std::vector<std::string>& args,
                                const std::string& label) {
    std::snprintf(current_case, sizeof current_case, "flipbook on %s", label.c_str());
    const std::string err_path = dir + "/stderr.txt";
    std::snprintf(current_err_path, sizeof current_err_path, "%s", err_path.c_str());
    std::fflush(stderr);
    int saved_err = dup(STDERR_FILENO);
    test_err_fd = saved_err;
    int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err_fd, STDERR_FILENO);
    close(err_fd);

    std::vector<std::string> words = {"flipbook"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    alarm(20);
    reset_argument_reader();
    entry_result result;
    result.status = flipbook_main(static_cast<int>(words.size()), argv.data());
    alarm(0);

    std::fflush(stderr);
    test_err_fd = -1;
    dup2(saved_err, STDERR_FILENO);
    close(saved_err);
    result.err = read_file(err_path);
    return result;
}

// A failed flipbook run says why in a line of its own that begins "ERROR: ".
bool has_error_line(const std::string& err) {
    return err.rfind("ERROR: ", 0) == 0 || err.find("\nERROR: ") != std::string::npos;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Every variant of a real file, given to picdump in one run with a sound file
// after each, and to flipbook as the palette frame and as a placed second frame
// with a local palette.
void check_variants(const std::string& dir, const char* source, bool cut) {
    const std::string good_data = read_file(corpus + "peterdn/static_nontransparent.gif");
    ASSERT_FALSE(good_data.empty());
    write_file(dir + "/good.gif", good_data);
    program_result good = run_program(PICDUMP_BIN, {"good.gif"}, dir);
    ASSERT_EQ(good.status, 0);

    const std::string data = read_file(corpus + source);
    ASSERT_FALSE(data.empty()) << source;
    std::vector<std::string> variants = variants_of(data, cut);
    std::vector<std::string> dump_args;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        std::string name = "v" + std::to_string(i) + ".gif";
        write_file(dir + "/" + name, variants[i]);
        dump_args.push_back(name);
        dump_args.push_back("good.gif");
    }

    program_result dump = run_program(PICDUMP_BIN, dump_args, dir, "", 120);
    EXPECT_FALSE(dump.timed_out) << source;
    EXPECT_EQ(dump.signal, 0) << source << "\n" << dump.err;
    EXPECT_EQ(dump.status, 0) << source;
    // The sound file's report follows every variant in full.
    EXPECT_EQ(count_of(dump.out, good.out), variants.size()) << source;
    for (std::size_t at = 0, end; at < dump.err.size(); at = end + 1) {
        end = dump.err.find('\n', at);
        ASSERT_NE(end, std::string::npos) << source;
        EXPECT_EQ(dump.err.substr(at, end - at), "ERROR: cannot read GIF header") << source;
    }

    watch_for_signals();
    const std::string out = dir + "/out.gif";
    std::size_t succeeded = 0, failed = 0;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        std::string name = dir + "/v" + std::to_string(i) + ".gif";
        const std::vector<std::string> runs[] = {
            {"-o", out, name},
            {"-o", out, "-l", "2", "-x", "0:1", dir + "/good.gif", name},
        };
        for (const auto& args : runs) {
            std::string label = std::string(source) + (cut ? " cut at " : ", variant ") + std::to_string(i) +
                                (args.size() > 3 ? " as frame 2" : " alone");
            entry_result r = run_flipbook_entry(dir, args, label);
            EXPECT_TRUE(r.status == 0 || r.status == 1) << label << ": status " << r.status;
            if (r.status == 1) {
                EXPECT_TRUE(has_error_line(r.err)) << label << "\n" << r.err;
            }
            ++(r.status == 0 ? succeeded : failed);
        }
        if (::testing::Test::HasFailure()) return;  // one broken variant tells enough
    }
    // Some variants still hold a whole first image, and most do not.
    EXPECT_GT(succeeded, 0u) << source;
    EXPECT_GT(failed, 0u) << source;
}

TEST_F(Robustness, RealFilesCutAtEveryOffset) {
    for (const char* source : cut_sources) check_variants(dir, source, true);
}

TEST_F(Robustness, SmallFilesWithEachByteReplaced) {
    for (const char* source : corrupt_sources) check_variants(dir, source, false);
}

}  // namespace

namespace {

// Files that are no GIF at all, and outputs that cannot be made: each gives
// one clear message and status 1, and nothing waits for ever on a device.
TEST_F(Robustness, OddFilesGiveAClearMessage) {
    const std::string frame = gif_header_bytes(1, 1, 0xB3) + colour_table_bytes(16) +
                              image_desc_bytes(0, 0, 1, 1, 0) + tiny_image_data() + bytes({0x3B});
    file("a.gif", frame);
    std::filesystem::create_directory(dir + "/sub");
    struct row {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"sub"}, "ERROR: cannot read GIF header: sub\n\n"},
        {{"/dev/null"}, "ERROR: cannot read GIF header: /dev/null\n\n"},
        {{"/dev/zero"}, "ERROR: cannot read GIF header: /dev/zero\n\n"},
        {{"a.gif", "sub"}, "ERROR: cannot read GIF header: sub\n\n"},
        {{"a.gif", "/dev/zero"}, "ERROR: cannot read GIF header: /dev/zero\n\n"},
        {{"-x", "0:1", "a.gif", "/dev/zero"}, "ERROR: cannot read GIF header: /dev/zero\n\n"},
        {{"@sub"}, "sub: Is a directory\n"},
        {{"a.gif", "@/dev/null"}, ""},  // an empty parameter file adds nothing
        {{"@/dev/null"}, "ERROR: No source frames specified\n"},
        {{"a.gif", "@/dev/zero"}, "/dev/zero: not a text file (it holds a zero byte)\n"},
        {{"-o", "sub", "a.gif"}, "ERROR: cannot open sub\n"},
        {{"-o", "missing/out.gif", "a.gif"}, "ERROR: cannot open missing/out.gif\n"},
    };
    for (const auto& row : rows) {
        program_result r = run_program(FLIPBOOK_BIN, row.args, dir, "", 20);
        std::string label = row.args.back();
        EXPECT_FALSE(r.timed_out) << label;
        EXPECT_EQ(r.status, row.err.empty() ? 0 : 1) << label;
        EXPECT_EQ(r.err, row.err) << label;
    }

    program_result dump = run_program(PICDUMP_BIN, {"sub", "/dev/null", "/dev/zero", "a.gif"}, dir, "", 20);
    EXPECT_FALSE(dump.timed_out);
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(dump.err, "ERROR: cannot read GIF header\nERROR: cannot read GIF header\nERROR: cannot read GIF header\n");
    EXPECT_NE(dump.out.find("|             filename: a.gif\n"), std::string::npos);
    EXPECT_EQ(count_of(dump.out, "+- IMAGE # 001"), 1u);
}

}  // namespace
