// What becomes of flipbook's output: replaced only by a whole, good file,
// with its permission bits and its symbolic link kept; left as it was after
// a failure, a full disk or a signal; written in one pass to a pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "folder_test.h"
#include "gif_bytes.h"
#include "giflib_io.h"
#include "run_program.h"

namespace {

// A w x h frame with a 16-entry global table and `blocks` data sub-blocks of
// 63 bytes (copied, never decoded).
std::string frame(int w, int h, int blocks = 0) {
    std::string data = blocks == 0 ? tiny_image_data() : bytes({0x02});
    for (int i = 0; i < blocks; ++i) data += bytes({63}) + std::string(63, static_cast<char>(i));
    if (blocks > 0) data += bytes({0x00});
    return gif_header_bytes(w, h, 0xB3) + colour_table_bytes(16) + image_desc_bytes(0, 0, w, h, 0) + data +
           bytes({0x3B});
}

class FlipbookOutput : public folder_test {
protected:
    std::string contents(const std::string& name) { return read_file(path(name)); }
    program_result run(const std::vector<std::string>& args, const std::string& input = "") {
        return run_program(FLIPBOOK_BIN, args, dir, input);
    }
};

mode_t mode_of(const std::string& name) {
    struct stat file_stat = {};
    stat(name.c_str(), &file_stat);
    return file_stat.st_mode & 07777;
}

TEST_F(FlipbookOutput, ReplacedFileKeepsItsPermissionBits) {
    file("a.gif", frame(2, 2));
    file("out.gif", "old");
    ASSERT_EQ(chmod(path("out.gif").c_str(), 0640), 0);
    program_result r = run({"-o", "out.gif", "a.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(contents("out.gif").substr(0, 6), "GIF89a");
    EXPECT_EQ(mode_of(path("out.gif")), 0640u);

    // A new output gets what any new file gets.
    mode_t mask = umask(0);
    umask(mask);
    r = run({"-o", "new.gif", "a.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(path("new.gif")), 0666u & ~mask);
    EXPECT_EQ(leftovers(dir), "");
}

// A symbolic link as the output stays a link, and its final target, in
// another folder, is replaced; a link to a name not taken yet makes that file.
TEST_F(FlipbookOutput, SymbolicLinkOutputStaysALink) {
    file("a.gif", frame(2, 2));
    std::filesystem::create_directory(path("sub"));
    file("sub/target.gif", "old");
    ASSERT_EQ(symlink("sub/target.gif", path("link.gif").c_str()), 0);
    ASSERT_EQ(symlink("link.gif", path("chain.gif").c_str()), 0);
    ASSERT_EQ(symlink("sub/later.gif", path("dangling.gif").c_str()), 0);
    ASSERT_EQ(run({"-o", "plain.gif", "a.gif"}).status, 0);
    const std::string expected = contents("plain.gif");

    for (const char* name : {"link.gif", "chain.gif"}) {
        file("sub/target.gif", "old");
        program_result r = run({"-o", name, "a.gif"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::filesystem::is_symlink(path(name))) << name;
        EXPECT_TRUE(std::filesystem::is_symlink(path("link.gif"))) << name;
        EXPECT_EQ(contents("sub/target.gif"), expected) << name;
    }
    program_result r = run({"-o", "dangling.gif", "a.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(path("dangling.gif")));
    EXPECT_EQ(contents("sub/later.gif"), expected);
    EXPECT_EQ(leftovers(dir) + leftovers(path("sub")), "");
}

// Written to a pipe, the animation is the same bytes as written to a file,
// and reads back through picdump and giflib.
TEST_F(FlipbookOutput, PipeOutputIsTheFileOutput) {
    // Each with colours of its own; c.gif's data runs to many sub-blocks.
    ASSERT_TRUE(encode_frame(path("a.gif"), random_design(4, 3, 16, 1)));
    ASSERT_TRUE(encode_frame(path("b.gif"), random_design(7, 2, 16, 2)));
    ASSERT_TRUE(encode_frame(path("c.gif"), random_design(60, 40, 256, 3)));
    const std::vector<std::string> options = {"-d", "10*", "-x", "0:5:1", "-y", "0:0:4", "-n", "2", "-c", "piped"};
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", "file.gif", "a.gif", "b.gif", "c.gif"});
    program_result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = contents("file.gif");
    EXPECT_EQ(expected.substr(6, 4), le16(61) + le16(44));

    args = options;
    args.insert(args.end(), {"-o", "/dev/stdout", "a.gif", "b.gif", "c.gif"});
    r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == expected) << "pipe output differs from the file output";
    file("piped.gif", r.out);
    decoded_gif gif = decode_gif(path("piped.gif"));
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(gif.screen_width, 61);
    EXPECT_EQ(gif.screen_height, 44);
    ASSERT_EQ(gif.frames.size(), 3u);
    EXPECT_TRUE(gif.frames[1].has_local_table);
    EXPECT_EQ(gif.frames[2].top, 4);
    EXPECT_TRUE(gif.frames[2].pixels == decode_gif(path("c.gif")).frames.at(0).pixels);

    // flipbook straight into picdump, as a shell pipeline.
    std::string line =
        "\"$0\" -d 10* -x 0:5:1 -y 0:0:4 -n 2 -c piped -o /dev/stdout a.gif b.gif c.gif | \"$1\" /dev/stdin";
    program_result piped = run_program("/bin/sh", {"-c", line, FLIPBOOK_BIN, PICDUMP_BIN}, dir);
    program_result direct = run_program(PICDUMP_BIN, {"file.gif"}, dir);
    ASSERT_EQ(piped.status, 0) << piped.err;
    std::string piped_report = piped.out;
    piped_report.replace(piped_report.find("/dev/stdin"), 10, "file.gif");
    EXPECT_EQ(piped_report, direct.out);
    EXPECT_NE(direct.out.find("+- IMAGE # 003"), std::string::npos);
}

// A source read twice cannot be a pipe: the palette frame always, every frame
// when the output is one. Refused before the output is touched.
TEST_F(FlipbookOutput, PipesThatWouldBeReadTwiceAreRefused) {
    file("a.gif", frame(2, 2));
    const std::string piped_frame = frame(3, 3);
    struct row {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"-o", "out.gif", "/dev/stdin", "a.gif"},
         "ERROR: frame 1 (/dev/stdin) is the palette frame and is read twice, which a pipe cannot be\n"
         "ERROR: output file out.gif was not written\n"},
        {{"-o", "out.gif", "-g", "2", "a.gif", "/dev/stdin"},
         "ERROR: frame 2 (/dev/stdin) is the palette frame and is read twice, which a pipe cannot be\n"
         "ERROR: output file out.gif was not written\n"},
        {{"-o", "/dev/stdout", "a.gif", "/dev/stdin"},
         "ERROR: frame 2 (/dev/stdin) is read twice for an output that cannot seek, which a pipe cannot be\n"
         "ERROR: output file /dev/stdout was not written\n"},
    };
    for (const auto& row : rows) {
        file("out.gif", "old");
        std::vector<std::string> args = {"-d", "10*"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        program_result r = run(args, piped_frame);
        EXPECT_EQ(r.status, 1) << row.err;
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(contents("out.gif"), "old");
    }
    // Read once, a pipe is a frame like any other.
    program_result r = run({"-d", "10*", "-o", "out.gif", "a.gif", "/dev/stdin"}, piped_frame);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(contents("out.gif").substr(6, 4), le16(3) + le16(3));
}

// An interrupt, termination or hang-up while the new file is being written
// removes it and ends the run as the signal does; the old output stays. The
// run is held at a frame read from a named pipe that nothing writes to yet.
TEST_F(FlipbookOutput, SignalDuringTheRunLeavesTheOldOutput) {
    file("a.gif", frame(2, 2, 2000));
    ASSERT_EQ(mkfifo(path("held.gif").c_str(), 0600), 0);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        file("out.gif", "old output");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            execl(FLIPBOOK_BIN, FLIPBOOK_BIN, "-d", "10*", "-o", "out.gif", "a.gif", "a.gif", "held.gif",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string seen;
        for (int i = 0; i < 2000 && seen.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            seen = leftovers(dir);
        }
        EXPECT_NE(seen, "") << "no new file appeared";
        kill(pid, signal_number);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status));
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal_number);
        }
        EXPECT_EQ(contents("out.gif"), "old output");
        EXPECT_EQ(leftovers(dir), "");
    }
}

// A disk that fills up during the run: a small file system of its own,
// mounted where the system allows it (as root on Linux).
TEST_F(FlipbookOutput, FullDiskLeavesTheOldOutput) {
    const std::string disk = path("disk");
    std::filesystem::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    file("a.gif", frame(2, 2, 800));  // 50 KiB of data a frame
    ASSERT_EQ(run({"-d", "10*", "-o", "anim.gif", "a.gif", "a.gif", "a.gif"}).status, 0);
    file("disk/out.gif", "old output");
    // Plain frames, and the images of an animation, which are gathered and
    // written in runs of their own.
    const std::vector<std::string> runs[] = {{"-d", "10*", "-o", "disk/out.gif", "a.gif", "a.gif", "a.gif"},
                                             {"-o", "disk/out.gif", "anim.gif[*]", "anim.gif[3-1]"}};
    program_result results[2];
    std::string folders_left[2], olds[2];
    for (int i = 0; i < 2; ++i) {
        results[i] = run(runs[i]);
        folders_left[i] = leftovers(disk);
        olds[i] = read_file(disk + "/out.gif");
    }
    // Unmounted before anything can stop the test.
    umount(disk.c_str());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(runs[i].back());
        const program_result& r = results[i];
        EXPECT_EQ(r.status, 1);
        const std::string last = "ERROR: output file disk/out.gif was not written\n";
        ASSERT_GE(r.err.size(), last.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
        EXPECT_EQ(r.err.rfind("ERROR: ", r.err.size() - last.size() - 1), 0u) << r.err;
        EXPECT_EQ(olds[i], "old output");
        EXPECT_EQ(folders_left[i], "");
    }
}

}  // namespace
