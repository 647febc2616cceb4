// What differs by C library or operating system, in one place: single bytes
// and runs of bytes on a stream (platform_io.h, which the codec uses too),
// opening files by their UTF-8 names, telling whether two names are one file,
// terminal detection, the system's text for a failure, the open descriptors a
// name leads to, what decides how a file is replaced, new and temporary
// files, syncing to the disk, what a signal does before the process ends, and
// what a program does first, and how freed memory is kept. The rest of the code calls these and never tests
// a platform macro itself.
//
// platform_posix.cpp serves POSIX systems, platform_windows.cpp Windows; the
// build compiles one of them, and platform_stdio.cpp beside it for what every
// system does the same way through C stdio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform_io.h"

// A run of bytes in memory, to be written with others by platform_write_runs.
struct platform_run {
    const void* bytes;
    std::size_t count;
};

// Writes the runs in turn after everything written to `out` so far, as an
// fwrite of each would, but on POSIX systems straight from their memory in a
// few system calls (writev) rather than copied into the stream's buffer:
// gathered data then costs no copy in the program. The stream stays usable
// as before. 0, or -1 when a write fails, with `written` the bytes of the runs
// written before the failure. Windows writes each run with fwrite.
int platform_write_runs(std::FILE* out, const platform_run* runs, std::size_t count, std::uint64_t& written);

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

// The system's description of the failure of the last read or write on a
// stream (errno, as the C library set it), without a line end: call it right
// after the transfer or the flush that failed.
const char* platform_stream_error_text();

// Standard input, for a program that reads a file named "-" there: in binary
// mode, so that a GIF file arrives byte for byte.
std::FILE* platform_standard_input();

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

// Fills `id` for the file that an open stream reads or writes: 0, or -1.
int platform_identify_stream(std::FILE* file, platform_file_id& id);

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

// The open descriptor of this process that writing to `name` reaches: 1 for
// "-", standard output; N for a name that the system resolves to descriptor N
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N, or a link to one of them); -1 for
// any other name, which is opened as a file.
int platform_output_descriptor(const char* name);

// A stream of its own that writes to descriptor N, in binary mode: closing it
// leaves N open. nullptr when N is not open, and platform_error_text() says why.
std::FILE* platform_open_descriptor(int descriptor);

// True when writing to `name` writes to the file that standard output is.
bool platform_is_standard_output(const char* name);

// What decides how an existing file is replaced: whether the runner may write
// it at all (when not, platform_error_text() says why), and whether a new file
// moved into its place would be another file to its users than this one is.
struct platform_file_facts {
    bool writable;
    bool other_names;     // more hard links than this one
    bool owner_not_kept;  // an owner or group that the runner cannot give a new file
    bool attributes;      // access-control lists or extended attributes
    bool mount_point;     // a mount of its own, which cannot be renamed over
};

// Fills `facts` for the existing file `name`: 0, or -1 when it cannot be queried.
int platform_inspect_file(const char* name, platform_file_facts& facts);

// The folder that holds `name`.
std::string platform_folder_of(const std::string& name);

// The folder for temporary files: TMPDIR when set, else the system's.
std::string platform_temporary_folder();

// Creates a new, empty file in `folder`, under a name of its own that no
// other file has, and opens it for writing ("wb"). Its permission bits are
// those of `model` when that exists, those a new file gets when it does not,
// and the owner's alone without a model (nullptr). From its creation on, a
// signal removes it as platform_remove_on_signal says, until
// platform_remove_on_signal(nullptr). Gives nullptr on failure, and
// platform_error_text() says why.
std::FILE* platform_create_in(const std::string& folder, const char* model, std::string& name);

// A scratch file for reading and writing ("w+b") in the temporary folder,
// with no name that outlives it: the system removes it when it is closed or
// the process ends, however it ends. Gives nullptr on failure, and
// platform_error_text() says why.
std::FILE* platform_scratch_file();

// Gives the open file the owner, group and permission bits of the file
// `model`, as far as the system lets the runner: 0, or -1.
int platform_keep_owner(std::FILE* file, const char* model);

// Writes what the stream holds and waits until its data is on the disk:
// 0, or -1 with platform_error_text() saying why.
int platform_sync(std::FILE* file);

// Waits until the folder that holds `name` has its entries on the disk (a
// rename into it among them): 0, or -1. Nothing to do where the system keeps
// no such folder data apart.
int platform_sync_folder(const char* name);

// Cuts the stream's file to `size` bytes: 0, or -1 with platform_error_text().
int platform_truncate(std::FILE* file, std::int64_t size);

// Puts the file `name` in the place of `target` in one step, replacing any
// file of that name: 0, or -1 with platform_error_text() saying why.
int platform_replace(const char* name, const char* target);

// Removes a file: 0, or -1.
int platform_remove(const char* name);

// While a message is set, an interrupt, termination, hang-up or quit (those
// of them the system has) writes it on standard error, removes the file set
// by platform_remove_on_signal if any, and ends the process as the signal
// would end it. nullptr stops this and restores the handlers that were there
// before. A signal that was ignored stays ignored. Both are stored with the
// signals held, so that a signal at any moment finds whole texts.
void platform_message_on_signal(const char* message);

// The file that such a signal removes; nullptr for none.
void platform_remove_on_signal(const char* name);

// A second file that such a signal removes, kept apart from the one above
// (which follows the output): a copy of standard input that lives for the
// whole run. nullptr for none. While it is set, the signals are handled
// whether or not a message is.
void platform_remove_also_on_signal(const char* name);

// Lets a write beyond the file-size limit fail as any failed write does,
// rather than end the process.
void platform_fail_writes_beyond_limit();

// True when the stream writes to a terminal (a console on Windows).
bool platform_is_terminal(std::FILE* file);

// Called first by each program's main: makes argv the UTF-8 arguments (on
// Windows from the wide command line), and puts standard output and standard
// error in binary mode, so that reports and messages end their lines with a
// newline alone and the bytes a report copies from a file pass unchanged.
void platform_start(int& argc, char**& argv);

// Keeps blocks of memory of up to tens of megabytes in the heap once freed,
// where the C library would hand them back to the system and map them anew
// at the next allocation: for work that allocates and frees large buffers
// over and over. Does nothing where the C library offers no such setting.
void platform_keep_freed_memory();
