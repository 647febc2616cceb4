#include "argument_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "frame_list.h"
#include "platform.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void argument_reader::refuse_file(const char* reason) const {
    std::fprintf(stderr, "%s: %s\n", param_name_, reason);
    std::exit(1);
}

// Reads the next line, however long, into line_ without its newline.
// False when nothing could be read. A zero byte ends the run: a parameter file
// is text, and a stream of zero bytes (/dev/zero) would otherwise never end.
bool argument_reader::read_whole_line() {
    std::FILE* in = param_file_.get();
    line_.clear();
    bool newline = false;
    // Characters are gathered in a small run and appended a run at a time:
    // appending them one by one cost more than reading them.
    char run[256];
    std::size_t used = 0;
    try {
        for (;;) {
            int c = platform_getc(in);
            // The end of the file, a zero byte and a newline all lie at or below '\n'.
            if (c <= '\n') {
                if (c == EOF) break;
                if (c == '\0') refuse_file("not a text file (it holds a zero byte)");
                if (c == '\n') {
                    newline = true;
                    break;
                }
            }
            run[used++] = static_cast<char>(c);
            if (used == sizeof run) {
                line_.append(run, used);
                used = 0;
            }
        }
        line_.append(run, used);
    } catch (const std::bad_alloc&) {
        fail_allocation();
    }
    // A read error counts as the end of the file; the line it hit is dropped.
    if (std::ferror(in)) return false;
    if (!newline) return !line_.empty();
    // Files written on other systems end their lines with a carriage return and a newline.
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    return true;
}

// Reads the next non-empty line into line_; false at the end of the file
// or on a read error, after closing it.
bool argument_reader::read_line() {
    while (read_whole_line()) {
        if (!line_.empty()) {
            scan_ = line_.data();
            line_held_ = true;
            return true;
        }
    }
    param_file_.reset();
    line_held_ = false;
    return false;
}

// The next token of the current line, or nullptr when only blanks are left.
// The tokens already handed out may have been changed in place by their users,
// so only `scan_`, which always stands beyond them, is read here.
char* argument_reader::next_token_of_line() {
    while (is_blank(*scan_)) ++scan_;
    char* token = scan_;
    // Runs without quotes are passed in one step; a quote turns quoting on or off.
    bool quoted = false;
    bool has_quote = false;
    for (;;) {
        scan_ += quoted ? std::strcspn(scan_, "\"") : std::strcspn(scan_, " \t\"");
        if (*scan_ == '\0') break;
        if (*scan_ == '"') {
            quoted = !quoted;
            has_quote = true;
            ++scan_;
            continue;
        }
        *scan_++ = '\0';
        break;
    }
    if (*token == '\0') return nullptr;
    if (!has_quote) return token;
    if (*token == '"') ++token;
    char* last_quote = std::strrchr(token, '"');
    if (last_quote != nullptr) *last_quote = '\0';
    return token;
}

char* argument_reader::next() {
    while (true) {
        if (!param_file_) {
            if (taken_ >= argc_ - 1) return nullptr;
            char* argument = argv_[++taken_];
            if (argument[0] != '@') return argument;
            const char* name = argument + 1;
            param_file_.reset(platform_fopen(name, "r"));
            if (!param_file_) {
                std::fprintf(stderr, "%s: %s\n", name, platform_error_text());
                std::exit(1);
            }
            param_name_ = name;
            // A directory opens, but every read of it fails.
            if (platform_is_directory(param_file_.get())) refuse_file(platform_error_text());
            line_held_ = false;
            continue;
        }
        if (!line_held_ && !read_line()) continue;
        char* token = next_token_of_line();
        if (token != nullptr) return token;
        line_held_ = false;
    }
}
