// Indexes the images of animation sources and reads image selections.
#include "source_index.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform.h"

namespace {

// Every source indexed so far, each walked once however many frames it gives.
std::vector<std::unique_ptr<indexed_source>> sources;

// Large: each read call may cost a wait for the processor on a busy machine.
constexpr std::size_t walk_buffer_size = std::size_t{256} * 1024;

// A forward reader that counts the bytes it has passed, so that offsets are
// known without asking the stream (whose position is a long, 32 bits on Windows).
struct walker {
    std::FILE* in;
    std::int64_t position;

    int byte() {
        int c = gif_get_byte(in);
        if (c >= 0) ++position;
        return c;
    }
    bool read(std::uint8_t* buffer, std::size_t count) {
        std::size_t got = gif_get_bytes(buffer, count, in);
        position += static_cast<std::int64_t>(got);
        return got == count;
    }
    bool skip(std::size_t count) {
        std::uint8_t scratch[256];
        while (count > 0) {
            std::size_t part = count < sizeof scratch ? count : sizeof scratch;
            if (!read(scratch, part)) return false;
            count -= part;
        }
        return true;
    }
};

// Reads an extension's sub-blocks up to its terminator, handing each to
// `look` with its number from 0; false when the input ends first.
template <typename Look>
bool walk_sub_blocks(walker& w, Look look) {
    gif_chain_walk walk;
    int step = 0;
    for (int number = 0; (step = gif_walk_chain(walk, w.in)) > 0; ++number) look(number, walk.data, walk.length);
    w.position += static_cast<std::int64_t>(walk.size);
    return step == 0;
}

// Reads one image from just behind its separator; false when it is cut short.
bool walk_image(walker& w, indexed_image& image) {
    image.desc.separator = gif_image_separator;
    if (gif_read_image_desc(image.desc, w.in) != 0 || std::feof(w.in)) return false;
    w.position += 9;
    image.table_offset = w.position;
    if ((image.desc.packed & 0x80) && !w.skip(static_cast<std::size_t>(gif_table_entries(image.desc.packed)) * 3))
        return false;
    image.data_offset = w.position;
    if (w.byte() < 0) return false;
    if (!walk_sub_blocks(w, [](int, const std::uint8_t*, int) {})) return false;
    image.end_offset = w.position;
    return true;
}

// Walks the blocks of a source whose header and global table have been read,
// up to the trailer, the end of the file, or a block that cannot be read: the
// images found before it are the source's images, as a viewer would show them.
void walk_source(walker& w, indexed_source& source) {
    indexed_image pending{};
    for (;;) {
        int id = w.byte();
        if (id == gif_image_separator) {
            indexed_image image = pending;
            if (!walk_image(w, image)) return;
            source.images.push_back(image);
            pending = indexed_image{};
            continue;
        }
        if (id != gif_extension_introducer) return;
        int label = w.byte();
        bool complete = true;
        if (label == gif_label_graphic_control) {
            complete = walk_sub_blocks(w, [&](int number, const std::uint8_t* block, int length) {
                if (number != 0 || length < 4) return;
                pending.has_control = true;
                pending.control_packed = block[0];
                pending.delay = static_cast<std::uint16_t>(block[1] | (block[2] << 8));
                pending.transparent = block[3];
            });
        } else if (label == gif_label_application) {
            bool looping = false;
            complete = walk_sub_blocks(w, [&](int number, const std::uint8_t* block, int length) {
                if (number == 0)
                    looping = length == 11 && (std::memcmp(block, "NETSCAPE2.0", 11) == 0 ||
                                               std::memcmp(block, "ANIMEXTS1.0", 11) == 0);
                else if (looping && number == 1 && length >= 3 && block[0] == 1 && source.loop_count < 0)
                    source.loop_count = block[1] | (block[2] << 8);
            });
        } else {
            // A plain text extension uses up the graphic control in force.
            if (label == gif_label_plain_text) pending = indexed_image{};
            complete = label >= 0 && walk_sub_blocks(w, [](int, const std::uint8_t*, int) {});
        }
        if (!complete) return;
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

indexed_source* index_source(const char* name) {
    for (const std::unique_ptr<indexed_source>& source : sources)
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
    std::vector<char> buffer(walk_buffer_size);
    platform_file in(platform_fopen(name, "rb"));
    if (!in) {
        std::fprintf(stderr, "ERROR: cannot open %s: %s\n", name, platform_error_text());
        return nullptr;
    }
    std::setvbuf(in.get(), buffer.data(), _IOFBF, buffer.size());
    auto source = std::make_unique<indexed_source>();
    source->name = name;
    source->loop_count = -1;
    walker w{in.get(), 13};
    if (gif_read_header(source->header, in.get()) != 0) {
        std::fprintf(stderr, "ERROR: %s is not a GIF file\n", name);
        return nullptr;
    }
    if ((source->header.packed & 0x80) &&
        !w.skip(static_cast<std::size_t>(gif_table_entries(source->header.packed)) * 3)) {
        std::fprintf(stderr, "ERROR: %s holds no image\n", name);
        return nullptr;
    }
    walk_source(w, *source);
    if (source->images.empty()) {
        std::fprintf(stderr, "ERROR: %s holds no image\n", name);
        return nullptr;
    }
    sources.push_back(std::move(source));
    return sources.back().get();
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
