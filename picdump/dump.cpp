// Walks a GIF file block by block and prints one framed section per block.
#include "dump.h"

#include <cstdio>

#include "gif.h"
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

// The report of one file: its input, read through `input`, and what the
// sections share.
struct report {
    gif_input in;
    bool escape_controls = false;
    int image_number = 0;
    gif_colour_table table;
    // Extension chains are read in pieces, whatever their length: the report
    // shows their first sub-block only.
    std::uint8_t head[gif_chain_head_size];
    std::uint8_t input[input_buffer_size];
};

// Each section returns false when it ended the report of the file.

bool dump_image(report& r) {
    gif_image_desc desc;
    desc.separator = gif_image_separator;
    if (gif_read_image_desc(desc, r.in) != 0) {
        std::printf("Error reading image descriptor\n");
        return false;
    }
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
        if (gif_read_colour_table(r.table, static_cast<std::int16_t>(entries), r.in) != 0) {
            std::printf("Error reading local colour table\n");
            return false;
        }
    } else {
        std::printf("|   local colour table: none\n");
    }
    std::printf("|    LZW min code size: %3d\n", gif_get_byte(r.in) & 0xFF);

    // Image data is only counted, one sub-block at a time.
    gif_chain_walk walk;
    if (gif_skip_chain(walk, r.in) != 0) {
        std::printf("Error reading image block\n");
        return false;
    }
    std::printf("|        # data blocks: %3llu\n", static_cast<unsigned long long>(walk.sub_blocks));
    std::printf("%s", rule);
    return true;
}

bool dump_plain_text(report& r) {
    gif_plain_text text;
    text.introducer = gif_extension_introducer;
    text.label = gif_label_plain_text;
    gif_chain_walk walk;
    int fields = gif_read_plain_text_fields(text, r.in);
    if (gif_read_chain_head(r.head, walk, r.in) != 0 || fields != 0 || gif_input_failed(r.in)) {
        std::printf("Error reading plain text block\n");
        return false;
    }
    text.text = r.head;
    std::printf("+- PLAIN TEXT ---------\n");
    std::printf("|            grid left: %3d\n", text.grid_left);
    std::printf("|             grid top: %3d\n", text.grid_top);
    std::printf("|           grid width: %3d\n", text.grid_width);
    std::printf("|          grid height: %3d\n", text.grid_height);
    std::printf("|           cell width: %3d\n", text.cell_width);
    std::printf("|          cell height: %3d\n", text.cell_height);
    std::printf("|      fg colour index: %3d\n", text.fg_index);
    std::printf("|      bg colour index: %3d\n", text.bg_index);
    std::printf("|                 text: ");
    print_text(r.escape_controls, text.text + 1, text.text[0]);
    std::printf("\n%s", rule);
    return true;
}

bool dump_comment(report& r) {
    gif_comment comment;
    comment.introducer = gif_extension_introducer;
    comment.label = gif_label_comment;
    gif_chain_walk walk;
    if (gif_read_chain_head(r.head, walk, r.in) != 0 || gif_input_failed(r.in)) {
        std::printf("Error reading comment\n");
        return false;
    }
    comment.text = r.head;
    int length = comment.text[0];
    std::printf("+- COMMENT ------------\n");
    std::printf("|                 size: %3d\n", length);
    std::printf("|                 text: ");
    print_text(r.escape_controls, comment.text + 1, length);
    std::printf("\n%s", rule);
    return true;
}

bool dump_graphic_control(report& r) {
    gif_graphic_control control;
    control.introducer = gif_extension_introducer;
    control.label = gif_label_graphic_control;
    if (gif_read_graphic_control(control, r.in) != 0) {
        std::printf("Error reading graphic control\n");
        return false;
    }
    int disposal = (control.packed & 0x1C) >> 2;
    std::printf("+- GRAPHIC EXT --------\n");
    std::printf("|           delay time: %3d (%d.%02ds)\n", control.delay, control.delay / 100, control.delay % 100);
    std::printf("|   transparent colour: %3d\n", control.transparent);
    std::printf("|         transparency:\t%3s\n", (control.packed & 0x01) ? "on" : "off");
    std::printf("|           user input: %3s\n", (control.packed & 0x02) ? "on" : "off");
    std::printf("|      disposal method: %3d (%s)\n", disposal, disposal_name(disposal));
    print_packed(control.packed);
    std::printf("%s", rule);
    return true;
}

bool dump_application(report& r) {
    gif_application app;
    app.introducer = gif_extension_introducer;
    app.label = gif_label_application;
    gif_chain_walk walk;
    int fields = gif_read_application_fields(app, r.in);
    if (gif_read_chain_head(r.head, walk, r.in) != 0 || fields != 0 || gif_input_failed(r.in)) {
        std::printf("Error reading application extension\n");
        return false;
    }
    app.data = r.head;
    int length = app.data[0];
    std::printf("+- APPLICATION EXT ----\n");
    std::printf("|           identifier: ");
    print_text(r.escape_controls, app.identifier, 8);
    std::printf("\n|             authcode: ");
    print_text(r.escape_controls, app.auth_code, 3);
    std::printf("\n|            data size: %3d\n", length);
    std::printf("|                 data: ");
    if (length == 0) std::printf("\n");
    for (int i = 1; i <= length; ++i) std::printf("%d%c", app.data[i], i < length ? ',' : '\n');
    std::printf("%s", rule);
    return true;
}

bool dump_extension(report& r) {
    int label = gif_get_byte(r.in);
    if (label < 0) {
        std::printf("Unexpected end of file\n");
        return false;
    }
    switch (gif_extension_kind_of(label)) {
    case gif_extension_kind::plain_text: return dump_plain_text(r);
    case gif_extension_kind::comment: return dump_comment(r);
    case gif_extension_kind::graphic_control: return dump_graphic_control(r);
    case gif_extension_kind::application: return dump_application(r);
    case gif_extension_kind::unknown: break;
    }
    std::printf("Unknown extension: %d\n", label);
    // Its fixed block, if any, is passed over as the first sub-block.
    gif_chain_walk walk;
    if (gif_skip_chain(walk, r.in) != 0) {
        std::printf("Unexpected end of file\n");
        return false;
    }
    return true;
}

void walk_blocks(report& r) {
    for (;;) {
        int id = gif_get_byte(r.in);
        switch (gif_block_kind_of(id)) {
        case gif_block_kind::trailer: std::printf("\n"); return;
        case gif_block_kind::image:
            if (!dump_image(r)) return;
            break;
        case gif_block_kind::extension:
            if (!dump_extension(r)) return;
            break;
        case gif_block_kind::end:
            // No trailer: the file ends (or cannot be read) between blocks.
            std::printf("Unexpected end of file\n");
            return;
        case gif_block_kind::stray: std::printf("Unknown block identifier: %d\n", id); break;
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
    // A file is read in blocks straight into the report's memory; standard
    // input keeps its stream's buffer, as it outlives this report.
    if (input.owned) std::setvbuf(input.stream, nullptr, _IONBF, 0);
    gif_start_input(r.in, platform_file_input(input.stream), 0, r.input, input_buffer_size);
    report_file(r, path);
    if (!std::ferror(input.stream)) return 0;
    print_error("ERROR: cannot read %s: %s\n", path, platform_stream_error_text());
    return 1;
}
