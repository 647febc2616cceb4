// Animations as frame sources: where each image of a GIF file starts, found in
// one walk of the file, and the selections "NAME[SEL]" that take its images.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif.h"
#include "platform.h"
#include "source_input.h"

// One image of an indexed source, with the graphic control in force for it.
struct indexed_image {
    std::int64_t table_offset;  // just behind the descriptor: the local table, or the data
    std::int64_t data_offset;   // the LZW minimum code size byte
    std::int64_t end_offset;    // just behind the data's terminator
    std::uint64_t sub_blocks;   // the data's non-empty sub-blocks
    gif_image_desc desc;
    bool has_control;
    std::uint8_t control_packed;  // 0x01 transparent, 0x02 user input, 0x1C disposal
    std::uint16_t delay;
    std::uint8_t transparent;
};

// What ends a source's images before its trailer, as its walk found it.
enum class source_damage {
    none,                   // the trailer ends them
    no_trailer,             // the file ends right after a whole image: taken, with a warning
    cut_image,              // the file ends inside the image after the whole ones
    cut_extension,          // the file ends inside an extension
    control_without_image,  // the file ends after a graphic control, before its image
    stray,                  // a byte stands where a block should start: what follows cannot be reached
    unreadable,             // a read failed
};

// A comment or application extension that stands before a source's first
// image, whole on file from `offset` to `end`: the source's metadata, which an
// edit of the source keeps.
struct source_metadata {
    std::int64_t offset;
    std::int64_t end;
    bool colour_profile;  // an ICC colour profile (application ICCRGBG1 012)
};

// A source that images are selected from, walked once for the whole run.
struct indexed_source {
    std::string name;  // as the frames name it
    std::string path;  // the file read: the name, or the copy of standard input
    gif_header header;
    gif_colour_table global_table;      // as read, when header.packed has 0x80
    int loop_count;                     // of its first looping extension; -1 when it has none
    std::vector<indexed_image> images;  // the whole images before any damage
    source_damage damage = source_damage::none;
    std::int64_t damage_offset = 0;  // where the file ends, or the stray byte stands
    int stray_byte = 0;
    // Its metadata, in file order, but for the credit comments and looping
    // extensions that this program writes of its own.
    std::vector<source_metadata> metadata;
    // The file as it was indexed, held against the file the images are copied from.
    platform_file_stamp stamp;
    bool stamped;  // false when the system could not say
};

// Sources are read in blocks of this size, by the index and by the writer, each
// through memory of its own that it keeps for the run: each block is one read
// call straight into that memory.
constexpr std::size_t source_block_size = std::size_t{128} * 1024;

// The sources of one run, each indexed on its first use and kept for the run,
// however many frames it gives.
class source_index {
public:
    // The index of the source named `name`, read from `path` (the name
    // itself when nullptr). nullptr after printing why there is none (the
    // file cannot be opened or read twice, is no GIF, or holds no image).
    // A source that ends without a trailer right after a whole image is
    // indexed with a warning; other damage is left for the selection to judge.
    indexed_source* find_or_index(const char* name, const char* path = nullptr);

private:
    std::vector<std::unique_ptr<indexed_source>> sources_;
    // Large, since each read call may cost a wait for the processor on a busy
    // machine; made once, since every first touch of a page is a fault that
    // costs as much as copying it.
    source_buffer memory_;
};

// Opens the file of an indexed source again into `in`, read through `buffer`
// when given, and holds it against the file that was indexed: the one check,
// made wherever a source's images are read after its index, that its images
// still lie where the index found them. Returns 0; -1 when the file cannot
// be opened (platform_error_text says why); 1 when it is no longer the file
// that was indexed (source_changed_text says so).
int reopen_source(source_handle& in, const indexed_source& source, source_buffer* buffer = nullptr);

// "NAME changed after it was indexed", for a source found changed on opening
// or while its images are copied; with "; the output written so far is
// incomplete" when the output goes out as it is made (`incomplete`).
std::string source_changed_text(const indexed_source& source, bool incomplete);

// When `token` ends in "[SEL]" and is not itself the name of a file: true, with
// the name before the bracket in `name` and the text inside it in `selection`.
bool split_selection(const char* token, std::string& name, std::string& selection);

// Whether the images `images` (from 1) are whole in `source`: 0, or 1 after
// printing what is wrong with the source, where, and which images are whole.
// A selection that names the last image, or every one, needs them all.
int check_selected_images(const indexed_source& source, const std::vector<std::uint32_t>& images, bool needs_all);

// Image numbers (from 1) of a selection: items separated by ",", each a number
// (below 0 counted from the last image, -1 being the last), a range "A-B" taken
// in the order written, or "*" for every image of `count`; a range or "*" may
// end in ":S", which takes every S-th image of it from its first (S from 1).
// Returns 0; -1 when the text is no selection; 1 with `missing` set to the
// number as written when it names an image beyond either end of `count`.
// `counts_from_end`, when given, is set when an item is "*" or a number
// counted from the last image.
int expand_selection(const std::string& selection, std::size_t count, std::vector<std::uint32_t>& images,
                     long& missing, bool* counts_from_end = nullptr);
