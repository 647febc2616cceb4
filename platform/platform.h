// What differs by C library or operating system, in one place: single bytes
// and runs of bytes on a stream (platform_io.h, which the codec uses too),
// opening files by their UTF-8 names, telling whether two names are one file,
// terminal detection, the system's text for a failure, replacing a file whole
// through a new file beside it, and what a program does first. The rest of the
// code calls these and never tests a platform macro itself.
//
// platform_posix.cpp serves POSIX systems, platform_windows.cpp Windows; the
// build compiles one of them. FLIPBOOK_PORTABLE_IO, set by the build option of
// that name, keeps every stream transfer on the plain C stdio calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform_io.h"

// Moves a stream being read to `offset` bytes from its start, beyond 2 GiB
// too: 0, or -1 when the stream cannot seek (a pipe).
int platform_seek(std::FILE* in, std::int64_t offset);

// A run of bytes in memory, to be written with others by platform_write_runs.
struct platform_run {
    const void* bytes;
    std::size_t count;
};

// Writes the runs in turn after everything written to `out` so far, as an
// fwrite of each would, but on POSIX systems straight from their memory in a
// few system calls (writev) rather than copied into the stream's buffer:
// gathered data then costs no copy in the program. The stream stays usable
// as before. 0, or -1 when a write fails. The portable build and Windows
// write each run with fwrite.
int platform_write_runs(std::FILE* out, const platform_run* runs, std::size_t count);

// Opens the file with this UTF-8 name, as fopen with the same mode. On failure
// gives nullptr, and platform_error_text() says why.
std::FILE* platform_fopen(const char* name, const char* mode);

// The owner of an open stream: closes it when it goes.
struct platform_file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using platform_file = std::unique_ptr<std::FILE, platform_file_closer>;

// The system's description of the last failure of platform_fopen or
// platform_is_directory, in the system's words, without a line end.
const char* platform_error_text();

// True when the open stream is a folder, which opens on some systems but
// cannot be read; platform_error_text() then says so in the system's words.
bool platform_is_directory(std::FILE* file);

// What identifies a file on its volume, whether it is a regular file (one that
// can be written at any position and read twice: not a pipe, device or
// folder), and whether it can be read twice at all (not a pipe or socket).
struct platform_file_id {
    std::uint64_t volume;
    std::uint64_t index;
    bool regular;
    bool rereadable;
};

// Fills `id` for the file with this UTF-8 name: 0, or -1 when there is no such
// file or it cannot be queried.
int platform_identify(const char* name, platform_file_id& id);

inline bool platform_same_file(const platform_file_id& a, const platform_file_id& b) {
    return a.volume == b.volume && a.index == b.index;
}

// What tells one content of a file from another without reading it: the
// file's identity on its volume, its size, and the time it was last written,
// as finely as the system keeps it. A file replaced or written
// between two stamps (by any program that leaves the time to the system)
// gives two stamps that differ.
struct platform_file_stamp {
    std::uint64_t volume;
    std::uint64_t index;
    std::uint64_t size;
    std::int64_t modified;  // from the system's epoch, in its finest unit (1 ns; 100 ns on Windows)
    bool operator==(const platform_file_stamp&) const = default;
};

// Fills `stamp` for the file open as `file`: 0, or -1 when it cannot be queried.
int platform_stamp(std::FILE* file, platform_file_stamp& stamp);

// The file that writing to `name` reaches: a symbolic link followed to its
// final target (which need not exist yet), any other name as it is.
std::string platform_link_target(const char* name);

// Creates a new, empty file in the folder of `target`, under a name of its own
// that no other file has, and opens it for writing ("wb"). Its permission bits
// are those of `target` when that exists, else those a new file gets. From
// its creation on, a signal removes it as platform_remove_on_signal says,
// until platform_remove_on_signal(nullptr). Gives nullptr on failure, and
// platform_error_text() says why.
std::FILE* platform_create_beside(const char* target, std::string& name);

// Puts the file `name` in the place of `target` in one step, replacing any
// file of that name: 0, or -1 with platform_error_text() saying why.
int platform_replace(const char* name, const char* target);

// Removes a file: 0, or -1.
int platform_remove(const char* name);

// While a name is set, an interrupt, termination or hang-up removes that file
// before the process ends as the signal would end it; nullptr stops this and
// restores the handlers that were there before. A signal that was ignored
// stays ignored.
void platform_remove_on_signal(const char* name);

// True when the stream writes to a terminal (a console on Windows).
bool platform_is_terminal(std::FILE* file);

// Called first by each program's main: makes argv the UTF-8 arguments (on
// Windows from the wide command line), and puts standard output and standard
// error in binary mode, so that reports and messages end their lines with a
// newline alone and the bytes a report copies from a file pass unchanged.
void platform_start(int& argc, char**& argv);
