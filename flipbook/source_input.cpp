// Reading a source file through memory of its own.
#include "source_input.h"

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
