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
    case '\0':
        // A lone "-" has no letter to show.
        std::fprintf(stderr, "invalid option: -\n");
        return 0;
    default: std::fprintf(stderr, "invalid option: -%c\n", letter); return 0;
    }
}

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
    if (token[0] == '-' && token[1] == '-' && token[2] != '\0') {
        std::fprintf(stderr, "%s: unknown option %s\n", program_name, token);
        std::fprintf(stderr, "usage: %s [options] files  (%s -h for help)\n", program_name, program_name);
        return -1;
    }
    return 0;
}

// A selected image brings every value that no option has set for its frame.
void take_image_values(frame_spec& frame) {
    const indexed_image& image = frame.source->images[frame.image - 1];
    if (!(frame.values_set & value_set_delay)) frame.delay = static_cast<std::int16_t>(image.delay);
    if (!(frame.values_set & value_set_disposal))
        frame.disposal = static_cast<std::int16_t>((image.control_packed >> 2) & 7);
    if (!(frame.values_set & value_set_user_input)) frame.user_input = (image.control_packed & 0x02) ? 1 : 0;
    if (!(frame.values_set & value_set_x)) frame.x = image.desc.left;
    if (!(frame.values_set & value_set_y)) frame.y = image.desc.top;
    // Its own table stays its own.
    if (image.desc.packed & 0x80) frame.local_palette = 1;
}

// "NAME[SEL]": the selected images become that many frames, here.
int attach_selection(run_settings& settings, const char* token, const std::string& name,
                     const std::string& selection) {
    std::vector<std::uint32_t> images;
    long missing = 0;
    // The text is judged before the file is read, so a typing error is named as one.
    if (expand_selection(selection, 0, images, missing) < 0) {
        std::fprintf(stderr,
                     "ERROR: %s: invalid image selection (items separated by \",\": a number from 1, or "
                     "from -1 for the last, a range A-B or *, either followed by a step :S)\n",
                     token);
        return -1;
    }
    indexed_source* source = settings.sources.find_or_index(name.c_str());
    if (source == nullptr) return -1;
    std::size_t count = source->images.size();
    if (expand_selection(selection, count, images, missing) != 0) {
        std::fprintf(stderr, "ERROR: %s has %zu %s; image %ld does not exist\n", source->name.c_str(), count,
                     count == 1 ? "image" : "images", missing);
        return -1;
    }
    for (std::uint32_t image : images) {
        frame_spec* frame = first_unnamed_frame(settings);
        if (frame == nullptr) fail_allocation();
        // The frames share the source's name, which lives as long as they do.
        frame->filename = source->name.data();
        frame->source = source;
        frame->image = image;
        take_image_values(*frame);
    }
    return 0;
}

int attach_file_name(run_settings& settings, const char* token) {
    std::string name;
    std::string selection;
    if (split_selection(token, name, selection)) return attach_selection(settings, token, name, selection);
    frame_spec* frame = first_unnamed_frame(settings);
    if (frame == nullptr) fail_allocation();
    frame->name = token;
    frame->filename = frame->name.c_str();
    return 0;
}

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

// Warns when a value list given for -d or -r reached only some of the frames:
// each occurrence starts again at frame 1, a trap for lists meant to reach all.
// Only plain-name frames count as missed: an image selected from an animation
// that the list does not reach keeps its own value, which is no mistake.
void warn_of_partial_list(const run_settings& settings, char letter, std::uint8_t bit) {
    std::size_t reached_count = 0;
    bool plain_missed = false;
    for (const std::unique_ptr<frame_spec>& frame : settings.frame_index) {
        if ((frame->values_set & bit) != 0) {
            ++reached_count;
        } else if (frame->source == nullptr) {
            plain_missed = true;
        }
    }
    if (reached_count == 0 || !plain_missed) return;
    std::vector<int> reached;
    int number = 0;
    for (const std::unique_ptr<frame_spec>& frame : settings.frame_index) {
        ++number;
        if ((frame->values_set & bit) != 0) reached.push_back(number);
    }
    const frame_spec& first = *settings.frame_index.front();
    std::fprintf(stderr,
                 "WARNING: -%c sets %s %s of %d (each -%c starts again at frame 1; -%c '%d*' sets every frame)\n",
                 letter, reached.size() == 1 ? "frame" : "frames", frame_set_text(reached).c_str(), number, letter,
                 letter, letter == 'd' ? static_cast<std::uint16_t>(first.delay) : first.disposal);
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
    take_source_loop(settings);
    warn_of_partial_list(settings, 'd', value_set_delay);
    warn_of_partial_list(settings, 'r', value_set_disposal);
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
    settings.comment.reset();
    settings.output_name = default_output_name;
    settings.frames = nullptr;
    settings.last_frame = nullptr;
    settings.frame_index.clear();
    settings.named_frames = 0;
    for (value_fill& fill : settings.fills) fill = {};

    argument_reader arguments(argc, argv);
    while (char* token = arguments.next()) {
        if (token[0] != '-') {
            if (attach_file_name(settings, token) != 0) return -1;
            continue;
        }
        if (std::strcmp(token, "--squeeze") == 0) {
            settings.squeeze = true;
            continue;
        }
        if (int long_option = act_on_long_option(token); long_option != 0) return long_option;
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
                if (argument != nullptr) {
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
    std::printf("  'anim.gif[*]'   images of an animation: [*], [3], [2-10], [30-1], [1,5-8]\n");
    std::printf("  -n-1            no looping extension (a separate argument may not begin\n");
    std::printf("                  with \"-\", so a negative number is attached)\n");
    std::printf("  -o -            write the animation to standard output\n");
    std::printf("  --squeeze       the smallest file that plays exactly the same\n");
    std::printf("  --help          this help, with exit status 0\n");
    std::printf("  --version       the version\n");
    std::printf("The manual page (man flipbook) explains every option.\n");
}

void print_summary(const run_settings& settings, std::FILE* out) {
    std::fprintf(out, "         Output file: %s\n", settings.output_name.c_str());
    std::fprintf(out, "   Background colour: %d\n", settings.background);
    std::fprintf(out, "Global palette frame: %d\n", settings.palette_frame);
    if (settings.loop_count >= 0) std::fprintf(out, "       Netscape loop: %d\n", settings.loop_count);
    if (settings.comment) std::fprintf(out, "             Comment: %s\n", settings.comment->c_str());
    std::fprintf(out, "            # frames: %d\n", static_cast<int>(settings.frame_index.size()));
    std::fprintf(out, "\n");
    std::fprintf(out, "FRAME  DELAY  U/INPUT  REPLACE  XPOS  YPOS  PALETTE  FILENAME\n");
    int number = 0;
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        ++number;
        // A delay is unsigned on file: 40000 is shown as written, not as -25536.
        std::fprintf(out, "  %3d  %5d  %7s  %7s  %4d  %4d  %7s  %s", number, static_cast<std::uint16_t>(frame->delay),
                     frame->user_input ? "on" : "off", replace_label(frame->disposal), frame->x, frame->y,
                     frame->local_palette ? "local" : "global", frame->filename);
        if (frame->source != nullptr) std::fprintf(out, "[%lu]", static_cast<unsigned long>(frame->image));
        std::fprintf(out, "\n");
    }
}
