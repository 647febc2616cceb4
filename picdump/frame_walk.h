// The blocks of a GIF file in order, as the frame table and the HTML page
// show them: each image with the graphic control in force for it, each
// extension with its fields, and where and how the file ends. Built on the
// codec's tokenizer; nothing grows with the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gif.h"
#include "gif_tokens.h"
#include "platform_io.h"

// What a graphic control says about the image after it.
struct walked_control {
    bool present = false;
    std::uint64_t offset = 0;
    std::uint16_t delay = 0;
    int disposal = 0;
    bool user_input = false;
    bool transparency = false;
    int transparent = 0;  // the field, whatever the flag says
};

// The hundredths of a second that browsers wait on a delay: 0 and 1 are
// played as 10.
inline unsigned played_delay(unsigned delay) { return delay <= 1 ? 10 : delay; }

enum class walk_block { image, graphic_control, comment, application, plain_text, extension, stray, trailer, end };

// The stage of a walk: the header read, a block given, an image whose data is
// still to be read, or the walk ended (after the trailer or at the end).
enum class walk_stage { started, block, image_open, ended };

constexpr std::size_t frame_walk_buffer_size = std::size_t{128} * 1024;

// Fields in order of size, for packing; each is described where it is.
struct frame_walk {
    // The block given last: its bytes, from its first byte up to behind its
    // last (for an image, known once its data has been read).
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t images = 0;       // images given so far: the number of the last, from 1
    std::uint64_t data_size = 0;    // an image's compressed bytes, length bytes left out, once read
    std::uint64_t text_length = 0;  // a comment's or plain text's bytes, over every sub-block
    long block_loops = -1;          // an application extension's loop count; -1: not NETSCAPE2.0 looping
    // The whole file: the first loop count, and how the walk ended.
    long loop_count = -1;
    std::uint64_t trailing = 0;    // bytes after the trailer
    std::uint64_t size = 0;        // the file's bytes, once ended
    std::uint64_t cut_offset = 0;  // where a block that the file ends inside starts
    gif_tokenizer tokens;
    walked_control pending;  // seen and not yet taken by an image or plain text
    walked_control control;  // in force for the image given last
    gif_input in;
    gif_token token;  // an image's descriptor and LZW minimum code size are here
    walk_stage stage = walk_stage::started;
    int global_entries = 0;  // 0: no global colour table
    walk_block block = walk_block::end;
    int local_entries = 0;  // of the image given last; 0: none
    // An extension: its label, and the lengths of its first sub-block (the
    // fields) and its first data sub-block, as far as the file held them.
    int label = 0;
    int fields_length = 0;
    int data_length = 0;
    gif_header header{};
    bool data_whole = false;  // the file held all of the image's data
    bool complete = false;    // the trailer was reached
    bool failed = false;      // a read failed
    bool cut = false;         // the file ends inside a block
    bool stray = false;       // a byte that starts no block, at stray_offset, ended the walk
    std::uint64_t stray_offset = 0;
    bool cut_image_given = false;  // that block is the image given last
    std::uint8_t fields[255];
    std::uint8_t data[255];
    gif_colour_table global{};
    gif_colour_table local{};  // of the image given last
    std::uint8_t buffer[frame_walk_buffer_size];
};

// Reads the header and global colour table: 0, or -1 when there is no GIF
// header (the walk has ended, with the file's size known).
int frame_walk_start(frame_walk& walk, platform_input input);

// The next block into walk.block and the fields that go with it; an image
// whose data the caller did not read is passed over first. After the trailer
// or `end`, every call gives `end` again.
walk_block frame_walk_next(frame_walk& walk);

// A data sub-block of the image just given: 1 with a piece, 0 at the end of
// its data, -1 when the file ends or fails inside it (the image is then cut).
int frame_walk_piece(frame_walk& walk, gif_piece& piece);

// Reads what is left of the image's data: its size and length are then set.
void frame_walk_finish_image(frame_walk& walk);
