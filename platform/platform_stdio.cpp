// What every system does the same way through C stdio: runs of bytes, and an
// input read through a stream. The readers and the writer of image data move
// large blocks, so one call serves many sub-blocks.
#include <cstdio>

#include "platform.h"

std::size_t platform_read(void* buffer, std::size_t count, std::FILE* in) { return std::fread(buffer, 1, count, in); }

std::size_t platform_write(const void* buffer, std::size_t count, std::FILE* out) {
    return std::fwrite(buffer, 1, count, out);
}

platform_input platform_file_input(std::FILE* in) {
    platform_input input;
    input.read = [](void* context, void* buffer, std::size_t count) {
        return platform_read(buffer, count, static_cast<std::FILE*>(context));
    };
    input.failed = [](void* context) { return std::ferror(static_cast<std::FILE*>(context)) != 0; };
    input.context = in;
    return input;
}
