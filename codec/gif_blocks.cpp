// Block readers and writers. Each moves its fields in file order, one primitive
// per field (a colour table in one run), and never stops early: the result is
// decided after the last transfer.
#include "gif.h"

#include <cstring>

namespace {

std::uint8_t get8(gif_input& in) { return static_cast<std::uint8_t>(gif_get_byte(in) & 0xFF); }

// The readers' result, decided after their last transfer.
int by_failure(const gif_input& in) { return gif_input_failed(in) ? -1 : 0; }

// A single byte put by the writers' rule (gif.h): 0, or -1 when it was not written.
int put8(int value, std::FILE* out) { return gif_put_byte(value, out) < 0 ? -1 : 0; }

// A 16-bit field into memory, low byte first, as on file.
void put16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

// A 16-bit field from memory, low byte first, as on file.
std::uint16_t word_at(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A colour table moves in one transfer of 3 bytes per entry, since the records
// lie in memory exactly as on file: the entries from 0 while below the count
// (none for a count of 0 or less) and never more than the table holds.
static_assert(sizeof(gif_colour) == 3 && sizeof(gif_colour_table) == std::size_t{3} * gif_colour_table_size);

std::size_t table_bytes(std::int16_t count) {
    return count <= 0 ? 0
                      : 3 * static_cast<std::size_t>(count < gif_colour_table_size ? count : gif_colour_table_size);
}

int read_header(gif_header& header, gif_input& in) {
    // A header cut short inside its first six bytes must fail the check rather
    // than be judged on whatever the record held before.
    std::memset(header.signature, 0, sizeof header.signature);
    std::memset(header.version, 0, sizeof header.version);
    gif_get_bytes(header.signature, sizeof header.signature, in);
    gif_get_bytes(header.version, sizeof header.version, in);
    header.screen_width = gif_get_word(in);
    header.screen_height = gif_get_word(in);
    header.packed = get8(in);
    header.background = get8(in);
    header.aspect = get8(in);

    if (gif_input_failed(in)) return -1;
    if (std::memcmp(header.signature, "GIF", 3) != 0) return -1;
    if (!is_digit(header.version[0])) return -1;
    if (!is_digit(header.version[1])) return -1;
    if (!is_letter(header.version[2])) return -1;
    return 0;
}

int read_image_desc(gif_image_desc& desc, gif_input& in) {
    desc.left = gif_get_word(in);
    desc.top = gif_get_word(in);
    desc.width = gif_get_word(in);
    desc.height = gif_get_word(in);
    desc.packed = get8(in);
    return by_failure(in);
}

int read_plain_text_fields(gif_plain_text& text, gif_input& in) {
    text.block_size = get8(in);
    text.grid_left = gif_get_word(in);
    text.grid_top = gif_get_word(in);
    text.grid_width = gif_get_word(in);
    text.grid_height = gif_get_word(in);
    text.cell_width = get8(in);
    text.cell_height = get8(in);
    text.fg_index = get8(in);
    text.bg_index = get8(in);
    return by_failure(in);
}

int read_application_fields(gif_application& app, gif_input& in) {
    app.block_size = get8(in);
    gif_get_bytes(app.identifier, sizeof app.identifier, in);
    gif_get_bytes(app.auth_code, sizeof app.auth_code, in);
    return by_failure(in);
}

}  // namespace

int gif_read_header(gif_header& header, gif_input& in) {
    // All 13 bytes in memory (the first fill reads them): taken from there.
    // After a fill that got them, the header cannot have failed to read.
    if (gif_input_held(in) < 13) gif_input_fill(in);
    if (gif_input_held(in) < 13) return read_header(header, in);
    const std::uint8_t* bytes = in.reader.buffer + (in.at - in.reader.start);
    in.at += 13;
    std::memcpy(header.signature, bytes, sizeof header.signature);
    std::memcpy(header.version, bytes + 3, sizeof header.version);
    header.screen_width = word_at(bytes + 6);
    header.screen_height = word_at(bytes + 8);
    header.packed = bytes[10];
    header.background = bytes[11];
    header.aspect = bytes[12];
    if (gif_input_failed(in)) return -1;
    if (std::memcmp(header.signature, "GIF", 3) != 0) return -1;
    if (!is_digit(header.version[0]) || !is_digit(header.version[1]) || !is_letter(header.version[2])) return -1;
    return 0;
}

const char* gif_header_fault(const gif_header& header, gif_input& in) {
    if (gif_input_failed(in)) return nullptr;
    if (in.ended) {
        if (in.at == 0) return "the file is empty";
        // The bytes that came are those of a header, as far as they go.
        std::size_t got = 0;
        while (got < sizeof header.signature && header.signature[got] != 0) ++got;
        if (std::memcmp(header.signature, "GIF", got) == 0) return "the file ends inside its header";
    }
    if (std::memcmp(header.signature, "GIF", 3) != 0) return "not a GIF file";
    return in.ended ? "the file ends inside its header" : "not a GIF version";
}

int gif_read_colour_table(gif_colour_table& table, std::int16_t count, gif_input& in) {
    std::size_t size = table_bytes(count);
    auto* bytes = reinterpret_cast<std::uint8_t*>(table.entries);
    std::size_t got = gif_get_bytes(bytes, size, in);
    // Bytes past the end of input read as 0xFF, as they would one at a time.
    if (got < size) std::memset(bytes + got, 0xFF, size - got);
    return by_failure(in);
}

int gif_read_image_desc(gif_image_desc& desc, gif_input& in) {
    if (gif_input_held(in) < 9) return read_image_desc(desc, in);
    const std::uint8_t* bytes = in.reader.buffer + (in.at - in.reader.start);
    in.at += 9;
    desc.left = word_at(bytes);
    desc.top = word_at(bytes + 2);
    desc.width = word_at(bytes + 4);
    desc.height = word_at(bytes + 6);
    desc.packed = bytes[8];
    return by_failure(in);
}

int gif_read_graphic_control(gif_graphic_control& control, gif_input& in) {
    control.block_size = get8(in);
    control.packed = get8(in);
    control.delay = gif_get_word(in);
    control.transparent = get8(in);
    control.terminator = get8(in);
    return by_failure(in);
}

int gif_write_header(const gif_header& header, std::FILE* out) {
    int result = gif_put_run(header.signature, sizeof header.signature, out);
    result |= gif_put_run(header.version, sizeof header.version, out);
    result |= gif_put_word(header.screen_width, out);
    result |= gif_put_word(header.screen_height, out);
    result |= put8(header.packed, out);
    result |= put8(header.background, out);
    result |= put8(header.aspect, out);
    return result;
}

int gif_write_colour_table(const gif_colour_table& table, std::int16_t count, std::FILE* out) {
    return gif_put_run(table.entries, table_bytes(count), out);
}

void gif_encode_image_desc(const gif_image_desc& desc, std::uint8_t (&bytes)[gif_image_desc_size]) {
    bytes[0] = gif_image_separator;
    put16(bytes + 1, desc.left);
    put16(bytes + 3, desc.top);
    put16(bytes + 5, desc.width);
    put16(bytes + 7, desc.height);
    bytes[9] = desc.packed;
}

// The fixed blocks go out a field at a time: a byte costs a few instructions
// in the stream's buffer, a run call about a hundred.
int gif_write_image_desc(const gif_image_desc& desc, std::FILE* out) {
    int result = put8(gif_image_separator, out);
    result |= gif_put_word(desc.left, out);
    result |= gif_put_word(desc.top, out);
    result |= gif_put_word(desc.width, out);
    result |= gif_put_word(desc.height, out);
    result |= put8(desc.packed, out);
    return result;
}

void gif_encode_graphic_control(const gif_graphic_control& control, std::uint8_t (&bytes)[gif_graphic_control_size]) {
    bytes[0] = gif_extension_introducer;
    bytes[1] = gif_label_graphic_control;
    bytes[2] = control.block_size;
    bytes[3] = control.packed;
    put16(bytes + 4, control.delay);
    bytes[6] = control.transparent;
    bytes[7] = control.terminator;
}

int gif_write_graphic_control(const gif_graphic_control& control, std::FILE* out) {
    int result = put8(gif_extension_introducer, out);
    result |= put8(gif_label_graphic_control, out);
    result |= put8(control.block_size, out);
    result |= put8(control.packed, out);
    result |= gif_put_word(control.delay, out);
    result |= put8(control.transparent, out);
    result |= put8(control.terminator, out);
    return result;
}

int gif_read_plain_text(gif_plain_text& text, gif_chain& chain, gif_input& in) {
    read_plain_text_fields(text, in);
    chain = gif_read_chain(in);
    text.text = chain.empty() ? nullptr : chain.data();
    if (text.text == nullptr) return -1;
    return by_failure(in);
}

int gif_write_plain_text(const gif_plain_text& text, std::FILE* out) {
    int result = put8(gif_extension_introducer, out);
    result |= put8(gif_label_plain_text, out);
    result |= put8(text.block_size, out);
    result |= gif_put_word(text.grid_left, out);
    result |= gif_put_word(text.grid_top, out);
    result |= gif_put_word(text.grid_width, out);
    result |= gif_put_word(text.grid_height, out);
    result |= put8(text.cell_width, out);
    result |= put8(text.cell_height, out);
    result |= put8(text.fg_index, out);
    result |= put8(text.bg_index, out);
    result |= gif_write_chain(text.text, out);
    return result;
}

int gif_read_application(gif_application& app, gif_chain& chain, gif_input& in) {
    read_application_fields(app, in);
    chain = gif_read_chain(in);
    app.data = chain.empty() ? nullptr : chain.data();
    if (app.data == nullptr) return -1;
    return by_failure(in);
}

int gif_write_application(const gif_application& app, std::FILE* out) {
    int result = put8(gif_extension_introducer, out);
    result |= put8(gif_label_application, out);
    result |= put8(app.block_size, out);
    result |= gif_put_run(app.identifier, sizeof app.identifier, out);
    result |= gif_put_run(app.auth_code, sizeof app.auth_code, out);
    result |= gif_write_chain(app.data, out);
    return result;
}

int gif_read_comment(gif_comment& comment, gif_chain& chain, gif_input& in) {
    chain = gif_read_chain(in);
    comment.text = chain.empty() ? nullptr : chain.data();
    if (comment.text == nullptr) return -1;
    return by_failure(in);
}

int gif_write_comment(const gif_comment& comment, std::FILE* out) {
    int result = put8(gif_extension_introducer, out);
    result |= put8(gif_label_comment, out);
    result |= gif_write_chain(comment.text, out);
    return result;
}
