// What becomes of flipbook's output: replaced only by a whole, good file that
// stays the same file to its users (permission bits, owner and group, hard
// links, a symbolic link, a mount); left as it was after a failure, a full
// disk, a file-size limit or a signal; written in one pass through an open
// descriptor or to a pipe; refused when the runner may not write it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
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

// An output that is an open descriptor is written through it, where it
// stands: what a shell appended or wrote before and after stays. "-" is
// standard output, and the verbose summary then goes to standard error.
TEST_F(FlipbookOutput, DescriptorOutputsAreWrittenWhereTheyStand) {
    ASSERT_TRUE(encode_frame(path("a.gif"), random_design(4, 3, 16, 1)));
    ASSERT_TRUE(encode_frame(path("b.gif"), random_design(7, 2, 16, 2)));
    ASSERT_EQ(run({"-d", "10*", "-o", "file.gif", "a.gif", "b.gif"}).status, 0);
    const std::string gif = contents("file.gif");
    const std::string run_to = "\"$0\" -d 10* a.gif b.gif -o ";
    struct row {
        std::string line;
        std::string expected;
    } rows[] = {
        {"printf HEAD > log; " + run_to + "/dev/stdout >> log; " + run_to + "- >> log", "HEAD" + gif + gif},
        {"(printf HEAD; " + run_to + "/dev/stdout; printf TAIL) > log", "HEAD" + gif + "TAIL"},
        {"(printf HEAD; " + run_to + "-; " + run_to + "-; printf TAIL) | cat > log", "HEAD" + gif + gif + "TAIL"},
        {"exec 5> log; printf HEAD >&5; " + run_to + "/dev/fd/5; " + run_to + "/proc/self/fd/5; " + run_to +
             "//dev/./fd//5",
         "HEAD" + gif + gif + gif},
        {"ln -s /dev/stdout link.gif; (printf HEAD; " + run_to + "link.gif) > log", "HEAD" + gif},
        {"(printf HEAD; \"$0\" -d 10* -o- a.gif b.gif) > log", "HEAD" + gif},
    };
    for (const row& row : rows) {
        std::filesystem::remove(path("link.gif"));
        program_result r = run_program("/bin/sh", {"-c", row.line, FLIPBOOK_BIN}, dir);
        EXPECT_EQ(r.status, 0) << row.line << "\n" << r.err;
        EXPECT_TRUE(contents("log") == row.expected) << row.line;
        EXPECT_EQ(leftovers(dir), "") << row.line;
    }
    file("log", "HEAD");
    ASSERT_EQ(run_program("/bin/sh", {"-c", run_to + "/dev/stdout >> log", FLIPBOOK_BIN}, dir).status, 0);
    file("appended.gif", contents("log").substr(4));
    decoded_gif decoded = decode_gif(path("appended.gif"));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.frames.size(), 2u);

    program_result r = run({"-v", "-d", "10*", "-o", "-", "a.gif", "b.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == gif) << "standard output holds more than the animation";
    EXPECT_NE(r.err.find("         Output file: -\n"), std::string::npos) << r.err;
    r = run({"-v", "-d", "10*", "-o", "/dev/stdout", "a.gif", "b.gif"});
    EXPECT_TRUE(r.out == gif) << "standard output holds more than the animation";
    EXPECT_NE(r.err.find("FRAME  DELAY"), std::string::npos) << r.err;
}

// Every name of a hard-linked output sees the new animation: it is copied
// over the file, which a rename would split from its other names. Written in
// place, such an output cannot also be a frame.
TEST_F(FlipbookOutput, HardLinkedOutputStaysOneFile) {
    file("a.gif", frame(2, 2));
    ASSERT_EQ(run({"-o", "plain.gif", "a.gif"}).status, 0);
    file("out.gif", "an older and longer output than the new one, " + std::string(5000, 'x'));
    ASSERT_EQ(link(path("out.gif").c_str(), path("other.gif").c_str()), 0);
    program_result r = run({"-o", "out.gif", "a.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(contents("out.gif"), contents("plain.gif"));
    EXPECT_EQ(contents("other.gif"), contents("plain.gif"));
    EXPECT_EQ(leftovers(dir), "");

    r = run({"-d", "10*", "-o", "out.gif", "a.gif", "other.gif"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "ERROR: output file out.gif is source frame 2 (other.gif)\n"
              "ERROR: output file out.gif was not written\n");
    EXPECT_EQ(contents("other.gif"), contents("plain.gif"));
}

// An output with an extended attribute keeps it: the new animation is
// copied over the file, which a new file moved into its place would not have.
TEST_F(FlipbookOutput, ExtendedAttributesAreKept) {
    file("a.gif", frame(2, 2));
    ASSERT_EQ(run({"-o", "plain.gif", "a.gif"}).status, 0);
    file("out.gif", "old");
    if (setxattr(path("out.gif").c_str(), "user.origin", "camera", 6, 0) != 0)
        GTEST_SKIP() << "no extended attributes here: " << std::strerror(errno);
    program_result r = run({"-o", "out.gif", "a.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(contents("out.gif"), contents("plain.gif"));
    char value[16] = {};
    EXPECT_EQ(getxattr(path("out.gif").c_str(), "user.origin", value, sizeof value), 6);
    EXPECT_EQ(std::string(value), "camera");
    EXPECT_EQ(leftovers(dir), "");
}

// An animation edited in place: every source is read before the new file
// takes its name. An output written while the frames are read (here appended
// to through standard output) cannot be one of them.
TEST_F(FlipbookOutput, AnimationIsRetimedInPlace) {
    ASSERT_TRUE(encode_frame(path("a.gif"), random_design(5, 4, 16, 1)));
    ASSERT_TRUE(encode_frame(path("b.gif"), random_design(5, 4, 16, 2)));
    ASSERT_EQ(run({"-d", "10*", "-o", "anim.gif", "a.gif", "b.gif", "a.gif"}).status, 0);
    ASSERT_EQ(symlink("anim.gif", path("link.gif").c_str()), 0);
    for (const char* delay : {"50*", "7:8:9"}) {
        program_result r = run({"-o", "link.gif", "-d", delay, "anim.gif[*]"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    decoded_gif gif = decode_gif(path("anim.gif"));
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_EQ(gif.frames.size(), 3u);
    EXPECT_EQ(gif.frames[0].delay, 7);
    EXPECT_EQ(gif.frames[2].delay, 9);
    EXPECT_TRUE(gif.frames[1].pixels == decode_gif(path("b.gif")).frames.at(0).pixels);
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.gif")));
    EXPECT_EQ(leftovers(dir), "");

    const std::string before = contents("anim.gif");
    program_result r =
        run_program("/bin/sh", {"-c", "\"$0\" -o /dev/stdout 'anim.gif[*]' >> anim.gif", FLIPBOOK_BIN}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "ERROR: output file /dev/stdout is source frame 1 (anim.gif)\n"
              "ERROR: output file /dev/stdout was not written\n");
    EXPECT_TRUE(contents("anim.gif") == before);
}

// As root, a replaced file keeps another user's ownership, its group and its
// permission bits.
TEST_F(FlipbookOutput, ReplacedFileKeepsItsOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    file("a.gif", frame(2, 2));
    file("out.gif", "old");
    ASSERT_EQ(chown(path("out.gif").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(path("out.gif").c_str(), 0640), 0);
    program_result r = run({"-o", "out.gif", "a.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat file_stat = {};
    ASSERT_EQ(stat(path("out.gif").c_str(), &file_stat), 0);
    EXPECT_EQ(file_stat.st_uid, 65534u);
    EXPECT_EQ(file_stat.st_gid, 65534u);
    EXPECT_EQ(file_stat.st_mode & 07777, 0640u);
    EXPECT_EQ(contents("out.gif").substr(0, 6), "GIF89a");
}

// Run as an unprivileged user (root may write anything): a file that user may
// not write is refused, as other tools refuse it; a writable file of root's
// is written over in place and stays root's, also in a folder where that
// user may make no file (the temporary file is then in TMPDIR).
TEST_F(FlipbookOutput, UnprivilegedRunnerKeepsToItsRights) {
    const char* setpriv = "/usr/bin/setpriv";
    if (geteuid() != 0 || access(setpriv, X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run flipbook as the user nobody";
    file("a.gif", frame(2, 2));
    ASSERT_EQ(run({"-o", "plain.gif", "a.gif"}).status, 0);
    std::filesystem::create_directory(path("open"));
    std::filesystem::create_directory(path("tmp"));
    for (const char* folder : {"open", "tmp"}) ASSERT_EQ(chmod(path(folder).c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    auto run_as_nobody = [&](const std::string& output) {
        return run_program("/usr/bin/env",
                           {"TMPDIR=" + path("tmp"), setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                            FLIPBOOK_BIN, "-o", output, "a.gif"},
                           dir);
    };
    struct row {
        const char* output;
        mode_t mode;
        uid_t owner;
        bool written;
    } rows[] = {
        {"open/readonly.gif", 0444, 65534, false},  // the user's own, write-protected
        {"open/roots.gif", 0644, 0, false},         // another user's
        {"open/shared.gif", 0666, 0, true},         // writable, another user's, whom a new file cannot get
        {"fixed.gif", 0666, 0, true},               // writable, in a folder the user cannot add to
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.output);
        file(row.output, "old output");
        ASSERT_EQ(chown(path(row.output).c_str(), row.owner, row.owner == 0 ? 0 : 65534), 0);
        ASSERT_EQ(chmod(path(row.output).c_str(), row.mode), 0);
        program_result r = run_as_nobody(row.output);
        struct stat file_stat = {};
        ASSERT_EQ(stat(path(row.output).c_str(), &file_stat), 0);
        EXPECT_EQ(file_stat.st_uid, row.owner);
        EXPECT_EQ(file_stat.st_mode & 07777, row.mode);
        EXPECT_EQ(leftovers(path("open")) + leftovers(path("tmp")) + leftovers(dir), "");
        if (row.written) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(contents(row.output), contents("plain.gif"));
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("ERROR: cannot write ") + row.output +
                             ": Permission denied\nERROR: output file " + row.output + " was not written\n");
        EXPECT_EQ(contents(row.output), "old output");
    }
}

// A write beyond the file-size limit fails as any write does: the run says
// so, removes its new file and leaves the old output, rather than being ended
// by the signal.
TEST_F(FlipbookOutput, FileSizeLimitIsAWriteFailure) {
    file("a.gif", frame(2, 2, 2000));  // 126 KiB of data a frame
    file("out.gif", "old output");
    program_result r = run_program(
        "/bin/sh", {"-c", "ulimit -f 64; exec \"$0\" -d 10* -o out.gif a.gif a.gif a.gif", FLIPBOOK_BIN}, dir);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    const std::string last = "ERROR: output file out.gif was not written\n";
    ASSERT_GE(r.err.size(), last.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
    EXPECT_EQ(contents("out.gif"), "old output");
    EXPECT_EQ(leftovers(dir), "");
}

// Copied over in place, an output on a disk that fills up during the copy is
// damaged: the whole animation stays in the temporary file, which the
// message names. The copy is forced by a folder where the runner (nobody)
// may make no file, so the temporary file is in TMPDIR, on another disk.
TEST_F(FlipbookOutput, FailedCopyKeepsTheWholeAnimation) {
    const char* setpriv = "/usr/bin/setpriv";
    if (geteuid() != 0 || access(setpriv, X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run flipbook as the user nobody";
    const std::string disk = path("disk");
    std::filesystem::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    file("a.gif", frame(2, 2, 800));  // 50 KiB of data a frame
    std::filesystem::create_directory(path("tmp"));
    ASSERT_EQ(chmod(path("tmp").c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    file("disk/out.gif", "old output");
    ASSERT_EQ(chmod(path("disk/out.gif").c_str(), 0666), 0);
    program_result r =
        run_program("/usr/bin/env",
                    {"TMPDIR=" + path("tmp"), setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                     FLIPBOOK_BIN, "-d", "10*", "-o", "disk/out.gif", "a.gif", "a.gif", "a.gif"},
                    dir);
    std::string disk_left = leftovers(disk);
    umount(disk.c_str());
    ASSERT_EQ(run({"-d", "10*", "-o", "whole.gif", "a.gif", "a.gif", "a.gif"}).status, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(disk_left, "");
    std::string kept = leftovers(path("tmp"));
    ASSERT_NE(kept, "") << r.err;
    kept = path("tmp/" + kept.substr(0, kept.size() - 1));
    EXPECT_EQ(r.err,
              "ERROR: cannot write disk/out.gif: No space left on device\n"
              "ERROR: output file disk/out.gif is damaged: the whole animation is kept in " +
                  kept +
                  "\n"
                  "ERROR: output file disk/out.gif was not written\n");
    EXPECT_TRUE(read_file(kept) == contents("whole.gif")) << "the kept file is not the animation";
}

// A file mounted over the output's name cannot be renamed over: the whole
// animation is copied into it.
TEST_F(FlipbookOutput, MountedOutputIsWrittenInPlace) {
    file("a.gif", frame(2, 2));
    ASSERT_EQ(run({"-o", "plain.gif", "a.gif"}).status, 0);
    file("mounted.gif", "old output");
    file("out.gif", "");
    if (mount(path("mounted.gif").c_str(), path("out.gif").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot mount a file here: " << std::strerror(errno);
    program_result r = run({"-o", "out.gif", "a.gif"});
    std::string seen = contents("out.gif");
    umount(path("out.gif").c_str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(seen, contents("plain.gif"));
    EXPECT_EQ(contents("mounted.gif"), contents("plain.gif"));
    EXPECT_EQ(leftovers(dir), "");
}

// An existing output is replaced only once the new animation is on the disk:
// traced, the new file is synced before it is renamed over the old one, so
// that a crash in between leaves the old file or the new one, whole.
TEST_F(FlipbookOutput, ReplacedOutputIsSyncedBeforeTheRename) {
    file("a.gif", frame(2, 2));
    file("out.gif", "old");
    // The leak checker of a sanitizer build cannot work under a tracer.
    std::string sanitizer = "detect_leaks=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) sanitizer = std::string(given) + ":" + sanitizer;
    program_result r =
        run_program("/usr/bin/strace",
                    {"-f", "-qq", "-o", path("trace"), "-E", "ASAN_OPTIONS=" + sanitizer, "-e",
                     "trace=fsync,fdatasync,rename,renameat,renameat2", FLIPBOOK_BIN, "-o", "out.gif", "a.gif"},
                    dir);
    if (r.status != 0 && r.err.find("Operation not permitted") != std::string::npos)
        GTEST_SKIP() << "the system lets no process be traced here: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string trace = read_file(path("trace"));
    std::size_t rename_at = trace.find("rename");
    std::size_t sync_at = std::min(trace.find("fsync("), trace.find("fdatasync("));
    ASSERT_NE(rename_at, std::string::npos) << trace;
    ASSERT_NE(sync_at, std::string::npos) << "no sync before the rename:\n" << trace;
    EXPECT_LT(sync_at, rename_at) << trace;
    EXPECT_NE(trace.substr(rename_at).find("out.gif"), std::string::npos) << trace;
}

// A source read twice cannot be a pipe: the palette frame always, every frame
// when the output is one. Refused before the output is touched. Standard
// input, by "-" or /dev/stdin, is read once into a file of its own, and is
// then read as often as a file is.
TEST_F(FlipbookOutput, PipesThatWouldBeReadTwiceAreRefused) {
    file("a.gif", frame(2, 2));
    const std::string piped_frame = frame(3, 3);
    struct row {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"-o", "out.gif", "/dev/fd/0", "a.gif"},
         "ERROR: frame 1 (/dev/fd/0) is the palette frame and is read twice, which a pipe cannot be\n"
         "ERROR: output file out.gif was not written\n"},
        {{"-o", "out.gif", "-g", "2", "a.gif", "/dev/fd/0"},
         "ERROR: frame 2 (/dev/fd/0) is the palette frame and is read twice, which a pipe cannot be\n"
         "ERROR: output file out.gif was not written\n"},
        {{"-o", "/dev/stdout", "a.gif", "/dev/fd/0"},
         "ERROR: frame 2 (/dev/fd/0) is read twice for an output that cannot seek, which a pipe cannot be\n"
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
        // Its copy is made in TMPDIR, and gone when the run ends.
        std::filesystem::create_directory(path("tmp"));
        for (const char* standard_input : {"/dev/stdin", "-"}) {
            SCOPED_TRACE(standard_input);
            std::vector<std::string> env_args = {"TMPDIR=" + path("tmp"), FLIPBOOK_BIN};
            for (const std::string& arg : args) env_args.push_back(arg == "/dev/fd/0" ? standard_input : arg);
            program_result read = run_program("/usr/bin/env", env_args, dir, piped_frame);
            EXPECT_EQ(read.status, 0) << read.err;
            std::string written = row.args[1] == "/dev/stdout" ? read.out : contents("out.gif");
            EXPECT_EQ(written.substr(6, 4), le16(3) + le16(3));
            EXPECT_EQ(leftovers(path("tmp")), "");
        }
    }
    // Read once, a pipe is a frame like any other.
    program_result r = run({"-d", "10*", "-o", "out.gif", "a.gif", "/dev/fd/0"}, piped_frame);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(contents("out.gif").substr(6, 4), le16(3) + le16(3));
}

// An interrupt, termination, hang-up or quit while the animation is being
// written removes the new file, says so, and ends the run as the signal does;
// the old output stays. The run is held at a frame read from a named pipe
// that nothing writes to yet, or, written to a pipe, by the pipe that nothing
// reads; there it has no new file to remove.
TEST_F(FlipbookOutput, SignalDuringTheRunLeavesTheOldOutput) {
    file("a.gif", frame(2, 2, 2000));
    ASSERT_EQ(mkfifo(path("held.gif").c_str(), 0600), 0);
    struct row {
        int signal_number;
        const char* output;
        const char* held;
    } rows[] = {{SIGINT, "out.gif", "held.gif"},
                {SIGTERM, "out.gif", "held.gif"},
                {SIGHUP, "out.gif", "held.gif"},
                {SIGQUIT, "out.gif", "held.gif"},
                {SIGTERM, "-", "a.gif"}};
    for (const row& row : rows) {
        SCOPED_TRACE(std::string(strsignal(row.signal_number)) + " " + row.output);
        file("out.gif", "old output");
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            dup2(pipe_ends[1], STDOUT_FILENO);
            close(pipe_ends[0]);
            rlimit no_core = {0, 0};  // the end of a quit, without its core file
            setrlimit(RLIMIT_CORE, &no_core);
            execl(FLIPBOOK_BIN, FLIPBOOK_BIN, "-d", "10*", "-o", row.output, "a.gif", "a.gif", row.held,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipe_ends[1]);
        // The run is under way once the new file is there, or the pipe has the first frame.
        std::string seen;
        for (int i = 0; i < 2000 && seen.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (std::string(row.output) == "-") {
                pollfd ready = {pipe_ends[0], POLLIN, 0};
                if (poll(&ready, 1, 0) == 1) seen = "output";
            } else {
                seen = leftovers(dir);
            }
        }
        EXPECT_NE(seen, "") << "the run did not start";
        kill(pid, row.signal_number);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(pipe_ends[0]);
        EXPECT_TRUE(WIFSIGNALED(status));
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), row.signal_number);
        }
        EXPECT_EQ(contents("err.txt"), std::string("ERROR: output file ") + row.output + " was not written\n");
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
