#include "argument_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "frame_list.h"
#include "platform.h"

namespace {

int arg_index = 0;  // command-line arguments taken; argv[0] is never taken
platform_file param_file;
// The current line of the parameter file, whole and terminated. Cleared, not
// freed, between lines, so it holds as much memory as the longest line read.
std::string line_buffer;
char* scan = nullptr;         // where the search for the next token of the line begins
bool line_held = false;       // whether line_buffer still holds tokens to hand out
const char* param_name = "";  // the open parameter file's name, for messages

bool is_blank(char c) { return c == ' ' || c == '\t'; }

[[noreturn]] void refuse_file(const char* reason) {
    std::fprintf(stderr, "%s: %s\n", param_name, reason);
    std::exit(1);
}

// Reads the next line, however long, into line_buffer without its newline.
// False when nothing could be read. A zero byte ends the run: a parameter file
// is text, and a stream of zero bytes (/dev/zero) would otherwise never end.
bool read_whole_line() {
    std::FILE* in = param_file.get();
    line_buffer.clear();
    bool newline = false;
    try {
        for (;;) {
            int c = platform_getc(in);
            if (c == EOF) break;
            if (c == '\0') refuse_file("not a text file (it holds a zero byte)");
            if (c == '\n') {
                newline = true;
                break;
            }
            line_buffer.push_back(static_cast<char>(c));
        }
    } catch (const std::bad_alloc&) {
        fail_allocation();
    }
    // A read error counts as the end of the file; the line it hit is dropped.
    if (std::ferror(in)) return false;
    if (!newline) return !line_buffer.empty();
    // Files written on other systems end their lines with a carriage return and a newline.
    if (!line_buffer.empty() && line_buffer.back() == '\r') line_buffer.pop_back();
    return true;
}

// Reads the next non-empty line into line_buffer; false at the end of the file
// or on a read error, after closing it.
bool read_line() {
    while (read_whole_line()) {
        if (!line_buffer.empty()) {
            scan = line_buffer.data();
            line_held = true;
            return true;
        }
    }
    param_file.reset();
    line_held = false;
    return false;
}

// The next token of the current line, or nullptr when only blanks are left.
// The tokens already handed out may have been changed in place by their users,
// so only `scan`, which always stands beyond them, is read here.
char* next_token_of_line() {
    while (is_blank(*scan)) ++scan;
    char* token = scan;
    bool quoted = false;
    for (; *scan != '\0'; ++scan) {
        if (*scan == '"') {
            quoted = !quoted;
        } else if (!quoted && is_blank(*scan)) {
            *scan++ = '\0';
            break;
        }
    }
    if (*token == '\0') return nullptr;
    if (*token == '"') ++token;
    char* last_quote = std::strrchr(token, '"');
    if (last_quote != nullptr) *last_quote = '\0';
    return token;
}

}  // namespace

char* next_argument(int argc, char** argv) {
    while (true) {
        if (!param_file) {
            if (arg_index >= argc - 1) return nullptr;
            char* argument = argv[++arg_index];
            if (argument[0] != '@') return argument;
            const char* name = argument + 1;
            param_file.reset(platform_fopen(name, "r"));
            if (!param_file) {
                std::fprintf(stderr, "%s: %s\n", name, platform_error_text());
                std::exit(1);
            }
            param_name = name;
            // A directory opens, but every read of it fails.
            if (platform_is_directory(param_file.get())) refuse_file(platform_error_text());
            line_held = false;
            continue;
        }
        if (!line_held && !read_line()) continue;
        char* token = next_token_of_line();
        if (token != nullptr) return token;
        line_held = false;
    }
}

void reset_argument_reader() {
    param_file.reset();
    arg_index = 0;
    line_buffer.clear();
    line_held = false;
    scan = nullptr;
}
