// Runs a built program as a user would and collects what it printed.
#pragma once

#include <string>
#include <vector>

struct program_result {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    int signal = 0;   // the signal that ended it, if any
    bool timed_out = false;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `program` with `args` (argv[1..]) in `workdir` (the current directory when
// empty), with `input` on standard input. A run longer than `timeout_seconds`
// is killed and reported as timed out.
program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& workdir = "", const std::string& input = "", int timeout_seconds = 60);

// Reads a whole file; an empty string when it cannot be read.
std::string read_file(const std::string& path);

// Writes a whole file, replacing it.
void write_file(const std::string& path, const std::string& bytes);

// Makes a fresh, empty temporary directory and returns its path.
std::string make_temp_dir();

// Removes a directory tree.
void remove_tree(const std::string& path);
