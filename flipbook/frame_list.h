// The settings of a flipbook run and its frame list, with the operations that
// build the list while options are read: appends, value lists ("n:n:n", "d*r")
// and frame sets ("f,f,f", "a-b").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "source_index.h"

// One frame of the output animation.
struct frame_spec {
    const char* filename;     // the file's name, or nullptr until a file name token arrives
    std::int16_t delay;       // hundredths of a second
    std::int16_t user_input;  // flag, only ever set to 1
    std::int16_t disposal;    // 0 unspecified, 1 keep, 2 background, 3 previous
    // Left and top edges on the logical screen: 0 to 65535 from a source's
    // image, a 16-bit value (wrapped, so below 0 when it wrapped past 32767)
    // from the command line.
    std::int32_t x;
    std::int32_t y;
    std::int16_t local_palette;  // flag, only ever set to 1
    std::uint8_t values_set;     // value_set_* bits: the values an option set for this frame
    // value_set_* bits of -d, -r, -x and -y: the lists that reached this frame,
    // with a value or with "keep" (its own value stays).
    std::uint8_t values_reached;
    frame_spec* next;
    // A frame named "NAME[SEL]" is image `image` (from 1) of `source`, and its
    // filename is the source's name; both stay 0 for a plain file name.
    indexed_source* source;
    std::uint32_t image;
    // The name of a plain file, which filename then refers to.
    std::string name;
    // The file a plain frame reads, when it is not `filename`: the copy of
    // standard input.
    const char* path;
    // A selected image's move on the screen, with the rest of its source's
    // play (--offset X,Y): its own position is the image's plus this.
    std::int32_t offset_x;
    std::int32_t offset_y;
    // The first frame of a selection that starts over a cleared screen (--clear).
    bool starts_clear;
};

// The file that a frame's image is read from.
inline const char* frame_path(const frame_spec& frame) {
    if (frame.source != nullptr) return frame.source->path.c_str();
    return frame.path != nullptr ? frame.path : frame.filename;
}

// Bits of frame_spec::values_set, one per value-list letter.
constexpr std::uint8_t value_set_delay = 0x01;     // -d
constexpr std::uint8_t value_set_disposal = 0x02;  // -r
constexpr std::uint8_t value_set_x = 0x04;         // -x
constexpr std::uint8_t value_set_y = 0x08;         // -y
// And -u: a frame selected from an animation takes each value that no option
// has set from its image.
constexpr std::uint8_t value_set_user_input = 0x10;
// The delay was written below 0 (and is written to the file as its 16 bits):
// the summary shows it as written.
constexpr std::uint8_t value_delay_below_zero = 0x20;

// A frame selected from an animation and left where its image stands: the
// output's screen holds its source's screen already, and an image that
// lies outside that screen is shown clipped there, as in its source.
inline bool placed_by_source(const frame_spec& frame) {
    return frame.source != nullptr && (frame.values_set & (value_set_x | value_set_y)) == 0;
}

// A value that a "V*" item gives to every frame from its position on, frames
// appended later included, until a later "V*" of the same letter replaces it.
struct value_fill {
    bool active = false;
    bool keep = false;  // "keep*": every such frame keeps its own value
    std::int16_t value = 0;
    bool below_zero = false;  // written below 0
};

// The part of a value list from its first item counted from the last frame
// ("last=V", "last-2=V"): applied once every frame is known.
struct deferred_list {
    char letter;
    std::string items;     // from that item to the end of the list
    std::string argument;  // the whole argument, for messages
};

// The settings of the whole run; parse_options sets every field.
struct run_settings {
    std::int16_t palette_frame = 1;
    std::int16_t background = 0;
    std::int32_t loop_count = -1;  // below 0: no looping extension; up to 65535
    bool loop_given = false;       // -n was given: a source's looping extension is not taken
    std::int16_t verbose = 0;
    bool squeeze = false;                // --squeeze: the smallest file that plays the same
    bool local_palette_option = false;   // -l given at all: only the frames it names keep their colours
    bool allow_growth = false;           // --allow-growth: rebuilt frames may make an output of any size
    std::optional<std::string> comment;  // from -c
    std::string output_name;             // from -o, or the fixed default
    frame_spec* frames = nullptr;        // head of the list
    source_index sources;                // the animations that frames select images from
    standard_input_copy standard_input;  // made when a frame names standard input

    // Bookkeeping beside the linked list so that appending, attaching a file
    // name and finding frame n take constant time on lists of any length.
    frame_spec* last_frame = nullptr;
    // The frames, in list order, each held here: frame n is frame_index[n - 1].
    std::vector<std::unique_ptr<frame_spec>> frame_index;
    std::size_t named_frames = 0;  // frames at the head known to have a file name

    // The "V*" fills of -d, -r, -x and -y, in that order; frame_append applies them.
    value_fill fills[4];
    // Whether a list of -d, -r, -x and -y (in that order) set frames in turn
    // from frame 1: only those lists warn when they miss frames.
    bool listed_in_turn[4] = {};
    std::vector<deferred_list> deferred;

    // --speed P/Q: every delay is scaled by Q/P once all are known; 0: none.
    std::int64_t speed_numerator = 0;
    std::int64_t speed_denominator = 1;
    // --offset and --clear given for the next selection.
    std::int32_t next_offset_x = 0;
    std::int32_t next_offset_y = 0;
    bool offset_pending = false;
    bool clear_pending = false;
    // --stills: every frame written as a GIF file of its own.
    bool stills = false;
};

// Prints "Memory allocation failure" and ends the run with status 1.
[[noreturn]] void fail_allocation();

// Reads a number as atoi does (white space, one sign, digits), in 16-bit
// arithmetic: anything beyond the 16-bit range wraps modulo 65536.
std::int16_t read_number(const char* text);

// A number's text from `begin` to `end` as read_number reads it, with what
// that reading hides: `exact` is the number as written (held at +-2^40 far
// beyond any field), `digits` whether it had any, `rest` whether other text
// follows them.
struct number_text {
    std::int16_t value;
    long long exact;
    bool digits;
    bool rest;
};
number_text scan_number(const char* begin, const char* end);

// The numbers of one option argument that do not read as written: no digits,
// text after the digits, or a value outside what the field holds. The
// argument gets one warning, for its first such number, naming the option,
// the text and the value used.
class number_warning {
public:
    // `argument` is the option's argument before it is cut into items.
    number_warning(char letter, const char* argument) : letter_(letter), argument_(argument) {}

    // Reads the number from `begin` to `end` for a field that holds `low` to
    // `high`, notes it when it is at fault, and gives its 16-bit value.
    std::int16_t read(const char* begin, const char* end, long long low, long long high);
    std::int16_t read(const char* text, long long low, long long high);

    // Prints the warning on standard error, if any number was at fault.
    void print() const;

private:
    char letter_;
    std::string argument_;
    std::string text_;   // the first number at fault
    std::string fault_;  // what is wrong with it
    long long used_ = 0;
    int count_ = 0;  // numbers at fault
};

// The ranges of the fields that numbers are read into.
constexpr long long field_low = -32768;  // 16 bits, signed or unsigned
constexpr long long field_high = 65535;

// Appends a blank frame; nullptr when memory is exhausted (the list is unchanged).
frame_spec* frame_append(run_settings& settings);

// The first frame without a file name, appended blank when every frame has one;
// nullptr when memory is exhausted.
frame_spec* first_unnamed_frame(run_settings& settings);

// Applies a value list to consecutive frames from frame 1 on, by letter 'd', 'r',
// 'x' or 'y'. An item "V*" (no count) gives V to the current frame and every
// later one, frames appended afterwards included; the items after it continue
// behind the last frame. `text` is cut up in place. Returns 0, or -1 after printing a refusal
// for a repeat count below 0. Ends the program with status 1 when memory runs out.
int parse_value_list(run_settings& settings, char letter, char* text);

// Sets the flag of every frame named by a frame set, by letter 'l' or 'u'. `text`
// is cut up in place. Returns 0, or -1 after printing a refusal for a frame number
// below 1. Ends the program with status 1 when memory runs out.
int parse_frame_set(run_settings& settings, char letter, char* text);

// Applies the lists put off until the frames are known (see deferred_list);
// the frames are final. Returns 0, or -1 after printing a refusal.
int apply_deferred_lists(run_settings& settings);

// The value a frame has of its own for a value-list letter: a selected
// image's (moved by its offset), 0 for a plain frame.
std::int32_t own_value(const frame_spec& frame, char letter);

// The slot of a value-list letter ('d', 'r', 'x', 'y') in run_settings::fills,
// whose value_set_* bit is 1 << slot; -1 for another letter.
int fill_slot(char letter);

// Removes the frames that never received a file name and relinks the rest; the
// index then holds the frames kept. Returns the number of frames dropped.
std::size_t drop_unnamed_frames(run_settings& settings);

// Frame numbers in ascending order written as a frame set: "2-5,7,9-12".
std::string frame_set_text(const std::vector<int>& numbers);
