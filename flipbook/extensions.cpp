// Builds comment and looping extensions in local storage and writes them
// through the codec.
#include "extensions.h"

#include <algorithm>
#include <cstdarg>
#include <vector>

#include "gif.h"

namespace {

constexpr int comment_area = 255;  // the text and its terminating zero

}  // namespace

// The credit comment is given as a printf format (the compiler checks its
// arguments), so the function takes a variable argument list.
int write_text_comment(std::FILE* out, const char* format, ...) {  // NOLINT(cert-dcl50-cpp)
    // One length byte, then the text; the text's terminating zero doubles as the
    // chain's terminator, so the text is never copied.
    std::uint8_t chain[1 + comment_area];
    std::va_list args;
    va_start(args, format);
    int length = std::vsnprintf(reinterpret_cast<char*>(chain + 1), comment_area, format, args);
    va_end(args);
    if (length < 0) length = 0;
    if (length > comment_area - 1) length = comment_area - 1;
    chain[0] = static_cast<std::uint8_t>(length);
    chain[1 + length] = 0;

    gif_comment comment{gif_extension_introducer, gif_label_comment, chain};
    return gif_write_comment(comment, out) != 0 ? 1 : 0;
}

int write_comment_text(std::FILE* out, const std::string& text) {
    constexpr std::size_t sub_block_max = 255;
    std::vector<std::uint8_t> chain;
    chain.reserve(text.size() + text.size() / sub_block_max + 2);
    for (std::size_t at = 0; at < text.size(); at += sub_block_max) {
        std::size_t part = std::min(sub_block_max, text.size() - at);
        chain.push_back(static_cast<std::uint8_t>(part));
        chain.insert(chain.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                     text.begin() + static_cast<std::ptrdiff_t>(at + part));
    }
    chain.push_back(0);
    gif_comment comment{gif_extension_introducer, gif_label_comment, chain.data()};
    return gif_write_comment(comment, out) != 0 ? 1 : 0;
}

int write_loop_extension(std::FILE* out, std::uint16_t count) {
    // One 3-byte sub-block: sub-block id 1, the count low byte first; then the terminator.
    std::uint8_t data[5] = {0x03, 0x01, static_cast<std::uint8_t>(count & 0xFF),
                            static_cast<std::uint8_t>(count >> 8), 0x00};
    gif_application loop{gif_extension_introducer,
                         gif_label_application,
                         0x0B,
                         {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E'},
                         {'2', '.', '0'},
                         data};
    return gif_write_application(loop, out);
}
