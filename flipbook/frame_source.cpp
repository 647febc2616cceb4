// Opens and searches frame sources. Only reads; never decodes image data.
#include "frame_source.h"

#include <cstdio>
#include <string>

#include "platform.h"
#include "source_index.h"

namespace {

std::string error_text;
gif_graphic_control source_graphic_control;

// The read buffer of the open source. The stream's own buffer is one file
// system block (4 KiB), a read call per 16 image sub-blocks; setting a buffer
// also spares the status query that sizes the stream's own.
constexpr std::size_t source_buffer_size = std::size_t{128} * 1024;
char source_buffer[source_buffer_size];
std::FILE* source_buffer_user = nullptr;

// The text grows with the file name, so no name is ever cut or overruns.
// `reason` is the system's, or what was wrong, for a format that shows one.
void set_error(const char* format, const char* filename, const char* reason = "") {
    int length = std::snprintf(nullptr, 0, format, filename, reason);
    error_text.assign(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    std::snprintf(error_text.data(), error_text.size(), format, filename, reason);
    error_text.pop_back();
}

// Why a block of a source could not be read: the system's reason, or the end
// of the file.
const char* read_failure(std::FILE* in) {
    return std::ferror(in) ? platform_stream_error_text() : "the file ends inside it";
}

// Passes over the sub-blocks of an extension; false when the input ends first.
// The bytes are read and dropped rather than sought past: a seek costs a system
// call and throws away the stream's buffer, which the next read then refills.
bool skip_sub_blocks(std::FILE* in) {
    gif_chain_walk walk;
    return gif_skip_chain(walk, in) == 0;
}

}  // namespace

const char* source_error() { return error_text.c_str(); }

std::FILE* open_frame_source(const char* filename, gif_header& header, gif_colour_table& table) {
    source_handle in(platform_fopen(filename, "rb"));
    if (!in || platform_is_directory(in.get())) {
        set_error("cannot open %s: %s\n", filename, platform_error_text());
        return nullptr;
    }
    if (source_buffer_user == nullptr && setvbuf(in.get(), source_buffer, _IOFBF, source_buffer_size) == 0)
        source_buffer_user = in.get();
    if (gif_read_header(header, in.get()) != 0) {
        const char* fault = gif_header_fault(header, in.get());
        set_error("cannot read GIF header: %s: %s\n", filename,
                  fault != nullptr ? fault : platform_stream_error_text());
        return nullptr;
    }
    if ((header.packed & 0x80) &&
        gif_read_colour_table(table, static_cast<std::int16_t>(gif_table_entries(header.packed)), in.get()) != 0) {
        set_error("no global colour table: %s: %s\n", filename, read_failure(in.get()));
        return nullptr;
    }
    return in.release();
}

void source_handle::reset(std::FILE* in) {
    std::FILE* old = file_.get();
    if (old != nullptr) {
        if (old == source_buffer_user) source_buffer_user = nullptr;
    }
    file_.reset(in);
}

int locate_image(const gif_graphic_control*& control, gif_image_desc& image, std::FILE* in, bool quiet) {
    control = nullptr;
    for (;;) {
        // The end of the file reads as 0xFF and is reported as a stray byte.
        int id = gif_get_byte(in) & 0xFF;
        if (id == gif_trailer) return -1;
        if (id == gif_image_separator) {
            image.separator = gif_image_separator;
            return gif_read_image_desc(image, in);
        }
        if (id != gif_extension_introducer) {
            if (!quiet)
                std::fprintf(stderr, "ERROR: Unrecgnised block: %x @ %ld\n", static_cast<unsigned>(id),
                             static_cast<long>(static_cast<std::int32_t>(std::ftell(in))));
            return -1;
        }
        int label = gif_get_byte(in) & 0xFF;
        if (label == gif_label_graphic_control) {
            source_graphic_control.introducer = gif_extension_introducer;
            source_graphic_control.label = gif_label_graphic_control;
            if (gif_read_graphic_control(source_graphic_control, in) != 0) return -1;
            control = &source_graphic_control;
        } else {
            // A graphic control governs the next rendering block: a plain text
            // extension uses it up, while application, comment and unknown
            // extensions (a colour profile, say) leave it for the image.
            if (label == gif_label_plain_text) control = nullptr;
            if (!skip_sub_blocks(in)) return -1;
        }
    }
}

const char* locate_failure(std::FILE* in) {
    if (std::ferror(in)) {
        static std::string reason;
        reason = std::string(": ") + platform_stream_error_text();
        return reason.c_str();
    }
    return std::feof(in) ? ": the file ends before its image" : "";
}

bool has_further_image(std::FILE* in) {
    for (;;) {
        int id = gif_get_byte(in);
        if (id == gif_image_separator) return true;
        if (id != gif_extension_introducer) return false;
        if (gif_get_byte(in) < 0 || !skip_sub_blocks(in)) return false;
    }
}

std::size_t count_further_images(std::FILE* in) {
    std::size_t count = 0;
    while (has_further_image(in)) {
        gif_image_desc image;
        gif_colour_table table;
        if (gif_read_image_desc(image, in) != 0 ||
            ((image.packed & 0x80) &&
             gif_read_colour_table(table, static_cast<std::int16_t>(gif_table_entries(image.packed)), in) != 0) ||
            gif_get_byte(in) < 0 || !skip_sub_blocks(in))
            break;
        ++count;
    }
    return count;
}

namespace {

// With the source standing at an image's local table, when it has one: the
// table takes the global one's place, with the flag, sort flag and size of
// the image; the colour resolution stays as read. Then the palette is checked.
int take_image_palette(gif_header& header, gif_colour_table& table, std::uint8_t image_packed, std::FILE* in,
                       const char* filename) {
    if (image_packed & 0x80) {
        if (gif_read_colour_table(table, static_cast<std::int16_t>(gif_table_entries(image_packed)), in) != 0) {
            set_error("no local colour table: %s: %s\n", filename, read_failure(in));
            return -1;
        }
        header.packed = static_cast<std::uint8_t>((header.packed & 0x70) | 0x80 | ((image_packed & 0x20) ? 0x08 : 0) |
                                                  (image_packed & 0x07));
    }
    if (header.packed & 0x80) return 0;
    set_error("No palette: %s", filename);
    return -1;
}

}  // namespace

int load_palette(gif_header& header, gif_colour_table& table, const char* filename) {
    source_handle in(open_frame_source(filename, header, table));
    if (!in) return -1;
    const gif_graphic_control* control;
    gif_image_desc image;
    if (locate_image(control, image, in.get()) != 0) {
        set_error("no image in %s%s\n", filename, locate_failure(in.get()));
        return -1;
    }
    return take_image_palette(header, table, image.packed, in.get(), filename);
}

int load_palette_frame(gif_header& header, gif_colour_table& table, const run_settings& settings) {
    std::string number = std::to_string(settings.palette_frame);
    if (settings.palette_frame < 1) {
        set_error("-g %s: there is no such frame (frames count from 1)", number.c_str());
        return -1;
    }
    const frame_spec* frame = settings.frames;
    for (int count = 1; frame != nullptr && count < settings.palette_frame; ++count) frame = frame->next;
    if (frame == nullptr) {
        set_error("-g %s: there is no such frame", number.c_str());
        return -1;
    }
    if (frame->source == nullptr) return load_palette(header, table, frame->filename);
    // An image selected from an animation keeps its own table as a local one,
    // so the global palette is its source's, as it was for the other images
    // (the index holds it); the image's own table only when the source has none.
    if (frame->source->header.packed & 0x80) {
        header = frame->source->header;
        table = frame->source->global_table;
        return 0;
    }
    source_handle in(open_frame_source(frame->filename, header, table));
    if (!in) return -1;
    const indexed_image& image = frame->source->images[frame->image - 1];
    if (platform_seek(in.get(), image.table_offset) != 0) {
        set_error("no image in %s: %s\n", frame->filename, platform_stream_error_text());
        return -1;
    }
    return take_image_palette(header, table, image.desc.packed, in.get(), frame->filename);
}
