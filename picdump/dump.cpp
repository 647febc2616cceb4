// Walks a GIF file block by block and prints one framed section per block.
#include "dump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gif.h"
#include "gif_tokens.h"
#include "input.h"
#include "platform.h"

namespace {

constexpr const char* rule = "+----------------------\n";

// The memory that the file being reported on is read through, one file at
// a time: a read call per block of this size.
constexpr std::size_t input_buffer_size = std::size_t{128} * 1024;

// The length of the well-formed UTF-8 sequence that starts at p[i] and ends
// before p[count] and before any zero byte; 0 when there is none.
int utf8_length(const unsigned char* p, int i, int count) {
    unsigned char c = p[i];
    int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // The range of the second byte, narrower after E0, ED, F0 and F4.
    unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (c < 0xC2 || c > 0xF4 || count - i < length) return 0;
    if (p[i + 1] < low || p[i + 1] > high) return 0;
    for (int k = 2; k < length; ++k)
        if (p[i + k] < 0x80 || p[i + k] > 0xBF) return 0;
    return length;
}

// Writes at most `count` bytes of `text`, stopping at a zero byte, as "%.*s"
// does; with escaping on, control characters become visible escapes. C1
// controls count too, both as single bytes (which an 8-bit terminal obeys)
// and encoded in UTF-8 (U+0080 to U+009F, which a UTF-8 terminal may obey);
// every other UTF-8 character is written unchanged, and so are other bytes
// from 0xA0 up, which are text in Latin-1.
void print_text(bool escape_controls, const void* text, int count) {
    const auto* p = static_cast<const unsigned char*>(text);
    if (!escape_controls) {
        std::printf("%.*s", count, reinterpret_cast<const char*>(p));
        return;
    }
    for (int i = 0; i < count && p[i] != 0; ++i) {
        unsigned char c = p[i];
        int length = c >= 0x80 ? utf8_length(p, i, count) : 0;
        if (length == 2 && c == 0xC2 && p[i + 1] <= 0x9F) {
            std::printf("\\x%02x\\x%02x", c, p[i + 1]);
            ++i;
        } else if (length > 0) {
            std::fwrite(p + i, 1, static_cast<std::size_t>(length), stdout);
            i += length - 1;
        } else if ((c < 0x20 && c != '\t') || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
            std::printf("\\x%02x", c);
        } else {
            std::putchar(c);
        }
    }
}

void print_text(bool escape_controls, const char* text) { print_text(escape_controls, text, 0x7FFFFFFF); }

// Messages on standard error: standard output is flushed first so that the two
// streams keep their order when they go to the same place, and standard error
// after, for a system where it is buffered (a console on Windows).
void print_error(const char* format, const char* value, const char* reason = "") {
    std::fflush(stdout);
    std::fprintf(stderr, format, value, reason);
    std::fflush(stderr);
}

void print_packed(std::uint8_t packed) {
    std::printf("|               packed:  %02Xh (%s)\n", packed, bits_string(packed).text);
}

const char* sorted_text(bool sorted) { return sorted ? "sorted" : "unsorted"; }

// The report of one file: its input, read through `input`, the tokenizer
// that walks its blocks, and what the sections share.
struct report {
    gif_input in;
    gif_tokenizer tokens;
    gif_token token;
    bool escape_controls = false;
    int image_number = 0;
    gif_colour_table table;
    std::uint8_t input[input_buffer_size];
};

// A sub-block of the open block, copied out of the reader (whose next read
// may overwrite it): an extension's fixed fields, or the first data
// sub-block that the report shows. Fields it lacks read as 0; fields that the
// end of the file cut off read as 0xFF, as bytes past the end always do.
struct sub_block {
    std::uint8_t data[255];
    int length = 0;
    bool cut = false;

    int byte(int at) const { return at < length ? data[at] : cut ? 0xFF : 0; }
    int word(int at) const { return byte(at) | (byte(at + 1) << 8); }
};

// Pulls the next sub-block of the open block into `block`, as gif_next_piece:
// 1, 0 at the terminator (an empty block), -1 when the file ends or fails first.
int pull_sub_block(report& r, sub_block& block) {
    gif_piece piece;
    int step = gif_next_piece(r.tokens, r.token, piece);
    block.length = static_cast<int>(piece.length);
    block.cut = step < 0;
    if (piece.length > 0) std::memcpy(block.data, piece.data, piece.length);
    return step;
}

// Passes over the rest of the open block's chain: false when the file ends
// or fails before its terminator.
bool pass_chain(report& r) {
    gif_piece piece;
    return gif_pass_pieces(r.tokens, r.token, piece) == 0;
}

// Each section returns false when it ended the report of the file.

// The descriptor of an image that the end of the file cut short, as far as
// it goes: the bytes past the end read as 0xFF.
gif_image_desc cut_descriptor(report& r) {
    gif_image_desc desc{};
    r.in.at = r.token.offset + 1;
    gif_read_image_desc(desc, r.in);
    return desc;
}

// An image whose head (descriptor, local table, code size) the end of the
// file cut short is shown as far as it goes, with the missing bytes read as
// 0xFF; a read error ends the report where it struck.
bool dump_image(report& r) {
    const gif_token& t = r.token;
    bool cut = t.kind == gif_token_kind::cut;
    bool failed = cut && gif_input_failed(r.in);
    if (failed && t.end == t.offset) {
        std::printf("Error reading image descriptor\n");
        return false;
    }
    gif_image_desc desc = cut && t.end == t.offset ? cut_descriptor(r) : t.desc;
    ++r.image_number;
    std::printf("+- IMAGE # %03d --------\n", r.image_number);
    std::printf("|                 left: %3d\n", desc.left);
    std::printf("|                  top: %3d\n", desc.top);
    std::printf("|                width: %3d\n", desc.width);
    std::printf("|               height: %3d\n", desc.height);
    print_packed(desc.packed);
    std::printf("|           interlaced: %3s\n", (desc.packed & 0x40) ? "yes" : "no");
    if (desc.packed & 0x80) {
        int entries = gif_table_entries(desc.packed);
        std::printf("|   local colour table: %3d %s entries\n", entries, sorted_text(desc.packed & 0x20));
        if (failed && t.end == t.table_offset) {
            std::printf("Error reading local colour table\n");
            return false;
        }
    } else {
        std::printf("|   local colour table: none\n");
    }
    std::printf("|    LZW min code size: %3d\n", cut ? 0xFF : t.code_size);

    // Image data is only counted, one sub-block at a time.
    if (cut || !pass_chain(r)) {
        std::printf("Error reading image block\n");
        return false;
    }
    std::printf("|        # data blocks: %3llu\n", static_cast<unsigned long long>(t.sub_blocks));
    std::printf("%s", rule);
    return true;
}

// The fixed fields are the first sub-block, the text the second.
bool dump_plain_text(report& r) {
    sub_block fields;
    sub_block text;
    if (pull_sub_block(r, fields) < 0 || pull_sub_block(r, text) < 0 || !pass_chain(r) || gif_input_failed(r.in)) {
        std::printf("Error reading plain text block\n");
        return false;
    }
    std::printf("+- PLAIN TEXT ---------\n");
    std::printf("|            grid left: %3d\n", fields.word(0));
    std::printf("|             grid top: %3d\n", fields.word(2));
    std::printf("|           grid width: %3d\n", fields.word(4));
    std::printf("|          grid height: %3d\n", fields.word(6));
    std::printf("|           cell width: %3d\n", fields.byte(8));
    std::printf("|          cell height: %3d\n", fields.byte(9));
    std::printf("|      fg colour index: %3d\n", fields.byte(10));
    std::printf("|      bg colour index: %3d\n", fields.byte(11));
    std::printf("|                 text: ");
    print_text(r.escape_controls, text.data, text.length);
    std::printf("\n%s", rule);
    return true;
}

// The first sub-block is shown.
bool dump_comment(report& r) {
    sub_block text;
    if (pull_sub_block(r, text) < 0 || !pass_chain(r) || gif_input_failed(r.in)) {
        std::printf("Error reading comment\n");
        return false;
    }
    std::printf("+- COMMENT ------------\n");
    std::printf("|                 size: %3d\n", text.length);
    std::printf("|                 text: ");
    print_text(r.escape_controls, text.data, text.length);
    std::printf("\n%s", rule);
    return true;
}

// A graphic control cut short is shown as far as it goes, and ends the report.
bool dump_graphic_control(report& r) {
    sub_block fields;
    bool whole = pull_sub_block(r, fields) >= 0 && pass_chain(r);
    if (!whole && gif_input_failed(r.in)) {
        std::printf("Error reading graphic control\n");
        return false;
    }
    int packed = fields.byte(0);
    int delay = fields.word(1);
    int disposal = (packed & 0x1C) >> 2;
    std::printf("+- GRAPHIC EXT --------\n");
    std::printf("|           delay time: %3d (%d.%02ds)\n", delay, delay / 100, delay % 100);
    std::printf("|   transparent colour: %3d\n", fields.byte(3));
    std::printf("|         transparency:\t%3s\n", (packed & 0x01) ? "on" : "off");
    std::printf("|           user input: %3s\n", (packed & 0x02) ? "on" : "off");
    std::printf("|      disposal method: %3d (%s)\n", disposal, disposal_name(disposal));
    print_packed(static_cast<std::uint8_t>(packed));
    std::printf("%s", rule);
    if (whole) return true;
    std::printf("Unexpected end of file\n");
    return false;
}

// The identifier and authentication code are the first sub-block; the first
// data sub-block is shown.
bool dump_application(report& r) {
    sub_block fields;
    sub_block data;
    if (pull_sub_block(r, fields) < 0 || pull_sub_block(r, data) < 0 || !pass_chain(r) || gif_input_failed(r.in)) {
        std::printf("Error reading application extension\n");
        return false;
    }
    std::printf("+- APPLICATION EXT ----\n");
    std::printf("|           identifier: ");
    print_text(r.escape_controls, fields.data, std::min(fields.length, 8));
    std::printf("\n|             authcode: ");
    print_text(r.escape_controls, fields.data + 8, std::max(std::min(fields.length, 11) - 8, 0));
    std::printf("\n|            data size: %3d\n", data.length);
    std::printf("|                 data: ");
    if (data.length == 0) std::printf("\n");
    for (int i = 0; i < data.length; ++i) std::printf("%d%c", data.data[i], i + 1 < data.length ? ',' : '\n');
    // A looping extension's count in words: browsers play the animation
    // that many times more than once, and 0 forever.
    bool loop_id = fields.length == 11 && (std::memcmp(fields.data, "NETSCAPE2.0", 11) == 0 ||
                                           std::memcmp(fields.data, "ANIMEXTS1.0", 11) == 0);
    if (loop_id && data.length == 3 && data.data[0] == 1) {
        long count = data.data[1] | (data.data[2] << 8);
        if (count == 0)
            std::printf("|                plays: forever\n");
        else
            std::printf("|                plays: %ld times (loop count %ld)\n", count + 1, count);
    }
    std::printf("%s", rule);
    return true;
}

bool dump_extension(report& r) {
    switch (r.token.extension) {
    case gif_extension_kind::plain_text: return dump_plain_text(r);
    case gif_extension_kind::comment: return dump_comment(r);
    case gif_extension_kind::graphic_control: return dump_graphic_control(r);
    case gif_extension_kind::application: return dump_application(r);
    case gif_extension_kind::unknown: break;
    }
    std::printf("Unknown extension: %d\n", r.token.label);
    // Its fixed block, if any, is passed over as the first sub-block.
    if (!pass_chain(r)) {
        std::printf("Unexpected end of file\n");
        return false;
    }
    return true;
}

// Bytes where a block should start, one line each.
void dump_stray(report& r) {
    gif_piece piece;
    while (gif_next_piece(r.tokens, r.token, piece) > 0)
        for (std::size_t i = 0; i < piece.length; ++i) std::printf("Unknown block identifier: %d\n", piece.data[i]);
}

// The blocks after the global colour table, through the tokenizer; every
// chain is read to its end here, so a block cut short at its head is the only
// cut that the tokenizer gives.
void walk_blocks(report& r) {
    gif_tokens_start(r.tokens, r.in.reader, r.in.at, true);
    for (;;) {
        gif_next_token(r.tokens, r.token);
        switch (r.token.kind) {
        case gif_token_kind::trailer: std::printf("\n"); return;
        case gif_token_kind::image:
            if (!dump_image(r)) return;
            break;
        case gif_token_kind::extension:
            if (!dump_extension(r)) return;
            break;
        case gif_token_kind::stray: dump_stray(r); break;
        case gif_token_kind::cut:
            if (r.token.cut_kind == gif_token_kind::image) {
                dump_image(r);
                return;
            }
            // An extension without its label.
            std::printf("Unexpected end of file\n");
            return;
        case gif_token_kind::end:
            // No trailer: the file ends (or cannot be read) between blocks.
            std::printf("Unexpected end of file\n");
            return;
        }
    }
}

}  // namespace

const char* disposal_name(int disposal) {
    switch (disposal) {
    case 0: return "unspecified";
    case 1: return "do nothing";
    case 2: return "background";
    case 3: return "restore";
    default: return "reserved";
    }
}

bits_text bits_string(std::uint8_t value) {
    bits_text bits;
    for (int i = 0; i < 8; ++i) bits.text[i] = (value & (0x80 >> i)) ? '1' : '0';
    bits.text[8] = '\0';
    return bits;
}

namespace {

void report_file(report& r, const char* path) {
    std::printf("+- GIF HEADER ---------\n");
    std::printf("|             filename: ");
    print_text(r.escape_controls, path);
    std::printf("\n");

    gif_header header;
    if (gif_read_header(header, r.in) != 0) {
        // A read error is reported with its reason once the file is done.
        const char* fault = gif_header_fault(header, r.in);
        if (fault != nullptr) print_error("ERROR: cannot read GIF header: %s\n", fault);
        return;
    }
    std::printf("|            signature: ");
    print_text(r.escape_controls, header.signature, 3);
    std::printf("\n|              version: ");
    print_text(r.escape_controls, header.version, 3);
    std::printf("\n|         screen width: %3d\n", header.screen_width);
    std::printf("|        screen height: %3d\n", header.screen_height);
    print_packed(header.packed);
    if (header.packed & 0x80) {
        int bits = (header.packed & 0x07) + 1;
        int entries = 1 << bits;
        std::printf("|  global colour table: %3d %s entries of %d bits\n", entries, sorted_text(header.packed & 0x08),
                    bits);
        if (gif_read_colour_table(r.table, static_cast<std::int16_t>(entries), r.in) != 0) {
            std::printf("Error reading global colour table\n");
            return;
        }
    } else {
        std::printf("|  global colour table: none\n");
    }
    std::printf("%s", rule);
    walk_blocks(r);
}

}  // namespace

int dump_gif(const char* path, bool escape_controls) {
    // Declared before the stream, so that the stream is closed before its buffer goes.
    report r;
    r.escape_controls = escape_controls;
    input_file input = open_input(path);
    if (input.stream == nullptr) {
        print_error("ERROR: cannot open %s: %s\n", path, platform_error_text());
        return 1;
    }
    gif_start_input(r.in, read_input(input), 0, r.input, input_buffer_size);
    report_file(r, path);
    if (!gif_input_failed(r.in)) return 0;
    print_error("ERROR: cannot read %s: %s\n", path, platform_stream_error_text());
    return 1;
}
