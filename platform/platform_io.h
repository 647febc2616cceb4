// Single bytes and runs of bytes on a stream, and the source of bytes that the
// codec's reader reads through: the part of the platform module that the
// codec uses (its writers put bytes and runs; the programs read parameter
// files and copy files with the rest). platform.h declares the rest.
#pragma once

#include <cstddef>
#include <cstdio>

// Single bytes, as getc and putc. The programs are single-threaded, so the
// stream lock that getc and putc take for every byte is not needed; POSIX and
// Windows both name the calls that go without it.
#if defined(_WIN32)
inline int platform_getc(std::FILE* in) { return _getc_nolock(in); }
inline int platform_putc(int c, std::FILE* out) { return _putc_nolock(c, out); }
#else
inline int platform_getc(std::FILE* in) { return getc_unlocked(in); }
inline int platform_putc(int c, std::FILE* out) { return putc_unlocked(c, out); }
#endif

// Runs of bytes, as fread and fwrite with an element size of 1: the count of
// bytes transferred.
std::size_t platform_read(void* buffer, std::size_t count, std::FILE* in);
std::size_t platform_write(const void* buffer, std::size_t count, std::FILE* out);

// A source of bytes read in runs, for readers that own their memory: `read`
// reads up to `count` bytes into `buffer` and gives the count read, which may
// be fewer than asked while more is still to come (a pipe, the last part of
// a file) and is 0 only at the end of the input or on a failure, which
// `failed` then tells.
struct platform_input {
    std::size_t (*read)(void* context, void* buffer, std::size_t count) = nullptr;
    bool (*failed)(void* context) = nullptr;
    void* context = nullptr;
};

// The input of an open stream read past its buffer: on POSIX straight from its
// descriptor, one system call a read, which asks nothing of the file first; on
// Windows through the stream. The stream itself must not be read while the
// input is in use, but it may be sought (platform_descriptor_seek) before the
// input is started again. `state` holds what the input needs and must outlive it.
struct platform_descriptor {
    std::FILE* stream = nullptr;
    int descriptor = -1;
    bool failed = false;
};
platform_input platform_descriptor_input(platform_descriptor& state, std::FILE* in);

// Moves the input that platform_descriptor_input made to `offset` bytes from
// the start of the file: 0, or -1 when it cannot seek (a pipe). The stream's
// own position is not used: it never reads.
int platform_descriptor_seek(platform_descriptor& state, std::int64_t offset);

// platform_is_directory for the stream of an input that platform_descriptor_input
// made: asked of the file when a caller needs to know (a read of a folder fails).
bool platform_input_is_directory(const platform_descriptor& state);
