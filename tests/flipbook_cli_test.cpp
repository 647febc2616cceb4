// flipbook command line: number reading, value lists and frame sets, the
// argument reader with parameter files, the option parser with its messages,
// the verbose summary and the help text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "argument_reader.h"
#include "frame_list.h"
#include "gif_bytes.h"
#include "options.h"
#include "run_program.h"
#include "source_index.h"

namespace {

using file_list = std::vector<std::pair<std::string, std::string>>;

// An argv of "flipbook" and `args`, with writable strings as main() gets them.
class argument_vector {
public:
    // All strings go into storage_ before the first pointer is taken. A later insertion could
    // reallocate the vector and move the strings, and a short string keeps its characters inside
    // its own object, so pointers taken earlier would dangle.
    explicit argument_vector(const std::vector<std::string>& args) : storage_{"flipbook"} {
        storage_.insert(storage_.end(), args.begin(), args.end());
        for (std::string& s : storage_) pointers_.push_back(s.data());
        // The language promises main() that argv[argc] is null, so the pointer array is one longer
        // than storage_. With {"a.gif"} storage_ holds 2 strings and pointers_ holds 3 entries.
        pointers_.push_back(nullptr);
    }
    // Counts the program name but not the closing null pointer, as main() receives it.
    int argc() const { return static_cast<int>(storage_.size()); }
    // The pointers lead into this object's own strings. It has to outlive whatever reads them and
    // be used in place, since a copied pointers_ would still point at the strings of the original.
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};

// Runs the test in a fresh temporary directory with its own files.
class temp_workdir {
public:
    // Members are initialised in the order of their declaration, so both the new directory and the
    // old working directory are known before the constructor body changes to the new one. A
    // failing test must not shift the directory of the next, which is why old_ is kept.
    explicit temp_workdir(const file_list& files = {})
        : dir_(make_temp_dir()), old_(std::filesystem::current_path()) {
        // The change of directory comes before the files are written because their names are
        // relative. It also lets a test say "@list" with no path.
        std::filesystem::current_path(dir_);
        for (const auto& [name, text] : files) write_file(name, text);
    }
    // Goes back first and deletes second, so that the process is not standing in a directory that
    // is being removed and later relative paths still resolve.
    ~temp_workdir() {
        std::filesystem::current_path(old_);
        remove_tree(dir_);
    }
    // Handed to run_program by the tests that start the real binary, and used to look for output
    // files afterwards.
    const std::string& path() const { return dir_; }

private:
    std::string dir_;
    std::filesystem::path old_;
};

// What one captured run wrote, kept apart so that a test can require one stream to be empty while
// it checks the text of the other.
struct captured {
    std::string out;
    std::string err;
};

// Takes over the stream: it reads from the start to the end and then closes it, so a caller can
// use each stream only once. A file from tmpfile() disappears when it is closed.
std::string read_stream(std::FILE* file) {
    std::string text;
    // The redirected descriptor shares its file offset with this stream, so after the run the
    // position is behind the text just written. Without the rewind the read would find nothing.
    std::rewind(file);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// Runs `run` with standard output and standard error sent to temporary files.
template <typename Run>
captured capture_output(Run run) {
    // Text still buffered from before the run, such as the test framework's progress lines, has to
    // reach the real streams now. Otherwise it would be flushed into the temporary files and show
    // up as output of the run.
    std::fflush(stdout);
    std::fflush(stderr);
    std::FILE* out_file = std::tmpfile();
    std::FILE* err_file = std::tmpfile();
    // Duplicates of the real descriptors 1 and 2 are the only way back once dup2 has replaced
    // them.
    int saved_out = dup(1);
    int saved_err = dup(2);
    // Redirecting the descriptors rather than the stdout and stderr objects catches whatever goes
    // to 1 and 2, by stdio or by direct writes.
    dup2(fileno(out_file), 1);
    dup2(fileno(err_file), 2);
    run();
    // The second flush must come before the descriptors are restored. Output of the run that still
    // sits in the stdio buffer would otherwise go to the real stream and be missing from the
    // result.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    // Descriptors 1 and 2 are real again, so the duplicates are closed; a leak here would add two
    // open descriptors for each table row that is run.
    close(saved_out);
    close(saved_err);
    return {read_stream(out_file), read_stream(err_file)};
}

// One frame as "name d=.. u=.. r=.. x=.. y=.. l=..", naming only fields that are
// not 0; "-" stands for no file name. Frames are joined by "; ".
std::string describe_frames(const run_settings& settings) {
    // Follows the next links from settings.frames and does not look at frame_index, so a break in
    // the chain shows up as missing text. The tests compare the index with the list separately.
    std::string text;
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) {
        if (!text.empty()) text += "; ";
        text += frame->filename != nullptr ? frame->filename : "-";
        // Each value is held as a signed 16-bit number, so a delay of 40000 is shown as d=-25536
        // (40000 - 65536). The order of this array is the order in which expected texts must name
        // the fields.
        const std::pair<const char*, std::int16_t> fields[] = {
            {" d=", frame->delay}, {" u=", frame->user_input}, {" r=", frame->disposal},
            {" x=", frame->x},     {" y=", frame->y},          {" l=", frame->local_palette}};
        for (const auto& [label, value] : fields) {
            // A field explicitly set to 0 and one never set look the same, so expected texts
            // cannot tell "-d 0" from no -d.
            if (value != 0) text += label + std::to_string(value);
        }
    }
    return text;
}

// One line for the settings that are not per frame, in a fixed order. A comment is quoted and a
// missing one is the bare word none, so c=none, c="" and a comment whose text is "none" all stay
// distinct.
std::string describe_settings(const run_settings& settings) {
    return "g=" + std::to_string(settings.palette_frame) + " b=" + std::to_string(settings.background) +
           " n=" + std::to_string(settings.loop_count) + " v=" + std::to_string(settings.verbose) +
           " c=" + (settings.comment ? "\"" + *settings.comment + "\"" : "none") + " o=" + settings.output_name;
}

// Counts by walking the links. Tests hold this against frame_index.size() to show that the linked
// list and the index describe the same number of frames.
std::size_t list_length(const run_settings& settings) {
    std::size_t length = 0;
    for (const frame_spec* frame = settings.frames; frame != nullptr; frame = frame->next) ++length;
    return length;
}

// ---------------------------------------------------------------- numbers

TEST(ReadNumber, ReadsAsAtoiWithSixteenBitWrap) {
    // Leading white space and one sign are accepted, digits are read up to the first other
    // character, and text without digits gives 0. The result is then cut to 16 signed bits: 99999
    // - 2 * 65536 = -31073, and 1000000 - 15 * 65536 = 16960. "+-5" has a second sign where a
    // digit should be, so it reads as 0.
    const std::pair<const char*, int> cases[] = {
        {"", 0},       {"abc", 0},   {"42", 42},        {"  \t\n\v\f\r7", 7}, {"+5", 5},          {"-5", -5},
        {"12abc", 12}, {"- 5", 0},   {"+-5", 0},        {"32767", 32767},     {"-32768", -32768}, {"32768", -32768},
        {"65535", -1}, {"65536", 0}, {"99999", -31073}, {"-65535", 1},        {"0007", 7},        {"1000000", 16960},
        {"5*3", 5},    {"\"5", 0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(read_number(text), expected) << "text \"" << text << "\"";
    }
}

// ---------------------------------------------------------------- value lists and frame sets

struct list_call {
    // Both list parsers share this signature, which lets one table mix them. The text parameter is
    // a writable char*, since a parser may write into the token it is given.
    int (*parse)(run_settings&, char, char*);
    char letter;
    const char* text;
};

// Short names for the two parsers, so that a table row stays readable. They are plain function
// pointers of the type that list_call stores.
constexpr auto value_list = parse_value_list;
constexpr auto frame_set = parse_frame_set;

// One row of the list tests. The calls are made in order on the same settings, so a row can show
// how a later option meets the frames and fills left by an earlier one.
struct list_case {
    const char* name;
    std::vector<list_call> calls;
    // Expected frames in the form of describe_frames. An empty text means that no frame was
    // created at all, which differs from "-", one frame with nothing set.
    std::string frames;
    std::string err = "";
};

// An item V*N sets N frames in a row: 10*3:50 gives delay 10 to frames 1 to 3 and 50 to frame 4,
// appending frames as needed. Every call starts again at frame 1, so 10:20 followed by 30 leaves
// 30 and 20. The accepted range depends on the letter: 0 to 65535 for d, 0 to 7 for r, -32768 to
// 65535 for x. A number outside it is still stored, wrapped to 16 bits, and one warning per
// argument quotes the first such number and counts the rest.
const list_case list_cases[] = {
    {"repeat_then_single", {{value_list, 'd', "10*3:50"}}, "- d=10; - d=10; - d=10; - d=50"},
    {"each_occurrence_starts_at_frame_1", {{value_list, 'd', "10:20"}, {value_list, 'd', "30"}}, "- d=30; - d=20"},
    {"empty_items_skip_no_frame", {{value_list, 'x', "5::,7"}}, "- x=5; - x=7"},
    {"separators_at_the_ends", {{value_list, 'y', ",:10,:"}}, "- y=10"},
    {"negative_values_kept", {{value_list, 'x', "10:-5"}}, "- x=10; - x=-5"},
    {"missing_value_reads_0",
     {{value_list, 'y', "*3"}},
     "-; -; -",
     "WARNING: -y \"*3\": \"\" is not a number; read as 0\n"},
    {"repeat_0_creates_nothing", {{value_list, 'd', "8*0"}}, ""},
    {"repeat_0_does_not_move", {{value_list, 'd', "8*0:4"}}, "- d=4"},
    {"values_wrap",
     {{value_list, 'r', "65535:32768:3"}},
     "- r=-1; - r=-32768; - r=3",
     "WARNING: -r \"65535:32768:3\": \"65535\" is outside 0 to 7; read as -1 (and 1 more number like it)\n"},
    {"letters_reach_their_own_fields",
     {{value_list, 'd', "1"},
      {value_list, 'r', "2"},
      {value_list, 'x', "3"},
      {value_list, 'y', "4"},
      {frame_set, 'u', "1"},
      {frame_set, 'l', "1"}},
     "- d=1 u=1 r=2 x=3 y=4 l=1"},
    {"range_in_either_order", {{frame_set, 'l', "7-5"}}, "-; -; -; -; - l=1; - l=1; - l=1"},
    {"frame_named_twice", {{frame_set, 'u', "2,2"}}, "-; - u=1"},
    {"set_extends_list", {{frame_set, 'l', "4,"}}, "-; -; -; - l=1"},
    {"colon_separates_sets", {{frame_set, 'u', "1:3"}}, "- u=1; -; - u=1"},
    {"set_then_list_share_frames", {{frame_set, 'u', "2"}, {value_list, 'd', "5*3"}}, "- d=5; - d=5 u=1; - d=5"},
    {"range_text_after_first_dash",
     {{frame_set, 'u', "2-3-9"}},
     "-; - u=1; - u=1",
     "WARNING: -u \"2-3-9\": \"3-9\" has text after its number; read as 3\n"},
    // "V*" reaches the current frame and every later one, frames appended
    // afterwards for any reason included; a later occurrence overrides where it reaches.
    {"fill_on_an_empty_list_reaches_later_frames",
     {{value_list, 'd', "10*"}, {frame_set, 'l', "2"}},
     "- d=10; - d=10 l=1"},
    {"fill_after_leading_items",
     {{frame_set, 'u', "3"}, {value_list, 'r', "1:2*"}, {frame_set, 'u', "4"}},
     "- r=1; - r=2; - u=1 r=2; - u=1 r=2"},
    {"later_occurrence_overrides_a_fill",
     {{value_list, 'd', "10*"}, {value_list, 'd', "50"}, {frame_set, 'u', "3"}},
     "- d=50; - d=10; - d=10 u=1"},
    {"later_fill_replaces_an_earlier_one",
     {{value_list, 'x', "7*"}, {value_list, 'x', "1:9*"}, {frame_set, 'u', "3"}},
     "- x=1; - x=9; - u=1 x=9"},
    {"items_after_a_fill_continue_behind_the_last_frame",
     {{frame_set, 'u', "2"}, {value_list, 'y', "4*:6"}},
     "- y=4; - u=1 y=4; - y=6",
     "WARNING: -y \"4*:6\": the items after 4* go on behind the frames listed so far: they set frame 3\n"},
    // Numbers that do not read as written: one warning per argument.
    {"delay_not_a_number",
     {{value_list, 'd', "0.1:2"}},
     "-; - d=2",
     "WARNING: -d \"0.1:2\": \"0.1\" has text after its number; read as 0\n"},
    {"delay_with_a_unit",
     {{value_list, 'd', "10ms"}},
     "- d=10",
     "WARNING: -d \"10ms\" has text after its number; read as 10\n"},
    {"delay_fills_16_bits", {{value_list, 'd', "40000"}}, "- d=-25536"},
    {"negative_delay", {{value_list, 'd', "-5"}}, "- d=-5", "WARNING: -d \"-5\" is outside 0 to 65535; read as -5\n"},
    {"position_beyond_16_bits",
     {{value_list, 'x', "70000"}},
     "- x=4464",
     "WARNING: -x \"70000\" is outside -32768 to 65535; read as 4464\n"},
    {"repeat_not_a_number",
     {{value_list, 'd', "5*x:6*two"}},
     "",
     "WARNING: -d \"5*x:6*two\": \"x\" is not a number; read as 0 (and 1 more number like it)\n"},
    {"frame_number_not_a_number",
     {{frame_set, 'u', "2,3rd"}},
     "-; - u=1; - u=1",
     "WARNING: -u \"2,3rd\": \"3rd\" has text after its number; read as 3\n"},
    {"fill_then_hold",
     {{value_list, 'd', "10*:200:300"}},
     "- d=200; - d=300",
     "WARNING: -d \"10*:200:300\": the items after 10* go on behind the frames listed so far: they set frames 1-2\n"},
    {"fills_of_each_letter_apart",
     {{value_list, 'd', "3*"}, {value_list, 'y', "2*"}, {frame_set, 'u', "2"}},
     "- d=3 y=2; - d=3 u=1 y=2"},
    {"zero_count_still_sets_nothing", {{value_list, 'd', "10*0"}, {frame_set, 'u', "1"}}, "- u=1"},
    {"unknown_value_letter",
     {{value_list, 'q', "1*2"}},
     "-; -",
     "Unknown frame mask option: q\nUnknown frame mask option: q\n"},
    {"unknown_set_letter",
     {{frame_set, 'q', "1-2"}},
     "-; -",
     "Unknown frame list option: q\nUnknown frame list option: q\n"},
};

// The class adds nothing to the framework's fixture; it ties the suite name to the row type, so
// that GetParam() returns a list_case and each row runs as a test of its own.
class ListOptions : public ::testing::TestWithParam<list_case> {};

// Replays the calls of one row on fresh settings, then checks the frames, both output streams and
// the agreement of index and list.
TEST_P(ListOptions, BuildsFrames) {
    const list_case& c = GetParam();
    run_settings settings;
    // All calls of the row run inside one capture, so the expected err is their messages joined in
    // call order.
    captured output = capture_output([&] {
        for (const list_call& call : c.calls) {
            // The row's text is a string literal and must not be written to, so each call gets its
            // own writable copy. The copy ends with the loop pass, after the parser has returned.
            std::string text = call.text;
            // Both parsers return 0 on success, also when they only warned. Refused items, which
            // end the parse, are covered by the ParseOptions rows.
            EXPECT_EQ(call.parse(settings, call.letter, text.data()), 0);
        }
    });
    EXPECT_EQ(describe_frames(settings), c.frames);
    EXPECT_EQ(output.err, c.err);
    // Warnings belong on standard error. Standard output has to stay empty.
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(settings.frame_index.size(), list_length(settings));
}

// The row name becomes part of the test name. The framework accepts only letters, digits and
// underscores there and wants each name once, so a new row needs a unique name without blanks or
// dashes.
INSTANTIATE_TEST_SUITE_P(Cases, ListOptions, ::testing::ValuesIn(list_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// 32767 is the largest frame number a signed 16-bit value can hold. A loop with a 16-bit counter
// could not step past it to finish, so the range has to end exactly there.
TEST(ListOptionsRange, EndsAtLargestFrameNumber) {
    run_settings settings;
    // An array, not a pointer to a literal, because the parser takes writable text. The range is
    // given backwards so that its upper end is read first.
    char text[] = "32767-32765";
    ASSERT_EQ(parse_frame_set(settings, 'l', text), 0);
    // Frames 1 to 32764 are created as blanks on the way to the range. This is an ASSERT because
    // the lines below index into the vector.
    ASSERT_EQ(settings.frame_index.size(), 32767u);
    // Index 32763 is frame 32764, the last one before the range 32765-32767, and must be
    // untouched. The loop then checks indices 32764 to 32766, the three frames of the range.
    EXPECT_EQ(settings.frame_index[32763]->local_palette, 0);
    for (std::size_t i = 32764; i < 32767; ++i) EXPECT_EQ(settings.frame_index[i]->local_palette, 1);
    // last_frame has to name the same object as the end of the index, or the next append would
    // hang a frame on the wrong place.
    EXPECT_EQ(settings.last_frame, settings.frame_index.back().get());
    EXPECT_EQ(list_length(settings), 32767u);
}

// ---------------------------------------------------------------- argument reader

struct reader_case {
    // The name doubles as the test name, see the INSTANTIATE line for this table.
    const char* name;
    // Pairs of file name and content, written into the temporary directory before the reader
    // starts, so that "@list" in args finds them.
    file_list files;
    std::vector<std::string> args;
    // The tokens next() should hand out, in order. The program name is not among them.
    std::vector<std::string> tokens;
};

// Lengths chosen around 255 characters, where a reader working in pieces of that size would cut.
// The 254 z's plus a carriage return fill 255 exactly, which leaves the newline alone in the next
// piece. These strings must stay above reader_cases, since globals of one source file are
// initialised in the order of their definition.
const std::string long_x(300, 'x');
const std::string long_y(255, 'y');
const std::string long_z(254, 'z');

// Command line arguments pass through unchanged; only the content of a parameter file is split. A
// quote, wherever it stands in a word, switches the separating effect of blanks off and on. A
// leading quote is dropped and the token ends before its last remaining quote, so a"b"c"d comes
// out as a"b"c and the d is lost. A carriage return is dropped only directly before a newline, so
// "c\r" at the end of a file keeps it. An @name inside a file is an ordinary token, so files do
// not nest.
const reader_case reader_cases[] = {
    {"no_arguments", {}, {}, {}},
    {"command_line_untouched", {}, {"  a  \"b\" ", "", "-c"}, {"  a  \"b\" ", "", "-c"}},
    {"file_in_place_of_its_argument",
     {{"list", "-d 10:20 c.gif\n"}},
     {"a.gif", "@list", "b.gif"},
     {"a.gif", "-d", "10:20", "c.gif", "b.gif"}},
    {"quotes_keep_blanks", {{"list", "-c \"two words\" x.gif\n"}}, {"@list"}, {"-c", "two words", "x.gif"}},
    {"attached_quoted_argument", {{"list", "-c\"two words\"\n"}}, {"@list"}, {"-c\"two words"}},
    {"empty_tokens", {{"list", "a \"\" b\nc \"\n"}}, {"@list"}, {"a", "", "b", "c", ""}},
    {"last_quote_cut", {{"list", "abc\"def\na\"b\"c\"d\n"}}, {"@list"}, {"abc", "a\"b\"c"}},
    {"quoted_blank_joins_words", {{"list", "abc\"def a\"b\"c\"d\n"}}, {"@list"}, {"abc\"def a\"b\"c"}},
    {"unclosed_quote_runs_to_line_end",
     {{"list", "\"one two\t three\nnext\n"}},
     {"@list"},
     {"one two\t three", "next"}},
    {"tabs_separate", {{"list", "\ta\t\tb \n"}}, {"@list"}, {"a", "b"}},
    {"empty_and_blank_lines_skipped", {{"list", "\n\n \t \n"}}, {"@list", "x"}, {"x"}},
    {"last_line_without_newline", {{"list", "a\nb c"}}, {"@list"}, {"a", "b", "c"}},
    {"at_inside_file_is_plain", {{"list", "@other\n"}}, {"@list"}, {"@other"}},
    {"several_files_in_place",
     {{"one", "a b\n"}, {"two", "c\n"}},
     {"@one", "mid", "@two", "end"},
     {"a", "b", "mid", "c", "end"}},
    {"long_line_whole", {{"list", long_x + "\n"}}, {"@list"}, {long_x}},
    {"line_of_exactly_255", {{"list", long_y + "\nz\n"}}, {"@list"}, {long_y, "z"}},
    {"carriage_return_before_newline", {{"list", "a\r\nb c\r\n\"d e\"\r\n\r\n"}}, {"@list"}, {"a", "b", "c", "d e"}},
    {"carriage_return_before_newline_at_piece_end", {{"list", long_z + "\r\nq\r\n"}}, {"@list"}, {long_z, "q"}},
    {"other_carriage_returns_kept", {{"list", "a\rb\nc\r"}}, {"@list"}, {"a\rb", "c\r"}},
};

// Binds the suite to reader_case rows, as ListOptions does for its own.
class ArgumentReader : public ::testing::TestWithParam<reader_case> {};

TEST_P(ArgumentReader, HandsOutTokens) {
    const reader_case& c = GetParam();
    // The directory comes first because the reader opens parameter files by relative name, and it
    // is destroyed last because locals go in reverse order.
    temp_workdir dir(c.files);
    argument_vector args(c.args);
    argument_reader reader(args.argc(), args.argv());
    // Tokens are copied into strings as they arrive, so the comparison does not depend on how long
    // a returned pointer stays valid.
    std::vector<std::string> tokens;
    while (char* token = reader.next()) tokens.push_back(token);
    EXPECT_EQ(tokens, c.tokens);
    // One more call after the end must give null again rather than start over or read past the
    // arguments.
    EXPECT_EQ(reader.next(), nullptr) << "none stays none";
}

INSTANTIATE_TEST_SUITE_P(Cases, ArgumentReader, ::testing::ValuesIn(reader_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines of any length are read whole: a token or quoted text is never split,
// wherever it stands, and a last line without a newline is read to its end.
TEST(ArgumentReaderLongLines, NeverSplitATokenOrQuotedText) {
    std::string text;
    std::vector<std::string> expected;
    // Each line puts a token's middle on one of the characters (counted from 1)
    // where a reader of fixed pieces would cut it.
    for (std::size_t character : {255u, 256u, 510u}) {
        // The plain token and the quoted one are both laid across each cut. The quoted text has a
        // double blank, which must survive as it is.
        for (const std::string& token : {std::string("frame-name.gif"), std::string("\"a quoted  comment\"")}) {
            std::string line;
            // Fills the line with short words while one more still leaves the token's start free.
            // For the 14-character name and character 255 the limit is 255 - 7 = 248, so 82 words
            // go in and the line is 246 long.
            while (line.size() + 3 < character - token.size() / 2) {
                line += "ab ";
                expected.push_back("ab");
            }
            // Pads with blanks so that the token's middle falls on the chosen character: 255 - 1 -
            // 7 - 246 = 1 blank, and the name then covers characters 248 to 261. The strict
            // comparison in the loop keeps this unsigned difference from going below 0.
            line.append(character - 1 - token.size() / 2 - line.size(), ' ');
            line += token + " z\n";
            // A quoted token is expected without its two quotes, hence the start at 1 and the
            // length less 2.
            expected.push_back(token[0] == '"' ? token.substr(1, token.size() - 2) : token);
            // The z behind the token shows that reading goes on correctly in the same line after
            // the cut.
            expected.push_back("z");
            // These two checks guard the test itself: the token has to begin before the chosen
            // character and end after it, or the line would prove nothing about a cut.
            ASSERT_GT(line.find(token) + token.size(), character);
            ASSERT_LT(line.find(token) + 1, character);
            text += line;
        }
    }
    // The length makes the last line come to 100,000 characters: 6 for "first ", 99,984 for the
    // token and 10 for the quoted text, the last word and their blanks. The line has no newline,
    // so it also tests the end of the file.
    const std::string long_token(99'984, 'w');
    std::string last_line = "first " + long_token + " \"q t\" end";
    ASSERT_EQ(last_line.size(), 100'000u);
    text += last_line;
    for (const char* token : {"first", long_token.c_str(), "q t", "end"}) expected.push_back(token);

    temp_workdir dir(file_list{{"list", text}});
    argument_vector args({"@list", "after"});
    // After the file is used up the reader has to return to the command line and deliver the
    // argument behind @list.
    expected.push_back("after");
    argument_reader reader(args.argc(), args.argv());
    std::vector<std::string> tokens;
    while (char* token = reader.next()) tokens.push_back(token);
    EXPECT_EQ(tokens, expected);
}

// Readers share nothing: a second one starts at the first argument while the
// first is inside a parameter file.
TEST(ArgumentReaderState, EachReaderHasItsOwn) {
    temp_workdir dir(file_list{{"list", "a b\n"}});
    argument_vector args({"@list", "c"});
    // The first reader stops in the middle of the file. If position or open file were shared, the
    // second reader would begin at "b" or the first would have nothing left after it.
    argument_reader first(args.argc(), args.argv());
    ASSERT_STREQ(first.next(), "a");
    argument_reader second(args.argc(), args.argv());
    std::vector<std::string> tokens;
    while (char* token = second.next()) tokens.push_back(token);
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));
    // The first reader goes on where it stood, although the second has meanwhile read the same
    // file to its end.
    EXPECT_STREQ(first.next(), "b");
}

// A parameter file that cannot be opened ends the program.
TEST(ArgumentReaderExit, UnopenableFileEndsRun) {
    // The message is the name without its @ and the system's error text. A lone "@" gives an empty
    // name, so the line starts with the colon.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"@nosuch"}, "nosuch: No such file or directory\n"},
        {{"a.gif", "-d", "5", "@missing", "b.gif"}, "missing: No such file or directory\n"},
        {{"@"}, ": No such file or directory\n"},
    };
    // An empty directory, so none of the named files can exist by chance.
    temp_workdir dir;
    for (const auto& [args, err] : cases) {
        // Run as a separate process, because a reader that ends the program would take the test
        // program with it.
        program_result result = run_program(FLIPBOOK_BIN, args, dir.path());
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_EQ(result.out, "") << args[0];
        EXPECT_EQ(result.err, err) << args[0];
    }
}

// ---------------------------------------------------------------- option parser

struct options_case {
    // The defaults of the other members let a row name only what differs from a plain successful
    // run, using designated initialisers. These must follow the order of declaration, so a new
    // member's place matters to the rows.
    const char* name;
    file_list files = {};
    std::vector<std::string> args = {};
    // 0 means that the run may go on with the settings; -1 means that it must stop, after an error
    // as well as after -h or the short usage.
    int result = 0;
    std::string frames = "";  // checked on success only
    // The settings when no option is given. A row that gives such an option has to spell out the
    // whole line, not only the changed part.
    std::string settings = "g=1 b=0 n=-1 v=0 c=none o=flipbook.gif";
    // The text "<help>" is a marker, which the test replaces by the content of the golden help
    // file.
    std::string out = "";
    std::string err = "";
};

// Defined ahead of options_cases, which copies it while it is being initialised. The same holds
// for summary_head.
const std::string short_usage = "usage: flipbook [options] files  (flipbook -h for help)\n";

const std::string summary_head = "\nFRAME  DELAY  U/INPUT  REPLACE  XPOS  YPOS  PALETTE  FILENAME\n";

// Lists and names fill the same frames from frame 1 on, so their order does not matter: "a.gif -d
// 10:20 b.gif" equals "-d 10:20 a.gif b.gif". A separate argument may not begin with a dash,
// except "-" for -o, so "-n -1" fails while the attached "-n-1" works. For single settings the
// last occurrence counts. An invalid option is reported and skipped, which turns the 5 in "-z 5"
// into a file name. A repeat count wraps to 16 bits too: 3*40000 becomes a count of -25536 and is
// refused as below 0.
const options_case options_cases[] = {
    {.name = "nothing_after_program_name", .args = {}, .result = -1, .out = short_usage},
    {.name = "list_after_names", .args = {"a.gif", "-d", "10:20", "b.gif"}, .frames = "a.gif d=10; b.gif d=20"},
    {.name = "list_before_names", .args = {"-d", "10:20", "a.gif", "b.gif"}, .frames = "a.gif d=10; b.gif d=20"},
    {.name = "every_option",
     .args = {"-b",      "3",  "-c", "hi", "-d", "1",  "-g", "2", "-l", "2", "-n",    "4",    "-o",
              "out.gif", "-r", "2",  "-u", "1",  "-v", "-x", "5", "-y", "6", "a.gif", "b.gif"},
     .frames = "a.gif d=1 u=1 r=2 x=5 y=6; b.gif l=1",
     .settings = "g=2 b=3 n=4 v=1 c=\"hi\" o=out.gif",
     .out = "         Output file: out.gif\n   Background colour: 3\nGlobal palette frame: 2\n"
            "       Netscape loop: 4 (plays 5 times)\n             Comment: hi\n            # frames: 2\n" +
            summary_head +
            "    1      1       on  Bckgrnd     5     6   global  a.gif\n"
            "    2      0      off  O/Write     0     0    local  b.gif\n",
     .err = "WARNING: -d sets frame 1 of 2 (each -d starts again at frame 1; -d '1*' sets every frame)\n"
            "WARNING: -r sets frame 1 of 2 (each -r starts again at frame 1; -r '2*' sets every frame)\n"
            "WARNING: frames 1-2 have a delay under 0.02 s, which browsers play as 0.1 s\n"},
    {.name = "attached_arguments",
     .args = {"-b7", "-c\"\"hi there", "-d1:2", "-g2", "-l2", "-n3", "-oout.gif", "-r1", "-u1", "-x-4", "-y9",
              "a.gif", "b.gif"},
     .frames = "a.gif d=1 u=1 r=1 x=-4 y=9; b.gif d=2 l=1",
     .settings = "g=2 b=7 n=3 v=0 c=\"hi there\" o=out.gif",
     .err = "WARNING: -r sets frame 1 of 2 (each -r starts again at frame 1; -r '1*' sets every frame)\n"
            "WARNING: frame 1 has a delay under 0.02 s, which browsers play as 0.1 s\n"},
    {.name = "blank_frames_at_end_dropped",
     .args = {"a.gif", "-l", "3"},
     .frames = "a.gif",
     .err = "WARNING: ignored 2 frames without filenames\n"},
    {.name = "one_blank_frame_dropped",
     .args = {"-u", "2", "a.gif"},
     .frames = "a.gif",
     .err = "WARNING: ignored 1 frame without filenames\n"},
    {.name = "no_file_names",
     .args = {"-d", "10:20"},
     .result = -1,
     .err = "WARNING: ignored 2 frames without filenames\nERROR: No source frames specified\n"},
    {.name = "options_only_no_frames", .args = {"-v"}, .result = -1, .err = "ERROR: No source frames specified\n"},
    {.name = "separate_argument_beginning_with_dash",
     .args = {"-n", "-1", "a.gif"},
     .result = -1,
     .err = "-n option expects an argument\n"},
    {.name = "dash_is_standard_output_for_o_only",
     .args = {"-o", "-", "a.gif"},
     .frames = "a.gif",
     .settings = "g=1 b=0 n=-1 v=0 c=none o=-"},
    {.name = "dash_is_no_argument_of_another_option",
     .args = {"-o", "-", "-c", "-", "a.gif"},
     .result = -1,
     .err = "-c option expects an argument\n"},
    {.name = "attached_negative_argument", .args = {"-n5", "-n-1", "a.gif"}, .frames = "a.gif"},
    {.name = "argument_missing_at_end",
     .args = {"a.gif", "-o"},
     .result = -1,
     .err = "-o option expects an argument\n"},
    {.name = "number_that_is_text",
     .args = {"-n", "abc", "-b", "65535", "a.gif"},
     .frames = "a.gif",
     .settings = "g=1 b=-1 n=0 v=0 c=none o=flipbook.gif",
     .err =
         "WARNING: -n \"abc\" is not a number; read as 0\nWARNING: -b \"65535\" is outside 0 to 255; read as -1\n"},
    // A loop count holds 0 to 65535, and -1 says "no looping extension".
    {.name = "loop_counts",
     .args = {"-n", "65535", "a.gif"},
     .frames = "a.gif",
     .settings = "g=1 b=0 n=65535 v=0 c=none o=flipbook.gif"},
    {.name = "loop_count_beyond_65535",
     .args = {"-n70000", "-n", "once", "-n-1", "-n-5", "-n", "70000", "a.gif"},
     .frames = "a.gif",
     .settings = "g=1 b=0 n=4464 v=0 c=none o=flipbook.gif",
     .err = "WARNING: -n \"70000\" is outside 0 to 65535; read as 4464\n"
            "WARNING: -n \"once\" is not a number; read as 0\n"
            "WARNING: -n \"-5\" is outside 0 to 65535; read as -5\n"
            "WARNING: -n \"70000\" is outside 0 to 65535; read as 4464\n"},
    {.name = "invalid_option_goes_on",
     .args = {"-z", "5", "a.gif", "-Vq"},
     .frames = "5; a.gif",
     .err = "invalid option: -z\ninvalid option: -V\n"
            "WARNING: frames 1-2 have a delay under 0.02 s, which browsers play as 0.1 s\n"},
    {.name = "file_name_beginning_with_dash",
     .args = {"-a.gif", "b.gif"},
     .frames = "b.gif",
     .err = "invalid option: -a\n"},
    {.name = "verbose_counts_and_ignores_rest",
     .args = {"-vx", "-v", "a.gif"},
     .frames = "a.gif",
     .settings = "g=1 b=0 n=-1 v=2 c=none o=flipbook.gif",
     .out = "         Output file: flipbook.gif\n   Background colour: 0\nGlobal palette frame: 1\n"
            "            # frames: 1\n" +
            summary_head + "    1      0      off  O/Write     0     0   global  a.gif\n"},
    {.name = "last_comment_and_output_count",
     .args = {"-c", "first", "-o", "one.gif", "-c", "second", "-o", "two.gif", "a.gif"},
     .frames = "a.gif",
     .settings = "g=1 b=0 n=-1 v=0 c=\"second\" o=two.gif"},
    {.name = "palette_frame_beyond_list",
     .args = {"-g", "5", "a", "b", "c"},
     .frames = "a; b; c",
     .err = "WARNING: Global Palette - frame 5 does not exist\n"
            "WARNING: frames 1-3 have a delay under 0.02 s, which browsers play as 0.1 s\n"},
    {.name = "palette_frame_0_kept",
     .args = {"-g", "0", "a"},
     .frames = "a",
     .settings = "g=0 b=0 n=-1 v=0 c=none o=flipbook.gif"},
    {.name = "palette_frame_on_last",
     .args = {"-g", "2", "a", "b"},
     .frames = "a; b",
     .settings = "g=2 b=0 n=-1 v=0 c=none o=flipbook.gif",
     .err = "WARNING: frames 1-2 have a delay under 0.02 s, which browsers play as 0.1 s\n"},
    {.name = "argument_on_next_line",
     .files = {{"list", "a.gif -d\n10:20 b.gif\n"}},
     .args = {"@list"},
     .frames = "a.gif d=10; b.gif d=20"},
    {.name = "argument_after_parameter_file",
     .files = {{"list", "a.gif -c\n"}},
     .args = {"@list", "hello"},
     .frames = "a.gif",
     .settings = "g=1 b=0 n=-1 v=0 c=\"hello\" o=flipbook.gif"},
    {.name = "argument_from_parameter_file",
     .files = {{"notes", "first second\n"}},
     .args = {"-c", "@notes", "a.gif"},
     .frames = "second; a.gif",
     .settings = "g=1 b=0 n=-1 v=0 c=\"first\" o=flipbook.gif",
     .err = "WARNING: frames 1-2 have a delay under 0.02 s, which browsers play as 0.1 s\n"},
    {.name = "attached_quoted_comment_in_file",
     .files = {{"list", "-c\"two words\" x.gif\n"}},
     .args = {"@list"},
     .frames = "x.gif",
     .settings = "g=1 b=0 n=-1 v=0 c=\"two words\" o=flipbook.gif"},
    {.name = "empty_comment",
     .files = {{"list", "-c \"\" -v x.gif\n"}},
     .args = {"@list"},
     .frames = "x.gif",
     .settings = "g=1 b=0 n=-1 v=1 c=\"\" o=flipbook.gif",
     .out = "         Output file: flipbook.gif\n   Background colour: 0\nGlobal palette frame: 1\n"
            "             Comment: \n            # frames: 1\n" +
            summary_head + "    1      0      off  O/Write     0     0   global  x.gif\n"},
    // A list parser writes into the token it is given; when that token begins
    // the line, the rest of the line must still be read.
    {.name = "repeat_leading_a_line",
     .files = {{"list", "-x\n*:-1 -u\n1\na.gif\n"}},
     .args = {"@list"},
     .frames = "a.gif u=1 x=-1",
     .err = "WARNING: -x \"*:-1\": \"\" is not a number; read as 0\n"
            "WARNING: -x \"*:-1\": the items after * go on behind the frames listed so far: they set frame 1\n"},
    {.name = "colon_leading_a_value_list_line",
     .files = {{"list", "-d\n:5:6 -u 2 a.gif b.gif\n"}},
     .args = {"@list"},
     .frames = "a.gif d=5; b.gif d=6 u=1"},
    {.name = "comma_leading_a_value_list_line",
     .files = {{"list", "-y\n,5*2 -o out.gif a.gif b.gif\n"}},
     .args = {"@list"},
     .frames = "a.gif y=5; b.gif y=5",
     .settings = "g=1 b=0 n=-1 v=0 c=none o=out.gif",
     .err = "WARNING: frames 1-2 have a delay under 0.02 s, which browsers play as 0.1 s\n"},
    {.name = "colon_leading_a_frame_set_line",
     .files = {{"list", "-l\n:2 -d 7 a.gif b.gif\n"}},
     .args = {"@list"},
     .frames = "a.gif d=7; b.gif l=1",
     .err = "WARNING: -d sets frame 1 of 2 (each -d starts again at frame 1; -d '7*' sets every frame)\n"
            "WARNING: frame 2 has a delay under 0.02 s, which browsers play as 0.1 s\n"},
    {.name = "comma_leading_a_frame_set_line",
     .files = {{"list", "-u\n,1-2 -c note a.gif b.gif\n"}},
     .args = {"@list"},
     .frames = "a.gif u=1; b.gif u=1",
     .settings = "g=1 b=0 n=-1 v=0 c=\"note\" o=flipbook.gif",
     .err = "WARNING: frames 1-2 have a delay under 0.02 s, which browsers play as 0.1 s\n"},
    {.name = "carriage_returns_in_file",
     .files = {{"list", "a.gif\r\n-d\r\n10:20\r\nb.gif\r\n"}},
     .args = {"@list"},
     .frames = "a.gif d=10; b.gif d=20"},
    {.name = "help_ends_parsing", .args = {"a.gif", "-h", "-z"}, .result = -1, .out = "<help>"},
    {.name = "attached_argument_is_not_a_long_option",
     .args = {"-c--help", "a.gif"},
     .frames = "a.gif",
     .settings = "g=1 b=0 n=-1 v=0 c=\"--help\" o=flipbook.gif"},
    {.name = "negative_repeat_refused",
     .args = {"-d", "1:5*-1", "a.gif"},
     .result = -1,
     .err = "-d option: repeat count below 0 in item \"5*-1\"\n"},
    {.name = "wrapped_repeat_refused",
     .args = {"a.gif", "-x3*40000"},
     .result = -1,
     .err = "-x option: repeat count below 0 in item \"3*40000\"\n"},
    {.name = "frame_0_refused",
     .args = {"-l", "0", "a.gif"},
     .result = -1,
     .err = "-l option: frame number below 1 in item \"0\"\n"},
    {.name = "frame_text_refused",
     .args = {"-u", "2,abc", "a.gif"},
     .result = -1,
     .err = "-u option: frame number below 1 in item \"abc\"\n"},
    {.name = "range_from_0_refused",
     .args = {"-l-3", "a.gif"},
     .result = -1,
     .err = "-l option: frame number below 1 in item \"-3\"\n"},
    {.name = "range_to_0_refused",
     .args = {"-u", "4-", "a.gif"},
     .result = -1,
     .err = "-u option: frame number below 1 in item \"4-\"\n"},
};

// Binds the suite to options_case rows.
class ParseOptions : public ::testing::TestWithParam<options_case> {};

// Parses one row's command line and compares the result, both streams and, on success, the frames
// and settings.
TEST_P(ParseOptions, FillsSettings) {
    const options_case& c = GetParam();
    temp_workdir dir(c.files);
    argument_vector args(c.args);
    run_settings settings;
    // Starts at 1, a value no row expects, so a result that was never assigned cannot pass for
    // success or failure.
    int result = 1;
    captured output = capture_output([&] { result = parse_options(settings, args.argc(), args.argv()); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(output.err, c.err);
    // Comparing with the golden file keeps the long help text out of the table and ties this test
    // and HelpText to the same wording.
    if (c.out == "<help>") {
        EXPECT_EQ(output.out, read_file(std::string(GOLDEN_DIR) + "/flipbook_help.txt"));
    } else {
        EXPECT_EQ(output.out, c.out);
    }
    // After a failure the settings may be half filled, and rows that expect -1 leave frames and
    // settings at their defaults, so nothing is compared then.
    if (c.result == 0) {
        EXPECT_EQ(describe_frames(settings), c.frames);
        EXPECT_EQ(describe_settings(settings), c.settings);
        // Blank frames dropped from the end of the list have to leave the index as well.
        EXPECT_EQ(settings.frame_index.size(), list_length(settings));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseOptions, ::testing::ValuesIn(options_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The -d and -r coverage warnings and the short-delay warning: when each
// comes, in which order, and how V* and parameter files meet them.
TEST(TimingWarnings, SayWhenTimingWillNotPlayAsWritten) {
    // The rows share one order of messages: ignored frames, then -d, then -r, then short delays,
    // whatever the order of the options. A coverage warning counts how far any -d or -r reached:
    // 10*3:50 over six names sets frames 1 to 4 of 6, and the suggested '10*' takes the first
    // value of the list. Delays are in hundredths of a second, so 0 and 1 are too short and 2 is
    // not: 0:5:1:2 names frames 1 and 3. A single frame gets no such warning.
    struct row {
        // Shown with a failure, since all rows run inside one test and have no test names of their
        // own.
        const char* what;
        file_list files;
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {"one delay for three frames",
         {},
         {"-d", "10", "a", "b", "c"},
         "WARNING: -d sets frame 1 of 3 (each -d starts again at frame 1; -d '10*' sets every frame)\n"
         "WARNING: frames 2-3 have a delay under 0.02 s, which browsers play as 0.1 s\n"},
        {"V* reaches every frame", {}, {"-d", "10*", "a", "b", "c"}, ""},
        {"a later list overrides where it reaches", {}, {"-d", "10*", "-d", "50", "a", "b", "c"}, ""},
        {"a repeat that stops short",
         {},
         {"-d", "10*3:50", "a", "b", "c", "d", "e", "f"},
         "WARNING: -d sets frames 1-4 of 6 (each -d starts again at frame 1; -d '10*' sets every frame)\n"
         "WARNING: frames 5-6 have a delay under 0.02 s, which browsers play as 0.1 s\n"},
        {"disposal for one frame",
         {},
         {"-r", "2", "-d", "5*", "a", "b", "c"},
         "WARNING: -r sets frame 1 of 3 (each -r starts again at frame 1; -r '2*' sets every frame)\n"},
        {"both lists short, in order",
         {},
         {"-r", "0:3", "-d", "4:4", "a", "b", "c"},
         "WARNING: -d sets frames 1-2 of 3 (each -d starts again at frame 1; -d '4*' sets every frame)\n"
         "WARNING: -r sets frames 1-2 of 3 (each -r starts again at frame 1; -r '0*' sets every frame)\n"
         "WARNING: frame 3 has a delay under 0.02 s, which browsers play as 0.1 s\n"},
        {"delays of 0 and 1",
         {},
         {"-d", "0:5:1:2", "a", "b", "c", "d"},
         "WARNING: frames 1,3 have a delay under 0.02 s, which browsers play as 0.1 s\n"},
        {"no -d at all",
         {},
         {"a", "b"},
         "WARNING: frames 1-2 have a delay under 0.02 s, which browsers play as 0.1 s\n"},
        {"a single frame has no timing", {}, {"a"}, ""},
        {"a list that reaches no frame", {}, {"-d", "8*0", "-d", "7*", "a", "b"}, ""},
        {"after the ignored-frames warning",
         {},
         {"-d", "5", "a", "b", "-u", "3"},
         "WARNING: ignored 1 frame without filenames\n"
         "WARNING: -d sets frame 1 of 2 (each -d starts again at frame 1; -d '5*' sets every frame)\n"
         "WARNING: frame 2 has a delay under 0.02 s, which browsers play as 0.1 s\n"},
        {"a generated file with -d on every line",
         {{"list", "a.gif -d 2\nb.gif -d 2\nc.gif -d 2\n"}},
         {"@list"},
         "WARNING: -d sets frame 1 of 3 (each -d starts again at frame 1; -d '2*' sets every frame)\n"
         "WARNING: frames 2-3 have a delay under 0.02 s, which browsers play as 0.1 s\n"},
        {"one option per line, V* for every frame",
         {{"list", "-d\n2*\n-r\n1*\na.gif\nb.gif\nc.gif\n"}},
         {"@list"},
         ""},
    };
    for (const row& r : rows) {
        // Directory, arguments and settings are new for each row, so no fill or frame carries over
        // into the next.
        temp_workdir dir(r.files);
        argument_vector args(r.args);
        run_settings settings;
        int result = 1;
        captured output = capture_output([&] { result = parse_options(settings, args.argc(), args.argv()); });
        EXPECT_EQ(result, 0) << r.what;
        EXPECT_EQ(output.err, r.err) << r.what;
    }
}

// Every field and label of the summary table, against golden text.
TEST(VerboseSummary, MatchesGolden) {
    // Six frames with values chosen to vary each column: the delay list stops after frame 3, -r
    // runs through 0, 1, 2, 3, 7 and the out-of-range -1, and -x has a negative and a four-digit
    // position. -l marks frames 1, 3 and 4 by a single number and a range.
    temp_workdir dir(file_list{{"list",
                                "-c \"a longer comment\" -d 10*2:250 -r 0:1:2:3:7:-1\n"
                                "-x 0:-5:300:4000 -y 12 -u 2 -l 1,3-4 -n 0\n"
                                "one.gif two.gif three.gif four.gif five.gif six.gif\n"}});
    // Options on the command line and in the file end up in one summary; the golden text has to
    // show both kinds.
    argument_vector args({"-v", "-o", "anim.gif", "-b", "255", "-g", "3", "@list"});
    run_settings settings;
    int result = 1;
    captured output = capture_output([&] { result = parse_options(settings, args.argc(), args.argv()); });
    EXPECT_EQ(result, 0);
    // The warning about -r comes while the list is being read, the other two only after all six
    // names are known. 10*2:250 covers 2 + 1 = 3 frames, which leaves frames 4 to 6 at delay 0.
    EXPECT_EQ(output.err,
              "WARNING: -r \"0:1:2:3:7:-1\": \"-1\" is outside 0 to 7; read as -1\n"
              "WARNING: -d sets frames 1-3 of 6 (each -d starts again at frame 1; -d '10*' sets every frame)\n"
              "WARNING: frames 4-6 have a delay under 0.02 s, which browsers play as 0.1 s\n");
    EXPECT_EQ(output.out, read_file(std::string(GOLDEN_DIR) + "/flipbook_summary.txt"));
}

// The help text as a user sees it, and the short usage line.
TEST(HelpText, MatchesGolden) {
    // Runs the real binary, so it also covers the exit status, which parse_options alone cannot
    // show. -h prints to standard output but ends with status 1, and the arguments before it leave
    // no trace.
    program_result help = run_program(FLIPBOOK_BIN, {"a.gif", "-d", "5", "-h"});
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out, read_file(std::string(GOLDEN_DIR) + "/flipbook_help.txt"));

    // With no arguments at all the usage line goes to standard output too, and the status is again
    // 1.
    program_result bare = run_program(FLIPBOOK_BIN, {});
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.err, "");
    EXPECT_EQ(bare.out, short_usage);
}

// "--help" and "--version" answer the run with status 0 wherever they stand in
// the token stream, and nothing is written; another "--word" is a usage error,
// and "--" alone an invalid option.
TEST(LongOptions, AnswerAndEndTheRun) {
    const std::string help = read_file(std::string(GOLDEN_DIR) + "/flipbook_help.txt");
    // Built from the same macro that the build defines for the tests, so a new version number
    // needs no change here.
    const std::string version = std::string("flipbook ") + PROJECT_VERSION + "\n";
    const std::string usage = "usage: flipbook [options] files  (flipbook -h for help)\n";
    // Status and both streams are listed per row, because the long options differ from -h in
    // status while their text may be the same.
    struct long_case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err = "";
    };
    // The first option that ends the run decides: "-h --version" prints the help with status 1,
    // and "-u 0" is refused before --help is reached. Messages given earlier stay, as for -z. A
    // long option is recognised even where -d or -c waits for its argument, while the attached
    // "-c--help" of the ParseOptions table is comment text.
    const long_case cases[] = {
        {{"--help"}, 0, help},
        {{"--version"}, 0, version},
        {{"-o", "out.gif", "a.gif", "-d", "5", "--version", "-h"}, 0, version},
        {{"-v", "@list", "b.gif"}, 0, help},         // from a parameter file
        {{"-c", "--version", "a.gif"}, 0, version},  // where -c waits for its argument
        {{"-z", "--help"}, 0, help, "invalid option: -z\n"},
        {{"-h", "--version"}, 1, help},  // -h keeps its status
        {{"a.gif", "-u", "0", "--help"}, 1, "", "-u option: frame number below 1 in item \"0\"\n"},
        {{"--helpx", "--verbose"}, 1, "", "flipbook: unknown option --helpx\n" + usage},
        {{"a.gif", "--delay", "10"}, 1, "", "flipbook: unknown option --delay\n" + usage},
        {{"-d", "--delay", "a.gif"}, 1, "", "flipbook: unknown option --delay\n" + usage},
    };
    // The second line of the list file puts --help behind a name and an option with its argument,
    // so "-v @list b.gif" must end in the middle of the file, and without a summary.
    temp_workdir dir(file_list{{"a.gif", "GIF89a"}, {"list", "a.gif\n-x 3 --help\n"}});
    for (const long_case& c : cases) {
        std::string shown = ::testing::PrintToString(c.args);
        program_result result = run_program(FLIPBOOK_BIN, c.args, dir.path());
        EXPECT_EQ(result.status, c.status) << shown;
        EXPECT_EQ(result.out, c.out) << shown;
        EXPECT_EQ(result.err, c.err) << shown;
        // flipbook.gif is the default output name and out.gif the one given with -o in the third
        // row. Neither may appear, whether the run was answered or refused.
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/flipbook.gif")) << shown;
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out.gif")) << shown;
    }
}

// Help, version and summary into a full disk fail the run, with a message on
// standard error: -h keeps its status 1, the others would end with 0.
TEST(LongOptions, OutputThatCannotBeWrittenFailsTheRun) {
    // A complete one-pixel image closed by 0x3B, the GIF trailer byte. The row with -v a.gif must
    // have nothing else to fail on, so that its status 1 can come only from the summary that could
    // not be written.
    temp_workdir dir(file_list{{"a.gif", gif_header_bytes(1, 1, 0x80) + colour_table_bytes(2) +
                                             image_desc_bytes(0, 0, 1, 1, 0) + tiny_image_data() + bytes({0x3B})}});
    // /dev/full is a Linux device that refuses each write with "No space left on device". The
    // shell is needed for the redirection, and exec replaces it by the program, so the status seen
    // is the program's own.
    for (const char* args : {"--help", "--version", "-h", "-v a.gif"}) {
        program_result result = run_program(
            "/bin/sh", {"-c", std::string("exec ") + FLIPBOOK_BIN + " " + args + " > /dev/full"}, dir.path());
        EXPECT_EQ(result.status, 1) << args;
        // The message has to come on standard error, which is not redirected, and it has to be the
        // only one there.
        EXPECT_EQ(result.err, "ERROR: cannot write to standard output: No space left on device\n") << args;
    }
}

// A refused item ends the run with status 1 before any file is made.
TEST(Refusal, EndsRunWithoutOutput) {
    // The named source exists, so a missing file cannot be the cause of the status 1 expected
    // below.
    temp_workdir dir(file_list{{"a.gif", "GIF89a"}});
    program_result result = run_program(FLIPBOOK_BIN, {"a.gif", "-u", "0"}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "-u option: frame number below 1 in item \"0\"\n");
    // The default output name is checked because no -o is given.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/flipbook.gif"));
}

// ---------------------------------------------------------------- scale

// Per-frame values for a long animation fit on one parameter-file line.
TEST(Scale, ValueListOfTwoThousandItemsOnOneLine) {
    // Each frame's delay equals its own number, so a value that is lost or shifted shows at the
    // frame where it happens.
    constexpr int frame_total = 2000;
    std::string text = "-d ";
    for (int i = 1; i <= frame_total; ++i) text += (i > 1 ? ":" : "") + std::to_string(i);
    // 3 for 1999 frames and 9 for the last: a count that is off by one would move the 9 or add a
    // frame.
    text += " -x 3*1999:9\n";
    for (int i = 1; i <= frame_total; ++i) text += "f" + std::to_string(i) + ".gif ";
    text += "\n";
    temp_workdir dir(file_list{{"list", text}});
    argument_vector args({"@list"});
    run_settings settings;
    int result = 1;
    captured output = capture_output([&] { result = parse_options(settings, args.argc(), args.argv()); });
    ASSERT_EQ(result, 0) << output.err;
    // The lists reach all 2000 frames, so no coverage warning comes. Only frame 1, with delay 1,
    // is below the limit of 2.
    EXPECT_EQ(output.err, "WARNING: frame 1 has a delay under 0.02 s, which browsers play as 0.1 s\n");
    // Must hold before the loop, which indexes by frame number less 1.
    ASSERT_EQ(settings.frame_index.size(), static_cast<std::size_t>(frame_total));
    for (int i = 1; i <= frame_total; ++i) {
        const frame_spec& frame = *settings.frame_index[static_cast<std::size_t>(i - 1)];
        ASSERT_EQ(frame.delay, i);
        ASSERT_EQ(frame.x, i < frame_total ? 3 : 9);
        ASSERT_EQ(std::string(frame.filename), "f" + std::to_string(i) + ".gif");
    }
}

// 100,000 frames with lists and sets spanning them, frame numbers past the
// 16-bit range included. (How fast this parses is measured in bench/.)
TEST(Scale, HundredThousandFramesWithListsSpanningThem) {
    // Counts are read as signed 16-bit numbers, so no single item can span all frames. The lists
    // get there in pieces: 3 * 30000 + 10000 for -d and 3 * 30000 + 9999 + 1 for -x.
    constexpr int frame_total = 100000;
    // The frame set repeats its widest range, so that locating each index by a walk would show.
    std::string text = "-d 7*30000:8*30000:9*30000:10*10000\n-x 1*30000:1*30000:1*30000:1*9999:-2\n-l 32767\n-u ";
    // Eight passes over frames 1 to 32767, in turn upwards and downwards. Setting a frame again
    // changes nothing, and the comma at the end names no further frame.
    for (int i = 0; i < 8; ++i) text += i % 2 == 0 ? "1-32767," : "32767-1,";
    text += "\n";
    char name[32];
    for (int i = 1; i <= frame_total; ++i) {
        // The number is padded to six digits, so names have equal length and "f000001.gif" is
        // frame 1. The text needs 13 bytes with newline and closing null, well within the buffer.
        std::snprintf(name, sizeof name, "f%06d.gif\n", i);
        text += name;
    }
    // 3 * 30000 + 10001 = 100001, so frame 100001 gets a position but no name and has to be
    // dropped.
    text += "-y 3*30000:3*30000:3*30000:3*10001\n";  // one frame more than there are names
    temp_workdir dir(file_list{{"list", text}});
    argument_vector args({"@list"});
    run_settings settings;
    int result = 1;
    captured output = capture_output([&] { result = parse_options(settings, args.argc(), args.argv()); });

    ASSERT_EQ(result, 0);
    // This is the only message: each delay is 7 or more, and -d reaches every frame that is left
    // after the drop.
    EXPECT_EQ(output.err, "WARNING: ignored 1 frame without filenames\n");
    ASSERT_EQ(list_length(settings), static_cast<std::size_t>(frame_total));
    ASSERT_EQ(settings.frame_index.size(), static_cast<std::size_t>(frame_total));
    // Dropping the extra frame has to move last_frame back to frame 100000 and cut its link; a
    // stale pointer would lead to the removed frame.
    EXPECT_EQ(settings.last_frame->next, nullptr);
    // Samples sit at the edges: 32767 is the last frame that -u and -l can name and 32768 the
    // first beyond them, 90001 is the first with delay 10, and 100000 the only one with x=-2.
    const std::pair<int, std::string> samples[] = {
        {1, "f000001.gif d=7 u=1 x=1 y=3"},    {32767, "f032767.gif d=8 u=1 x=1 y=3 l=1"},
        {32768, "f032768.gif d=8 x=1 y=3"},    {90001, "f090001.gif d=10 x=1 y=3"},
        {100000, "f100000.gif d=10 x=-2 y=3"},
    };
    for (const auto& [position, expected] : samples) {
        run_settings one;
        // describe_frames prints to the end of the chain, so a single frame is copied and its link
        // cut. The copy leaves the parsed list whole for the next sample.
        frame_spec copy = *settings.frame_index[static_cast<std::size_t>(position - 1)];
        copy.next = nullptr;
        one.frames = &copy;
        EXPECT_EQ(describe_frames(one), expected) << "frame " << position;
    }
}

// Image selections against a source of 10 images: the numbers taken, or
// "invalid" (no selection), or "missing N" (a number past either end).
TEST(ImageSelection, NumbersRangesStepsAndCountsFromTheLast) {
    // A negative number counts from the last image: with 10 images -1 is 10 and -10 is 1, so
    // "1--2" runs from 1 to 9. A range may run downwards, and a step goes from its first number:
    // "-1-1:4" gives 10, 6, 2. A step larger than the range leaves only the start, as "*:11"
    // shows. A step needs a range or *, so "5:2" is invalid, as are a step of 0 and an image
    // number of 0.
    const struct {
        const char* selection;
        const char* want;
    } cases[] = {
        {"3", "3"},
        {"2-4,1", "2 3 4 1"},
        {"4-2", "4 3 2"},
        {"-1", "10"},
        {"-10", "1"},
        {"1--2", "1 2 3 4 5 6 7 8 9"},
        {"-1-1", "10 9 8 7 6 5 4 3 2 1"},
        {"-3--1", "8 9 10"},
        {"*:2", "1 3 5 7 9"},
        {"*:3", "1 4 7 10"},
        {"10-1:3", "10 7 4 1"},
        {"2-9:4", "2 6"},
        {"-1-1:4", "10 6 2"},
        {"*:10,*:11", "1 1"},
        {"3-3:2", "3"},
        {"*,-2-2", "1 2 3 4 5 6 7 8 9 10 9 8 7 6 5 4 3 2"},
        {"11", "missing 11"},
        {"-11", "missing -11"},
        {"2--11", "missing -11"},
        {"1,*:2,12-1", "missing 12"},
        {"0", "invalid"},
        {"-0", "invalid"},
        {"--1", "invalid"},
        {"5:2", "invalid"},
        {"-1:2", "invalid"},
        {"*:0", "invalid"},
        {"*:-1", "invalid"},
        {"1-4:", "invalid"},
        {"1-4:2:2", "invalid"},
        {"*:2-3", "invalid"},
        {"1-", "invalid"},
        {"", "invalid"},
    };
    for (const auto& c : cases) {
        // New for each row, since the numbers found are collected here and a repeated image is
        // listed again rather than merged.
        std::vector<std::uint32_t> images;
        long missing = 0;
        std::string got;
        // A source count of 0 asks about the syntax alone: a negative result means that the text
        // is malformed whatever the source holds.
        int syntax = expand_selection(c.selection, 0, images, missing);
        // The same text against 10 images. A result of 1 means that a number lies beyond either
        // end, and missing then holds it as written, so "2--11" reports -11.
        int result = expand_selection(c.selection, 10, images, missing);
        if (syntax < 0) {
            got = "invalid";
            // Malformed text has to be refused with a known image count too, or the two uses of
            // the function would disagree.
            EXPECT_EQ(result, -1) << c.selection;
        } else if (result == 1) {
            got = "missing " + std::to_string(missing);
        } else {
            for (std::uint32_t n : images) got += (got.empty() ? "" : " ") + std::to_string(n);
        }
        EXPECT_EQ(got, c.want) << c.selection;
    }
}

}  // namespace
