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

#include "folder_test.h"
#include "gif_bytes.h"
#include "run_program.h"
#include "writer.h"

namespace {

const std::string corpus = std::string(TEST_DATA_DIR) + "/corpus/";

// Real files with every kind of block between them: graphic control and
// transparency, plain text, comments, application extensions, local tables
// and several images.
const char* const cut_sources[] = {
    "peterdn/static_transparent.gif",         "pygif-suite/plain-text.gif",    "pygif-suite/comment.gif",
    "wuffs/artificial-gif-metadata-full.gif", "image-gif/samples-anim-gr.gif",
};
const char* const corrupt_sources[] = {
    "pygif-suite/local-color-table.gif",
    "pygif-suite/comment.gif",
    "pygif-suite/plain-text.gif",
};
// Zero, all bits, and the bytes that the block walks dispatch on.
const int corrupt_values[] = {0x00, 0xFF, 0x21, 0x2C, 0x3B, 0xF9};

class Robustness : public folder_test {};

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
        EXPECT_EQ(dump.err.substr(at, std::string("ERROR: cannot read GIF header: ").size()),
                  "ERROR: cannot read GIF header: ")
            << source;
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
// Every failure says why, in the system's words: a file missing, a folder, a
// missing folder, no permission (as an unprivileged user: root may read and
// write anything), and a read that fails (/proc/self/mem at offset 0 gives an
// input/output error). Both programs, their first message and their status.
TEST_F(Robustness, FailuresGiveTheSystemsReason) {
    const std::string frame = gif_header_bytes(1, 1, 0xB3) + colour_table_bytes(16) +
                              image_desc_bytes(0, 0, 1, 1, 0) + tiny_image_data() + bytes({0x3B});
    file("a.gif", frame);
    file("secret.gif", frame);
    std::filesystem::create_directory(dir + "/frames");
    std::filesystem::create_directory(dir + "/locked");
    // The unprivileged user reaches the folder and a.gif, not secret.gif or
    // into locked/. Root runs the programs as nobody, when nobody can reach
    // them (a build under /root cannot be).
    chmod(dir.c_str(), 0777);
    chmod(path("secret.gif").c_str(), 0);
    chmod(path("locked").c_str(), 0555);
    const std::vector<std::string> as_user = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    bool user_runs = geteuid() != 0;
    if (!user_runs && std::filesystem::exists("/usr/bin/setpriv")) {
        std::vector<std::string> args = as_user;
        args.insert(args.end(), {FLIPBOOK_BIN, "--version"});
        user_runs = run_program("/usr/bin/setpriv", args, dir, "", 20).status == 0;
    }

    struct row {
        const char* program;
        std::vector<std::string> args;
        std::string first_message;
        bool unprivileged = false;
    } rows[] = {
        {FLIPBOOK_BIN, {"a.gif", "p0e.gif"}, "ERROR: cannot open p0e.gif: No such file or directory"},
        {FLIPBOOK_BIN, {"a.gif", "frames"}, "ERROR: cannot open frames: Is a directory"},
        {FLIPBOOK_BIN,
         {"-o", "nodir/out.gif", "a.gif"},
         "ERROR: cannot open nodir/out.gif: No such file or directory"},
        {FLIPBOOK_BIN, {"a.gif", "secret.gif"}, "ERROR: cannot open secret.gif: Permission denied", true},
        {FLIPBOOK_BIN,
         {"-o", "locked/out.gif", "a.gif"},
         "ERROR: cannot open locked/out.gif: Permission denied",
         true},
        {FLIPBOOK_BIN, {"/proc/self/mem"}, "ERROR: cannot read GIF header: /proc/self/mem: Input/output error"},
        {FLIPBOOK_BIN, {"-g", "0", "a.gif"}, "ERROR: -g 0: there is no such frame (frames count from 1)"},
        {PICDUMP_BIN, {"p0e.gif", "a.gif"}, "ERROR: cannot open p0e.gif: No such file or directory"},
        {PICDUMP_BIN, {"frames", "a.gif"}, "ERROR: cannot open frames: Is a directory"},
        {PICDUMP_BIN, {"nodir/a.gif", "a.gif"}, "ERROR: cannot open nodir/a.gif: No such file or directory"},
        {PICDUMP_BIN, {"secret.gif", "a.gif"}, "ERROR: cannot open secret.gif: Permission denied", true},
        {PICDUMP_BIN, {"/proc/self/mem", "a.gif"}, "ERROR: cannot read /proc/self/mem: Input/output error"},
        {PICDUMP_BIN, {"--json", "p0e.gif", "a.gif"}, "ERROR: cannot open p0e.gif: No such file or directory"},
    };
    for (const auto& row : rows) {
        std::string label = ::testing::PrintToString(row.args);
        if (row.unprivileged && !user_runs) {
            std::printf("skipped, no way to run as an unprivileged user: %s\n", label.c_str());
            continue;
        }
        program_result r;
        if (row.unprivileged && geteuid() == 0) {
            std::vector<std::string> args = as_user;
            args.push_back(row.program);
            args.insert(args.end(), row.args.begin(), row.args.end());
            r = run_program("/usr/bin/setpriv", args, dir, "", 20);
        } else {
            r = run_program(row.program, row.args, dir, "", 20);
        }
        EXPECT_EQ(r.status, 1) << label;
        std::size_t error = r.err.rfind("ERROR: ", 0) == 0 ? 0 : r.err.find("\nERROR: ") + 1;
        EXPECT_EQ(r.err.substr(error, r.err.find('\n', error) - error), row.first_message) << label << "\n" << r.err;
        // picdump goes on with the next file and reports it.
        if (row.program == std::string(PICDUMP_BIN)) {
            EXPECT_NE(r.out.find("a.gif"), std::string::npos) << label;
        }
    }
}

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
        {{"sub"},
         "ERROR: cannot open sub: Is a directory\n\n"
         "ERROR: output file flipbook.gif was not written\n"},
        {{"/dev/null"},
         "ERROR: cannot read GIF header: /dev/null: the file is empty\n\n"
         "ERROR: output file flipbook.gif was not written\n"},
        {{"/dev/zero"},
         "ERROR: cannot read GIF header: /dev/zero: not a GIF file\n\n"
         "ERROR: output file flipbook.gif was not written\n"},
        {{"a.gif", "sub"},
         "ERROR: cannot open sub: Is a directory\n\n"
         "ERROR: output file flipbook.gif was not written\n"},
        {{"a.gif", "/dev/zero"},
         "ERROR: cannot read GIF header: /dev/zero: not a GIF file\n\n"
         "ERROR: output file flipbook.gif was not written\n"},
        {{"-x", "0:1", "a.gif", "/dev/zero"},
         "ERROR: cannot read GIF header: /dev/zero: not a GIF file\n\n"
         "ERROR: output file flipbook.gif was not written\n"},
        {{"@sub"}, "sub: Is a directory\n"},
        {{"a.gif", "@/dev/null"}, ""},  // an empty parameter file adds nothing
        {{"@/dev/null"}, "ERROR: No source frames specified\n"},
        {{"a.gif", "@/dev/zero"}, "/dev/zero: not a text file (it holds a zero byte)\n"},
        {{"-o", "sub", "a.gif"},
         "ERROR: cannot open sub: Is a directory\n"
         "ERROR: output file sub was not written\n"},
        {{"-o", "missing/out.gif", "a.gif"},
         "ERROR: cannot open missing/out.gif: No such file or directory\n"
         "ERROR: output file missing/out.gif was not written\n"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = {"-d", "10*"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        program_result r = run_program(FLIPBOOK_BIN, args, dir, "", 20);
        std::string label = row.args.back();
        EXPECT_FALSE(r.timed_out) << label;
        EXPECT_EQ(r.status, row.err.empty() ? 0 : 1) << label;
        EXPECT_EQ(r.err, row.err) << label;
    }

    program_result dump = run_program(PICDUMP_BIN, {"sub", "/dev/null", "/dev/zero", "a.gif"}, dir, "", 20);
    EXPECT_FALSE(dump.timed_out);
    EXPECT_EQ(dump.status, 1);
    EXPECT_EQ(dump.err,
              "ERROR: cannot open sub: Is a directory\n"
              "ERROR: cannot read GIF header: the file is empty\n"
              "ERROR: cannot read GIF header: not a GIF file\n");
    EXPECT_NE(dump.out.find("|             filename: a.gif\n"), std::string::npos);
    EXPECT_EQ(count_of(dump.out, "+- IMAGE # 001"), 1u);
}

}  // namespace

namespace {

// A 1x1 frame with a 16-entry global table whose image data runs to `blocks`
// sub-blocks of 63 bytes each (not decodable, but flipbook only copies them).
std::string frame_with_blocks(int blocks) {
    std::string data = bytes({0x02});
    for (int i = 0; i < blocks; ++i) data += bytes({63}) + std::string(63, static_cast<char>(i));
    return gif_header_bytes(1, 1, 0xB3) + colour_table_bytes(16) + image_desc_bytes(0, 0, 1, 1, 0) + data +
           bytes({0x00, 0x3B});
}

// A write that fails names the block it failed in: the output's size is
// limited (prlimit --fsize) so that the first byte it cannot take lies in
// each block in turn, of a plain frame and of a selected one. Frames go out
// gathered, several blocks a write, so the block is found from how far the
// write got.
TEST_F(Robustness, EachFailedWriteNamesTheBlockItFailedIn) {
    watch_for_signals();
    // The first frame's data is long enough to be written from the source's memory.
    file("big.gif", frame_with_blocks(100));
    file("small.gif", frame_with_blocks(0));
    const std::string not_written = "ERROR: output file out.gif was not written\n";
    const std::vector<std::string> args = {"-d", "10*", "-o", "out.gif", "-c", "x", "-l", "2"};
    struct layout {
        std::vector<std::string> frames;
        long data = 0, control = 0;  // the first frame's data, the second frame's graphic control
    } layouts[] = {{{"big.gif", "small.gif"}}, {{"anim.gif[1]", "anim.gif[2]"}}};
    std::vector<std::string> reference = args;
    reference.insert(reference.end(), {"big.gif", "small.gif"});
    ASSERT_EQ(run_program(FLIPBOOK_BIN, reference, dir).status, 0);
    std::filesystem::rename(dir + "/out.gif", dir + "/anim.gif");
    const std::string control = bytes({0x21, 0xF9, 0x04});
    for (layout& l : layouts) {
        std::vector<std::string> whole = args;
        whole.insert(whole.end(), l.frames.begin(), l.frames.end());
        ASSERT_EQ(run_program(FLIPBOOK_BIN, whole, dir).status, 0);
        const std::string ref = read_file(dir + "/out.gif");
        std::size_t first = ref.find(control);
        l.data = static_cast<long>(first) + 8 + 10 + 1 + 64 * 50;
        l.control = static_cast<long>(ref.find(control, first + 1));
        ASSERT_GT(l.control, l.data);
    }
    for (const layout& l : layouts) {
        struct row {
            long failing_byte;
            std::string err;
        } rows[] = {
            {l.data, "ERROR: error copying image blocks: File too large\n"},
            {l.control + 3, "ERROR: cannot write graphic control: File too large\n"},
            {l.control + 8 + 5, "ERROR: cannot write image descriptor: File too large\n"},
            {l.control + 8 + 10 + 20, "ERROR: cannot write local colour table: File too large\n"},
            {l.control + 8 + 10 + 48 + 1, "ERROR: error copying image blocks: File too large\n"},
        };
        for (const row& r : rows) {
            std::filesystem::remove(dir + "/out.gif");
            std::vector<std::string> limited = {"--fsize=" + std::to_string(r.failing_byte), FLIPBOOK_BIN};
            limited.insert(limited.end(), args.begin(), args.end());
            limited.insert(limited.end(), l.frames.begin(), l.frames.end());
            program_result result = run_program("/usr/bin/prlimit", limited, dir, "", 20);
            EXPECT_EQ(result.status, 1) << l.frames[0] << " " << r.failing_byte;
            EXPECT_EQ(result.err, r.err + not_written) << l.frames[0] << " " << r.failing_byte;
            EXPECT_FALSE(std::filesystem::exists(dir + "/out.gif"));
        }
    }

    // An output that takes nothing: the first write, of what the stream holds
    // before the frames, fails.
    const std::string full_failed = "ERROR: cannot write /dev/full: No space left on device\n";
    program_result r =
        run_program(FLIPBOOK_BIN, {"-d", "10*", "-o", "/dev/full", "-n", "5", "-c", "x", "small.gif"}, dir, "", 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, full_failed + "ERROR: output file /dev/full was not written\n");
}

}  // namespace

namespace {

struct measured_run {
    int status = -1;
    long max_rss_kib = 0;
};

// Runs flipbook with its output thrown away and measures its peak memory. The
// sanitizer build's quarantine of freed memory is turned off for the run, so
// that memory given back counts as given back.
measured_run measure_flipbook(const std::string& dir, std::vector<std::string> args) {
    args.insert(args.begin(), FLIPBOOK_BIN);
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        setenv("ASAN_OPTIONS", "quarantine_size_mb=0:detect_leaks=0", 1);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    measured_run result;
    int wstatus = 0;
    struct rusage usage = {};
    if (pid > 0 && wait4(pid, &wstatus, 0, &usage) == pid && WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
        result.max_rss_kib = usage.ru_maxrss;
    }
    return result;
}

// No source stays open after its frame: 5,000 frames, each read once for its
// edges and once to be copied, under a limit of 64 open files.
TEST_F(Robustness, FiveThousandFramesUnderSixtyFourOpenFiles) {
    file("a.gif", frame_with_blocks(1));
    std::string list = "-x 1*5000 -d 10*\n";
    for (int i = 0; i < 5000; ++i) list += "a.gif\n";
    file("list", list);
    program_result r =
        run_program("/bin/sh", {"-c", "ulimit -n 64 && exec \"$0\" -o out.gif @list", FLIPBOOK_BIN}, dir, "", 120);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    program_result dump = run_program(PICDUMP_BIN, {"out.gif"}, dir, "", 120);
    EXPECT_EQ(count_of(dump.out, "+- IMAGE # "), 5000u);
    EXPECT_NE(dump.out.find("+- IMAGE # 5000 -"), std::string::npos);
}

// Memory stays flat in frame size and frame count: the image data passes
// through one sub-block buffer, and nothing is kept per frame beyond its
// entry in the frame list.
TEST_F(Robustness, MemoryDoesNotGrowWithFrameSizeOrCount) {
    file("tiny.gif", frame_with_blocks(1));
    file("large.gif", frame_with_blocks(128 * 1024));  // 8 MiB of image data
    std::string tiny_list = "-o /dev/null -l 1-100\n", large_list = tiny_list;
    for (int i = 0; i < 100; ++i) {
        tiny_list += "tiny.gif\n";
        large_list += "large.gif\n";
    }
    file("tiny.txt", tiny_list);
    file("large.txt", large_list);

    measured_run one_tiny = measure_flipbook(dir, {"-o", "/dev/null", "tiny.gif"});
    measured_run one_large = measure_flipbook(dir, {"-o", "/dev/null", "large.gif"});
    measured_run many_tiny = measure_flipbook(dir, {"@tiny.txt"});
    measured_run many_large = measure_flipbook(dir, {"@large.txt"});  // 800 MiB copied
    for (const measured_run* run : {&one_tiny, &one_large, &many_tiny, &many_large}) ASSERT_EQ(run->status, 0);
    // 8 MiB more image data, and 100 times as much, cost less than 1 MiB.
    EXPECT_LT(one_large.max_rss_kib - one_tiny.max_rss_kib, 1024);
    EXPECT_LT(many_large.max_rss_kib - many_tiny.max_rss_kib, 1024);
    // A hundred frames cost their list entries and little else.
    EXPECT_LT(many_tiny.max_rss_kib - one_tiny.max_rss_kib, 1024);
}

}  // namespace
