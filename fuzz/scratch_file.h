// A temporary file with a path, for code that opens files by name; removed
// when the target exits.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

class scratch_file {
public:
    explicit scratch_file(const char* name) {
        const char* folder = std::getenv("TMPDIR");
        path_ = std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") + "/" + name + ".XXXXXX";
        fd_ = mkstemp(path_.data());
        if (fd_ < 0) {
            std::perror("mkstemp");
            std::abort();
        }
    }
    ~scratch_file() {
        close(fd_);
        unlink(path_.c_str());
    }
    scratch_file(const scratch_file&) = delete;
    scratch_file& operator=(const scratch_file&) = delete;

    // Replaces the contents with `size` bytes from `data`.
    void assign(const void* data, std::size_t size) {
        if (ftruncate(fd_, 0) != 0) std::abort();
        const auto* p = static_cast<const char*>(data);
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = pwrite(fd_, p + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
    }

    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
    int fd_ = -1;
};
