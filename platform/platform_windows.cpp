// The platform module on Windows. Names and arguments are UTF-8 inside the
// programs and UTF-16 at the system's interface; files are opened through the
// wide-character API so that every name reaches the file system whole, and
// failures are described in the system's own words.
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"

namespace {

DWORD last_error = 0;  // GetLastError of the last failure, for platform_error_text
// A failure that was a folder where a file was wanted: the system says only
// "Access denied", so the text is the one other systems give. An
// application's own code (bit 29), which no system error has.
constexpr DWORD error_is_folder = 0x20000001;
std::string error_text;

// The arguments converted to UTF-8; they live until the process ends, as argv does.
std::vector<std::string> argument_storage;
std::vector<char*> argument_pointers;

UINT console_output_code_page = 0;  // restored at exit when it was changed
constexpr std::size_t console_buffer_size = std::size_t{64} * 1024;

// UTF-8 to UTF-16; false when the text is not well-formed UTF-8.
bool widen(const char* text, std::wstring& wide) {
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (length <= 0) return false;
    wide.assign(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), length);
    wide.pop_back();
    return true;
}

std::string narrow(const wchar_t* wide) {
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
    text.pop_back();
    return text;
}

// NOLINTNEXTLINE(performance-no-int-to-ptr): the C run-time library gives the handle as an integer.
HANDLE handle_of(std::FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

void restore_console_code_page() { SetConsoleOutputCP(console_output_code_page); }

// What a signal that ends the process does first, prepared beforehand.
std::string signal_message;
std::wstring signal_remove_name;
std::wstring signal_remove_also_name;
volatile std::sig_atomic_t signal_message_set = 0;
volatile std::sig_atomic_t signal_remove_set = 0;
volatile std::sig_atomic_t signal_remove_also_set = 0;
constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGBREAK};
constexpr std::size_t cleanup_signal_count = sizeof cleanup_signals / sizeof cleanup_signals[0];
void (*previous_handlers[cleanup_signal_count])(int) = {SIG_DFL, SIG_DFL, SIG_DFL};
bool handlers_installed = false;

void clean_up_and_end(int signal_number) {
    // The file is open with delete sharing: it goes when the process closes it.
    if (signal_remove_set != 0) DeleteFileW(signal_remove_name.c_str());
    if (signal_remove_also_set != 0) DeleteFileW(signal_remove_also_name.c_str());
    if (signal_message_set != 0) _write(2, signal_message.data(), static_cast<unsigned>(signal_message.size()));
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void update_handlers() {
    bool wanted = signal_message_set != 0 || signal_remove_set != 0 || signal_remove_also_set != 0;
    if (wanted == handlers_installed) return;
    for (std::size_t i = 0; i < cleanup_signal_count; ++i) {
        if (!wanted) {
            std::signal(cleanup_signals[i], previous_handlers[i]);
            continue;
        }
        previous_handlers[i] = std::signal(cleanup_signals[i], clean_up_and_end);
        if (previous_handlers[i] == SIG_IGN) std::signal(cleanup_signals[i], SIG_IGN);
    }
    handlers_installed = wanted;
}

std::wstring folder_of(const std::wstring& name) {
    std::size_t separator = name.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return L".";
    if (separator == 0 || (separator == 2 && name[1] == L':')) return name.substr(0, separator + 1);
    return name.substr(0, separator);
}

}  // namespace

// Windows reads through the stream, made unbuffered so that every read goes
// straight into the caller's memory.
platform_input platform_descriptor_input(platform_descriptor& state, std::FILE* in) {
    std::setvbuf(in, nullptr, _IONBF, 0);
    state.stream = in;
    state.failed = false;
    platform_input input;
    input.read = [](void* context, void* buffer, std::size_t count) {
        return std::fread(buffer, 1, count, static_cast<platform_descriptor*>(context)->stream);
    };
    input.failed = [](void* context) { return std::ferror(static_cast<platform_descriptor*>(context)->stream) != 0; };
    input.context = &state;
    return input;
}

int platform_descriptor_seek(platform_descriptor& state, std::int64_t offset) {
    return _fseeki64(state.stream, offset, SEEK_SET) == 0 ? 0 : -1;
}

bool platform_input_is_directory(const platform_descriptor& state) { return platform_is_directory(state.stream); }

// Windows has no gathered write for a stream's descriptor: each run is written
// through the stream.
int platform_write_runs(std::FILE* out, const platform_run* runs, std::size_t count, std::uint64_t& written) {
    written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t wrote = std::fwrite(runs[i].bytes, 1, runs[i].count, out);
        written += wrote;
        if (wrote != runs[i].count) return -1;
    }
    return 0;
}

// Modes "r" (a text file: carriage returns before newlines dropped), "rb",
// "wb" and "r+b", as the programs use them; the file is shared, as fopen shares it.
std::FILE* platform_fopen(const char* name, const char* mode) {
    std::wstring wide_name;
    if (!widen(name, wide_name)) {
        last_error = ERROR_NO_UNICODE_TRANSLATION;
        return nullptr;
    }
    bool writing = mode[0] == 'w';
    bool updating = std::strchr(mode, '+') != nullptr;
    bool binary = std::strchr(mode, 'b') != nullptr;
    DWORD access = updating ? GENERIC_READ | GENERIC_WRITE : writing ? GENERIC_WRITE : GENERIC_READ;
    HANDLE handle = CreateFileW(wide_name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        last_error = GetLastError();
        DWORD attributes = GetFileAttributesW(wide_name.c_str());
        if (last_error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            last_error = error_is_folder;
        return nullptr;
    }
    int flags = (updating ? _O_RDWR : writing ? _O_WRONLY : _O_RDONLY) | (binary ? _O_BINARY : _O_TEXT);
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (descriptor < 0) {
        last_error = ERROR_TOO_MANY_OPEN_FILES;
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, mode);
    if (file == nullptr) {
        last_error = ERROR_TOO_MANY_OPEN_FILES;
        _close(descriptor);
    }
    return file;
}

const char* platform_error_text() {
    if (last_error == error_is_folder) return "Is a directory";
    wchar_t* message = nullptr;
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, last_error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (length == 0 || message == nullptr) {
        error_text = "error " + std::to_string(last_error);
        return error_text.c_str();
    }
    error_text = narrow(message);
    LocalFree(message);
    // The system's texts end in a full stop and a line end; the message adds its own.
    while (!error_text.empty() &&
           (error_text.back() == '\n' || error_text.back() == '\r' || error_text.back() == ' '))
        error_text.pop_back();
    return error_text.c_str();
}

// The C run-time library sets errno for a failed transfer as it does elsewhere.
const char* platform_stream_error_text() { return std::strerror(errno != 0 ? errno : EIO); }

std::FILE* platform_standard_input() {
    _setmode(_fileno(stdin), _O_BINARY);
    return stdin;
}

// A folder does not open as a file here; this answers for streams opened otherwise.
bool platform_is_directory(std::FILE* file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle_of(file), &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    last_error = error_is_folder;
    return true;
}

// A file is known by its volume's serial number and its index on that volume,
// whatever name led to it: another case, another separator, ".\", a hard link.
int platform_identify(const char* name, platform_file_id& id) {
    std::wstring wide_name;
    if (!widen(name, wide_name)) return -1;
    // No access asked for: the query needs none, and a file open elsewhere answers too.
    HANDLE handle = CreateFileW(wide_name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(handle, &info) != 0;
    DWORD type = GetFileType(handle);
    bool disk = type == FILE_TYPE_DISK;
    CloseHandle(handle);
    if (!known && disk) return -1;
    if (known) {
        id.volume = info.dwVolumeSerialNumber;
        id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    } else {
        // A device or pipe (NUL, CON) has no index: each query gives one of
        // its own, so that it is never taken for another file.
        static std::uint64_t device_count = 0;
        id.volume = ~std::uint64_t{0};
        id.index = ++device_count;
        info.dwFileAttributes = 0;
    }
    id.regular = disk && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    id.rereadable = type != FILE_TYPE_PIPE;
    return 0;
}

int platform_identify_stream(std::FILE* file, platform_file_id& id) {
    HANDLE handle = handle_of(file);
    BY_HANDLE_FILE_INFORMATION info;
    DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) return -1;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    id.rereadable = true;
    return 0;
}

int platform_stamp(std::FILE* file, platform_file_stamp& stamp) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle_of(file), &info) == 0) return -1;
    stamp.volume = info.dwVolumeSerialNumber;
    stamp.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    std::uint64_t written =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    stamp.modified = static_cast<std::int64_t>(written);
    return 0;
}

// Links are followed by the system when the file is opened; a replacement
// puts the new file in place of the name given.
std::string platform_link_target(const char* name) { return name; }

std::string platform_folder_of(const std::string& name) {
    std::wstring wide_name;
    if (!widen(name.c_str(), wide_name)) return ".";
    return narrow(folder_of(wide_name).c_str());
}

int platform_output_descriptor(const char* name) { return std::strcmp(name, "-") == 0 ? 1 : -1; }

std::FILE* platform_open_descriptor(int descriptor) {
    int copy = _dup(descriptor);
    if (copy < 0) {
        last_error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    _setmode(copy, _O_BINARY);
    std::FILE* file = _fdopen(copy, "wb");
    if (file == nullptr) {
        last_error = ERROR_TOO_MANY_OPEN_FILES;
        _close(copy);
    }
    return file;
}

bool platform_is_standard_output(const char* name) { return platform_output_descriptor(name) == 1; }

// Windows keeps a file's owner and access list with the file that a new one
// replaces under MoveFileExW's rules; what it cannot carry over is the other
// names of a hard-linked file, and a read-only file is refused.
int platform_inspect_file(const char* name, platform_file_facts& facts) {
    std::wstring wide_name;
    if (!widen(name, wide_name)) {
        last_error = ERROR_NO_UNICODE_TRANSLATION;
        return -1;
    }
    HANDLE handle = CreateFileW(wide_name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        last_error = GetLastError();
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(handle, &info) != 0;
    if (!known) last_error = GetLastError();
    CloseHandle(handle);
    if (!known) return -1;
    facts = {};
    facts.writable = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    if (!facts.writable) last_error = ERROR_ACCESS_DENIED;
    facts.other_names = info.nNumberOfLinks > 1;
    return 0;
}

std::string platform_temporary_folder() {
    wchar_t buffer[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) return ".";
    return narrow(buffer);
}

std::FILE* platform_create_in(const std::string& folder_name, const char* /*model*/, std::string& name) {
    std::wstring folder;
    if (!widen(folder_name.c_str(), folder)) {
        last_error = ERROR_NO_UNICODE_TRANSLATION;
        return nullptr;
    }
    if (folder.empty()) folder = L".";
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    std::wstring prefix = folder + L".flipbook-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        std::wstring wide_name = prefix + std::to_wstring(attempt) + L".tmp";
        HANDLE handle = CreateFileW(wide_name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            last_error = GetLastError();
            if (last_error == ERROR_FILE_EXISTS) continue;
            return nullptr;
        }
        name = narrow(wide_name.c_str());
        platform_remove_on_signal(name.c_str());
        int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (descriptor < 0) {
            last_error = ERROR_TOO_MANY_OPEN_FILES;
            CloseHandle(handle);
            DeleteFileW(wide_name.c_str());
            platform_remove_on_signal(nullptr);
            return nullptr;
        }
        std::FILE* file = _fdopen(descriptor, "wb");
        if (file == nullptr) {
            last_error = ERROR_TOO_MANY_OPEN_FILES;
            _close(descriptor);
            DeleteFileW(wide_name.c_str());
            platform_remove_on_signal(nullptr);
        }
        return file;
    }
    return nullptr;
}

std::FILE* platform_scratch_file() {
    std::wstring folder;
    if (!widen(platform_temporary_folder().c_str(), folder)) {
        last_error = ERROR_NO_UNICODE_TRANSLATION;
        return nullptr;
    }
    if (folder.empty()) folder = L".";
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    std::wstring prefix = folder + L".flipbook-" + std::to_wstring(GetCurrentProcessId()) + L"-scratch-";
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        std::wstring wide_name = prefix + std::to_wstring(attempt) + L".tmp";
        // Deleted by the system when its last handle closes, the process's end included.
        HANDLE handle = CreateFileW(wide_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            last_error = GetLastError();
            if (last_error == ERROR_FILE_EXISTS) continue;
            return nullptr;
        }
        int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
        if (descriptor < 0) {
            last_error = ERROR_TOO_MANY_OPEN_FILES;
            CloseHandle(handle);
            return nullptr;
        }
        std::FILE* file = _fdopen(descriptor, "w+b");
        if (file == nullptr) {
            last_error = ERROR_TOO_MANY_OPEN_FILES;
            _close(descriptor);
        }
        return file;
    }
    return nullptr;
}

int platform_keep_owner(std::FILE* /*file*/, const char* /*model*/) { return 0; }

int platform_sync(std::FILE* file) {
    if (std::fflush(file) != 0 || !FlushFileBuffers(handle_of(file))) {
        last_error = GetLastError();
        return -1;
    }
    return 0;
}

// A folder's entries reach the disk with the files' own metadata here.
int platform_sync_folder(const char* /*name*/) { return 0; }

int platform_truncate(std::FILE* file, std::int64_t size) {
    if (std::fflush(file) != 0 || _chsize_s(_fileno(file), size) != 0) {
        last_error = ERROR_WRITE_FAULT;
        return -1;
    }
    return 0;
}

int platform_replace(const char* name, const char* target) {
    std::wstring wide_name;
    std::wstring wide_target;
    if (!widen(name, wide_name) || !widen(target, wide_target)) {
        last_error = ERROR_NO_UNICODE_TRANSLATION;
        return -1;
    }
    if (MoveFileExW(wide_name.c_str(), wide_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    last_error = GetLastError();
    return -1;
}

int platform_remove(const char* name) {
    std::wstring wide_name;
    if (!widen(name, wide_name)) return -1;
    return DeleteFileW(wide_name.c_str()) ? 0 : -1;
}

void platform_message_on_signal(const char* message) {
    signal_message_set = 0;
    signal_message = message != nullptr ? message : "";
    signal_message_set = message != nullptr ? 1 : 0;
    if (message == nullptr) signal_remove_set = 0;
    update_handlers();
}

void platform_remove_on_signal(const char* name) {
    signal_remove_set = 0;
    if (name != nullptr && widen(name, signal_remove_name)) signal_remove_set = 1;
    update_handlers();
}

void platform_remove_also_on_signal(const char* name) {
    signal_remove_also_set = 0;
    if (name != nullptr && widen(name, signal_remove_also_name)) signal_remove_also_set = 1;
    update_handlers();
}

// Windows has no signal for a file-size limit: a write beyond one fails.
void platform_fail_writes_beyond_limit() {}

bool platform_is_terminal(std::FILE* file) {
    DWORD mode;
    return GetConsoleMode(handle_of(file), &mode) != 0;
}

void platform_start(int& argc, char**& argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        argument_storage.clear();
        for (int i = 0; i < count; ++i) argument_storage.push_back(narrow(wide[i]));
        LocalFree(wide);
        argument_pointers.clear();
        for (std::string& argument : argument_storage) argument_pointers.push_back(argument.data());
        argument_pointers.push_back(nullptr);
        argc = count;
        argv = argument_pointers.data();
    }
    // No newline translation: a report is the same bytes as on other systems,
    // and what it copies from a file passes unchanged into a file or a pipe.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // File names and texts are written as UTF-8; a console shows them so only
    // with its output code page set to UTF-8, which is put back at exit.
    bool console_out = platform_is_terminal(stdout);
    bool console_err = platform_is_terminal(stderr);
    if (console_out || console_err) {
        console_output_code_page = GetConsoleOutputCP();
        if (console_output_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
            std::atexit(restore_console_code_page);
    }
    // An unbuffered stream is written a byte at a time, and a console shows a
    // UTF-8 character only when it arrives whole; so a stream to a console
    // gets a buffer. Standard error is flushed by whoever needs its order kept.
    if (console_out) std::setvbuf(stdout, nullptr, _IOFBF, console_buffer_size);
    if (console_err) std::setvbuf(stderr, nullptr, _IOFBF, console_buffer_size);
}

// The C library on Windows offers no such setting.
void platform_keep_freed_memory() {}
