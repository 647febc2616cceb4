// The platform module on POSIX systems (Linux, the BSDs, macOS).
#include <fcntl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif
#include <sys/uio.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"

namespace {

int last_error = 0;  // errno of the last failure, for platform_error_text

// What a signal that ends the process does first, prepared beforehand: the
// handler may only call what is safe in a signal handler (write, unlink,
// sigaction, raise). Changed only while those signals are held.
std::string signal_message;
std::string signal_remove_name;
std::string signal_remove_also_name;
bool signal_message_set = false;
bool signal_remove_set = false;
bool signal_remove_also_set = false;
constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t cleanup_signal_count = sizeof cleanup_signals / sizeof cleanup_signals[0];
struct sigaction previous_actions[cleanup_signal_count];
bool handlers_installed = false;

void clean_up_and_end(int signal_number) {
    if (signal_remove_set) unlink(signal_remove_name.c_str());
    if (signal_remove_also_set) unlink(signal_remove_also_name.c_str());
    if (signal_message_set) {
        const char* text = signal_message.data();
        std::size_t left = signal_message.size();
        while (left > 0) {
            ssize_t written = write(STDERR_FILENO, text, left);
            if (written <= 0) break;
            text += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigaction(signal_number, &default_action, nullptr);
    // Delivered once the handler returns, with the default action: the end
    // the signal would have brought.
    raise(signal_number);
}

// Holds the signals that clean up while it lives.
class held_signals {
public:
    held_signals() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal_number : cleanup_signals) sigaddset(&held, signal_number);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~held_signals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    held_signals(const held_signals&) = delete;
    held_signals& operator=(const held_signals&) = delete;

private:
    sigset_t previous_;
};

// Installs the handlers while a message or a file is set, and restores the
// earlier ones when neither is. Called with the signals held.
void update_handlers() {
    bool wanted = signal_message_set || signal_remove_set || signal_remove_also_set;
    if (wanted == handlers_installed) return;
    if (!wanted) {
        for (std::size_t i = 0; i < cleanup_signal_count; ++i)
            sigaction(cleanup_signals[i], &previous_actions[i], nullptr);
        handlers_installed = false;
        return;
    }
    struct sigaction action = {};
    action.sa_handler = clean_up_and_end;
    sigemptyset(&action.sa_mask);
    for (int signal_number : cleanup_signals) sigaddset(&action.sa_mask, signal_number);
    for (std::size_t i = 0; i < cleanup_signal_count; ++i) {
        sigaction(cleanup_signals[i], nullptr, &previous_actions[i]);
        if (previous_actions[i].sa_handler == SIG_IGN) continue;  // as nohup leaves a hang-up
        sigaction(cleanup_signals[i], &action, nullptr);
    }
    handlers_installed = true;
}

// Moves `path` one link on, when it names a symbolic link: true, with the
// link's target, relative to the link's folder when it is relative.
bool follow_link(std::string& path) {
    struct stat link_stat;
    if (lstat(path.c_str(), &link_stat) != 0 || !S_ISLNK(link_stat.st_mode)) return false;
    std::vector<char> buffer(static_cast<std::size_t>(link_stat.st_size > 0 ? link_stat.st_size : 255) + 1);
    ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return false;
    std::string next(buffer.data(), static_cast<std::size_t>(length));
    if (next[0] == '/' || path.find('/') == std::string::npos) {
        path = next;
    } else {
        path = platform_folder_of(path);
        path += '/';
        path += next;
    }
    return true;
}

// A descriptor number written in decimal, the whole of `text`: the number, or -1.
int descriptor_number(const std::string& text) {
    if (text.empty() || text.size() > 9) return -1;
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

// The descriptor that a path names by itself, with the system's own names for
// the descriptors of the process: /dev/fd/N, /proc/self/fd/N,
// /proc/thread-self/fd/N, /proc/PID/fd/N with this process's id, and
// /dev/stdin, /dev/stdout, /dev/stderr. -1 for any other path.
int descriptor_of_path(std::string path) {
    // Repeated slashes and "./" parts name the same file.
    std::string clean;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '/' && !clean.empty() && clean.back() == '/') continue;
        if (path[i] == '.' && (i + 1 == path.size() || path[i + 1] == '/') && !clean.empty() && clean.back() == '/') {
            continue;
        }
        clean += path[i];
    }
    if (clean == "/dev/stdin") return 0;
    if (clean == "/dev/stdout") return 1;
    if (clean == "/dev/stderr") return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
        std::size_t length = std::strlen(prefix);
        if (clean.compare(0, length, prefix) == 0) return descriptor_number(clean.substr(length));
    }
    if (clean.compare(0, 6, "/proc/") != 0) return -1;
    std::string own = "/proc/" + std::to_string(getpid()) + "/fd/";
    if (clean.compare(0, own.size(), own) == 0) return descriptor_number(clean.substr(own.size()));
    return -1;
}

}  // namespace

platform_input platform_descriptor_input(platform_descriptor& state, std::FILE* in) {
    state.stream = in;
    state.descriptor = fileno(in);
    state.failed = false;
    platform_input input;
    input.read = [](void* context, void* buffer, std::size_t count) {
        auto& from = *static_cast<platform_descriptor*>(context);
        for (;;) {
            ssize_t n = ::read(from.descriptor, buffer, count);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno == EINTR) continue;
            from.failed = true;
            return std::size_t{0};
        }
    };
    input.failed = [](void* context) { return static_cast<platform_descriptor*>(context)->failed; };
    input.context = &state;
    return input;
}

int platform_descriptor_seek(platform_descriptor& state, std::int64_t offset) {
    state.failed = false;
    return lseek(state.descriptor, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset) ? 0 : -1;
}

bool platform_input_is_directory(const platform_descriptor& state) {
    return state.stream != nullptr && platform_is_directory(state.stream);
}

int platform_write_runs(std::FILE* out, const platform_run* runs, std::size_t count, std::uint64_t& written) {
    written = 0;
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
        ssize_t wrote = writev(descriptor, parts, static_cast<int>(n));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = EIO;
            return -1;
        }
        total += wrote;
        written = static_cast<std::uint64_t>(total);
        auto left = static_cast<std::size_t>(wrote);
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

// File names are bytes here: a UTF-8 name reaches the file system as it is.
std::FILE* platform_fopen(const char* name, const char* mode) {
    std::FILE* file = std::fopen(name, mode);
    if (file == nullptr) last_error = errno;
    return file;
}

const char* platform_error_text() { return std::strerror(last_error); }

const char* platform_stream_error_text() { return std::strerror(errno != 0 ? errno : EIO); }

std::FILE* platform_standard_input() { return stdin; }

bool platform_is_directory(std::FILE* file) {
    struct stat file_stat;
    if (fstat(fileno(file), &file_stat) != 0 || !S_ISDIR(file_stat.st_mode)) return false;
    last_error = EISDIR;
    return true;
}

namespace {

// What identifies a file, from its status.
int identify_status(const struct stat& file_stat, platform_file_id& id) {
    id.volume = static_cast<std::uint64_t>(file_stat.st_dev);
    id.index = static_cast<std::uint64_t>(file_stat.st_ino);
    id.regular = S_ISREG(file_stat.st_mode);
    id.rereadable = !S_ISFIFO(file_stat.st_mode) && !S_ISSOCK(file_stat.st_mode);
    return 0;
}

}  // namespace

int platform_identify(const char* name, platform_file_id& id) {
    struct stat file_stat;
    if (stat(name, &file_stat) != 0) return -1;
    return identify_status(file_stat, id);
}

int platform_identify_stream(std::FILE* file, platform_file_id& id) {
    struct stat file_stat;
    if (fstat(fileno(file), &file_stat) != 0) return -1;
    return identify_status(file_stat, id);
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
    int depth = 0;
    while (depth < 40 && follow_link(target)) ++depth;
    return target;
}

std::string platform_folder_of(const std::string& name) {
    std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

int platform_output_descriptor(const char* name) {
    if (std::strcmp(name, "-") == 0) return 1;
    std::string path = name;
    // Each link on the way is followed by its text, up to a name that the
    // system resolves to a descriptor itself; reading that one would give the
    // file behind the descriptor instead.
    for (int depth = 0; depth < 40; ++depth) {
        int descriptor = descriptor_of_path(path);
        if (descriptor >= 0) return descriptor;
        if (!follow_link(path)) return -1;
    }
    return -1;
}

std::FILE* platform_open_descriptor(int descriptor) {
    int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) {
        last_error = errno;
        return nullptr;
    }
    std::FILE* file = fdopen(copy, "wb");
    if (file == nullptr) {
        last_error = errno;
        close(copy);
    }
    return file;
}

bool platform_is_standard_output(const char* name) {
    int descriptor = platform_output_descriptor(name);
    if (descriptor == 1) return true;
    struct stat output_stat;
    struct stat standard_stat;
    return descriptor >= 0 && fstat(descriptor, &output_stat) == 0 && fstat(STDOUT_FILENO, &standard_stat) == 0 &&
           output_stat.st_dev == standard_stat.st_dev && output_stat.st_ino == standard_stat.st_ino;
}

int platform_inspect_file(const char* name, platform_file_facts& facts) {
    struct stat file_stat;
    if (stat(name, &file_stat) != 0) {
        last_error = errno;
        return -1;
    }
    facts = {};
    facts.writable = faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0;
    if (!facts.writable) last_error = errno;
    facts.other_names = file_stat.st_nlink > 1;
    uid_t user = geteuid();
    if (user != 0) {
        bool in_group = file_stat.st_gid == getegid();
        int count = getgroups(0, nullptr);
        std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
        if (count > 0 && getgroups(count, groups.data()) == count) {
            for (gid_t group : groups) in_group = in_group || group == file_stat.st_gid;
        }
        facts.owner_not_kept = file_stat.st_uid != user || !in_group;
    }
#if defined(__linux__)
    // The security label that every file has on some systems is given to a
    // new file too; any other attribute (an access-control list among them) is not.
    ssize_t size = listxattr(name, nullptr, 0);
    if (size > 0) {
        std::vector<char> names(static_cast<std::size_t>(size));
        size = listxattr(name, names.data(), names.size());
        for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
            if (std::strcmp(names.data() + at, "security.selinux") != 0) facts.attributes = true;
        }
    }
#endif
#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
    // A file mounted over a name on the same file system as its folder.
    struct statx mount_facts;
    if (statx(AT_FDCWD, name, 0, STATX_BASIC_STATS, &mount_facts) == 0 &&
        (mount_facts.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        facts.mount_point = (mount_facts.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    struct stat folder_stat;
    if (stat(platform_folder_of(name).c_str(), &folder_stat) == 0 && folder_stat.st_dev != file_stat.st_dev)
        facts.mount_point = true;
    return 0;
}

std::string platform_temporary_folder() {
    const char* folder = std::getenv("TMPDIR");
    if (folder != nullptr && folder[0] != '\0') return folder;
    return P_tmpdir;
}

namespace {

// Makes a new file of a unique name in `folder`, readable by its owner only,
// and before any signal can end the process either has it removed on a signal
// (`kept`) or unlinks it: its descriptor, or -1 with last_error set.
int make_unique_file(const std::string& folder, bool kept, std::string& name) {
    std::string pattern = folder + (folder.empty() || folder.back() != '/' ? "/" : "") + ".flipbook-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int descriptor;
    {
        held_signals held;
        descriptor = mkstemp(buffer.data());
        if (descriptor >= 0 && kept) platform_remove_on_signal(buffer.data());
        if (descriptor >= 0 && !kept) unlink(buffer.data());
    }
    if (descriptor < 0) {
        last_error = errno;
        return -1;
    }
    name = buffer.data();
    return descriptor;
}

}  // namespace

std::FILE* platform_create_in(const std::string& folder, const char* model, std::string& name) {
    int descriptor = make_unique_file(folder, true, name);
    if (descriptor < 0) return nullptr;
    // mkstemp makes the file readable by its owner only, as a file with no model stays.
    struct stat model_stat;
    mode_t mode = 0600;
    if (model != nullptr && stat(model, &model_stat) == 0) {
        mode = model_stat.st_mode & 07777;
    } else if (model != nullptr) {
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

std::FILE* platform_scratch_file() {
    std::string name;
    int descriptor = make_unique_file(platform_temporary_folder(), false, name);
    if (descriptor < 0) return nullptr;
    std::FILE* file = fdopen(descriptor, "w+b");
    if (file == nullptr) {
        last_error = errno;
        close(descriptor);
    }
    return file;
}

int platform_keep_owner(std::FILE* file, const char* model) {
    struct stat model_stat;
    struct stat file_stat;
    int descriptor = fileno(file);
    if (stat(model, &model_stat) != 0 || fstat(descriptor, &file_stat) != 0) return -1;
    if (model_stat.st_uid == file_stat.st_uid && model_stat.st_gid == file_stat.st_gid) return 0;
    if (fchown(descriptor, model_stat.st_uid, model_stat.st_gid) != 0) return -1;
    // A change of owner clears the set-user and set-group bits.
    return fchmod(descriptor, model_stat.st_mode & 07777) == 0 ? 0 : -1;
}

int platform_sync(std::FILE* file) {
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) {
        last_error = errno;
        return -1;
    }
    return 0;
}

int platform_sync_folder(const char* name) {
    int folder = open(platform_folder_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        last_error = errno;
        return -1;
    }
    int result = fsync(folder);
    if (result != 0) last_error = errno;
    close(folder);
    return result == 0 ? 0 : -1;
}

int platform_truncate(std::FILE* file, std::int64_t size) {
    if (std::fflush(file) != 0 || ftruncate(fileno(file), static_cast<off_t>(size)) != 0) {
        last_error = errno;
        return -1;
    }
    return 0;
}

int platform_replace(const char* name, const char* target) {
    if (rename(name, target) == 0) return 0;
    last_error = errno;
    return -1;
}

int platform_remove(const char* name) { return unlink(name) == 0 ? 0 : -1; }

void platform_message_on_signal(const char* message) {
    held_signals held;
    signal_message_set = false;
    signal_message = message != nullptr ? message : "";
    signal_message_set = message != nullptr;
    if (message == nullptr) signal_remove_set = false;
    update_handlers();
}

void platform_remove_on_signal(const char* name) {
    held_signals held;
    signal_remove_set = false;
    signal_remove_name = name != nullptr ? name : "";
    signal_remove_set = name != nullptr;
    update_handlers();
}

void platform_remove_also_on_signal(const char* name) {
    held_signals held;
    signal_remove_also_set = false;
    signal_remove_also_name = name != nullptr ? name : "";
    signal_remove_also_set = name != nullptr;
    update_handlers();
}

void platform_fail_writes_beyond_limit() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, nullptr);
}

bool platform_is_terminal(std::FILE* file) { return isatty(fileno(file)) == 1; }

// Arguments arrive as the bytes the shell passed; streams have no text mode.
void platform_start(int& /*argc*/, char**& /*argv*/) {}

void platform_keep_freed_memory() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}
