// The programs and the terminal (here a pseudo-terminal): picdump shows texts
// from a file with their control characters escaped there, and byte for byte
// in a pipe; flipbook writes no animation there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gif_bytes.h"
#include "run_program.h"

namespace {

struct terminal_result {
    std::string shown;  // what the program wrote on the terminal
    int status = -1;    // its exit status
};

// Runs a program with its standard output on a pseudo-terminal without output
// processing (no newline translation), its standard error into the file
// err.txt of `dir`, and gives what it wrote on the terminal.
terminal_result run_on_terminal(const std::string& dir, const char* program, std::vector<const char*> args) {
    terminal_result result;
    args.insert(args.begin(), program);
    args.push_back(nullptr);
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    result.shown = "no pseudo-terminal";
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    struct termios mode;
    if (slave < 0 || tcgetattr(slave, &mode) != 0) return result;
    result.shown.clear();
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave, TCSANOW, &mode);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        dup2(slave, STDOUT_FILENO);
        int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) dup2(err, STDERR_FILENO);
        close(master);
        close(slave);
        execv(program, const_cast<char* const*>(args.data()));
        _exit(127);
    }
    close(slave);
    char buffer[4096];
    pollfd fd = {master, POLLIN, 0};
    // Reading ends with an error once the program has exited and closed its side.
    while (poll(&fd, 1, 20000) > 0) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        result.shown.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

std::string dump_on_terminal(const std::string& dir, const std::string& path) {
    return run_on_terminal(dir, PICDUMP_BIN, {path.c_str()}).shown;
}

// A file with `text` as a comment and `identifier` as an application identifier.
std::string gif_with(const std::string& text, const std::string& identifier) {
    return gif_header_bytes(1, 1, 0x00) + comment_bytes(text) + bytes({0x21, 0xFF, 0x0B}) + identifier + "2.0" +
           bytes({0x00, 0x3B});
}

std::string line_of(const std::string& report, const std::string& label) {
    std::size_t start = report.find(label);
    if (start == std::string::npos) return "(no line " + label + ")";
    start += label.size();
    return report.substr(start, report.find('\n', start) - start);
}

struct text_case {
    std::string bytes;  // in the comment
    std::string shown;  // on a terminal
} text_cases[] = {
    {"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
    {"a\tb\rc\x7f\x01", "a\tb\\x0dc\\x7f\\x01"},
    {"\x9b"
     "31m \x85 \x9f",
     "\\x9b31m \\x85 \\x9f"},  // C1 controls as single bytes
    {"\xc2\x9b"
     "31m \xc2\x85",
     "\\xc2\\x9b31m \\xc2\\x85"},  // C1 controls in UTF-8
    {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x9e \xc2\xa0", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x9e \xc2\xa0"},
    {"\xe9t\xe9 \xff", "\xe9t\xe9 \xff"},                  // Latin-1 text
    {"\xe2\x82 \xe2\x82\x9b", "\xe2\\x82 \xe2\x82\x9b"},   // a cut character, a whole one ending in 9B
    {"\xed\xa0\x80 \xc0\x9b", "\xed\xa0\\x80 \xc0\\x9b"},  // surrogate and overlong forms
};

TEST(Terminal, ControlCharactersAreEscapedOnATerminalOnly) {
    std::string dir = make_temp_dir();
    for (const auto& row : text_cases) {
        std::string data = gif_with(row.bytes, "AP\x1b[1mXY");
        write_file(dir + "/f.gif", data);
        std::string shown = dump_on_terminal(dir, "f.gif");
        EXPECT_EQ(line_of(shown, "|                 text: "), row.shown);
        EXPECT_EQ(line_of(shown, "|           identifier: "), "AP\\x1b[1mXY");

        program_result piped = run_program(PICDUMP_BIN, {"f.gif"}, dir);
        EXPECT_EQ(piped.status, 0);
        EXPECT_EQ(line_of(piped.out, "|                 text: "), row.bytes.substr(0, row.bytes.find('\n')));
        EXPECT_EQ(line_of(piped.out, "|           identifier: "), "AP\x1b[1mXY");
    }

    // A file name from the command line is shown the same way.
    const std::string name = "\x1b[8mhidden.gif";
    write_file(dir + "/" + name, gif_with("", "NETSCAPE"));
    EXPECT_EQ(line_of(dump_on_terminal(dir, name), "|             filename: "), "\\x1b[8mhidden.gif");
    EXPECT_EQ(line_of(run_program(PICDUMP_BIN, {name}, dir).out, "|             filename: "), name);
    remove_tree(dir);
}

// An animation is binary data: flipbook refuses to write it on a terminal,
// before a frame is read, whichever name leads there. Redirected, the same
// run writes it.
TEST(Terminal, FlipbookWritesNoAnimationOnATerminal) {
    std::string dir = make_temp_dir();
    write_file(dir + "/a.gif", gif_header_bytes(2, 2, 0x80) + colour_table_bytes(2) +
                                   image_desc_bytes(0, 0, 2, 2, 0) + tiny_image_data() + bytes({0x3B}));
    for (const char* output : {"-", "/dev/stdout", "/dev/fd/1"}) {
        SCOPED_TRACE(output);
        terminal_result r = run_on_terminal(dir, FLIPBOOK_BIN, {"-d", "10*", "-o", output, "a.gif", "missing.gif"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.shown, "");
        EXPECT_EQ(read_file(dir + "/err.txt"),
                  std::string("ERROR: output ") + output +
                      " is a terminal: redirect it to a file or a pipe, or name a file with -o\n"
                      "ERROR: output file " +
                      output + " was not written\n");
    }
    program_result piped = run_program(FLIPBOOK_BIN, {"-o", "-", "a.gif"}, dir);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.substr(0, 6), "GIF89a");
    remove_tree(dir);
}

}  // namespace
