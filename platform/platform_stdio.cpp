// What every system does the same way through C stdio: runs of bytes. The
// writer of image data moves large blocks, so one call serves many sub-blocks.
#include <cstdio>

#include "platform.h"

std::size_t platform_read(void* buffer, std::size_t count, std::FILE* in) { return std::fread(buffer, 1, count, in); }

std::size_t platform_write(const void* buffer, std::size_t count, std::FILE* out) {
    return std::fwrite(buffer, 1, count, out);
}
