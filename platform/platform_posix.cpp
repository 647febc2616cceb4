// The platform module on POSIX systems (Linux, the BSDs, macOS).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform.h"

namespace {

int last_error = 0;  // errno of the last failure, for platform_error_text

// The file a signal removes, prepared beforehand: the handler may only call
// what is safe in a signal handler (unlink, sigaction, raise).
std::vector<char> signal_remove_name;
volatile std::sig_atomic_t signal_remove_set = 0;
constexpr int removal_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous_actions[3];
bool handlers_installed = false;

void remove_and_end(int signal_number) {
    if (signal_remove_set != 0) unlink(signal_remove_name.data());
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigaction(signal_number, &default_action, nullptr);
    // Delivered once the handler returns, with the default action: the end
    // the signal would have brought.
    raise(signal_number);
}

std::string folder_of(const std::string& name) {
    std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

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
// unlocked stdio call. It stays while it saves wall time against the plain
// path above, side by side (bench/portable.sh, docs/benchmarks.md).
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

platform_input platform_file_input(std::FILE* in) {
    platform_input input;
    input.read = [](void* context, void* buffer, std::size_t count) {
        return platform_read(buffer, count, static_cast<std::FILE*>(context));
    };
    input.failed = [](void* context) { return std::ferror(static_cast<std::FILE*>(context)) != 0; };
    input.context = in;
    return input;
}

int platform_seek(std::FILE* in, std::int64_t offset) {
    return fseeko(in, static_cast<off_t>(offset), SEEK_SET) == 0 ? 0 : -1;
}

#if defined(FLIPBOOK_PORTABLE_IO)

int platform_write_runs(std::FILE* out, const platform_run* runs, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (std::fwrite(runs[i].bytes, 1, runs[i].count, out) != runs[i].count) return -1;
    return 0;
}

#else

int platform_write_runs(std::FILE* out, const platform_run* runs, std::size_t count) {
    if (count == 0) return 0;
    if (std::fflush(out) != 0) return -1;
    int descriptor = fileno(out);
    off_t start = ftello(out);  // -1 for a pipe, which has no position
    off_t total = 0;
    // Up to this many runs a call; a call that writes less than it was given
    // is continued where it stopped.
    constexpr std::size_t batch = 64;
    iovec parts[batch];
    std::size_t next = 0;  // the first run not yet handed to writev
    std::size_t done = 0;  // bytes of runs[next] already written
    while (next < count) {
        std::size_t n = 0;
        for (std::size_t i = next; i < count && n < batch; ++i, ++n) {
            std::size_t skip = i == next ? done : 0;
            parts[n].iov_base = const_cast<char*>(static_cast<const char*>(runs[i].bytes) + skip);
            parts[n].iov_len = runs[i].count - skip;
        }
        ssize_t written = writev(descriptor, parts, static_cast<int>(n));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return -1;
        total += written;
        auto left = static_cast<std::size_t>(written);
        while (next < count && left >= runs[next].count - done) {
            left -= runs[next].count - done;
            done = 0;
            ++next;
        }
        done += left;
    }
    // The stream keeps count of the position from what it wrote itself, so it
    // is told where these runs left it.
    if (start >= 0 && fseeko(out, start + total, SEEK_SET) != 0) return -1;
    return 0;
}

#endif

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
    id.rereadable = !S_ISFIFO(file_stat.st_mode) && !S_ISSOCK(file_stat.st_mode);
    return 0;
}

int platform_stamp(std::FILE* file, platform_file_stamp& stamp) {
    struct stat file_stat;
    if (fstat(fileno(file), &file_stat) != 0) return -1;
    stamp.volume = static_cast<std::uint64_t>(file_stat.st_dev);
    stamp.index = static_cast<std::uint64_t>(file_stat.st_ino);
    stamp.size = static_cast<std::uint64_t>(file_stat.st_size);
#if defined(__APPLE__)
    const struct timespec& modified = file_stat.st_mtimespec;
#else
    const struct timespec& modified = file_stat.st_mtim;
#endif
    stamp.modified = static_cast<std::int64_t>(modified.tv_sec) * 1000000000 + modified.tv_nsec;
    return 0;
}

std::string platform_link_target(const char* name) {
    std::string target = name;
    // A bound on the chain, as the system puts one on the links it follows.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat link_stat;
        if (lstat(target.c_str(), &link_stat) != 0 || !S_ISLNK(link_stat.st_mode)) break;
        std::vector<char> buffer(static_cast<std::size_t>(link_stat.st_size > 0 ? link_stat.st_size : 255) + 1);
        ssize_t length = readlink(target.c_str(), buffer.data(), buffer.size());
        if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) break;
        std::string next(buffer.data(), static_cast<std::size_t>(length));
        // A relative target is relative to the folder of the link.
        if (next[0] == '/' || target.find('/') == std::string::npos) {
            target = next;
        } else {
            target = folder_of(target);
            target += '/';
            target += next;
        }
    }
    return target;
}

std::FILE* platform_create_beside(const char* target, std::string& name) {
    std::string pattern = folder_of(target) + "/.flipbook-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // The signals wait until the handler knows the new file, so that none
    // can end the process between the two and leave the file behind.
    sigset_t held;
    sigset_t previous;
    sigemptyset(&held);
    for (int signal_number : removal_signals) sigaddset(&held, signal_number);
    sigprocmask(SIG_BLOCK, &held, &previous);
    int descriptor = mkstemp(buffer.data());
    if (descriptor >= 0) platform_remove_on_signal(buffer.data());
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (descriptor < 0) {
        last_error = errno;
        return nullptr;
    }
    name = buffer.data();
    // mkstemp makes the file readable by its owner only.
    struct stat target_stat;
    mode_t mode;
    if (stat(target, &target_stat) == 0) {
        mode = target_stat.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    std::FILE* file = fchmod(descriptor, mode) == 0 ? fdopen(descriptor, "wb") : nullptr;
    if (file == nullptr) {
        last_error = errno;
        close(descriptor);
        unlink(name.c_str());
        platform_remove_on_signal(nullptr);
    }
    return file;
}

int platform_replace(const char* name, const char* target) {
    if (rename(name, target) == 0) return 0;
    last_error = errno;
    return -1;
}

int platform_remove(const char* name) { return unlink(name) == 0 ? 0 : -1; }

void platform_remove_on_signal(const char* name) {
    if (name == nullptr) {
        signal_remove_set = 0;
        if (!handlers_installed) return;
        for (std::size_t i = 0; i < 3; ++i) sigaction(removal_signals[i], &previous_actions[i], nullptr);
        handlers_installed = false;
        return;
    }
    signal_remove_set = 0;
    signal_remove_name.assign(name, name + std::strlen(name) + 1);
    signal_remove_set = 1;
    if (handlers_installed) return;
    struct sigaction action = {};
    action.sa_handler = remove_and_end;
    sigemptyset(&action.sa_mask);
    for (int signal_number : removal_signals) sigaddset(&action.sa_mask, signal_number);
    for (std::size_t i = 0; i < 3; ++i) {
        sigaction(removal_signals[i], nullptr, &previous_actions[i]);
        if (previous_actions[i].sa_handler == SIG_IGN) continue;  // as nohup leaves a hang-up
        sigaction(removal_signals[i], &action, nullptr);
    }
    handlers_installed = true;
}

bool platform_is_terminal(std::FILE* file) { return isatty(fileno(file)) == 1; }

// Arguments arrive as the bytes the shell passed; streams have no text mode.
void platform_start(int& /*argc*/, char**& /*argv*/) {}
