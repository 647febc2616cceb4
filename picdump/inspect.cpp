// One walk over a GIF file for --check and --json. Blocks are taken as
// decoders take them: an extension is its label and a run of sub-blocks, the
// first of which holds its fixed fields. Nothing grows with the file: each
// block is written out (as JSON) when it has been read, and image data is
// decoded for its shape only, one sub-block at a time.
#include "inspect.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "dump.h"
#include "gif.h"
#include "gif_tokens.h"
#include "input.h"
#include "platform.h"

namespace {

using json = nlohmann::ordered_json;

constexpr std::size_t input_buffer_size = std::size_t{128} * 1024;

enum class severity { error, warning };

struct problem {
    severity level;
    const char* name;
    std::uint64_t offset;
    std::uint64_t image;  // the image it concerns, from 1; 0 for none
    std::string text;
};

// Texts of the file go out as UTF-8; bytes that are not UTF-8 become U+FFFD.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string text_of(const void* bytes, std::size_t count) {
    return std::string(static_cast<const char*>(bytes), count);
}

std::string colour_text(const gif_colour& c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
    return text;
}

json colours(const gif_colour_table& table, int entries) {
    json list = json::array();
    for (int i = 0; i < entries; ++i) list.push_back(colour_text(table.entries[i]));
    return list;
}

// A problem's text, from a printf format; the texts are short.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// JSON keeps this many problems of each name; the rest are counted only, so
// that a file with a problem in every block costs no more memory than one
// with a few. The text lines of --check are written as they are found, all.
constexpr std::size_t problems_kept_per_name = 100;

// The problems of one name: how many were kept, and how many left out.
struct problem_tally {
    const char* name;
    std::size_t kept;
    std::uint64_t left_out;
};

// JSON keeps this many bytes of a comment's or plain text's text, cut at a
// character boundary; past them the text is counted only.
constexpr std::size_t text_kept_max = std::size_t{64} * 1024;

// A text gathered from sub-blocks up to text_kept_max bytes, and its whole length.
struct kept_text {
    std::string bytes;
    std::uint64_t length = 0;

    void append(const std::uint8_t* data, std::size_t count) {
        length += count;
        std::size_t room = text_kept_max > bytes.size() ? text_kept_max - bytes.size() : 0;
        bytes.append(reinterpret_cast<const char*>(data), count < room ? count : room);
    }
    bool cut() const { return length > bytes.size(); }
    // The kept bytes, less a UTF-8 sequence that the cut split.
    std::string whole_characters() const {
        if (!cut()) return bytes;
        std::size_t end = bytes.size();
        for (std::size_t back = 1; back <= 3 && back <= end; ++back) {
            auto c = static_cast<unsigned char>(bytes[end - back]);
            if (c < 0x80) break;     // plain ASCII: nothing split
            if (c < 0xC0) continue;  // a continuation byte: look further back
            std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            if (length > back) end -= back;
            break;
        }
        return bytes.substr(0, end);
    }
};

// A graphic control seen and not yet taken by an image or plain text.
struct pending_control {
    bool present = false;
    std::uint64_t offset = 0;
    std::uint16_t delay = 0;
    bool transparency = false;
    int transparent = 0;
    int disposal = 0;
    bool user_input = false;
};

// The graphic control read from its fixed fields: the one in force for the
// next image, until an image or a plain text extension takes it.
pending_control read_control(std::uint64_t offset, int packed, int delay, int transparent) {
    return {true,
            offset,
            static_cast<std::uint16_t>(delay),
            (packed & 0x01) != 0,
            transparent,
            (packed & 0x1C) >> 2,
            (packed & 0x02) != 0};
}

// What an image's JSON says of the graphic control in force for it: its
// timing, disposal, transparency and input flag, or null when there is none.
json control_in_force(const pending_control& control) {
    if (!control.present) return nullptr;
    return json{{"offset", control.offset},
                {"delay", control.delay},
                {"disposal", control.disposal},
                {"disposal_name", disposal_name(control.disposal)},
                {"transparent_index", control.transparency ? json(control.transparent) : json(nullptr)},
                {"user_input", control.user_input}};
}

// The state of one file's walk. Fields in order of size, for packing.
struct inspection {
    const char* path;
    gif_input in;
    // The blocks after the global colour table, and the one in hand.
    gif_tokenizer tokens;
    gif_token token;
    std::uint64_t offset = 0;  // where the walk stands: behind the header and tables, then behind the blocks
    std::uint64_t images = 0;
    std::uint64_t image_in_hand = 0;  // the image being walked, 0 between images
    std::uint64_t total_delay = 0;
    long loop_count = -1;  // -1: no looping extension
    // A short delay of the first image is a problem only once a second image
    // makes the file an animation.
    std::uint64_t first_delay_offset = 0;
    std::vector<problem> problems;  // kept for JSON only, up to problems_kept_per_name of each name
    std::vector<problem_tally> tallies;
    std::uint64_t trailing = 0;  // bytes after the trailer
    pending_control control;
    int errors = 0;
    int warnings = 0;
    int global_entries = 0;  // 0: no global colour table
    int first_delay = 0;
    gif_header header{};
    bool complete = false;  // the walk reached the trailer
    bool stopped_at_stray = false;
    bool header_read = false;
    bool first_block = true;
    bool extensions_reported = false;  // the GIF87a warning, once per file
    bool first_delay_short = false;
    inspect_options options;
    gif_colour_table table{};
    // Images and graphic controls, the blocks an animation is made of, are each
    // written from one object kept for the file: filled again, it allocates no
    // key, which was most of the cost of a block.
    json image_block;
    json graphic_control_block;
    // The decoder's table is large; one serves every image of the file.
    gif_lzw_check lzw;
    std::uint64_t lzw_stop_offset = 0;      // the length byte of the sub-block where decoding stopped
    std::uint8_t input[input_buffer_size];  // what the file is read through
};

// Counts a problem of this name for JSON: true while fewer than
// problems_kept_per_name of the name are kept, after which it is left out.
bool keep_problem(inspection& s, const char* name) {
    auto tally = std::find_if(s.tallies.begin(), s.tallies.end(),
                              [&](const problem_tally& t) { return std::strcmp(t.name, name) == 0; });
    if (tally == s.tallies.end()) tally = s.tallies.insert(s.tallies.end(), {name, 0, 0});
    if (tally->kept == problems_kept_per_name) {
        ++tally->left_out;
        return false;
    }
    ++tally->kept;
    return true;
}

// The text is copied only when the problem is kept: a file may hold one in
// every block.
void report(inspection& s, severity level, const char* name, std::uint64_t offset, std::string_view text) {
    if (level == severity::error)
        ++s.errors;
    else
        ++s.warnings;
    if (s.options.json) {
        if (keep_problem(s, name)) s.problems.push_back({level, name, offset, s.image_in_hand, std::string(text)});
        return;
    }
    if (s.options.sink != nullptr) {
        s.options.sink(s.options.sink_context, {level == severity::error, offset, s.image_in_hand, text});
        return;
    }
    std::printf("%s:%" PRIu64 ": %s: %.*s\n", s.path, offset, level == severity::error ? "error" : "warning",
                static_cast<int>(text.size()), text.data());
}

void error(inspection& s, const char* name, std::uint64_t offset, std::string_view text) {
    report(s, severity::error, name, offset, text);
}

void warning(inspection& s, const char* name, std::uint64_t offset, std::string_view text) {
    report(s, severity::warning, name, offset, text);
}

// Writes one block of the "blocks" array.
void emit_block(inspection& s, const json& block) {
    if (!s.options.json) return;
    std::printf("%s%s", s.first_block ? "" : ",", dump(block).c_str());
    s.first_block = false;
}

json block_head(const char* kind, std::uint64_t offset, std::uint64_t length) {
    return json{{"kind", kind}, {"offset", offset}, {"length", length}};
}

// A block object kept for the file, filled again for the next block of its kind.
json& reused_block(json& block, const char* kind, std::uint64_t offset, std::uint64_t length) {
    if (block.is_null()) block = block_head(kind, offset, length);
    block["offset"] = offset;
    block["length"] = length;
    return block;
}

// A block that the end of the file (or a read error) cut short, reported at
// `offset`: where its missing part starts, or where the file's bytes end.
void block_cut_short(inspection& s, std::uint64_t offset, const std::string& what) {
    if (gif_input_failed(s.in))
        error(s, "unreadable", offset, "read error");
    else
        error(s, "truncated", offset, what + " cut short by the end of the file");
}

// A fixed-size read that met the end of the file: reported, and the walk stops.
bool cut_short(inspection& s, std::uint64_t offset, const char* what) {
    if (!gif_input_failed(s.in) && !s.in.ended) return false;
    block_cut_short(s, offset, what);
    return true;
}

void take_control(inspection& s) {
    s.total_delay += s.control.delay;
    s.control.present = false;
}

void check_delay(inspection& s, std::uint64_t offset, int delay) {
    if (delay > 1) return;
    if (s.images == 1) {
        s.first_delay_short = true;
        s.first_delay_offset = offset;
        s.first_delay = delay;
        return;
    }
    warning(s, "short-delay", offset, format("delay of %d hundredths, which browsers play as 0.1 s", delay));
}

// The data of an image: decoded one sub-block at a time with --check, else
// passed over in the reader's memory; counted always. False when the file
// ends or fails inside it.
bool read_image_data(inspection& s, std::uint64_t number, std::uint64_t pixels, std::uint64_t& data_size) {
    gif_token& t = s.token;
    gif_piece piece;
    int step = 0;
    if (s.options.check) {
        gif_lzw_start(s.lzw, t.code_size, pixels);
        s.lzw_stop_offset = 0;
        for (;;) {
            // The length byte of the sub-block that the next piece is.
            std::int64_t sub_block = s.tokens.open_at;
            if ((step = gif_next_piece(s.tokens, t, piece)) <= 0) break;
            bool stopped = gif_lzw_stopped(s.lzw);
            gif_lzw_feed(s.lzw, piece.data, piece.length);
            if (!stopped && gif_lzw_stopped(s.lzw)) s.lzw_stop_offset = static_cast<std::uint64_t>(sub_block);
        }
    } else {
        step = gif_pass_pieces(s.tokens, t, piece);
    }
    // The chain's bytes less a length byte per sub-block and the terminator
    // (or the length byte of a sub-block cut short).
    data_size = static_cast<std::uint64_t>(t.end - t.chain_offset) - t.sub_blocks;
    if (step == 0 || piece.length_read) --data_size;
    if (step == 0) return true;
    block_cut_short(s, static_cast<std::uint64_t>(t.end), format("image %" PRIu64 ": image data", number));
    return false;
}

// What --check finds in an image's data, once it has all been decoded.
void check_image_data(inspection& s, std::uint64_t image_offset, std::uint64_t number, std::uint64_t pixels,
                      int entries) {
    const gif_token& t = s.token;
    auto data_offset = static_cast<std::uint64_t>(t.chain_offset);
    unsigned long long got = s.lzw.pixels;
    unsigned long long want = pixels;
    // A fault is reported where it lies: at the sub-block that holds the code
    // decoding stopped at, or at the terminator where the data ran out.
    switch (gif_lzw_fault_of(s.lzw)) {
    case gif_lzw_fault::unusable_code_size:
        error(s, "lzw-code-size-unusable", data_offset - 1,
              format("image %" PRIu64 ": LZW minimum code size %d cannot be decoded", number, t.code_size));
        return;
    case gif_lzw_fault::bad_code:
        error(s, "lzw-bad-code", s.lzw_stop_offset,
              format("image %" PRIu64 ": image data uses a code not yet defined, after %llu of %llu pixels", number,
                     got, want));
        break;
    case gif_lzw_fault::early_end:
        error(s, "lzw-early-end", s.lzw_stop_offset,
              format("image %" PRIu64 ": end code after %llu of %llu pixels", number, got, want));
        break;
    case gif_lzw_fault::data_short:
        error(s, "lzw-data-short", static_cast<std::uint64_t>(t.end) - 1,
              format("image %" PRIu64 ": image data ends after %llu of %llu pixels", number, got, want));
        break;
    case gif_lzw_fault::none:
        if (s.lzw.pixels > pixels)
            warning(s, "lzw-excess-pixels", data_offset,
                    format("image %" PRIu64 ": image data goes on past its last pixel (%llu of %llu)", number, got,
                           want));
        if (!s.lzw.end_code)
            warning(s, "lzw-no-end-code", data_offset,
                    format("image %" PRIu64 ": image data has no end code", number));
        break;
    }
    if (entries > 0 && s.lzw.max_index >= entries)
        warning(s, "index-past-table", image_offset,
                format("image %" PRIu64 ": colour index %d is past its %d-entry colour table", number,
                       s.lzw.max_index, entries));
}

// The problems of an image's fields, and of the graphic control in force for
// it, that --check reports.
void check_image_fields(inspection& s, std::uint64_t start, std::uint64_t number, const gif_image_desc& desc,
                        const pending_control& control, int entries) {
    int min_code_size = s.token.code_size;
    if (number == 2 && s.first_delay_short) {
        s.image_in_hand = 1;
        warning(s, "short-delay", s.first_delay_offset,
                format("delay of %d hundredths, which browsers play as 0.1 s", s.first_delay));
        s.image_in_hand = number;
    }
    if (control.present) check_delay(s, control.offset, control.delay);
    if (entries == 0)
        warning(s, "no-colour-table", start,
                format("image %" PRIu64 " has no colour table, local or global", number));
    if (std::uint32_t{desc.left} + desc.width > s.header.screen_width ||
        std::uint32_t{desc.top} + desc.height > s.header.screen_height)
        warning(s, "image-outside-screen", start,
                format("image %" PRIu64 " (%u,%u %ux%u) lies outside the %ux%u logical screen", number,
                       unsigned{desc.left}, unsigned{desc.top}, unsigned{desc.width}, unsigned{desc.height},
                       unsigned{s.header.screen_width}, unsigned{s.header.screen_height}));
    if (control.present && control.transparency && entries > 0 && control.transparent >= entries)
        warning(s, "transparent-past-table", control.offset,
                format("transparent index %d is past the %d-entry colour table of image %" PRIu64,
                       control.transparent, entries, number));
    // Sizes above 8 cannot be decoded at all, which the data's check reports.
    if (min_code_size < 2)
        warning(s, "lzw-code-size", static_cast<std::uint64_t>(s.token.data_offset),
                format("image %" PRIu64 ": LZW minimum code size %d is outside 2 to 8", number, min_code_size));
}

// The JSON block of an image, whole or cut short, as far as it was read.
void emit_image(inspection& s, std::uint64_t number, const json& local, std::uint64_t data_size, bool whole,
                const pending_control& control) {
    const gif_token& t = s.token;
    const gif_image_desc& desc = t.desc;
    json& block = reused_block(s.image_block, "image", static_cast<std::uint64_t>(t.offset),
                               static_cast<std::uint64_t>(t.end - t.offset));
    block["number"] = number;
    block["left"] = desc.left;
    block["top"] = desc.top;
    block["width"] = desc.width;
    block["height"] = desc.height;
    block["packed"] = desc.packed;
    block["interlaced"] = (desc.packed & 0x40) != 0;
    block["local_colour_table"] = local;
    block["local_colour_table_sorted"] = (desc.packed & 0x20) != 0;
    block["lzw_min_code_size"] = t.code_size;
    block["data_size"] = data_size;
    block["data_sub_blocks"] = t.sub_blocks;
    block["graphic_control"] = control_in_force(control);
    if (whole)
        block.erase("cut_short");
    else
        block["cut_short"] = true;
    emit_block(s, block);
}

// An image token, or one that the end of the file cut short in its head
// (descriptor, local table or code size): false when the walk stops.
bool walk_image(inspection& s) {
    const gif_token& t = s.token;
    auto start = static_cast<std::uint64_t>(t.offset);
    bool cut = t.kind == gif_token_kind::cut;
    s.image_in_hand = s.images + 1;
    // A graphic control before an image cut short had its image.
    if (cut) s.control.present = false;
    if (cut && t.end == t.offset) {
        block_cut_short(s, start, "image descriptor");
        return false;
    }
    std::uint64_t number = ++s.images;
    s.image_in_hand = number;
    if (cut) {
        bool table_cut = (t.desc.packed & 0x80) != 0 && t.end == t.table_offset;
        block_cut_short(s, static_cast<std::uint64_t>(t.end), table_cut ? "local colour table" : "image");
        return false;
    }

    int local_entries = 0;
    json local = nullptr;
    if (t.desc.packed & 0x80) {
        local_entries = gif_table_entries(t.desc.packed);
        if (s.options.json) {
            // The tokenizer leaves the table held until the data is pulled.
            auto size = 3 * static_cast<std::size_t>(local_entries);
            const std::uint8_t* held = gif_block_bytes(s.in.reader, t.table_offset, size);
            if (held != nullptr) std::memcpy(s.table.entries, held, size);
            local = colours(s.table, local_entries);
        }
    }
    int entries = local_entries > 0 ? local_entries : s.global_entries;
    pending_control control = s.control;
    take_control(s);
    if (s.options.check) check_image_fields(s, start, number, t.desc, control, entries);

    std::uint64_t pixels = std::uint64_t{t.desc.width} * t.desc.height;
    std::uint64_t data_size = 0;
    bool whole = read_image_data(s, number, pixels, data_size);
    if (whole && s.options.check) check_image_data(s, start, number, pixels, entries);
    s.image_in_hand = 0;
    // A cut image is written too, as far as it goes, as the text report does.
    if (s.options.json) emit_image(s, number, local, data_size, whole, control);
    return whole;
}

// The first sub-block of an extension and its fixed fields, little-endian.
struct extension_body {
    std::uint8_t head[255];
    int head_length = 0;
    int word(int at) const { return at + 1 < head_length ? head[at] | (head[at + 1] << 8) : 0; }
    int byte(int at) const { return at < head_length ? head[at] : 0; }
};

// A block's text; a cut one with its whole length in bytes and a flag.
void put_text(json& block, const kept_text& text) {
    block["text"] = text.whole_characters();
    if (!text.cut()) return;
    block["text_length"] = text.length;
    block["text_cut"] = true;
}

// An extension's chain as read: its first sub-block kept as fixed fields
// (the first text sub-block, for a comment), its text for JSON, and the first
// data sub-block of an application extension.
struct extension_chain {
    extension_body body;
    std::uint64_t data_size = 0;  // bytes of its sub-blocks, length bytes left out
    kept_text text;
    std::vector<int> first_data;
    int first_length = 0;
    int data_blocks = 0;
};

// Keeps what the walk needs of an extension's sub-block.
void take_sub_block(inspection& s, const gif_piece& piece, bool first, extension_chain& chain) {
    gif_extension_kind kind = s.token.extension;
    auto length = static_cast<int>(piece.length);
    chain.data_size += piece.length;
    if (first) chain.first_length = length;
    if (first && kind != gif_extension_kind::comment) {
        chain.body.head_length = length;
        std::memcpy(chain.body.head, piece.data, piece.length);
        return;
    }
    bool keep_text =
        s.options.json && (kind == gif_extension_kind::comment || kind == gif_extension_kind::plain_text);
    if (keep_text) chain.text.append(piece.data, piece.length);
    if (kind == gif_extension_kind::application && chain.data_blocks == 0)
        chain.first_data.assign(piece.data, piece.data + length);
    ++chain.data_blocks;
}

// Reads an extension's chain; false when the file ends or fails inside it.
bool read_extension_chain(inspection& s, extension_chain& chain) {
    gif_piece piece;
    int step = 1;
    for (bool first = true; (step = gif_next_piece(s.tokens, s.token, piece)) > 0; first = false)
        take_sub_block(s, piece, first, chain);
    if (step == 0) return true;
    block_cut_short(s, static_cast<std::uint64_t>(s.token.end), format("extension 0x%02X", s.token.label));
    return false;
}

void graphic_control_read(inspection& s, std::uint64_t start, std::uint64_t length, const extension_body& body) {
    int packed = body.byte(0);
    int delay = body.word(1);
    if (s.options.check && s.control.present)
        warning(s, "double-graphic-control", start, "a second graphic control before one image");
    s.control = read_control(start, packed, delay, body.byte(3));
    if (!s.options.json) return;
    int disposal = (packed & 0x1C) >> 2;
    json& control = reused_block(s.graphic_control_block, "graphic_control", start, length);
    control["delay"] = delay;
    control["transparent_index"] = body.byte(3);
    control["transparency"] = (packed & 0x01) != 0;
    control["user_input"] = (packed & 0x02) != 0;
    control["disposal"] = disposal;
    control["disposal_name"] = disposal_name(disposal);
    control["packed"] = packed;
    emit_block(s, control);
}

void application_read(inspection& s, std::uint64_t start, std::uint64_t length, const extension_chain& chain) {
    const extension_body& body = chain.body;
    const std::vector<int>& data = chain.first_data;
    bool netscape = body.head_length == 11 && std::memcmp(body.head, "NETSCAPE2.0", 11) == 0;
    bool looping = data.size() == 3 && data[0] == 1;
    long loops = looping ? data[1] | (data[2] << 8) : -1;
    if (netscape && looping && s.loop_count < 0) s.loop_count = loops;
    if (s.options.check && netscape && !looping)
        warning(s, "netscape-not-loop", start, "NETSCAPE2.0 extension whose data is not the looping sub-block");
    if (!s.options.json) return;
    json block = block_head("application", start, length);
    block["identifier"] = text_of(body.head, static_cast<std::size_t>(std::min(body.head_length, 8)));
    block["auth_code"] = body.head_length > 8
                             ? text_of(body.head + 8, static_cast<std::size_t>(std::min(body.head_length, 11) - 8))
                             : "";
    block["data_size"] = data.size();
    block["data"] = data;
    block["data_sub_blocks"] = chain.data_blocks;
    if (netscape && looping) block["loop_count"] = loops;
    emit_block(s, block);
}

void plain_text_read(inspection& s, std::uint64_t start, std::uint64_t length, const extension_chain& chain) {
    // A plain text block is drawn with the graphic control before it.
    if (s.control.present) take_control(s);
    if (!s.options.json) return;
    const extension_body& body = chain.body;
    json block = block_head("plain_text", start, length);
    block["grid_left"] = body.word(0);
    block["grid_top"] = body.word(2);
    block["grid_width"] = body.word(4);
    block["grid_height"] = body.word(6);
    block["cell_width"] = body.byte(8);
    block["cell_height"] = body.byte(9);
    block["fg_index"] = body.byte(10);
    block["bg_index"] = body.byte(11);
    put_text(block, chain.text);
    emit_block(s, block);
}

bool walk_extension(inspection& s) {
    const gif_token& t = s.token;
    auto start = static_cast<std::uint64_t>(t.offset);
    if (s.options.check && !s.extensions_reported && std::memcmp(s.header.version, "87a", 3) == 0) {
        warning(s, "gif87a-extensions", start, "GIF87a file holds extensions, which only GIF89a defines");
        s.extensions_reported = true;
    }
    extension_chain chain;
    if (!read_extension_chain(s, chain)) return false;
    auto length = static_cast<std::uint64_t>(t.end) - start;

    switch (t.extension) {
    case gif_extension_kind::graphic_control: graphic_control_read(s, start, length, chain.body); break;
    case gif_extension_kind::application: application_read(s, start, length, chain); break;
    case gif_extension_kind::plain_text: plain_text_read(s, start, length, chain); break;
    case gif_extension_kind::comment: {
        if (!s.options.json) break;
        json block = block_head("comment", start, length);
        block["size"] = chain.first_length;
        put_text(block, chain.text);
        emit_block(s, block);
        break;
    }
    case gif_extension_kind::unknown: {
        if (!s.options.json) break;
        json block = block_head("extension", start, length);
        block["label"] = t.label;
        block["size"] = chain.data_size;
        emit_block(s, block);
        break;
    }
    }
    return true;
}

// A byte where a block should start: the file is broken there, and what
// follows is no block a decoder would reach (a 0x3B further on may be a byte
// of image data), so the walk ends. The rest of the file is one block.
void walk_stray(inspection& s) {
    const gif_token& t = s.token;
    auto start = static_cast<std::uint64_t>(t.offset);
    s.in.at = t.offset;
    std::uint64_t count = gif_input_drain(s.in);
    if (s.options.check)
        error(s, "unknown-block", start,
              format("byte 0x%02X where a block should start: the %" PRIu64 " byte%s from here to the end of the "
                     "file are not read",
                     t.stray_byte, count, count == 1 ? "" : "s"));
    emit_block(s, block_head("stray", start, count));
    s.offset = start + count;
    s.stopped_at_stray = true;
}

// The trailer, and the bytes after it as a block of their own, so that the
// blocks account for every byte of the file. Those bytes are no blocks: they
// are read through the input, from behind the trailer.
void walk_trailer(inspection& s) {
    const gif_token& t = s.token;
    emit_block(s, block_head("trailer", static_cast<std::uint64_t>(t.offset), 1));
    s.complete = true;
    s.in.at = s.tokens.next;
    s.trailing = gif_input_drain(s.in);
    s.offset = static_cast<std::uint64_t>(t.end);
    if (s.trailing > 0) emit_block(s, block_head("trailing", s.offset, s.trailing));
    s.offset += s.trailing;
}

// The walk stopped before a trailer, where the file ended or failed: the
// input is left behind every byte that was read, which is the file's size.
void stop_walk(inspection& s) {
    s.in.at = s.in.reader.start + static_cast<std::int64_t>(s.in.reader.filled);
    s.offset = static_cast<std::uint64_t>(s.in.at);
}

// Where no block follows: the end of the file before a trailer, or a block
// that it cut short in its head.
void walk_end(inspection& s) {
    const gif_token& t = s.token;
    auto start = static_cast<std::uint64_t>(t.offset);
    if (t.kind == gif_token_kind::cut && t.cut_kind == gif_token_kind::image)
        walk_image(s);
    else if (t.kind == gif_token_kind::cut)
        block_cut_short(s, start, "extension");
    else if (gif_input_failed(s.in))
        error(s, "unreadable", start, "read error");
    else
        error(s, "no-trailer", start, "the file ends without a trailer");
    stop_walk(s);
}

// The blocks after the global colour table, through the tokenizer. Every
// chain is read to its end here, so a block cut short in its head is the only
// cut that the tokenizer gives.
void walk_blocks(inspection& s) {
    gif_tokens_start(s.tokens, s.in.reader, s.in.at, true);
    for (;;) {
        gif_next_token(s.tokens, s.token);
        switch (s.token.kind) {
        case gif_token_kind::trailer: walk_trailer(s); return;
        case gif_token_kind::image:
            if (!walk_image(s)) return stop_walk(s);
            break;
        case gif_token_kind::extension:
            if (!walk_extension(s)) return stop_walk(s);
            break;
        case gif_token_kind::stray: walk_stray(s); return;
        case gif_token_kind::cut:
        case gif_token_kind::end: walk_end(s); return;
        }
    }
}

void walk_file(inspection& s) {
    s.header_read = gif_read_header(s.header, s.in) == 0;
    if (!s.header_read) {
        if (gif_input_failed(s.in))
            error(s, "unreadable", 0, "read error");
        else
            error(s, "not-gif", 0, "no GIF header");
        return;
    }
    if (cut_short(s, 0, "logical screen descriptor")) return;
    s.offset = 13;
    if (s.options.json) {
        std::printf(",\"header\":%s", dump(json{{"signature", text_of(s.header.signature, 3)},
                                                {"version", text_of(s.header.version, 3)},
                                                {"screen_width", s.header.screen_width},
                                                {"screen_height", s.header.screen_height},
                                                {"packed", s.header.packed},
                                                {"colour_resolution", ((s.header.packed >> 4) & 7) + 1},
                                                {"global_colour_table_sorted", (s.header.packed & 0x08) != 0},
                                                {"background", s.header.background},
                                                {"aspect", s.header.aspect}})
                                          .c_str());
    }
    json global = nullptr;
    if (s.header.packed & 0x80) {
        s.global_entries = gif_table_entries(s.header.packed);
        gif_read_colour_table(s.table, static_cast<std::int16_t>(s.global_entries), s.in);
        if (cut_short(s, s.offset, "global colour table")) return;
        s.offset += 3 * static_cast<std::uint64_t>(s.global_entries);
        if (s.options.json) global = colours(s.table, s.global_entries);
    }
    if (s.options.json) std::printf(",\"global_colour_table\":%s,\"blocks\":[", dump(global).c_str());
    walk_blocks(s);
    s.image_in_hand = 0;
    if (s.options.json) std::printf("]");
    if (!s.options.check) return;
    // Behind a stray byte its image may well stand, unread.
    if (s.control.present && !s.stopped_at_stray)
        warning(s, "graphic-control-without-image", s.control.offset, "graphic control followed by no image");
    if (s.trailing > 0)
        warning(s, "trailing-bytes", s.offset - s.trailing,
                format("%" PRIu64 " byte%s after the trailer", s.trailing, s.trailing == 1 ? "" : "s"));
}

json summary(const inspection& s) {
    json loops = s.loop_count < 0 ? json(nullptr) : json(s.loop_count);
    return json{{"images", s.images},
                {"total_delay", s.total_delay},
                {"loop_count", loops},
                {"screen_width", s.header_read ? json(s.header.screen_width) : json(nullptr)},
                {"screen_height", s.header_read ? json(s.header.screen_height) : json(nullptr)}};
}

void print_summary_line(const inspection& s) {
    if (s.errors > 0) {
        std::printf("%s: %d error%s, %d warning%s\n", s.path, s.errors, s.errors == 1 ? "" : "s", s.warnings,
                    s.warnings == 1 ? "" : "s");
        return;
    }
    // The plays that browsers give: the loop count and once more, once without
    // a looping extension, forever for 0.
    char loops[48];
    if (s.loop_count == 0)
        std::snprintf(loops, sizeof loops, "loops forever");
    else if (s.loop_count < 0)
        std::snprintf(loops, sizeof loops, "plays once");
    else
        std::snprintf(loops, sizeof loops, "plays %ld times", s.loop_count + 1);
    std::printf("%s: ok, %" PRIu64 " image%s, %" PRIu64 ".%02u s, %s", s.path, s.images, s.images == 1 ? "" : "s",
                s.total_delay / 100, static_cast<unsigned>(s.total_delay % 100), loops);
    if (s.warnings > 0) std::printf(", %d warning%s", s.warnings, s.warnings == 1 ? "" : "s");
    std::printf("\n");
}

}  // namespace

int inspect_gif(const char* path, const inspect_options& options) {
    inspection s;
    s.path = path;
    s.options = options;
    if (options.json) std::printf("{\"file\":%s", dump(json(path)).c_str());

    input_file input = open_input(path);
    bool opened = input.stream != nullptr;
    bool unreadable = !opened;
    std::uint64_t size = 0;
    // Without --check the JSON holds no problems: the reason goes to standard error.
    bool say_unreadable = options.json && !options.check;
    if (!opened) {
        if (say_unreadable) std::fprintf(stderr, "ERROR: cannot open %s: %s\n", path, platform_error_text());
        error(s, "unreadable", 0, std::string("cannot open: ") + platform_error_text());
        if (options.json) std::printf(",\"header\":null,\"global_colour_table\":null,\"blocks\":[]");
    } else {
        gif_start_input(s.in, read_input(input), 0, s.input, input_buffer_size);
        walk_file(s);
        if (!s.header_read && options.json)
            std::printf(",\"header\":null,\"global_colour_table\":null,\"blocks\":[]");
        // The size of the file: what was read, and whatever is left.
        size = s.offset + gif_input_drain(s.in);
        if (static_cast<std::uint64_t>(s.in.at) > size) size = static_cast<std::uint64_t>(s.in.at);
        unreadable = gif_input_failed(s.in);
        if (unreadable && say_unreadable)
            std::fprintf(stderr, "ERROR: cannot read %s: %s\n", path, platform_stream_error_text());
    }

    if (!options.json) {
        if (options.sink == nullptr) print_summary_line(s);
        return unreadable ? -1 : s.errors;
    }
    json tail{{"size", opened ? json(size) : json(nullptr)}, {"complete", s.complete}, {"summary", summary(s)}};
    if (options.check) {
        json list = json::array();
        for (const problem& p : s.problems)
            list.push_back(json{{"name", p.name},
                                {"severity", p.level == severity::error ? "error" : "warning"},
                                {"offset", p.offset},
                                {"image", p.image > 0 ? json(p.image) : json(nullptr)},
                                {"text", p.text}});
        tail["problems"] = list;
        json left_out = json::object();
        for (const problem_tally& t : s.tallies)
            if (t.left_out > 0) left_out[t.name] = t.left_out;
        if (!left_out.empty()) tail["problems_left_out"] = left_out;
        tail["status"] = s.errors > 0 ? 1 : 0;
    }
    std::string rest = dump(tail);
    // The tail's members follow those already written, in the same object.
    std::printf(",%s\n", rest.c_str() + 1);
    return unreadable ? -1 : s.errors;
}
