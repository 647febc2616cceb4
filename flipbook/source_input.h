// A source file read through memory of its own: the one way a frame source,
// an animation's index, the writer and the run planner read a GIF file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "gif.h"
#include "platform.h"

// Memory that a source is read through, lent to one open source at a time:
// its reads are blocks of this size, one read call for some five hundred
// image sub-blocks.
struct source_buffer {
    static constexpr std::size_t size = std::size_t{128} * 1024;
    std::unique_ptr<std::uint8_t[]> memory;  // made when first lent
    bool lent = false;
};

// A source's stream and the input that reads it. A source opened while the
// memory it would borrow is lent to another reads through small memory of
// its own; closing the stream (when the handle goes or is reset) gives the
// memory back.
class source_handle {
public:
    source_handle() = default;
    source_handle(const source_handle&) = delete;
    source_handle& operator=(const source_handle&) = delete;
    ~source_handle() { reset(); }

    // Takes `in`, read from its start, through `buffer` when that is free.
    void reset(std::FILE* in = nullptr, source_buffer* buffer = nullptr);
    // Moves the input to `offset` from the start of the file: 0, or -1.
    int seek(std::int64_t offset);
    std::FILE* get() const { return file_.get(); }
    // Whether the open stream is a directory's (platform_is_directory).
    bool is_directory() const { return platform_input_is_directory(descriptor_); }
    gif_input& input() { return input_; }
    explicit operator bool() const { return file_ != nullptr; }

private:
    platform_file file_;
    source_buffer* buffer_ = nullptr;  // lent to this stream, when it is
    std::unique_ptr<std::uint8_t[]> own_memory_;
    std::size_t capacity_ = 0;
    platform_descriptor descriptor_;  // what input_ reads through
    gif_input input_;
};

// Standard input as a source ("-"): read once, into a temporary file (in
// TMPDIR, else the system's folder for them), so that its images can be
// selected and read again as a file's are. The file goes when this does, and
// when a signal ends the run.
class standard_input_copy {
public:
    standard_input_copy() = default;
    standard_input_copy(const standard_input_copy&) = delete;
    standard_input_copy& operator=(const standard_input_copy&) = delete;
    ~standard_input_copy();

    // Copies standard input into the file: 0, or 1 after printing why not.
    int make();
    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // The frame token that named standard input first.
    std::string named_as;

private:
    std::string path_;
};

// Whether a frame's file name means standard input: "-", or /dev/stdin.
bool names_standard_input(const std::string& name);
