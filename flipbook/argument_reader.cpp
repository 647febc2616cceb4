#include "argument_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform.h"

namespace {

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

constexpr int line_size = 256;  // 255 characters and a terminator

int arg_index = 0;  // command-line arguments taken; argv[0] is never taken
std::unique_ptr<std::FILE, file_closer> param_file;
char line_buffer[line_size] = "";
char* scan = line_buffer;
const char* param_name = "";  // the open parameter file's name, for messages

bool is_blank(char c) { return c == ' ' || c == '\t'; }

[[noreturn]] void refuse_file(const char* reason) {
    std::fprintf(stderr, "%s: %s\n", param_name, reason);
    std::exit(1);
}

// Reads the next piece of a line into line_buffer as fgets does: at most 255
// characters, through the first newline. False when nothing could be read. A
// zero byte ends the run: a parameter file is text, and a stream of zero bytes
// (/dev/zero) would otherwise yield empty lines for ever.
bool read_piece() {
    std::FILE* in = param_file.get();
    int length = 0;
    while (length < line_size - 1) {
        int c = platform_getc(in);
        if (c == EOF) break;
        if (c == '\0') refuse_file("not a text file (it holds a zero byte)");
        line_buffer[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line_buffer[length] = '\0';
    return length > 0 && !std::ferror(in);
}

// Reads the next non-empty line into line_buffer; false at the end of the file
// or on a read error, after closing it.
bool read_line() {
    // A read error counts as the end of the file; the line it hit is dropped.
    while (read_piece()) {
        char* newline = std::strchr(line_buffer, '\n');
        if (newline != nullptr) {
            *newline = '\0';
        } else {
            // A piece cut at 255 characters: its carriage return belongs to a
            // line end only when the newline follows right after it.
            newline = line_buffer + std::strlen(line_buffer);
            if (newline != line_buffer && newline[-1] == '\r') {
                int c = std::getc(param_file.get());
                if (c != EOF && c != '\n') std::ungetc(c, param_file.get());
                if (c != '\n') newline = nullptr;
            } else {
                newline = nullptr;
            }
        }
        // Files written on other systems end their lines with a carriage return and a newline.
        if (newline != nullptr && newline != line_buffer && newline[-1] == '\r') newline[-1] = '\0';
        if (line_buffer[0] != '\0') {
            scan = line_buffer;
            return true;
        }
    }
    param_file.reset();
    line_buffer[0] = '\0';
    return false;
}

// The next token of the current line, or nullptr when only blanks are left.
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
            line_buffer[0] = '\0';
            continue;
        }
        if (line_buffer[0] == '\0' && !read_line()) continue;
        char* token = next_token_of_line();
        if (token != nullptr) return token;
        line_buffer[0] = '\0';
    }
}

void reset_argument_reader() {
    param_file.reset();
    arg_index = 0;
    line_buffer[0] = '\0';
    scan = line_buffer;
}
