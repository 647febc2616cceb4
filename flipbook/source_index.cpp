// Indexes the images of animation sources and reads image selections.
#include "source_index.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "gif_tokens.h"
#include "platform.h"
#include "version.h"

namespace {

std::uint16_t word_at(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }

// Whether an application extension's identifier and code name a looping extension.
bool names_loop(const gif_token& token) {
    return token.first_length == 11 &&
           (std::memcmp(token.first, "NETSCAPE2.0", 11) == 0 || std::memcmp(token.first, "ANIMEXTS1.0", 11) == 0);
}

// Where the input's bytes end, as far as the reader has read them: the
// file's size once a read has met its end.
std::int64_t held_end(const gif_block_reader& reader) {
    return reader.start + static_cast<std::int64_t>(reader.filled);
}

// Notes what ended the walk of a source before its trailer.
void note_damage(indexed_source& source, const gif_token& token, const gif_input& input, bool control_pending) {
    source.damage_offset = held_end(input.reader);
    if (gif_input_failed(input)) {
        source.damage = source_damage::unreadable;
    } else if (token.kind == gif_token_kind::stray) {
        source.damage = source_damage::stray;
        source.damage_offset = token.offset;
        source.stray_byte = token.stray_byte;
    } else if (token.kind == gif_token_kind::cut) {
        source.damage =
            token.cut_kind == gif_token_kind::image ? source_damage::cut_image : source_damage::cut_extension;
    } else if (control_pending) {
        source.damage = source_damage::control_without_image;
    } else {
        source.damage = source_damage::no_trailer;
    }
}

// Whether a comment is this program's credit comment, "flipbook V1.0 (C) ...".
bool is_credit_comment(const gif_token& token) {
    std::string credit = std::string(project_name) + " V";
    return token.first_length >= static_cast<int>(credit.size()) &&
           std::memcmp(token.first, credit.data(), credit.size()) == 0;
}

// Keeps a comment or application extension in front of the first image,
// other than those this program writes itself.
void note_metadata(const gif_token& token, indexed_source& source) {
    if (!source.images.empty()) return;
    bool comment = token.extension == gif_extension_kind::comment;
    if (!comment && token.extension != gif_extension_kind::application) return;
    if (comment ? is_credit_comment(token) : names_loop(token)) return;
    bool profile = !comment && token.first_length == 11 && std::memcmp(token.first, "ICCRGBG1012", 11) == 0;
    source.metadata.push_back({token.offset, token.end, profile});
}

// Walks the blocks of a source from its first block behind the header and
// global table, up to the trailer, the end of the file, or a block that
// cannot be read: the images found before it are the source's whole images,
// and what stopped the walk short of a trailer is noted.
void walk_source(gif_tokenizer& tokens, indexed_source& source, const gif_input& input) {
    indexed_image pending{};
    gif_token token;
    for (;;) {
        gif_next_token(tokens, token);
        if (token.kind == gif_token_kind::image) {
            indexed_image image = pending;
            image.desc = token.desc;
            image.table_offset = token.table_offset;
            image.data_offset = token.data_offset;
            image.end_offset = token.end;
            image.sub_blocks = token.sub_blocks;
            source.images.push_back(image);
            pending = indexed_image{};
            continue;
        }
        if (token.kind == gif_token_kind::trailer) return;
        if (token.kind != gif_token_kind::extension) return note_damage(source, token, input, pending.has_control);
        note_metadata(token, source);
        if (token.extension == gif_extension_kind::graphic_control && token.first_length >= 4) {
            pending.has_control = true;
            pending.control_packed = token.first[0];
            pending.delay = word_at(token.first + 1);
            pending.transparent = token.first[3];
        } else if (token.extension == gif_extension_kind::application && source.loop_count < 0 && names_loop(token)) {
            if (token.second_length >= 3 && token.second[0] == 1) source.loop_count = word_at(token.second + 1);
        } else if (token.extension == gif_extension_kind::plain_text) {
            // A plain text extension uses up the graphic control in force.
            pending = indexed_image{};
        }
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number of SEL from `p` on, saturating far beyond any image count; false
// when there are no digits.
bool read_image_number(const char*& p, unsigned long& number) {
    if (!is_digit(*p)) return false;
    number = 0;
    for (; is_digit(*p); ++p) {
        if (number < 1000000000UL) number = number * 10 + static_cast<unsigned long>(*p - '0');
    }
    return true;
}

// An image number of SEL, counted from the last when it has a minus sign;
// false when there is none, or it is 0.
bool read_signed_image_number(const char*& p, long& number) {
    bool from_last = *p == '-';
    if (from_last) ++p;
    unsigned long magnitude = 0;
    if (!read_image_number(p, magnitude) || magnitude == 0) return false;
    number = from_last ? -static_cast<long>(magnitude) : static_cast<long>(magnitude);
    return true;
}

}  // namespace

int reopen_source(source_handle& in, const indexed_source& source, source_buffer* buffer) {
    in.reset(platform_fopen(source.path.c_str(), "rb"), buffer);
    if (!in) return -1;
    platform_file_stamp stamp;
    if (source.stamped && (platform_stamp(in.get(), stamp) != 0 || !(stamp == source.stamp))) return 1;
    return 0;
}

std::string source_changed_text(const indexed_source& source, bool incomplete) {
    return source.name + " changed after it was indexed" +
           (incomplete ? "; the output written so far is incomplete" : "");
}

indexed_source* source_index::find_or_index(const char* name, const char* path) {
    for (const std::unique_ptr<indexed_source>& source : sources_)
        if (source->name == name) return source.get();

    if (path == nullptr) path = name;
    platform_file_id id;
    if (platform_identify(path, id) == 0 && !id.rereadable) {
        std::fprintf(stderr,
                     "ERROR: %s is not a regular file: images are selected by seeking, which a pipe or device "
                     "cannot do\n",
                     name);
        return nullptr;
    }
    source_handle in;
    in.reset(platform_fopen(path, "rb"), &memory_);
    if (!in) {
        std::fprintf(stderr, "ERROR: cannot open %s: %s\n", name, platform_error_text());
        return nullptr;
    }
    auto source = std::make_unique<indexed_source>();
    source->name = name;
    source->path = path;
    source->loop_count = -1;
    source->stamped = platform_stamp(in.get(), source->stamp) == 0;
    gif_input& input = in.input();
    if (gif_read_header(source->header, input) != 0) {
        // A folder opens on some systems, but reading it fails: said as a plain frame says it.
        if (in.is_directory()) {
            std::fprintf(stderr, "ERROR: cannot open %s: %s\n", name, platform_error_text());
            return nullptr;
        }
        std::fprintf(stderr, "ERROR: %s is not a GIF file\n", name);
        return nullptr;
    }
    // A table cut short leaves nothing behind it to index.
    if (source->header.packed & 0x80)
        gif_read_colour_table(source->global_table,
                              static_cast<std::int16_t>(gif_table_entries(source->header.packed)), input);
    gif_tokenizer tokens;
    gif_tokens_start(tokens, input.reader, input.at);
    walk_source(tokens, *source, input);
    if (source->images.empty() && source->damage != source_damage::none &&
        source->damage != source_damage::no_trailer) {
        check_selected_images(*source, {}, true);
        return nullptr;
    }
    if (source->images.empty()) {
        std::fprintf(stderr, "ERROR: %s holds no image\n", name);
        return nullptr;
    }
    // Some encoders leave the trailer out, and browsers play such a file whole.
    if (source->damage == source_damage::no_trailer)
        std::fprintf(stderr, "WARNING: %s ends without a trailer after its %zu %s: taken as %s\n", name,
                     source->images.size(), source->images.size() == 1 ? "image" : "images",
                     source->images.size() == 1 ? "it is" : "they are");
    sources_.push_back(std::move(source));
    return sources_.back().get();
}

int check_selected_images(const indexed_source& source, const std::vector<std::uint32_t>& images, bool needs_all) {
    if (source.damage == source_damage::none || source.damage == source_damage::no_trailer) return 0;
    std::size_t whole = source.images.size();
    bool all_whole = !needs_all && std::all_of(images.begin(), images.end(),
                                               [whole](std::uint32_t image) { return image <= whole; });
    if (all_whole) return 0;
    const char* name = source.name.c_str();
    auto at = static_cast<long long>(source.damage_offset);
    std::fprintf(stderr, "ERROR: %s: ", name);
    switch (source.damage) {
    case source_damage::cut_image:
        std::fprintf(stderr, "the file ends inside image %zu at byte %lld", whole + 1, at);
        break;
    case source_damage::cut_extension:
        std::fprintf(stderr, "the file ends inside an extension at byte %lld", at);
        break;
    case source_damage::control_without_image:
        std::fprintf(stderr, "the file ends at byte %lld after a graphic control, before its image", at);
        break;
    case source_damage::stray:
        std::fprintf(stderr,
                     "the byte 0x%02X at byte %lld stands where a block should start: the images behind it cannot "
                     "be reached",
                     source.stray_byte, at);
        break;
    case source_damage::unreadable:
        std::fprintf(stderr, "cannot be read beyond byte %lld: %s", at, platform_stream_error_text());
        break;
    case source_damage::none:
    case source_damage::no_trailer: break;
    }
    if (whole == 0)
        std::fprintf(stderr, "; no image before it is whole\n");
    else if (whole == 1)
        std::fprintf(stderr, "; image 1 is whole: '%s[1]' takes it\n", name);
    else
        std::fprintf(stderr, "; images 1-%zu are whole: '%s[1-%zu]' takes them\n", whole, name, whole);
    return 1;
}

bool split_selection(const char* token, std::string& name, std::string& selection) {
    std::size_t length = std::strlen(token);
    if (length < 3 || token[length - 1] != ']') return false;
    const char* open = std::strrchr(token, '[');
    if (open == nullptr || open == token) return false;
    platform_file_id id;
    if (platform_identify(token, id) == 0) return false;
    name.assign(token, open);
    selection.assign(open + 1, token + length - 1);
    return true;
}

int expand_selection(const std::string& selection, std::size_t count, std::vector<std::uint32_t>& images,
                     long& missing, bool* counts_from_end) {
    // The whole text is checked before anything is counted against the source.
    struct item {
        long first, last;  // 0, 0 for "*"; below 0 counted from the last image
        unsigned long step;
    };
    std::vector<item> items;
    const char* p = selection.c_str();
    for (;;) {
        item it{0, 0, 1};
        bool range = true;
        if (*p == '*') {
            ++p;
        } else {
            if (!read_signed_image_number(p, it.first)) return -1;
            it.last = it.first;
            range = *p == '-';
            if (range) {
                ++p;
                if (!read_signed_image_number(p, it.last)) return -1;
            }
        }
        if (*p == ':') {
            ++p;
            if (!range || !read_image_number(p, it.step) || it.step == 0) return -1;
        }
        items.push_back(it);
        if (counts_from_end != nullptr && (it.first <= 0 || it.last < 0)) *counts_from_end = true;
        if (*p == '\0') break;
        if (*p++ != ',') return -1;
    }
    // Image numbers from 1, or 0 for one past either end.
    auto image_number = [count](long number) -> long {
        long last = static_cast<long>(count);
        if (number < 0) number += last + 1;
        return number >= 1 && number <= last ? number : 0;
    };
    for (const item& it : items) {
        for (long number : {it.first, it.last}) {
            if (number != 0 && image_number(number) == 0) {
                missing = number;
                return 1;
            }
        }
    }
    for (const item& it : items) {
        if (count == 0) break;
        long first = it.first == 0 ? 1 : image_number(it.first);
        long last = it.first == 0 ? static_cast<long>(count) : image_number(it.last);
        auto step = static_cast<long>(it.step);
        if (first <= last) {
            for (long n = first; n <= last; n += step) images.push_back(static_cast<std::uint32_t>(n));
        } else {
            for (long n = first; n >= last; n -= step) images.push_back(static_cast<std::uint32_t>(n));
        }
    }
    return 0;
}
