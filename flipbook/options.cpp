#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "argument_reader.h"
#include "extensions.h"
#include "platform.h"
#include "source_index.h"
#include "version.h"

namespace {

// The program is the project: its name and version are the project's.
const char* const program_name = project_name;
const char* const version_date = "28-Jun-96";
const char* const default_output_name = "flipbook.gif";

// The option letters that take an argument, "bcdglnoruxy". Written as a
// switch, so that the static analyser sees that the other letters reach
// apply_option without one.
bool takes_argument(char letter) {
    switch (letter) {
    case 'b':
    case 'c':
    case 'd':
    case 'g':
    case 'l':
    case 'n':
    case 'o':
    case 'r':
    case 'u':
    case 'x':
    case 'y': return true;
    default: return false;
    }
}

const char* replace_label(std::int16_t disposal) {
    switch (disposal) {
    case 0: return "O/Write";
    case 1: return "None";
    case 2: return "Bckgrnd";
    case 3: return "Restore";
    default: return "???";
    }
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 character,
// which would leave text that is not UTF-8. Returns whether it was cut.
bool cut_at_character(std::string& text, std::size_t limit) {
    if (text.size() <= limit) return false;
    std::size_t end = limit;
    // A byte 10xxxxxx continues the character before it: the cut goes in front
    // of that character's first byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return true;
}

// Acts on one option whose letter and argument (nullptr for letters without
// one) have been taken. Returns 0 to go on, -1 to end parsing with failure.
// A number option: the background index is a byte, the palette frame a
// signed 16-bit count, and a loop count 0 to 65535, or -1 for none.
std::int16_t read_number_option(char letter, const char* argument, long long low, long long high) {
    number_warning numbers(letter, argument);
    std::int16_t value = numbers.read(argument, low, high);
    numbers.print();
    return value;
}

// -n: a count up to 65535 is written as given, where 16 bits read 32768 and
// more as negative, which means no looping extension; -1 says that plainly.
std::int32_t read_loop_count(const char* argument) {
    number_text n = scan_number(argument, argument + std::strlen(argument));
    if (n.digits && !n.rest && n.exact >= -1 && n.exact <= 65535) return static_cast<std::int32_t>(n.exact);
    return read_number_option('n', argument, 0, 65535);
}

int apply_option(run_settings& settings, char letter, char* argument) {
    switch (letter) {
    case 'b': settings.background = read_number_option(letter, argument, 0, 255); return 0;
    case 'g': settings.palette_frame = read_number_option(letter, argument, field_low, 32767); return 0;
    case 'n':
        settings.loop_count = read_loop_count(argument);
        settings.loop_given = true;
        return 0;
    case 'c':
        settings.comment = argument;
        if (cut_at_character(*settings.comment, comment_text_max)) {
            std::fprintf(stderr,
                         "WARNING: -c comment of %zu bytes is cut to its first %zu, the most a comment holds\n",
                         std::strlen(argument), settings.comment->size());
        }
        return 0;
    case 'o': settings.output_name = argument; return 0;
    case 'd':
    case 'r':
    case 'x':
    case 'y': return parse_value_list(settings, letter, argument);
    case 'l': settings.local_palette_option = true; return parse_frame_set(settings, letter, argument);
    case 'u': return parse_frame_set(settings, letter, argument);
    case 'h': usage(); return -1;
    case 'v': settings.verbose = static_cast<std::int16_t>(settings.verbose + 1); return 0;
    default: std::fprintf(stderr, "invalid option: -%c\n", letter); return 0;
    }
}

// Lets rebuilt frames make an output of any size.
constexpr const char* allow_growth_option = "--allow-growth";

// "--help" and "--version" end the run wherever they stand in the token
// stream, even where an option waits for its argument. Returns 1 when `token`
// was one of them and its text has been printed, -1 when it is another
// "--word", which is refused with the usage line, and 0 for any other token.
int act_on_long_option(const char* token) {
    if (std::strcmp(token, "--help") == 0) {
        usage();
        return 1;
    }
    if (std::strcmp(token, "--version") == 0) {
        std::printf("%s %s\n", program_name, project_version);
        return 1;
    }
    if (std::strcmp(token, allow_growth_option) == 0) return 0;
    if (token[0] == '-' && token[1] == '-' && token[2] != '\0') {
        std::fprintf(stderr, "%s: unknown option %s\n", program_name, token);
        std::fprintf(stderr, "usage: %s [options] files  (%s -h for help)\n", program_name, program_name);
        return -1;
    }
    return 0;
}

// "--speed F": a factor from 0.001 to 1000 with at most six decimals, held
// exactly as P/Q. False when the text is no such factor.
bool read_speed(const char* text, run_settings& settings) {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
    const char* p = text;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p, digits = true) {
        if (numerator > 1000000) return false;
        numerator = numerator * 10 + (*p - '0');
    }
    if (*p == '.') {
        for (++p; *p >= '0' && *p <= '9'; ++p, digits = true) {
            if (denominator == 1000000) return false;
            numerator = numerator * 10 + (*p - '0');
            denominator *= 10;
        }
    }
    if (!digits || *p != '\0') return false;
    // 0.001 <= P/Q <= 1000.
    if (numerator * 1000 < denominator || numerator > denominator * 1000) return false;
    settings.speed_numerator = numerator;
    settings.speed_denominator = denominator;
    return true;
}

// "--offset X,Y": two numbers from 0 to 65535.
bool read_offset(const char* text, run_settings& settings) {
    const char* comma = std::strchr(text, ',');
    if (comma == nullptr) return false;
    number_text x = scan_number(text, comma);
    number_text y = scan_number(comma + 1, comma + std::strlen(comma));
    auto fits = [](const number_text& n, const char* begin) {
        return n.digits && !n.rest && n.exact >= 0 && n.exact <= 65535 && *begin >= '0' && *begin <= '9';
    };
    if (!fits(x, text) || !fits(y, comma + 1)) return false;
    settings.next_offset_x = static_cast<std::int32_t>(x.exact);
    settings.next_offset_y = static_cast<std::int32_t>(y.exact);
    return true;
}

// Whether `token` is one of the long options of apply_edit_option.
bool is_edit_option(const char* token) {
    std::string name(token, std::strcspn(token, "="));
    return name == "--speed" || name == "--offset" || name == "--clear" || name == "--stills";
}

// The long options of whole-animation edits: "--speed F", "--offset X,Y",
// "--clear" and "--stills", an argument attached with "=" or in the next
// token. Returns 0 when `token` is none of them, 1 when it has been acted on,
// -1 after a refusal.
int apply_edit_option(run_settings& settings, const char* token, argument_reader& arguments) {
    const std::string word = token;
    std::string name = word.substr(0, word.find('='));
    if (name == "--clear" || name == "--stills") {
        if (name != word) {
            std::fprintf(stderr, "ERROR: %s takes no value\n", name.c_str());
            return -1;
        }
        (name == "--clear" ? settings.clear_pending : settings.stills) = true;
        return 1;
    }
    if (name != "--speed" && name != "--offset") return 0;
    std::string value;
    if (name != word) {
        value = word.substr(name.size() + 1);
    } else {
        const char* next = arguments.next();
        if (next == nullptr || next[0] == '-') {
            std::fprintf(stderr, "%s option expects an argument\n", name.c_str());
            return -1;
        }
        value = next;
    }
    if (name == "--speed") {
        if (read_speed(value.c_str(), settings)) return 1;
        std::fprintf(stderr,
                     "ERROR: --speed \"%s\" is not a factor from 0.001 to 1000 (2 plays twice as fast, 0.5 at half "
                     "speed)\n",
                     value.c_str());
        return -1;
    }
    if (read_offset(value.c_str(), settings)) {
        settings.offset_pending = true;
        return 1;
    }
    std::fprintf(stderr, "ERROR: --offset \"%s\" is not X,Y (two numbers from 0 to 65535, such as 160,75)\n",
                 value.c_str());
    return -1;
}

// A selected image brings every value that no option has set for its frame.
void take_image_values(frame_spec& frame) {
    const indexed_image& image = frame.source->images[frame.image - 1];
    if (!(frame.values_set & value_set_delay)) frame.delay = static_cast<std::int16_t>(image.delay);
    if (!(frame.values_set & value_set_disposal))
        frame.disposal = static_cast<std::int16_t>((image.control_packed >> 2) & 7);
    if (!(frame.values_set & value_set_user_input)) frame.user_input = (image.control_packed & 0x02) ? 1 : 0;
    if (!(frame.values_set & value_set_x)) frame.x = own_value(frame, 'x');
    if (!(frame.values_set & value_set_y)) frame.y = own_value(frame, 'y');
    // Its own table stays its own.
    if (image.desc.packed & 0x80) frame.local_palette = 1;
}

// Whether the text of a selection reads as one; else says so. Judged before
// the file is read, so a typing error is named as one.
bool valid_selection(const char* token, const std::string& selection) {
    std::vector<std::uint32_t> images;
    long missing = 0;
    if (expand_selection(selection, 0, images, missing) >= 0) return true;
    std::fprintf(stderr,
                 "ERROR: %s: invalid image selection (items separated by \",\": a number from 1, or "
                 "from -1 for the last, a range A-B or *, either followed by a step :S)\n",
                 token);
    return false;
}

// "NAME[SEL]": the selected images become that many frames, here. A source
// damaged before the trailer gives only the whole images in front of the
// damage, and a selection that counts from its end needs every image.
int attach_selection(run_settings& settings, const std::string& name, const std::string& selection,
                     const char* path) {
    std::vector<std::uint32_t> images;
    long missing = 0;
    indexed_source* source = settings.sources.find_or_index(name.c_str(), path);
    if (source == nullptr) return -1;
    std::size_t count = source->images.size();
    bool counts_from_end = false;
    int expanded = expand_selection(selection, count, images, missing, &counts_from_end);
    if (check_selected_images(*source, images, expanded != 0 || counts_from_end) != 0) return -1;
    if (expanded != 0) {
        std::fprintf(stderr, "ERROR: %s has %zu %s; image %ld does not exist\n", source->name.c_str(), count,
                     count == 1 ? "image" : "images", missing);
        return -1;
    }
    bool first = true;
    for (std::uint32_t image : images) {
        frame_spec* frame = first_unnamed_frame(settings);
        if (frame == nullptr) fail_allocation();
        // The frames share the source's name, which lives as long as they do.
        frame->filename = source->name.data();
        frame->source = source;
        frame->image = image;
        frame->offset_x = settings.next_offset_x;
        frame->offset_y = settings.next_offset_y;
        frame->starts_clear = first && settings.clear_pending;
        first = false;
        take_image_values(*frame);
    }
    // --offset and --clear are for this selection alone.
    settings.next_offset_x = settings.next_offset_y = 0;
    settings.offset_pending = settings.clear_pending = false;
    return 0;
}

// Standard input is read once, for the first frame token that names it;
// a second one could only find it empty.
int take_standard_input(run_settings& settings, const char* token) {
    standard_input_copy& copy = settings.standard_input;
    if (copy.made()) {
        std::fprintf(stderr,
                     "ERROR: standard input is named twice (%s and %s), and can be read once: "
                     "'-[1,3]' takes several of its images\n",
                     copy.named_as.c_str(), token);
        return -1;
    }
    copy.named_as = token;
    return copy.make() != 0 ? -1 : 0;
}

int attach_file_name(run_settings& settings, const char* token) {
    std::string name;
    std::string selection;
    bool selected = split_selection(token, name, selection);
    if (selected && !valid_selection(token, selection)) return -1;
    if (!selected) name = token;
    const char* path = nullptr;
    if (names_standard_input(name)) {
        if (take_standard_input(settings, token) != 0) return -1;
        path = settings.standard_input.path().c_str();
    }
    if (selected) return attach_selection(settings, name, selection, path);
    if (settings.offset_pending || settings.clear_pending) {
        std::fprintf(stderr,
                     "ERROR: %s moves or clears the images of the next animation ('NAME[*]'), and %s is a plain "
                     "frame: place it with -x and -y\n",
                     settings.offset_pending ? "--offset" : "--clear", token);
        return -1;
    }
    frame_spec* frame = first_unnamed_frame(settings);
    if (frame == nullptr) fail_allocation();
    frame->name = token;
    frame->filename = frame->name.c_str();
    frame->path = path;
    return 0;
}

// A frame token that begins with "-" as an option would: a lone "-", or
// "-[SEL]", standard input and images selected from it.
bool is_standard_input_frame(const char* token) { return token[0] == '-' && (token[1] == '\0' || token[1] == '['); }

// Without -n, the animation loops as the first source it takes images from.
void take_source_loop(run_settings& settings) {
    if (settings.loop_given) return;
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        if (frame->source != nullptr && frame->source->loop_count >= 0) {
            settings.loop_count = frame->source->loop_count;
            return;
        }
    }
}

// Warns when a value list that set frames in turn from frame 1 reached only
// some of them (for -x and -y, missed images from animations): each occurrence starts again at frame 1, a trap for
// lists meant to reach all (or the last). Lists that name their frames ("30=5", "last=200") do not warn.
void warn_of_partial_list(const run_settings& settings, char letter) {
    int slot = fill_slot(letter);
    if (!settings.listed_in_turn[slot]) return;
    auto bit = static_cast<std::uint8_t>(1U << slot);
    // A plain frame that -x or -y does not reach stands at 0, as it always
    // has; an image from an animation would lose its place among the others.
    bool positions = letter == 'x' || letter == 'y';
    std::vector<int> reached;
    bool missed = false;
    int number = 0;
    for (const std::unique_ptr<frame_spec>& frame : settings.frame_index) {
        ++number;
        if ((frame->values_reached & bit) != 0)
            reached.push_back(number);
        else if (!positions || frame->source != nullptr)
            missed = true;
    }
    if (reached.empty() || !missed) return;
    const frame_spec& first = *settings.frame_index.front();
    int shown = letter == 'd'   ? static_cast<std::uint16_t>(first.delay)
                : letter == 'r' ? first.disposal
                : letter == 'x' ? first.x
                                : first.y;
    std::fprintf(stderr,
                 "WARNING: -%c sets %s %s of %d (each -%c starts again at frame 1; -%c '%d*' sets every frame)\n",
                 letter, reached.size() == 1 ? "frame" : "frames", frame_set_text(reached).c_str(), number, letter,
                 letter, shown);
}

// --speed: every delay scaled from what browsers play (0 and 1 play as 10),
// each rounded so that the total written stays within half a hundredth of a
// second of the exact scaled total.
void apply_speed(run_settings& settings) {
    if (settings.speed_numerator == 0) return;
    const std::int64_t p = settings.speed_numerator;
    const std::int64_t q = settings.speed_denominator;
    std::int64_t played = 0;   // hundredths of a second so far, times q
    std::int64_t written = 0;  // hundredths of a second written so far
    std::vector<int> clamped;
    int number = 0;
    for (frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        ++number;
        std::int64_t delay = static_cast<std::uint16_t>(frame->delay);
        played += (delay < 2 ? 10 : delay) * q;
        std::int64_t total = (2 * played + p) / (2 * p);  // played / p, rounded half up
        std::int64_t scaled = total - written;
        if (scaled > 65535) {
            clamped.push_back(number);
            scaled = 65535;
        }
        written = total;
        // Delays are unsigned 16-bit on file, held in the signed field.
        frame->delay = static_cast<std::int16_t>(static_cast<std::uint16_t>(scaled));
    }
    if (!clamped.empty())
        std::fprintf(stderr, "WARNING: --speed makes the delay of %s %s longer than 655.35 s: %s 65535\n",
                     clamped.size() == 1 ? "frame" : "frames", frame_set_text(clamped).c_str(),
                     clamped.size() == 1 ? "it gets" : "they get");
}

// Warns of frames whose delay browsers do not play as written. A single frame
// has no timing to play, and is left alone.
void warn_of_short_delays(const run_settings& settings) {
    if (settings.frame_index.size() < 2) return;
    std::vector<int> short_delays;
    int number = 0;
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        ++number;
        if (frame->delay == 0 || frame->delay == 1) short_delays.push_back(number);
    }
    if (short_delays.empty()) return;
    if (short_delays.size() == 1) {
        std::fprintf(stderr, "WARNING: frame %d has a delay under 0.02 s, which browsers play as 0.1 s\n",
                     short_delays[0]);
    } else {
        std::fprintf(stderr, "WARNING: frames %s have a delay under 0.02 s, which browsers play as 0.1 s\n",
                     frame_set_text(short_delays).c_str());
    }
}

// The checks once every token has been read.
int finish_settings(run_settings& settings) {
    std::size_t ignored = drop_unnamed_frames(settings);
    if (ignored > 0) {
        std::fprintf(stderr, "WARNING: ignored %d %s without filenames\n", static_cast<int>(ignored),
                     ignored == 1 ? "frame" : "frames");
    }
    std::size_t frame_total = settings.frame_index.size();
    if (frame_total == 0) {
        std::fprintf(stderr, "ERROR: No source frames specified\n");
        return -1;
    }
    if (settings.palette_frame > 0 && static_cast<std::size_t>(settings.palette_frame) > frame_total) {
        std::fprintf(stderr, "WARNING: Global Palette - frame %d does not exist\n", settings.palette_frame);
        settings.palette_frame = 1;
    }
    if (apply_deferred_lists(settings) != 0) return -1;
    if (settings.offset_pending || settings.clear_pending)
        std::fprintf(stderr, "WARNING: %s is followed by no animation ('NAME[*]'): it %s nothing\n",
                     settings.offset_pending ? "--offset" : "--clear", settings.offset_pending ? "moves" : "clears");
    if (settings.stills && platform_is_standard_output(settings.output_name.c_str())) {
        std::fprintf(stderr, "ERROR: --stills writes a file for each frame, which standard output cannot hold\n");
        return -1;
    }
    take_source_loop(settings);
    for (char letter : {'d', 'r', 'x', 'y'}) warn_of_partial_list(settings, letter);
    apply_speed(settings);
    warn_of_short_delays(settings);
    // Nothing but the animation goes where the animation goes.
    if (settings.verbose != 0)
        print_summary(settings, platform_is_standard_output(settings.output_name.c_str()) ? stderr : stdout);
    return 0;
}

int read_options(run_settings& settings, int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: %s [options] files  (%s -h for help)\n", program_name, program_name);
        return -1;
    }
    settings.palette_frame = 1;
    settings.background = 0;
    settings.loop_count = -1;
    settings.loop_given = false;
    settings.verbose = 0;
    settings.squeeze = false;
    settings.local_palette_option = false;
    settings.allow_growth = false;
    settings.comment.reset();
    settings.output_name = default_output_name;
    settings.frames = nullptr;
    settings.last_frame = nullptr;
    settings.frame_index.clear();
    settings.named_frames = 0;
    for (value_fill& fill : settings.fills) fill = {};
    for (bool& listed : settings.listed_in_turn) listed = false;
    settings.deferred.clear();
    settings.speed_numerator = 0;
    settings.speed_denominator = 1;
    settings.next_offset_x = settings.next_offset_y = 0;
    settings.offset_pending = settings.clear_pending = settings.stills = false;

    argument_reader arguments(argc, argv);
    while (char* token = arguments.next()) {
        if (token[0] != '-' || is_standard_input_frame(token)) {
            if (attach_file_name(settings, token) != 0) return -1;
            continue;
        }
        if (std::strcmp(token, "--squeeze") == 0) {
            settings.squeeze = true;
            continue;
        }
        if (int edit = apply_edit_option(settings, token, arguments); edit != 0) {
            if (edit < 0) return -1;
            continue;
        }
        if (int long_option = act_on_long_option(token); long_option != 0) return long_option;
        if (std::strcmp(token, allow_growth_option) == 0) {
            settings.allow_growth = true;
            continue;
        }
        // Take the letter first: fetching the argument may move the reader to the
        // next line of a parameter file, which overwrites this token.
        char letter = token[1];
        char* argument = nullptr;
        if (takes_argument(letter)) {
            if (token[2] != '\0') {
                argument = token + 2;
                while (*argument == '"') ++argument;
            } else {
                argument = arguments.next();
                // An edit option there is no argument but an option: it expects one.
                if (argument != nullptr && !is_edit_option(argument)) {
                    if (int long_option = act_on_long_option(argument); long_option != 0) return long_option;
                }
                // "-" is an argument of -o: standard output.
                bool standard_output = letter == 'o' && argument != nullptr && std::strcmp(argument, "-") == 0;
                if (argument == nullptr || (argument[0] == '-' && !standard_output)) {
                    std::fprintf(stderr, "-%c option expects an argument\n", letter);
                    return -1;
                }
            }
        }
        if (apply_option(settings, letter, argument) != 0) return -1;
    }
    return finish_settings(settings);
}

}  // namespace

int parse_options(run_settings& settings, int argc, char** argv) {
    // The texts and frames are held by strings and containers, which throw
    // when memory runs out.
    try {
        return read_options(settings, argc, argv);
    } catch (const std::bad_alloc&) {
        fail_allocation();
    }
}

void usage() {
    std::printf("\n");
    std::printf("%s V%s.%s  %s\n\n", program_name, project_version_major, project_version_minor, version_date);
    std::printf("Written by the flipbook project.\n\n");
    std::printf("usage: %s [options] files  (or %s @paramfile)\n\n", program_name, program_name);
    std::printf("  -b colour       Background colour index (default: 0)\n");
    std::printf("  -c \"comment\"    Add comment to output GIF file\n");
    std::printf("  -g frame        Use palette from <frame> as a global palette (default: 1)\n");
    std::printf("  -n count        Add a Netscape loop of <count> iterations\n");
    std::printf("  -o file         Output file name (default: %s)\n", default_output_name);
    std::printf("  -d \"n:n:n...\"   Delays (1/100s) for each frame.  Frame repetions may be\n");
    std::printf("                  specified as \"d*r\" - delay <d> for <r> frames\n");
    std::printf("  -r \"n:n:n...\"   Replace modes for each frame, specified as above\n");
    std::printf("                  0/1 - None, 2 - Background, 3 - Restore\n");
    std::printf("  -x \"n:n:n...\"   X position of frame (default: 0), specified as above\n");
    std::printf("  -y \"n:n:n...\"   Y position of frame (default: 0), specified as above\n");
    std::printf("  -l \"f,f,f...\"   List of frames to have a local palette.  Range: \"a-b\"\n");
    std::printf("  -u \"f,f,f...\"   List of frames to require user input \n");
    std::printf("  -v              Verbose mode\n");
    std::printf("  -h              This help\n\n");
    std::printf("The Graphics Interchange Format is the property of CompuServe\n");
    std::printf("Incorporated.  GIF is a service mark of CompuServe Incorporated.\n");
    // What the lines above do not tell. Quoted as a shell needs: * and [ ] are
    // patterns to it.
    std::printf("\n");
    std::printf("Also:\n");
    std::printf("  -d '10*'        \"v*\" without a count: v for every frame from there on\n");
    std::printf("  -d last=200     one frame's value: N=v from the first, last=v, last-K=v;\n");
    std::printf("                  keep for its own value (-d '20*' -d 5=keep)\n");
    std::printf("  'anim.gif[*]'   images of an animation: [*], [3], [2-10], [30-1], [1,5-8]\n");
    std::printf("  --speed 2       every delay scaled: 2 twice as fast, 0.5 half speed\n");
    std::printf("  --offset X,Y    move the next 'anim.gif[*]', with its screen, by X,Y\n");
    std::printf("  --clear         start the next 'anim.gif[*]' over a cleared screen\n");
    std::printf("  --stills        every frame a GIF of its own: frame-01.gif, ...\n");
    std::printf("  -n 2            a loop count of 2: browsers play it 3 times, and 0 forever\n");
    std::printf("  -n-1            no looping extension (a separate argument may not begin\n");
    std::printf("                  with \"-\", so a negative number is attached)\n");
    std::printf("  -o -            write the animation to standard output\n");
    std::printf("  - or '-[SEL]'   read a frame, or images of an animation, from standard input\n");
    std::printf("  --allow-growth  let rebuilt frames make the output over ten times the\n");
    std::printf("                  bytes of the images it takes\n");
    std::printf("  --squeeze       the smallest file that plays exactly the same\n");
    std::printf("  --help          this help, with exit status 0\n");
    std::printf("  --version       the version\n");
    std::printf("The manual page (man flipbook) explains every option.\n");
}

void print_summary(const run_settings& settings, std::FILE* out) {
    std::fprintf(out, "         Output file: %s\n", settings.output_name.c_str());
    std::fprintf(out, "   Background colour: %d\n", settings.background);
    std::fprintf(out, "Global palette frame: %d\n", settings.palette_frame);
    if (settings.loop_count == 0)
        std::fprintf(out, "       Netscape loop: %d (plays forever)\n", settings.loop_count);
    if (settings.loop_count > 0)
        std::fprintf(out, "       Netscape loop: %d (plays %d times)\n", settings.loop_count,
                     settings.loop_count + 1);
    if (settings.comment) std::fprintf(out, "             Comment: %s\n", settings.comment->c_str());
    std::fprintf(out, "            # frames: %d\n", static_cast<int>(settings.frame_index.size()));
    std::fprintf(out, "\n");
    std::fprintf(out, "FRAME  DELAY  U/INPUT  REPLACE  XPOS  YPOS  PALETTE  FILENAME\n");
    int number = 0;
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        ++number;
        // A delay is unsigned on file: 40000 is shown as written, not as
        // -25536, and -1 as written, not as 65535.
        int delay =
            (frame->values_set & value_delay_below_zero) ? frame->delay : static_cast<std::uint16_t>(frame->delay);
        std::fprintf(out, "  %3d  %5d  %7s  %7s  %4d  %4d  %7s  %s", number, delay, frame->user_input ? "on" : "off",
                     replace_label(frame->disposal), frame->x, frame->y, frame->local_palette ? "local" : "global",
                     frame->filename);
        if (frame->source != nullptr) std::fprintf(out, "[%lu]", static_cast<unsigned long>(frame->image));
        std::fprintf(out, "\n");
    }
}
