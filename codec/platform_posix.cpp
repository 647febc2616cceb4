// The platform module on POSIX systems (Linux, the BSDs, macOS).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform.h"

namespace {

int last_error = 0;  // errno of the last failure, for platform_error_text

}  // namespace

// The plain C stdio path, taken on every C library.
#if defined(FLIPBOOK_PORTABLE_IO) || !defined(__GLIBC__)

std::size_t platform_read(void* buffer, std::size_t count, std::FILE* in) { return std::fread(buffer, 1, count, in); }

std::size_t platform_write(const void* buffer, std::size_t count, std::FILE* out) {
    return std::fwrite(buffer, 1, count, out);
}

#else

// The fast path of the GNU C library. An image data sub-block (up to 255
// bytes) nearly always lies wholly inside the stream's buffer; the run is then
// copied straight from or into that buffer, through the same buffer pointers
// that its getc_unlocked and putc_unlocked macros use, which spares the three
// nested calls and the lock of fread and fwrite. Any other case takes the
// unlocked stdio call. Measured against the plain path above with callgrind
// (bench/portable.sh): case (a), 200 frames of 800x600, 170 M instructions
// down to 70 M; case (c), 100,000 frames of 4x4, 592 M down to 527 M.
std::size_t platform_read(void* buffer, std::size_t count, std::FILE* in) {
    std::ptrdiff_t buffered = in->_IO_read_end - in->_IO_read_ptr;
    if (buffered >= 0 && count <= static_cast<std::size_t>(buffered)) {
        std::memcpy(buffer, in->_IO_read_ptr, count);
        in->_IO_read_ptr += count;
        return count;
    }
    return fread_unlocked(buffer, 1, count, in);
}

std::size_t platform_write(const void* buffer, std::size_t count, std::FILE* out) {
    std::ptrdiff_t room = out->_IO_write_end - out->_IO_write_ptr;
    if (room >= 0 && count <= static_cast<std::size_t>(room)) {
        std::memcpy(out->_IO_write_ptr, buffer, count);
        out->_IO_write_ptr += count;
        return count;
    }
    return fwrite_unlocked(buffer, 1, count, out);
}

#endif

int platform_seek(std::FILE* in, std::int64_t offset) {
    return fseeko(in, static_cast<off_t>(offset), SEEK_SET) == 0 ? 0 : -1;
}

// File names are bytes here: a UTF-8 name reaches the file system as it is.
std::FILE* platform_fopen(const char* name, const char* mode) {
    std::FILE* file = std::fopen(name, mode);
    if (file == nullptr) last_error = errno;
    return file;
}

const char* platform_error_text() { return std::strerror(last_error); }

bool platform_is_directory(std::FILE* file) {
    struct stat file_stat;
    if (fstat(fileno(file), &file_stat) != 0 || !S_ISDIR(file_stat.st_mode)) return false;
    last_error = EISDIR;
    return true;
}

int platform_identify(const char* name, platform_file_id& id) {
    struct stat file_stat;
    if (stat(name, &file_stat) != 0) return -1;
    id.volume = static_cast<std::uint64_t>(file_stat.st_dev);
    id.index = static_cast<std::uint64_t>(file_stat.st_ino);
    id.regular = S_ISREG(file_stat.st_mode);
    return 0;
}

bool platform_is_terminal(std::FILE* file) { return isatty(fileno(file)) == 1; }

// Arguments arrive as the bytes the shell passed; streams have no text mode.
void platform_start(int& /*argc*/, char**& /*argv*/) {}
