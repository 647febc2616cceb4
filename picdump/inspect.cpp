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
#include <vector>

#include "dump.h"
#include "gif.h"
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
    std::uint64_t offset = 0;  // of the next byte to read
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
    std::uint8_t input[input_buffer_size];  // what the file is read through
};

// Keeps a problem for JSON while fewer than problems_kept_per_name of its name are kept.
void keep_problem(inspection& s, problem p) {
    auto tally = std::find_if(s.tallies.begin(), s.tallies.end(),
                              [&](const problem_tally& t) { return std::strcmp(t.name, p.name) == 0; });
    if (tally == s.tallies.end()) tally = s.tallies.insert(s.tallies.end(), {p.name, 0, 0});
    if (tally->kept == problems_kept_per_name) {
        ++tally->left_out;
        return;
    }
    ++tally->kept;
    s.problems.push_back(std::move(p));
}

void report(inspection& s, severity level, const char* name, std::uint64_t offset, const std::string& text) {
    if (level == severity::error)
        ++s.errors;
    else
        ++s.warnings;
    if (s.options.json) {
        keep_problem(s, {level, name, offset, s.image_in_hand, text});
        return;
    }
    std::printf("%s:%" PRIu64 ": %s: %s\n", s.path, offset, level == severity::error ? "error" : "warning",
                text.c_str());
}

void error(inspection& s, const char* name, std::uint64_t offset, const std::string& text) {
    report(s, severity::error, name, offset, text);
}

void warning(inspection& s, const char* name, std::uint64_t offset, const std::string& text) {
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

// A fixed-size read that met the end of the file: reported, and the walk stops.
bool cut_short(inspection& s, std::uint64_t offset, const char* what) {
    if (gif_input_failed(s.in)) {
        error(s, "unreadable", offset, "read error");
        return true;
    }
    if (!s.in.ended) return false;
    error(s, "truncated", offset, std::string(what) + " cut short by the end of the file");
    return true;
}

// A chain that the end of the file (or a read error) cut short, at the
// offset where it stops.
void chain_cut_short(inspection& s, const gif_chain_walk& walk, const std::string& what) {
    s.offset += walk.size;
    if (gif_input_failed(s.in))
        error(s, "unreadable", s.offset, "read error");
    else
        error(s, "truncated", s.offset, what + " cut short by the end of the file");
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

// The data of an image: decoded with --check, counted always. False when the
// walk stops.
bool image_data(inspection& s, std::uint64_t image_offset, std::uint64_t number, std::uint64_t pixels,
                int min_code_size, int entries, gif_chain_walk& walk) {
    if (s.options.check) gif_lzw_start(s.lzw, min_code_size, pixels);
    for (;;) {
        int step = gif_walk_chain(walk, s.in);
        if (step == 0) break;
        if (step < 0) {
            chain_cut_short(s, walk, format("image %" PRIu64 ": image data", number));
            return false;
        }
        if (s.options.check) gif_lzw_feed(s.lzw, walk.data, static_cast<std::size_t>(walk.length));
    }
    if (!s.options.check) return true;

    std::uint64_t data_offset = s.offset;
    if (s.lzw.unusable) {
        error(s, "lzw-code-size-unusable", data_offset - 1,
              format("image %" PRIu64 ": LZW minimum code size %d cannot be decoded", number, min_code_size));
        return true;
    }
    unsigned long long got = s.lzw.pixels;
    unsigned long long want = pixels;
    if (s.lzw.pixels < pixels) {
        if (s.lzw.bad_code)
            error(s, "lzw-bad-code", data_offset,
                  format("image %" PRIu64 ": image data uses a code not yet defined, after %llu of %llu pixels",
                         number, got, want));
        else if (s.lzw.end_code)
            error(s, "lzw-early-end", data_offset,
                  format("image %" PRIu64 ": end code after %llu of %llu pixels", number, got, want));
        else
            error(s, "lzw-data-short", data_offset,
                  format("image %" PRIu64 ": image data ends after %llu of %llu pixels", number, got, want));
    } else {
        if (s.lzw.pixels > pixels)
            warning(s, "lzw-excess-pixels", data_offset,
                    format("image %" PRIu64 ": image data goes on past its last pixel (%llu of %llu)", number, got,
                           want));
        if (!s.lzw.end_code)
            warning(s, "lzw-no-end-code", data_offset,
                    format("image %" PRIu64 ": image data has no end code", number));
    }
    if (entries > 0 && s.lzw.max_index >= entries)
        warning(s, "index-past-table", image_offset,
                format("image %" PRIu64 ": colour index %d is past its %d-entry colour table", number,
                       s.lzw.max_index, entries));
    return true;
}

// The problems of an image's fields, and of the graphic control in force for
// it, that --check reports.
void check_image_fields(inspection& s, std::uint64_t start, std::uint64_t number, const gif_image_desc& desc,
                        const pending_control& control, int entries, int min_code_size) {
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
        warning(s, "lzw-code-size", s.offset - 1,
                format("image %" PRIu64 ": LZW minimum code size %d is outside 2 to 8", number, min_code_size));
}

// Each walk starts after the block's identifier byte, which stands at `start`.
// The JSON block of an image, whole or cut short, as far as it was read.
void emit_image(inspection& s, std::uint64_t start, std::uint64_t number, const gif_image_desc& desc,
                const json& local, int min_code_size, const gif_chain_walk& walk, bool whole,
                const pending_control& control) {
    json& block = reused_block(s.image_block, "image", start, s.offset - start);
    block["number"] = number;
    block["left"] = desc.left;
    block["top"] = desc.top;
    block["width"] = desc.width;
    block["height"] = desc.height;
    block["packed"] = desc.packed;
    block["interlaced"] = (desc.packed & 0x40) != 0;
    block["local_colour_table"] = local;
    block["local_colour_table_sorted"] = (desc.packed & 0x20) != 0;
    block["lzw_min_code_size"] = min_code_size;
    // The length bytes read: one per sub-block, and the terminator or the
    // length byte of a sub-block cut short.
    std::uint64_t length_bytes = walk.sub_blocks + (whole || walk.length > 0 ? 1 : 0);
    block["data_size"] = walk.size - length_bytes;
    block["data_sub_blocks"] = walk.sub_blocks;
    block["graphic_control"] = control_in_force(control);
    if (whole)
        block.erase("cut_short");
    else
        block["cut_short"] = true;
    emit_block(s, block);
}

bool walk_image(inspection& s, std::uint64_t start) {
    gif_image_desc desc{};
    desc.separator = gif_image_separator;
    s.image_in_hand = s.images + 1;
    gif_read_image_desc(desc, s.in);
    if (cut_short(s, start, "image descriptor")) return false;
    s.offset += 9;
    std::uint64_t number = ++s.images;
    s.image_in_hand = number;

    int local_entries = 0;
    json local = nullptr;
    if (desc.packed & 0x80) {
        local_entries = gif_table_entries(desc.packed);
        gif_read_colour_table(s.table, static_cast<std::int16_t>(local_entries), s.in);
        if (cut_short(s, s.offset, "local colour table")) return false;
        s.offset += 3 * static_cast<std::uint64_t>(local_entries);
        if (s.options.json) local = colours(s.table, local_entries);
    }
    int min_code_size = gif_get_byte(s.in);
    if (min_code_size < 0) {
        cut_short(s, s.offset, "image");
        return false;
    }
    ++s.offset;

    int entries = local_entries > 0 ? local_entries : s.global_entries;
    pending_control control = s.control;
    take_control(s);
    if (s.options.check) check_image_fields(s, start, number, desc, control, entries, min_code_size);

    gif_chain_walk walk;
    std::uint64_t pixels = std::uint64_t{desc.width} * desc.height;
    bool whole = image_data(s, start, number, pixels, min_code_size, entries, walk);
    s.image_in_hand = 0;
    // A cut image is written too, as far as it goes, as the text report does.
    if (whole) s.offset += walk.size;
    if (s.options.json) emit_image(s, start, number, desc, local, min_code_size, walk, whole, control);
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
    gif_chain_walk walk;
    kept_text text;
    std::vector<int> first_data;
    int first_length = 0;
    int data_blocks = 0;
};

// Reads an extension's chain; false when the file ends or fails inside it.
bool read_extension_chain(inspection& s, gif_extension_kind kind, int label, extension_chain& chain) {
    bool keep_text =
        s.options.json && (kind == gif_extension_kind::comment || kind == gif_extension_kind::plain_text);
    bool first = true;
    for (;;) {
        gif_chain_walk& walk = chain.walk;
        int step = gif_walk_chain(walk, s.in);
        if (step == 0) return true;
        if (step < 0) {
            chain_cut_short(s, walk, format("extension 0x%02X", label));
            return false;
        }
        if (first) chain.first_length = walk.length;
        if (first && kind != gif_extension_kind::comment) {
            chain.body.head_length = walk.length;
            std::memcpy(chain.body.head, walk.data, static_cast<std::size_t>(walk.length));
        } else {
            if (keep_text) chain.text.append(walk.data, static_cast<std::size_t>(walk.length));
            if (kind == gif_extension_kind::application && chain.data_blocks == 0)
                chain.first_data.assign(walk.data, walk.data + walk.length);
            ++chain.data_blocks;
        }
        first = false;
    }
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

bool walk_extension(inspection& s, std::uint64_t start) {
    int label = gif_get_byte(s.in);
    if (label < 0) {
        cut_short(s, start, "extension");
        return false;
    }
    ++s.offset;
    if (s.options.check && !s.extensions_reported && std::memcmp(s.header.version, "87a", 3) == 0) {
        warning(s, "gif87a-extensions", start, "GIF87a file holds extensions, which only GIF89a defines");
        s.extensions_reported = true;
    }
    gif_extension_kind kind = gif_extension_kind_of(label);
    extension_chain chain;
    if (!read_extension_chain(s, kind, label, chain)) return false;
    s.offset += chain.walk.size;
    std::uint64_t length = s.offset - start;

    switch (kind) {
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
        block["label"] = label;
        block["size"] = chain.walk.size - chain.walk.sub_blocks - 1;
        emit_block(s, block);
        break;
    }
    }
    return true;
}

// Reads what is left of the file and returns its length.
std::uint64_t drain(gif_input& in) {
    char sink[4096];
    std::uint64_t total = 0;
    for (;;) {
        std::size_t got = gif_get_bytes(sink, sizeof sink, in);
        total += got;
        if (got < sizeof sink) return total;
    }
}

// Bytes where a block should start, up to the next byte that could start one.
void walk_stray(inspection& s, std::uint64_t start, int first) {
    std::uint64_t count = 0;
    for (;;) {
        int c = gif_get_byte(s.in);
        if (c < 0) break;
        if (gif_block_kind_of(c) != gif_block_kind::stray) {
            gif_unget_byte(s.in);
            break;
        }
        ++count;
    }
    s.offset += count;
    ++count;
    if (s.options.check)
        error(s, "unknown-block", start,
              format("%" PRIu64 " stray byte%s where a block should start (the first is 0x%02X)", count,
                     count == 1 ? "" : "s", first));
    emit_block(s, block_head("stray", start, count));
}

// The trailer, and the bytes after it as a block of their own, so that the
// blocks account for every byte of the file.
void walk_trailer(inspection& s, std::uint64_t start) {
    emit_block(s, block_head("trailer", start, 1));
    s.complete = true;
    s.trailing = drain(s.in);
    if (s.trailing > 0) emit_block(s, block_head("trailing", s.offset, s.trailing));
    s.offset += s.trailing;
}

void walk_blocks(inspection& s) {
    for (;;) {
        std::uint64_t start = s.offset;
        int id = gif_get_byte(s.in);
        gif_block_kind kind = gif_block_kind_of(id);
        if (kind == gif_block_kind::end) {
            if (gif_input_failed(s.in))
                error(s, "unreadable", start, "read error");
            else
                error(s, "no-trailer", start, "the file ends without a trailer");
            return;
        }
        ++s.offset;
        switch (kind) {
        case gif_block_kind::trailer: walk_trailer(s, start); return;
        case gif_block_kind::image:
            if (!walk_image(s, start)) return;
            break;
        case gif_block_kind::extension:
            if (!walk_extension(s, start)) return;
            break;
        case gif_block_kind::stray: walk_stray(s, start, id); break;
        case gif_block_kind::end: return;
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
    if (s.control.present)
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
    char loops[32];
    if (s.loop_count == 0)
        std::snprintf(loops, sizeof loops, "forever");
    else if (s.loop_count < 0)
        std::snprintf(loops, sizeof loops, "once");
    else
        std::snprintf(loops, sizeof loops, "%ld", s.loop_count);
    std::printf("%s: ok, %" PRIu64 " image%s, %" PRIu64 ".%02u s, loops %s", s.path, s.images,
                s.images == 1 ? "" : "s", s.total_delay / 100, static_cast<unsigned>(s.total_delay % 100), loops);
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
        // A file is read in blocks straight into the walk's memory; standard
        // input keeps its stream's buffer, as it outlives this walk.
        if (input.owned) std::setvbuf(input.stream, nullptr, _IONBF, 0);
        gif_start_input(s.in, platform_file_input(input.stream), 0, s.input, input_buffer_size);
        walk_file(s);
        if (!s.header_read && options.json)
            std::printf(",\"header\":null,\"global_colour_table\":null,\"blocks\":[]");
        // The size of the file: what was read, and whatever is left.
        size = s.offset + drain(s.in);
        if (static_cast<std::uint64_t>(s.in.at) > size) size = static_cast<std::uint64_t>(s.in.at);
        unreadable = gif_input_failed(s.in);
        if (unreadable && say_unreadable)
            std::fprintf(stderr, "ERROR: cannot read %s: %s\n", path, platform_stream_error_text());
    }

    if (!options.json) {
        print_summary_line(s);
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
