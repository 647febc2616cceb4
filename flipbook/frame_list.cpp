#include "frame_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

bool is_separator(char c) { return c == ':' || c == ','; }

// Frame `position` (from 1), appending blank frames until the list is that long.
frame_spec* frame_at(run_settings& settings, long position) {
    while (settings.frame_index.size() < static_cast<std::size_t>(position)) {
        if (frame_append(settings) == nullptr) fail_allocation();
    }
    return settings.frame_index[static_cast<std::size_t>(position - 1)].get();
}

// Stores a value-list value by letter and marks the frame as set and reached.
void store_value(frame_spec& frame, char letter, std::int16_t value) {
    switch (letter) {
    case 'd': frame.delay = value; break;
    case 'r': frame.disposal = value; break;
    case 'x': frame.x = value; break;
    case 'y': frame.y = value; break;
    default: std::fprintf(stderr, "Unknown frame mask option: %c\n", letter); return;
    }
    auto bit = static_cast<std::uint8_t>(1U << fill_slot(letter));
    frame.values_set = static_cast<std::uint8_t>(frame.values_set | bit);
    frame.values_reached = static_cast<std::uint8_t>(frame.values_reached | bit);
}

// "keep": the frame takes its own value again, as if no list had set it. A
// frame not yet named gets its image's value when it is.
void keep_value(frame_spec& frame, char letter) {
    int slot = fill_slot(letter);
    if (slot < 0) return;
    auto bit = static_cast<std::uint8_t>(1U << slot);
    frame.values_set = static_cast<std::uint8_t>(frame.values_set & ~bit);
    frame.values_reached = static_cast<std::uint8_t>(frame.values_reached | bit);
    std::int32_t value = own_value(frame, letter);
    switch (letter) {
    case 'd': frame.delay = static_cast<std::int16_t>(value); break;
    case 'r': frame.disposal = static_cast<std::int16_t>(value); break;
    case 'x': frame.x = value; break;
    default: frame.y = value; break;
    }
}

namespace {

// Notes whether a delay was written below 0, for the summary.
void note_delay_sign(frame_spec& frame, char letter, bool below_zero) {
    if (letter != 'd') return;
    if (below_zero)
        frame.values_set = static_cast<std::uint8_t>(frame.values_set | value_delay_below_zero);
    else
        frame.values_set = static_cast<std::uint8_t>(frame.values_set & ~value_delay_below_zero);
}

bool written_below_zero(const char* item) { return scan_number(item, item + std::strlen(item)).exact < 0; }

}  // namespace

const char fill_letters[] = {'d', 'r', 'x', 'y'};

// Cuts `text` into items at runs of ':' and ',' and calls `apply` on each,
// left to right, stopping at the first item it refuses.
template <typename Apply>
int for_each_item(char* text, Apply apply) {
    char* scan = text;
    while (true) {
        while (is_separator(*scan)) ++scan;
        if (*scan == '\0') return 0;
        char* item = scan;
        while (*scan != '\0' && !is_separator(*scan)) ++scan;
        if (*scan != '\0') *scan++ = '\0';
        if (apply(item) != 0) return -1;
    }
}

}  // namespace

int fill_slot(char letter) {
    switch (letter) {
    case 'd': return 0;
    case 'r': return 1;
    case 'x': return 2;
    case 'y': return 3;
    default: return -1;
    }
}

std::int32_t own_value(const frame_spec& frame, char letter) {
    if (frame.source == nullptr) return 0;
    const indexed_image& image = frame.source->images[frame.image - 1];
    switch (letter) {
    case 'd': return image.delay;
    case 'r': return (image.control_packed >> 2) & 7;
    case 'x': return image.desc.left + frame.offset_x;
    case 'y': return image.desc.top + frame.offset_y;
    default: return 0;
    }
}

void fail_allocation() {
    std::fprintf(stderr, "Memory allocation failure\n");
    std::exit(1);
}

std::int16_t read_number(const char* text) { return scan_number(text, text + std::strlen(text)).value; }

number_text scan_number(const char* begin, const char* end) {
    const char* p = begin;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = (*p++ == '-');
    // Unsigned 16-bit arithmetic wraps modulo 65536 by definition; the final
    // conversion to the signed type is modular too.
    std::uint16_t value = 0;
    long long exact = 0;
    constexpr long long exact_limit = 1LL << 40;
    const char* digits = p;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = static_cast<std::uint16_t>(value * 10U + static_cast<unsigned>(*p - '0'));
        if (exact < exact_limit) exact = exact * 10 + (*p - '0');
    }
    if (negative) {
        value = static_cast<std::uint16_t>(0U - value);
        exact = -exact;
    }
    return {static_cast<std::int16_t>(value), exact, p > digits, p < end};
}

std::int16_t number_warning::read(const char* begin, const char* end, long long low, long long high) {
    number_text n = scan_number(begin, end);
    const char* fault = nullptr;
    char range[64];
    if (!n.digits) {
        fault = "is not a number";
    } else if (n.rest) {
        fault = "has text after its number";
    } else if (n.exact < low || n.exact > high) {
        std::snprintf(range, sizeof range, "is outside %lld to %lld", low, high);
        fault = range;
    }
    if (fault == nullptr) return n.value;
    if (count_++ == 0) {
        text_.assign(begin, end);
        fault_ = fault;
        used_ = n.value;
    }
    return n.value;
}

std::int16_t number_warning::read(const char* text, long long low, long long high) {
    return read(text, text + std::strlen(text), low, high);
}

void number_warning::print() const {
    if (count_ == 0) return;
    if (text_ == argument_) {
        std::fprintf(stderr, "WARNING: -%c \"%s\" %s; read as %lld", letter_, text_.c_str(), fault_.c_str(), used_);
    } else {
        std::fprintf(stderr, "WARNING: -%c \"%s\": \"%s\" %s; read as %lld", letter_, argument_.c_str(),
                     text_.c_str(), fault_.c_str(), used_);
    }
    if (count_ > 1) std::fprintf(stderr, " (and %d more %s like it)", count_ - 1, count_ == 2 ? "number" : "numbers");
    std::fprintf(stderr, "\n");
}

frame_spec* frame_append(run_settings& settings) {
    try {
        settings.frame_index.push_back(std::make_unique<frame_spec>());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    frame_spec* frame = settings.frame_index.back().get();
    for (int slot = 0; slot < 4; ++slot) {
        const value_fill& fill = settings.fills[slot];
        if (!fill.active) continue;
        if (fill.keep) {
            keep_value(*frame, fill_letters[slot]);
        } else {
            store_value(*frame, fill_letters[slot], fill.value);
            note_delay_sign(*frame, fill_letters[slot], fill.below_zero);
        }
    }
    if (settings.frames == nullptr) {
        settings.frames = frame;
    } else {
        settings.last_frame->next = frame;
    }
    settings.last_frame = frame;
    return frame;
}

frame_spec* first_unnamed_frame(run_settings& settings) {
    // Named frames form an unbroken run from the head, so the count only moves forward.
    const std::vector<std::unique_ptr<frame_spec>>& index = settings.frame_index;
    while (settings.named_frames < index.size() && index[settings.named_frames]->filename != nullptr) {
        ++settings.named_frames;
    }
    if (settings.named_frames < index.size()) return index[settings.named_frames].get();
    return frame_append(settings);
}

namespace {

// The values each value-list letter's field holds: a delay is an unsigned
// 16-bit field, a disposal method three bits; positions take the 16-bit range,
// and the writer refuses those it cannot place.
void value_range(char letter, long long& low, long long& high) {
    low = field_low;
    high = field_high;
    if (letter == 'd') low = 0;
    if (letter == 'r') {
        low = 0;
        high = 7;
    }
}

// Where an item "AT=VALUE" puts its value: frame AT, counted from 1, or from
// the last frame for "last" and "last-K". False when AT is neither.
struct list_target {
    bool from_last = false;
    long number = 0;  // from 1; or, from the last, frames before it
};

bool read_target(const char* begin, const char* end, list_target& target) {
    constexpr std::size_t last_length = 4;
    target = {};
    if (static_cast<std::size_t>(end - begin) >= last_length && std::strncmp(begin, "last", last_length) == 0) {
        target.from_last = true;
        begin += last_length;
        if (begin == end) return true;
        if (*begin++ != '-') return false;
    }
    if (begin == end) return false;
    for (const char* p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Saturated far beyond any frame count.
        if (target.number < 100000000L) target.number = target.number * 10 + (*p - '0');
    }
    // Frames counted from the first end at 32767, as in frame sets: a larger
    // number would make that many blank frames wait for their files.
    return target.from_last || (target.number >= 1 && target.number <= 32767);
}

// One walk through the items of a value list: from frame 1 as the option is
// read, or, for a list put off (`at_end`), over the final frames only.
struct value_list_walk {
    value_list_walk(run_settings& s, char l, const std::string& a, number_warning& n, bool end)
        : settings(s), letter(l), argument(a), numbers(n), at_end(end) {
        value_range(letter, low, high);
    }
    run_settings& settings;
    char letter;
    const std::string& argument;
    number_warning& numbers;
    bool at_end;
    long long low = 0;
    long long high = 0;
    frame_spec* current = nullptr;
    bool in_turn = true;             // no item "AT=VALUE" yet
    const char* deferred = nullptr;  // where the walk stopped to be put off
    // Items after a "V*" fill go on behind the frames there are so far, where a
    // list meant to end on the last frame would not: they are named.
    std::string fill_text;  // the last fill item, empty before one
    std::size_t first_after_fill = 0;
    std::size_t last_after_fill = 0;
    bool past_last = false;  // at_end: an item reached past the last frame

    // The frame for the next value, appended as needed; nullptr at_end past the last.
    frame_spec* next_frame() {
        if (current != nullptr) return current;
        if (at_end) {
            past_last = true;
            return nullptr;
        }
        current = frame_append(settings);
        if (current == nullptr) fail_allocation();
        if (!fill_text.empty()) {
            last_after_fill = settings.frame_index.size();
            if (first_after_fill == 0) first_after_fill = last_after_fill;
        }
        return current;
    }

    void set(frame_spec& frame, bool keep, std::int16_t value, bool below_zero = false) {
        if (keep) {
            keep_value(frame, letter);
        } else {
            store_value(frame, letter, value);
        }
        note_delay_sign(frame, letter, !keep && below_zero);
        if (in_turn && fill_slot(letter) >= 0) settings.listed_in_turn[fill_slot(letter)] = true;
    }

    // Moves to frame AT of "AT=VALUE": 0, 1 when the rest of the list is put
    // off, -1 after a refusal.
    int move_to(char* item, char* equals) {
        list_target target;
        if (!read_target(item, equals, target)) {
            std::fprintf(
                stderr,
                "-%c option: \"%.*s\" in item \"%s\" is no frame (a number from 1 to 32767, last, or last-N)\n",
                letter, static_cast<int>(equals - item), item, item);
            return -1;
        }
        in_turn = false;
        if (target.from_last && !at_end) {
            deferred = item;
            return 1;
        }
        long count = static_cast<long>(settings.frame_index.size());
        long position = target.from_last ? count - target.number : target.number;
        current = nullptr;
        if (at_end) {
            if (position >= 1 && position <= count)
                current = settings.frame_index[static_cast<std::size_t>(position - 1)].get();
            else
                past_last = true;
            return 0;
        }
        current = frame_at(settings, position);
        return 0;
    }

    int apply(char* item) {
        if (char* equals = std::strchr(item, '='); equals != nullptr) {
            if (int moved = move_to(item, equals); moved != 0) return moved;
            item = equals + 1;
        }
        if (at_end && current == nullptr) {
            past_last = true;
            return 0;
        }
        char* star = std::strchr(item, '*');
        bool keep = std::strncmp(item, "keep", 4) == 0 && (item[4] == '\0' || item + 4 == star);
        if (star != nullptr && star[1] == '\0' && fill_slot(letter) >= 0) {
            // "V*": this frame and every later one, now and when appended.
            *star = '\0';
            std::int16_t value = keep ? std::int16_t{0} : numbers.read(item, low, high);
            bool below_zero = !keep && written_below_zero(item);
            for (; current != nullptr; current = current->next) set(*current, keep, value, below_zero);
            if (!at_end) settings.fills[fill_slot(letter)] = {true, keep, value, below_zero};
            fill_text = std::string(item) + "*";
            return 0;
        }
        std::int16_t repeat = 1;
        if (star != nullptr) {
            repeat = numbers.read(star + 1, 0, 32767);
            if (repeat < 0) {
                std::fprintf(stderr, "-%c option: repeat count below 0 in item \"%s\"\n", letter, item);
                return -1;
            }
            *star = '\0';
        }
        std::int16_t value = keep ? std::int16_t{0} : numbers.read(item, low, high);
        bool below_zero = !keep && written_below_zero(item);
        for (int left = repeat; left > 0; --left) {
            frame_spec* frame = next_frame();
            if (frame == nullptr) return 0;
            set(*frame, keep, value, below_zero);
            current = frame->next;
        }
        return 0;
    }

    void warn() const {
        if (first_after_fill != 0) {
            std::string reached = std::to_string(first_after_fill);
            if (last_after_fill > first_after_fill) {
                reached += '-';
                reached += std::to_string(last_after_fill);
            }
            std::fprintf(stderr,
                         "WARNING: -%c \"%s\": the items after %s go on behind the frames listed so far: they set "
                         "%s %s\n",
                         letter, argument.c_str(), fill_text.c_str(),
                         last_after_fill > first_after_fill ? "frames" : "frame", reached.c_str());
        }
        if (past_last)
            std::fprintf(stderr, "WARNING: -%c \"%s\": some items name frames past the last one (%zu) and set none\n",
                         letter, argument.c_str(), settings.frame_index.size());
    }
};

}  // namespace

int parse_value_list(run_settings& settings, char letter, char* text) {
    number_warning numbers(letter, text);
    const std::string argument = text;
    // Every occurrence of the option starts again at frame 1.
    value_list_walk walk(settings, letter, argument, numbers, false);
    walk.current = settings.frames;
    int result = for_each_item(text, [&](char* item) { return walk.apply(item); });
    if (walk.deferred != nullptr) {
        // The rest waits for the last frame to be known.
        settings.deferred.push_back(
            {letter, argument.substr(static_cast<std::size_t>(walk.deferred - text)), argument});
    } else if (result != 0) {
        return result;
    }
    numbers.print();
    walk.warn();
    return 0;
}

int apply_deferred_lists(run_settings& settings) {
    for (deferred_list& list : settings.deferred) {
        number_warning numbers(list.letter, list.argument.c_str());
        value_list_walk walk(settings, list.letter, list.argument, numbers, true);
        walk.in_turn = false;
        std::vector<char> text(list.items.begin(), list.items.end());
        text.push_back('\0');
        if (for_each_item(text.data(), [&](char* item) { return walk.apply(item); }) != 0) return -1;
        numbers.print();
        walk.warn();
    }
    settings.deferred.clear();
    return 0;
}

int parse_frame_set(run_settings& settings, char letter, char* text) {
    number_warning numbers(letter, text);
    int result = for_each_item(text, [&](char* item) {
        std::int16_t first;
        std::int16_t last;
        char* dash = std::strchr(item, '-');
        if (dash != nullptr) {
            // Read both ends before the dash is cut, so a refusal can show the item whole.
            first = numbers.read(item, dash, 1, 32767);
            last = numbers.read(dash + 1, 1, 32767);
        } else {
            first = last = numbers.read(item, 1, 32767);
        }
        if (first > last) std::swap(first, last);
        if (first < 1) {
            std::fprintf(stderr, "-%c option: frame number below 1 in item \"%s\"\n", letter, item);
            return -1;
        }
        if (dash != nullptr) *dash = '\0';
        // A wider counter, so that a range ending at 32767 ends.
        for (long position = first; position <= last; ++position) {
            frame_spec* frame = frame_at(settings, position);
            switch (letter) {
            case 'u':
                frame->user_input = 1;
                frame->values_set |= value_set_user_input;
                break;
            case 'l': frame->local_palette = 1; break;
            default: std::fprintf(stderr, "Unknown frame list option: %c\n", letter); break;
            }
        }
        return 0;
    });
    if (result == 0) numbers.print();
    return result;
}

std::size_t drop_unnamed_frames(run_settings& settings) {
    // The index holds the frames in list order: the kept ones are linked
    // again in that order, and the others go with their entries.
    frame_spec** link = &settings.frames;
    settings.last_frame = nullptr;
    for (const std::unique_ptr<frame_spec>& frame : settings.frame_index) {
        if (frame->filename == nullptr) continue;
        *link = frame.get();
        link = &frame->next;
        settings.last_frame = frame.get();
    }
    *link = nullptr;
    std::size_t dropped = std::erase_if(
        settings.frame_index, [](const std::unique_ptr<frame_spec>& frame) { return frame->filename == nullptr; });
    settings.named_frames = settings.frame_index.size();
    return dropped;
}

std::string frame_set_text(const std::vector<int>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t last = i;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
        if (!text.empty()) text += ',';
        text += std::to_string(numbers[i]);
        if (last > i) text += '-' + std::to_string(numbers[last]);
        i = last + 1;
    }
    return text;
}
