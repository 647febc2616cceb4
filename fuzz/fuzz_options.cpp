// The argument reader and the option parser on arbitrary parameter-file text
// and arguments.
//
// Input layout: the bytes up to the first zero byte are the parameter file;
// the bytes after it are the command-line arguments, separated by zero bytes.
// Without arguments the command line is the parameter file alone.
//
// Two paths end the process on purpose and are kept out of reach: every
// argument that begins with "@" names the parameter file, which always opens
// (an unopenable one ends the run with status 1), and an input whose repeat
// counts could grow the frame list by millions of frames is refused (memory
// exhaustion in the list parsers ends the run with status 1).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame_list.h"
#include "options.h"
#include "scratch_file.h"

namespace {

constexpr int repeat_limit = 256;

// Every "*" may start a repeat count of a value list, wherever the tokens are cut.
bool has_large_repeat(const std::string& text) {
    for (std::size_t star = text.find('*'); star != std::string::npos; star = text.find('*', star + 1)) {
        if (read_number(text.c_str() + star + 1) > repeat_limit) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static scratch_file parameters("fuzz_options_parameters");
    // A copy with a zero byte after it, so that every piece is a terminated text.
    std::string text(reinterpret_cast<const char*>(data), size);
    if (has_large_repeat(text)) return -1;

    std::size_t file_end = text.find('\0');
    parameters.assign(text.data(), file_end == std::string::npos ? size : file_end);
    const std::string file_argument = std::string("@") + parameters.path();

    std::vector<std::string> arguments = {"flipbook"};
    if (file_end != std::string::npos) {
        for (std::size_t start = file_end + 1; start <= size;) {
            std::size_t end = text.find('\0', start);
            if (end == std::string::npos) end = size;
            std::string argument = text.substr(start, end - start);
            arguments.push_back(argument[0] == '@' ? file_argument : argument);
            start = end + 1;
        }
    }
    if (arguments.size() == 1) arguments.push_back(file_argument);

    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    run_settings settings;
    parse_options(settings, static_cast<int>(arguments.size()), argv.data());
    return 0;
}
