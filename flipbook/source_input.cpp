// Reading a source file through memory of its own.
#include "source_input.h"

#include <vector>

void source_handle::reset(std::FILE* in, source_buffer* buffer) {
    // The stream goes before the memory it is read through is given back.
    file_.reset();
    if (buffer_ != nullptr) buffer_->lent = false;
    buffer_ = nullptr;
    file_.reset(in);
    if (in == nullptr) return;
    std::uint8_t* memory;
    if (buffer != nullptr && !buffer->lent) {
        buffer->lent = true;
        if (!buffer->memory) buffer->memory = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[source_buffer::size]);
        buffer_ = buffer;
        memory = buffer->memory.get();
        capacity_ = source_buffer::size;
    } else {
        // Four runs of the largest that the input hands out at once.
        capacity_ = 4 * gif_block_run_max;
        if (!own_memory_) own_memory_ = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[capacity_]);
        memory = own_memory_.get();
    }
    // Every read is a block, straight into the input's memory.
    gif_start_input(input_, platform_descriptor_input(descriptor_, in), 0, memory, capacity_);
}

int source_handle::seek(std::int64_t offset) {
    if (platform_descriptor_seek(descriptor_, offset) != 0) return -1;
    gif_start_input(input_, input_.reader.input, offset, input_.reader.buffer, capacity_);
    return 0;
}

standard_input_copy::~standard_input_copy() {
    if (path_.empty()) return;
    platform_remove(path_.c_str());
    platform_remove_also_on_signal(nullptr);
}

int standard_input_copy::make() {
    std::string name;
    platform_file copy(platform_create_in(platform_temporary_folder(), nullptr, name));
    if (!copy) {
        std::fprintf(stderr, "ERROR: cannot make a temporary file for standard input: %s\n", platform_error_text());
        return 1;
    }
    // From here on the file is this copy's, to remove at the end and on a
    // signal; the output's own temporary file takes the other place.
    path_ = name;
    platform_remove_also_on_signal(path_.c_str());
    platform_remove_on_signal(nullptr);
    std::FILE* in = platform_standard_input();
    std::vector<char> buffer(std::size_t{64} * 1024);
    for (;;) {
        std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (got > 0 && std::fwrite(buffer.data(), 1, got, copy.get()) != got) {
            std::fprintf(stderr, "ERROR: cannot write %s: %s\n", path_.c_str(), platform_stream_error_text());
            return 1;
        }
        if (got < buffer.size()) break;
    }
    if (std::ferror(in)) {
        std::fprintf(stderr, "ERROR: cannot read standard input: %s\n", platform_stream_error_text());
        return 1;
    }
    if (std::fclose(copy.release()) != 0) {
        std::fprintf(stderr, "ERROR: cannot write %s: %s\n", path_.c_str(), platform_stream_error_text());
        return 1;
    }
    return 0;
}

bool names_standard_input(const std::string& name) { return name == "-" || name == "/dev/stdin"; }
