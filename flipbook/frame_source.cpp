// Opens and searches frame sources. Only reads; never decodes image data.
#include "frame_source.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "gif_tokens.h"
#include "platform.h"
#include "source_index.h"

namespace {

// The text grows with the file name, so no name is ever cut or overruns.
// `reason` is the system's, or what was wrong, for a format that shows one.
void set_error(std::string& error, const char* format, const char* filename, const char* reason = "") {
    int length = std::snprintf(nullptr, 0, format, filename, reason);
    error.assign(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    std::snprintf(error.data(), error.size(), format, filename, reason);
    error.pop_back();
}

// Why a block of a source could not be read: the system's reason, or the end
// of the file.
const char* read_failure(const gif_input& in) {
    return gif_input_failed(in) ? platform_stream_error_text() : "the file ends inside it";
}

}  // namespace

int open_frame_source(source_handle& in, const char* filename, gif_header& header, gif_colour_table& table,
                      std::string& error, source_buffer* buffer, const char* path) {
    in.reset(platform_fopen(path != nullptr ? path : filename, "rb"), buffer);
    if (!in) {
        set_error(error, "cannot open %s: %s\n", filename, platform_error_text());
        return -1;
    }
    if (gif_read_header(header, in.input()) != 0) {
        // A folder opens, but reading it fails: asked only then.
        if (in.is_directory()) {
            set_error(error, "cannot open %s: %s\n", filename, platform_error_text());
            in.reset();
            return -1;
        }
        const char* fault = gif_header_fault(header, in.input());
        set_error(error, "cannot read GIF header: %s: %s\n", filename,
                  fault != nullptr ? fault : platform_stream_error_text());
        in.reset();
        return -1;
    }
    if ((header.packed & 0x80) &&
        gif_read_colour_table(table, static_cast<std::int16_t>(gif_table_entries(header.packed)), in.input()) != 0) {
        set_error(error, "no global colour table: %s: %s\n", filename, read_failure(in.input()));
        in.reset();
        return -1;
    }
    return 0;
}

namespace {

// A graphic control's fields from its first sub-block, as the block readers
// take them; bytes the sub-block lacks read as 0.
void take_control(gif_graphic_control& control, const gif_piece& fields) {
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    std::memcpy(bytes, fields.data, fields.length < 4 ? fields.length : 4);
    control.introducer = gif_extension_introducer;
    control.label = gif_label_graphic_control;
    control.block_size = static_cast<std::uint8_t>(fields.length);
    control.packed = bytes[0];
    control.delay = static_cast<std::uint16_t>(bytes[1] | (bytes[2] << 8));
    control.transparent = bytes[3];
    control.terminator = 0;
}

// A byte where a block should start, or the end of the file where one should:
// said, unless the caller is quiet. The end of the file reads as 0xFF.
void report_stray(const gif_token& token, bool quiet) {
    if (quiet) return;
    bool stray = token.kind == gif_token_kind::stray;
    std::fprintf(stderr, "ERROR: Unrecgnised block: %x @ %ld\n",
                 stray ? static_cast<unsigned>(token.stray_byte) : 0xFFU,
                 static_cast<long>(static_cast<std::int32_t>(stray ? token.offset + 1 : token.offset)));
}

}  // namespace

int locate_image(gif_graphic_control& control, bool& has_control, gif_image_desc& image, gif_input& in, bool quiet) {
    has_control = false;
    // Chains left open: an image's data is left where it is for the copy, and
    // an extension's chain is passed over by the next token.
    gif_tokenizer tokens;
    gif_tokens_start(tokens, in.reader, in.at, true);
    gif_token token;
    gif_piece fields;
    for (;;) {
        gif_next_token(tokens, token);
        gif_token_kind kind = token.kind == gif_token_kind::cut ? token.cut_kind : token.kind;
        // An image whose descriptor was read is given even when its table or
        // data are cut: reading them says so, as it does for any image.
        if (kind == gif_token_kind::image && (token.kind == gif_token_kind::image || token.end > token.offset)) {
            image = token.desc;
            in.at = token.table_offset;
            return 0;
        }
        if (token.kind == gif_token_kind::extension) {
            if (token.extension == gif_extension_kind::graphic_control) {
                // One without fields (an empty chain) sets nothing.
                int step = gif_next_piece(tokens, token, fields);
                if (step < 0) break;
                if (step > 0) {
                    take_control(control, fields);
                    has_control = true;
                }
            } else if (token.extension == gif_extension_kind::plain_text) {
                // A graphic control governs the next rendering block: a plain
                // text extension uses it up, while application, comment and
                // unknown extensions (a colour profile, say) leave it for the image.
                has_control = false;
            }
            continue;
        }
        if (token.kind == gif_token_kind::trailer) {
            in.at = token.end;
            return -1;
        }
        if (token.kind == gif_token_kind::stray) {
            report_stray(token, quiet);
            in.at = token.offset + 1;
            return -1;
        }
        if (token.kind == gif_token_kind::end) report_stray(token, quiet);
        break;
    }
    // The file ended (or failed) where the image was sought.
    in.at = token.end;
    in.ended = true;
    return -1;
}

std::string locate_failure(const gif_input& in) {
    if (gif_input_failed(in)) return std::string(": ") + platform_stream_error_text();
    return in.ended ? ": the file ends before its image" : "";
}

std::size_t count_further_images(gif_input& in, bool& damaged) {
    // The tokenizer reads on through the input's reader, from where it stands.
    gif_tokenizer tokens;
    gif_tokens_start(tokens, in.reader, in.at);
    std::size_t count = 0;
    gif_token token;
    for (;;) {
        gif_next_token(tokens, token);
        if (token.kind == gif_token_kind::image)
            ++count;
        else if (token.kind != gif_token_kind::extension)
            break;
    }
    damaged = token.kind == gif_token_kind::stray || token.kind == gif_token_kind::cut;
    in.at = tokens.next;
    return count;
}

namespace {

// With the source standing at an image's local table, when it has one: the
// table takes the global one's place, with the flag, sort flag and size of
// the image; the colour resolution stays as read. Then the palette is checked.
int take_image_palette(gif_header& header, gif_colour_table& table, std::uint8_t image_packed, gif_input& in,
                       const char* filename, std::string& error) {
    if (image_packed & 0x80) {
        if (gif_read_colour_table(table, static_cast<std::int16_t>(gif_table_entries(image_packed)), in) != 0) {
            set_error(error, "no local colour table: %s: %s\n", filename, read_failure(in));
            return -1;
        }
        header.packed = static_cast<std::uint8_t>((header.packed & 0x70) | 0x80 | ((image_packed & 0x20) ? 0x08 : 0) |
                                                  (image_packed & 0x07));
    }
    if (header.packed & 0x80) return 0;
    set_error(error, "No palette: %s", filename);
    return -1;
}

}  // namespace

int load_palette(gif_header& header, gif_colour_table& table, const char* filename, std::string& error,
                 const char* path) {
    source_handle in;
    if (open_frame_source(in, filename, header, table, error, nullptr, path) != 0) return -1;
    gif_graphic_control control;
    bool has_control;
    gif_image_desc image;
    if (locate_image(control, has_control, image, in.input()) != 0) {
        set_error(error, "no image in %s%s\n", filename, locate_failure(in.input()).c_str());
        return -1;
    }
    return take_image_palette(header, table, image.packed, in.input(), filename, error);
}

int load_palette_frame(gif_header& header, gif_colour_table& table, const run_settings& settings,
                       std::string& error) {
    std::string number = std::to_string(settings.palette_frame);
    if (settings.palette_frame < 1) {
        set_error(error, "-g %s: there is no such frame (frames count from 1)", number.c_str());
        return -1;
    }
    const frame_spec* frame = settings.frames;
    for (int count = 1; frame != nullptr && count < settings.palette_frame; ++count) frame = frame->next;
    if (frame == nullptr) {
        set_error(error, "-g %s: there is no such frame", number.c_str());
        return -1;
    }
    if (frame->source == nullptr) return load_palette(header, table, frame->filename, error, frame_path(*frame));
    // An image selected from an animation keeps its own table as a local one,
    // so the global palette is its source's, as it was for the other images
    // (the index holds it); the image's own table only when the source has none.
    if (frame->source->header.packed & 0x80) {
        header = frame->source->header;
        table = frame->source->global_table;
        return 0;
    }
    // The header is the index's, of the file opened here unless it changed.
    source_handle in;
    int opened = reopen_source(in, *frame->source);
    if (opened < 0) {
        set_error(error, "cannot open %s: %s\n", frame->filename, platform_error_text());
        return -1;
    }
    if (opened > 0) {
        error = source_changed_text(*frame->source, false) + "\n";
        return -1;
    }
    header = frame->source->header;
    const indexed_image& image = frame->source->images[frame->image - 1];
    if (in.seek(image.table_offset) != 0) {
        set_error(error, "no image in %s: %s\n", frame->filename, platform_stream_error_text());
        return -1;
    }
    return take_image_palette(header, table, image.desc.packed, in.input(), frame->filename, error);
}
