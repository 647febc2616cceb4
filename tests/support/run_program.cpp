/*
 * Starts a child process with its three standard streams on pipes, hands it its input, gathers
 * both outputs until they close or a deadline passes, then reaps it and reports how it ended. The
 * input is written and its pipe closed before the first read of output. The remaining functions
 * read and write whole files and make a scratch directory, which the caller deletes with
 * remove_tree.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& workdir, const std::string& input, int timeout_seconds) {
    int out_pipe[2], err_pipe[2], in_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");

    // The array borrows the strings' own storage, and execv needs the closing null pointer to find
    // its end.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // A copy of in_pipe[1] left open here would keep the child from ever seeing end of file on
        // its own standard input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        // The directory changes first, so a relative program path is resolved inside workdir.
        // _exit leaves without flushing stdio buffers copied from the parent; the caller sees 126
        // or 127 as an ordinary exit status.
        if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held these write ends, the reads below would never report end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (!input.empty()) {
        // Small inputs only; a large one would need polling as well. A program
        // that ends without reading its input must not end the test with SIGPIPE.
        struct sigaction ignore_pipe = {};
        struct sigaction previous = {};
        ignore_pipe.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore_pipe, &previous);
        ssize_t ignored = write(in_pipe[1], input.data(), input.size());
        (void)ignored;
        sigaction(SIGPIPE, &previous, nullptr);
    }
    close(in_pipe[1]);

    program_result result;
    // One deadline covers the whole loop: each round passes poll only the time still left.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                // End of file or a read error retires the stream; poll skips a negative
                // descriptor.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) close(fd.fd);

    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // An exit with 3 gives status 3 and signal 0; a run killed at the deadline normally gives
    // status -1 and signal SIGKILL.
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    return result;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "flipbook-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void remove_tree(const std::string& path) {
    // With an error code passed in, a failed removal is ignored instead of thrown.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
