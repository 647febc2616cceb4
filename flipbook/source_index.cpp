// Indexes the images of animation sources and reads image selections.
#include "source_index.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform.h"

namespace {

std::uint16_t word_at(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }

// Walks the blocks of a source from `offset`, its first block behind the
// header and global table, up to the trailer, the end of the file, or a block
// that cannot be read: the images found before it are the source's images, as
// a viewer would show them. Only the fields the index keeps are looked at;
// every other byte is passed over in the reader's blocks.
void walk_source(gif_block_reader& reader, std::int64_t offset, indexed_source& source) {
    indexed_image pending{};
    for (;;) {
        const std::uint8_t* id = gif_block_bytes(reader, offset, 2);
        if (id == nullptr) return;
        gif_block_kind kind = gif_block_kind_of(id[0]);
        if (kind == gif_block_kind::image) {
            const std::uint8_t* desc = gif_block_bytes(reader, offset + 1, 9);
            if (desc == nullptr) return;
            indexed_image image = pending;
            image.desc = {gif_image_separator, word_at(desc),     word_at(desc + 2),
                          word_at(desc + 4),   word_at(desc + 6), desc[8]};
            image.table_offset = offset + 10;
            image.data_offset = image.table_offset;
            if (image.desc.packed & 0x80) image.data_offset += std::int64_t{3} * gif_table_entries(image.desc.packed);
            // The chain begins behind the LZW minimum code size byte; reaching
            // its terminator shows that every byte before it is there.
            image.end_offset = gif_block_skip_chain(reader, image.data_offset + 1);
            if (image.end_offset < 0) return;
            source.images.push_back(image);
            pending = indexed_image{};
            offset = image.end_offset;
            continue;
        }
        if (kind != gif_block_kind::extension) return;
        gif_extension_kind label = gif_extension_kind_of(id[1]);
        offset += 2;
        // The first sub-block, whole: the fields of the graphic control or the
        // identifier of an application extension.
        const std::uint8_t* first = gif_block_bytes(reader, offset, 1);
        if (first == nullptr) return;
        first = gif_block_bytes(reader, offset, 1 + std::size_t{first[0]});
        if (first == nullptr) return;
        if (label == gif_extension_kind::graphic_control && first[0] >= 4) {
            pending.has_control = true;
            pending.control_packed = first[1];
            pending.delay = word_at(first + 2);
            pending.transparent = first[4];
        } else if (label == gif_extension_kind::application && first[0] == 11 && source.loop_count < 0 &&
                   (std::memcmp(first + 1, "NETSCAPE2.0", 11) == 0 ||
                    std::memcmp(first + 1, "ANIMEXTS1.0", 11) == 0)) {
            const std::uint8_t* loop = gif_block_bytes(reader, offset + 12, 4);
            if (loop != nullptr && loop[0] >= 3 && loop[1] == 1) source.loop_count = word_at(loop + 2);
        } else if (label == gif_extension_kind::plain_text) {
            // A plain text extension uses up the graphic control in force.
            pending = indexed_image{};
        }
        offset = gif_block_skip_chain(reader, offset);
        if (offset < 0) return;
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

}  // namespace

indexed_source* source_index::find_or_index(const char* name) {
    for (const std::unique_ptr<indexed_source>& source : sources_)
        if (source->name == name) return source.get();

    platform_file_id id;
    if (platform_identify(name, id) == 0 && !id.rereadable) {
        std::fprintf(stderr,
                     "ERROR: %s is not a regular file: images are selected by seeking, which a pipe or device "
                     "cannot do\n",
                     name);
        return nullptr;
    }
    // Declared before the stream, so that it outlives it.
    char stream_buffer[stream_buffer_size];
    platform_file in(platform_fopen(name, "rb"));
    if (!in) {
        std::fprintf(stderr, "ERROR: cannot open %s: %s\n", name, platform_error_text());
        return nullptr;
    }
    std::setvbuf(in.get(), stream_buffer, _IOFBF, sizeof stream_buffer);
    auto source = std::make_unique<indexed_source>();
    source->name = name;
    source->loop_count = -1;
    source->stamped = platform_stamp(in.get(), source->stamp) == 0;
    if (gif_read_header(source->header, in.get()) != 0) {
        std::fprintf(stderr, "ERROR: %s is not a GIF file\n", name);
        return nullptr;
    }
    gif_block_reader reader;
    if (!blocks_) blocks_ = std::make_unique_for_overwrite<std::uint8_t[]>(source_block_size);
    gif_start_blocks(reader, in.get(), 13, blocks_.get(), source_block_size);
    std::int64_t offset = 13;
    if (source->header.packed & 0x80) {
        std::size_t size = static_cast<std::size_t>(gif_table_entries(source->header.packed)) * 3;
        const std::uint8_t* table = gif_block_bytes(reader, offset, size);
        if (table != nullptr) std::memcpy(source->global_table.entries, table, size);
        offset += static_cast<std::int64_t>(size);
    }
    walk_source(reader, offset, *source);
    if (source->images.empty()) {
        std::fprintf(stderr, "ERROR: %s holds no image\n", name);
        return nullptr;
    }
    sources_.push_back(std::move(source));
    return sources_.back().get();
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
                     unsigned long& missing) {
    // The whole text is checked before anything is counted against the source.
    struct item {
        unsigned long first, last;  // 0, 0 for "*"
    };
    std::vector<item> items;
    const char* p = selection.c_str();
    for (;;) {
        item it{0, 0};
        if (*p == '*') {
            ++p;
        } else {
            if (!read_image_number(p, it.first) || it.first == 0) return -1;
            it.last = it.first;
            if (*p == '-') {
                ++p;
                if (!read_image_number(p, it.last) || it.last == 0) return -1;
            }
        }
        items.push_back(it);
        if (*p == '\0') break;
        if (*p++ != ',') return -1;
    }
    for (const item& it : items) {
        unsigned long highest = it.first > it.last ? it.first : it.last;
        if (highest > count) {
            missing = highest;
            return 1;
        }
    }
    for (const item& it : items) {
        if (it.first == 0) {
            for (std::size_t n = 1; n <= count; ++n) images.push_back(static_cast<std::uint32_t>(n));
        } else if (it.first <= it.last) {
            for (unsigned long n = it.first; n <= it.last; ++n) images.push_back(static_cast<std::uint32_t>(n));
        } else {
            for (unsigned long n = it.first; n >= it.last; --n) images.push_back(static_cast<std::uint32_t>(n));
        }
    }
    return 0;
}
