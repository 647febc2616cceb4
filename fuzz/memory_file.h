// A file that lives in memory and has a path, for code that opens files by name.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

class memory_file {
public:
    explicit memory_file(const char* name) : fd_(memfd_create(name, 0)) {
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }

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
    int fd_;
    std::string path_;
};
