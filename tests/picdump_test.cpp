// picdump end to end: hand-built files against reports checked line by line,
// the failure messages, and a run over real-world files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "folder_test.h"
#include "gif_bytes.h"
#include "run_program.h"

namespace {

// Closes a finished section. A section that the end of the file cuts short lacks this line, which
// is how the tests for cut files tell the two apart.
const std::string rule = "+----------------------\n";

// The report of a 1x1 image at 0,0 without a local table: its descriptor's
// lines, and those of its data when the data is tiny_image_data().
const std::string tiny_image_fields =
    "|                 left:   0\n"
    "|                  top:   0\n"
    "|                width:   1\n"
    "|               height:   1\n"
    "|               packed:  00h (00000000)\n"
    "|           interlaced:  no\n"
    "|   local colour table: none\n";
// Kept apart from the descriptor's lines so that a test of a cut image can put its own ending
// after tiny_image_fields. It copies rule while the program starts, so rule has to stay defined
// above it: objects at namespace scope in one file are built in the order they are written.
const std::string tiny_image_data_lines =
    "|    LZW min code size:   2\n"
    "|        # data blocks:   1\n" +
    rule;

// The base class supplies the folder, dir, and file(), which puts a file with given bytes into it.
class Picdump : public folder_test {
protected:
    // Tests pass names relative to dir, and the report repeats each name as it was given, so the
    // expected text never depends on where the folder is.
    program_result dump(const std::vector<std::string>& paths) { return run_program(PICDUMP_BIN, paths, dir); }
};

// A number as "%3d" prints it.
std::string d3(int value) {
    // A 32-bit int takes at most 11 characters and the closing zero, so 16 bytes are enough. The
    // width of 3 is only a minimum: 5 gives two spaces and the digit, 40000 comes out whole.
    char text[16];
    std::snprintf(text, sizeof text, "%3d", value);
    return text;
}

// The packed and table lines are passed in as finished text rather than worked out from the byte,
// so an expectation cannot repeat a decoding mistake of the program. The blank line that follows a
// trailer is not part of this text; callers add it.
std::string header_report(const std::string& path, const std::string& version, int width, int height,
                          const std::string& packed_line, const std::string& table_line) {
    // clang-format off
    return "+- GIF HEADER ---------\n"
           "|             filename: " + path + "\n"
           "|            signature: GIF\n"
           "|              version: " + version + "\n"
           "|         screen width: " + d3(width) + "\n"
           "|        screen height: " + d3(height) + "\n"
           "|               packed:  " + packed_line + "\n"
           "|  global colour table: " + table_line + "\n" + rule;
    // clang-format on
}

// One file holds the blocks in the order of the expected sections, and the whole output is
// compared at once. A block skipped by one byte too many or too few therefore upsets all that
// follows it.
TEST_F(Picdump, ReportsEveryKindOfBlock) {
    // 0xF7 is 1 111 0 111 in bits: a global table, 7 + 1 = 8 bits of colour, unsorted, and 2^(7+1)
    // = 256 entries, so 256 colours must follow. The height of 40000 is above 32767 and would come
    // out negative if it were read as a signed 16-bit number.
    std::string data = gif_header_bytes(300, 40000, 0xF7) + colour_table_bytes(256);
    // 0x15 is 000 101 0 1 in bits: disposal 5, no user input, transparency on. The delay counts
    // hundredths of a second, so 5 is reported as 0.05s.
    data += graphic_control_bytes(0x15, 5, 9);  // transparency, disposal 5
    // The 11 fixed bytes are 8 of identifier and 3 of authcode. The data sub-block holds a 1 and
    // then a 16-bit loop count, low byte first; the count 0 is reported as playing forever.
    data += bytes({0x21, 0xFF, 0x0B}) + "NETSCAPE2.0" + bytes({3, 1, 0, 0, 0});
    // Two sub-blocks in one comment. The report gives the size and text of the first alone, 200
    // bytes, but the 50 bytes of the second must still be passed over to reach the next block.
    data += bytes({0x21, 0xFE, 200}) + std::string(200, 'a') + bytes({50}) + std::string(50, 'b') + bytes({0});
    // The size stays 5, as the sub-block says, while the printed text stops at the zero byte and
    // shows only "ab".
    data += bytes({0x21, 0xFE, 5, 'a', 'b', 0, 'c', 'd', 0});  // zero byte inside the text
    data += bytes({0x21, 0xFE, 0});                            // no data sub-blocks
    // Four 16-bit grid fields and four single bytes make up the 12 fixed bytes. Of the two text
    // sub-blocks only "Hi" is reported; "there" is skipped up to the terminator.
    data += bytes({0x21, 0x01, 12}) + le16(1) + le16(2) + le16(3) + le16(4) + bytes({8, 16, 1, 0}) +
            bytes({2, 'H', 'i', 5}) + "there" + bytes({0});
    // An unknown label is reported by its number, and both sub-blocks are skipped by their
    // lengths, so the bytes x, y, z and q are never taken for block identifiers.
    data += bytes({0x21, 0x02, 3, 'x', 'y', 'z', 1, 'q', 0});  // unknown extension
    // A byte that starts no known block costs one line in the report, and reading goes on with the
    // very next byte.
    data += bytes({0x00});                                     // stray byte
    // 0xE1 is 1 1 1 00 001 in bits: a local table, interlaced, sorted, and 2^(1+1) = 4 entries.
    // The single byte after the table is the LZW code size.
    data += image_desc_bytes(1, 2, 3, 4, 0xE1) + colour_table_bytes(4) + bytes({2});
    // Twelve sub-blocks of one byte each give the reported count of 12. The zero length that ends
    // them is not counted.
    for (int i = 0; i < 12; ++i) data += bytes({1, 0x55});
    data += bytes({0});
    // An application extension whose terminator comes straight after the fixed bytes: size 0, an
    // empty data line and no line about plays.
    data += bytes({0x21, 0xFF, 0x0B}) + "ABCDEFGHXYZ" + bytes({0});
    // The image number goes on to 002 although other blocks lie between the two images. The data
    // here is a code size followed at once by the terminator, hence 0 data blocks.
    data += image_desc_bytes(0, 0, 40000, 1, 0x00) + bytes({8, 0});
    data += bytes({0x3B, 0x2C, 0x2C});  // nothing after the trailer is read
    std::string path = file("all.gif", data);

    program_result r = dump({"all.gif"});
    EXPECT_EQ(r.status, 0);
    // The unknown extension and the stray byte are remarks in the report on standard output. They
    // are neither errors nor a reason for a failing status.
    EXPECT_EQ(r.err, "");
    // clang-format off
    EXPECT_EQ(r.out,
              "+- GIF HEADER ---------\n"
              "|             filename: all.gif\n"
              "|            signature: GIF\n"
              "|              version: 89a\n"
              "|         screen width: 300\n"
              "|        screen height: 40000\n"
              "|               packed:  F7h (11110111)\n"
              "|  global colour table: 256 unsorted entries of 8 bits\n"
              "+----------------------\n"
              "+- GRAPHIC EXT --------\n"
              "|           delay time:   5 (0.05s)\n"
              "|   transparent colour:   9\n"
              "|         transparency:\t on\n"
              "|           user input: off\n"
              "|      disposal method:   5 (reserved)\n"
              "|               packed:  15h (00010101)\n"
              "+----------------------\n"
              "+- APPLICATION EXT ----\n"
              "|           identifier: NETSCAPE\n"
              "|             authcode: 2.0\n"
              "|            data size:   3\n"
              "|                 data: 1,0,0\n"
        "|                plays: forever\n"
              "+----------------------\n"
              "+- COMMENT ------------\n"
              "|                 size: 200\n"
              "|                 text: " + std::string(200, 'a') + "\n"
              "+----------------------\n"
              "+- COMMENT ------------\n"
              "|                 size:   5\n"
              "|                 text: ab\n"
              "+----------------------\n"
              "+- COMMENT ------------\n"
              "|                 size:   0\n"
              "|                 text: \n"
              "+----------------------\n"
              "+- PLAIN TEXT ---------\n"
              "|            grid left:   1\n"
              "|             grid top:   2\n"
              "|           grid width:   3\n"
              "|          grid height:   4\n"
              "|           cell width:   8\n"
              "|          cell height:  16\n"
              "|      fg colour index:   1\n"
              "|      bg colour index:   0\n"
              "|                 text: Hi\n"
              "+----------------------\n"
              "Unknown extension: 2\n"
              "Unknown block identifier: 0\n"
              "+- IMAGE # 001 --------\n"
              "|                 left:   1\n"
              "|                  top:   2\n"
              "|                width:   3\n"
              "|               height:   4\n"
              "|               packed:  E1h (11100001)\n"
              "|           interlaced: yes\n"
              "|   local colour table:   4 sorted entries\n"
              "|    LZW min code size:   2\n"
              "|        # data blocks:  12\n"
              "+----------------------\n"
              "+- APPLICATION EXT ----\n"
              "|           identifier: ABCDEFGH\n"
              "|             authcode: XYZ\n"
              "|            data size:   0\n"
              "|                 data: \n"
              "+----------------------\n"
              "+- IMAGE # 002 --------\n"
              "|                 left:   0\n"
              "|                  top:   0\n"
              "|                width: 40000\n"
              "|               height:   1\n"
              "|               packed:  00h (00000000)\n"
              "|           interlaced:  no\n"
              "|   local colour table: none\n"
              "|    LZW min code size:   8\n"
              "|        # data blocks:   0\n"
              "+----------------------\n"
              "\n");
    // clang-format on
}

// Good files stand first and last with the failing ones between them, so the run has to get past
// each failure to reach b.gif, whose image must again be number 001.
TEST_F(Picdump, ImageNumbersRestartForEachFileAndFailuresDoNotStopTheRun) {
    std::string one_image = image_desc_bytes(0, 0, 1, 1, 0x00) + tiny_image_data();
    file("a.gif", gif_header_bytes(1, 1, 0x00, "87a") + one_image + one_image + bytes({0x3B}));
    // 0x91 is 1 001 0 001 in bits: a global table, 1 + 1 = 2 bits of colour, unsorted, and 2^(1+1)
    // = 4 entries.
    file("b.gif", gif_header_bytes(2, 2, 0x91) + colour_table_bytes(4) + one_image + bytes({0x3B}));
    // This file and the empty one can be opened but hold no GIF header, whereas the folder and the
    // missing names cannot be opened at all. The two kinds leave different traces in the output
    // below.
    file("text.gif", "hello, world\n");
    file("empty.gif", "");
    std::filesystem::create_directory(dir + "/folder");

    // "-b.gif" shows that a name with a single leading dash is taken as a file and not as an
    // option.
    program_result r = dump({"a.gif", "missing.gif", "text.gif", "-b.gif", "empty.gif", "folder", "b.gif"});
    // Files that cannot be opened fail the run; the others are reported all the same.
    EXPECT_EQ(r.status, 1);
    // The messages come in the order of the arguments. Only those about opening a file carry its
    // name; a bad header is told by its cause alone.
    EXPECT_EQ(r.err,
              "ERROR: cannot open missing.gif: No such file or directory\n"
              "ERROR: cannot read GIF header: not a GIF file\n"
              "ERROR: cannot open -b.gif: No such file or directory\n"
              "ERROR: cannot read GIF header: the file is empty\n"
              "ERROR: cannot open folder: Is a directory\n");
    // clang-format off
    std::string image = tiny_image_fields + tiny_image_data_lines;
    // The file name is printed before the header is checked, so a file that opens but is no GIF
    // leaves these two lines with no closing rule. A file that cannot be opened leaves nothing on
    // standard output.
    auto head_only = [](const std::string& name) {
        return "+- GIF HEADER ---------\n|             filename: " + name + "\n";
    };
    // The blank line after a file's last section marks a trailer that was reached, which is why
    // a.gif and b.gif have it and the two header-only reports do not.
    EXPECT_EQ(r.out,
              "+- GIF HEADER ---------\n"
              "|             filename: a.gif\n"
              "|            signature: GIF\n"
              "|              version: 87a\n"
              "|         screen width:   1\n"
              "|        screen height:   1\n"
              "|               packed:  00h (00000000)\n"
              "|  global colour table: none\n" + rule +
              "+- IMAGE # 001 --------\n" + image +
              "+- IMAGE # 002 --------\n" + image + "\n" +
              head_only("text.gif") + head_only("empty.gif") +
              "+- GIF HEADER ---------\n"
              "|             filename: b.gif\n"
              "|            signature: GIF\n"
              "|              version: 89a\n"
              "|         screen width:   2\n"
              "|        screen height:   2\n"
              "|               packed:  91h (10010001)\n"
              "|  global colour table:   4 unsorted entries of 2 bits\n" + rule +
              "+- IMAGE # 001 --------\n" + image + "\n");
    // clang-format on
}

// Each row puts one graphic control between a header and a trailer, and the rows together cover
// both states of each flag and disposal methods 0, 1, 2, 3 and 7.
TEST_F(Picdump, GraphicControlFieldsAndDelaySeconds) {
    // clang-format off
    struct row {
        // The disposal method is bits 2 to 4 of the packed byte. For 0xFC, 0xFC >> 2 is 63 and 63
        // & 7 is 7; the three top bits are set too and change nothing but the packed line. Delays
        // of 40000 and 65535 must stay positive, as 400.00s and 655.35s.
        int packed, delay;
        std::string lines;
    } rows[] = {
        {0x00, 0, "|           delay time:   0 (0.00s)\n|   transparent colour:   7\n"
                  "|         transparency:\toff\n|           user input: off\n"
                  "|      disposal method:   0 (unspecified)\n|               packed:  00h (00000000)\n"},
        {0x06, 100, "|           delay time: 100 (1.00s)\n|   transparent colour:   7\n"
                    "|         transparency:\toff\n|           user input:  on\n"
                    "|      disposal method:   1 (do nothing)\n|               packed:  06h (00000110)\n"},
        {0x09, 250, "|           delay time: 250 (2.50s)\n|   transparent colour:   7\n"
                    "|         transparency:\t on\n|           user input: off\n"
                    "|      disposal method:   2 (background)\n|               packed:  09h (00001001)\n"},
        {0xFC, 40000, "|           delay time: 40000 (400.00s)\n|   transparent colour:   7\n"
                      "|         transparency:\toff\n|           user input: off\n"
                      "|      disposal method:   7 (reserved)\n|               packed:  FCh (11111100)\n"},
        {0x0C, 65535, "|           delay time: 65535 (655.35s)\n|   transparent colour:   7\n"
                      "|         transparency:\toff\n|           user input: off\n"
                      "|      disposal method:   3 (restore)\n|               packed:  0Ch (00001100)\n"},
    };
    // clang-format on
    for (const auto& row : rows) {
        // The transparent index is 7 in each row and is reported even where the transparency flag
        // is off.
        file("g.gif", gif_header_bytes(1, 1, 0) + graphic_control_bytes(row.packed, row.delay, 7) + bytes({0x3B}));
        program_result r = dump({"g.gif"});
        std::string head = header_report("g.gif", "89a", 1, 1, "00h (00000000)", "none");
        // The delay differs from row to row, so printing it is enough to name the row that failed.
        EXPECT_EQ(r.out, head + "+- GRAPHIC EXT --------\n" + row.lines + rule + "\n") << row.delay;
    }
}

// The message depends on where the file stops. Between blocks, or inside an extension of unknown
// kind, it is the general one; inside a known block that needs more data, it names the block.
TEST_F(Picdump, CutFilesEndTheirReportWithOneMessage) {
    // A complete header with no global table, so each tail begins exactly where the first block is
    // expected.
    const std::string head = gif_header_bytes(1, 1, 0);
    // An image's descriptor lines are already printed when its data turns out to be cut, so the
    // error follows them. A cut comment, application extension or plain text gives the error
    // alone, without a section heading.
    const std::string image_head = "+- IMAGE # 001 --------\n" + tiny_image_fields;
    struct row {
        // The last row announces 4 local colours but holds 3. The report still says 4, since the
        // number comes from the packed byte, and the code size then lies past the end and shows as
        // 255.
        std::string tail;    // bytes after the header
        // For the tail 2C 01 00 02 the field "top" has its low byte 0x02 but no high byte, so it
        // reads as 0xFF02 = 65282. In the same way a delay with only 0x2C present becomes 0xFF2C =
        // 65324.
        std::string report;  // what follows the header section
    } rows[] = {
        {"", "Unexpected end of file\n"},
        {bytes({0x21}), "Unexpected end of file\n"},
        {bytes({0x21, 0x02, 5, 'a'}), "Unknown extension: 2\nUnexpected end of file\n"},
        {bytes({0x21, 0xFE, 5, 'a'}), "Error reading comment\n"},
        {bytes({0x21, 0xFF, 0x0B}) + "NETS", "Error reading application extension\n"},
        {bytes({0x21, 0x01, 0x0C, 0}), "Error reading plain text block\n"},
        {image_desc_bytes(0, 0, 1, 1, 0) + bytes({2}),
         image_head + "|    LZW min code size:   2\nError reading image block\n"},
        {image_desc_bytes(0, 0, 1, 1, 0) + bytes({2, 5, 0xAA}),
         image_head + "|    LZW min code size:   2\nError reading image block\n"},
        {image_desc_bytes(0, 0, 1, 1, 0), image_head + "|    LZW min code size: 255\nError reading image block\n"},
        {image_desc_bytes(0, 0, 1, 1, 0) + tiny_image_data(),
         image_head + "|    LZW min code size:   2\n|        # data blocks:   1\n" + rule +
             "Unexpected end of file\n"},
        // Fixed fields that the end of the file cuts off read as 0xFF.
        {bytes({0x21, 0xF9, 4, 0x05, 0x2C}),
         "+- GRAPHIC EXT --------\n|           delay time: 65324 (653.24s)\n|   transparent colour: 255\n"
         "|         transparency:\t on\n|           user input: off\n"
         "|      disposal method:   1 (do nothing)\n|               packed:  05h (00000101)\n" +
             rule + "Unexpected end of file\n"},
        {bytes({0x2C, 1, 0, 2}),
         "+- IMAGE # 001 --------\n|                 left:   1\n|                  top: 65282\n"
         "|                width: 65535\n|               height: 65535\n|               packed:  FFh (11111111)\n"
         "|           interlaced: yes\n|   local colour table: 256 sorted entries\n"
         "|    LZW min code size: 255\nError reading image block\n"},
        {image_desc_bytes(0, 0, 1, 1, 0x81) + colour_table_bytes(3),
         "+- IMAGE # 001 --------\n|                 left:   0\n|                  top:   0\n"
         "|                width:   1\n|               height:   1\n|               packed:  81h (10000001)\n"
         "|           interlaced:  no\n|   local colour table:   4 unsorted entries\n"
         "|    LZW min code size: 255\nError reading image block\n"},
    };
    for (const auto& row : rows) {
        // Both files are written anew for each row, so no row depends on the one before it.
        file("cut.gif", head + row.tail);
        // A sound file after the cut one shows that reading starts afresh: its report must be the
        // plain header section and the blank line of its trailer.
        file("next.gif", head + bytes({0x3B}));
        program_result r = dump({"cut.gif", "next.gif"});
        // A cut file could be opened and its header read, so the run succeeds, and the message is
        // part of the report rather than of standard error.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // No blank line stands between the two reports, because the cut file never reached a
        // trailer.
        EXPECT_EQ(r.out, header_report("cut.gif", "89a", 1, 1, "00h (00000000)", "none") + row.report +
                             header_report("next.gif", "89a", 1, 1, "00h (00000000)", "none") + "\n")
            << row.report;
    }
}

// An extension's fixed fields are its first sub-block, whatever that
// sub-block's length: fields it lacks read as 0, and the report goes on from
// the extension's terminator, here to the image and the trailer.
TEST_F(Picdump, ExtensionFieldsAreTheFirstSubBlockWhateverItsLength) {
    // clang-format off
    auto control = [](const std::string& delay, const std::string& transparent) {
        // The packed byte is 0x05 in each graphic control row, so its lines are fixed here. The
        // other two values are passed as printed, padding included.
        return "+- GRAPHIC EXT --------\n"
               "|           delay time: " + delay + "\n"
               "|   transparent colour: " + transparent + "\n"
               "|         transparency:\t on\n"
               "|           user input: off\n"
               "|      disposal method:   1 (do nothing)\n"
               "|               packed:  05h (00000101)\n" + rule;
    };
    // Expected after every row's extension. It can only appear if the reader stopped exactly
    // behind the extension's terminator.
    const std::string image_report = "+- IMAGE # 001 --------\n" + tiny_image_fields + tiny_image_data_lines;
    const struct {
        const char* what;
        // The bytes from 0x21 up to and including the terminator. With 0x2C and 0x01 both present
        // the delay is 0x012C = 300; in the block of 2 bytes the high byte is lacking and counts
        // as 0, which gives 44. This differs from a field cut off by the end of the file.
        std::string extension;
        // Bytes beyond the fixed fields leave no trace here: the 0x09 of the 5-byte graphic
        // control, the "x" of the 12-byte application block and the 9 of the 13-byte plain text
        // are dropped.
        std::string report;
    } rows[] = {
        {"graphic control of 5 bytes", bytes({0x21, 0xF9, 5, 0x05, 0x2C, 0x01, 0x07, 0x09, 0}),
         control("300 (3.00s)", "  7")},
        {"graphic control of 2 bytes", bytes({0x21, 0xF9, 2, 0x05, 0x2C, 0}), control(" 44 (0.44s)", "  0")},
        {"graphic control with data", bytes({0x21, 0xF9, 4, 0x05, 0x2C, 0x01, 0x07, 3, 'a', 'b', 'c', 0}),
         control("300 (3.00s)", "  7")},
        {"plain text of 11 bytes", bytes({0x21, 0x01, 11, 1, 0, 2, 0, 3, 0, 4, 0, 8, 16, 1, 2, 'H', 'i', 0}),
         "+- PLAIN TEXT ---------\n"
         "|            grid left:   1\n"
         "|             grid top:   2\n"
         "|           grid width:   3\n"
         "|          grid height:   4\n"
         "|           cell width:   8\n"
         "|          cell height:  16\n"
         "|      fg colour index:   1\n"
         "|      bg colour index:   0\n"
         "|                 text: Hi\n" + rule},
        {"application of 8 bytes", bytes({0x21, 0xFF, 8}) + "NETSCAPE" + bytes({3, 1, 0, 0, 0}),
         "+- APPLICATION EXT ----\n"
         "|           identifier: NETSCAPE\n"
         "|             authcode: \n"
         "|            data size:   3\n"
         "|                 data: 1,0,0\n" + rule},
        // Longer than its fixed fields: a reader of 11 fixed bytes would take
        // the 12th for a length and fall out of step with the file.
        {"application of 12 bytes", bytes({0x21, 0xFF, 12}) + "NETSCAPE2.0x" + bytes({3, 1, 0, 0, 0}),
         "+- APPLICATION EXT ----\n"
         "|           identifier: NETSCAPE\n"
         "|             authcode: 2.0\n"
         "|            data size:   3\n"
         "|                 data: 1,0,0\n" + rule},
        {"plain text of 13 bytes", bytes({0x21, 0x01, 13, 1, 0, 2, 0, 3, 0, 4, 0, 8, 16, 1, 2, 9, 2, 'H', 'i', 0}),
         "+- PLAIN TEXT ---------\n"
         "|            grid left:   1\n"
         "|             grid top:   2\n"
         "|           grid width:   3\n"
         "|          grid height:   4\n"
         "|           cell width:   8\n"
         "|          cell height:  16\n"
         "|      fg colour index:   1\n"
         "|      bg colour index:   2\n"
         "|                 text: Hi\n" + rule},
    };
    // clang-format on
    for (const auto& row : rows) {
        file("odd.gif", gif_header_bytes(1, 1, 0) + row.extension + image_desc_bytes(0, 0, 1, 1, 0) +
                            tiny_image_data() + bytes({0x3B}));
        program_result r = dump({"odd.gif"});
        // The closing newline is checked as well, so the trailer after the image must have been
        // recognised too.
        EXPECT_EQ(r.out,
                  header_report("odd.gif", "89a", 1, 1, "00h (00000000)", "none") + row.report + image_report + "\n")
            << row.what;
    }
}

// Whatever the run prints, a standard output that cannot take it (a full disk)
// fails the run.
TEST_F(Picdump, OutputThatCannotBeWrittenFailsTheRun) {
    file("a.gif", gif_header_bytes(1, 1, 0) + bytes({0x3B}));
    // One run each for the report, the help text and the version, so that no way of printing
    // escapes the check.
    for (const char* args : {"a.gif", "--help", "--version"}) {
        // A shell is needed for the redirection. With exec the program takes the shell's place, so
        // the status seen is its own. /dev/full can be opened but refuses every write for lack of
        // space.
        program_result r =
            run_program("/bin/sh", {"-c", std::string("exec ") + PICDUMP_BIN + " " + args + " > /dev/full"}, dir);
        EXPECT_EQ(r.status, 1) << args;
        // The whole of standard error is compared, so the failure must be told once and not once
        // per write.
        EXPECT_EQ(r.err, "ERROR: cannot write to standard output: No space left on device\n") << args;
    }
}

TEST_F(Picdump, WithoutArgumentsPrintsUsage) {
    program_result r = dump({});
    EXPECT_EQ(r.status, 1);
    // With no arguments the usage goes to standard output although the status is 1. An unknown
    // option instead gets a longer usage text on standard error.
    EXPECT_EQ(r.out, "usage: picdump gifs\n");
    EXPECT_EQ(r.err, "");
}

// "-" is standard input, for the report, --check and --json alike; "./-" is
// a file of that name. The exit status tells whether every file could be read.
TEST_F(Picdump, DashReadsStandardInputAndStatusTellsUnreadableFiles) {
    const std::string gif =
        gif_header_bytes(1, 1, 0) + image_desc_bytes(0, 0, 1, 1, 0x00) + tiny_image_data() + bytes({0x3B});
    file("a.gif", gif);
    // A file really named "-" with unusable content: if "-" were opened as a file, the piped run
    // would give an error instead of the report.
    file("-", "not a GIF");
    program_result from_file = dump({"a.gif"});
    // The last argument is what the program finds on its standard input.
    program_result piped = run_program(PICDUMP_BIN, {"-"}, dir, gif);
    EXPECT_EQ(piped.status, 0) << piped.err;
    std::string expected = from_file.out;
    // The name appears first in the filename line, and 5 is the length of "a.gif". With it
    // exchanged, the two reports must match to the last byte.
    expected.replace(expected.find("a.gif"), 5, "-");
    EXPECT_EQ(piped.out, expected);
    program_result checked = run_program(PICDUMP_BIN, {"--check", "-"}, dir, gif);
    // The summary is looked for from the end, as lines about the warning may come before it. If it
    // is absent, substr is called with npos and throws, which fails the test.
    EXPECT_EQ(checked.out.substr(checked.out.rfind("-: ok")), "-: ok, 1 image, 0.00 s, plays once, 1 warning\n");
    // A warning alone does not make --check fail.
    EXPECT_EQ(checked.status, 0);
    program_result dotted = dump({"./-"});
    EXPECT_EQ(dotted.err, "ERROR: cannot read GIF header: not a GIF file\n");
    // The same file that is no GIF leaves the status at 0 for the report and for --json, but makes
    // it 1 for --check. A missing file gives 1 wherever it stands among the arguments.
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"a.gif", "./-"}, 0},  // damaged, not unreadable
        {{"--json", "a.gif", "./-"}, 0},
        {{"--check", "./-"}, 1},
        {{"a.gif", "missing.gif"}, 1},
        {{"--json", "missing.gif", "a.gif"}, 1},
        {{"--check", "--json", "missing.gif"}, 1},
        {{"--chek", "a.gif"}, 1},
    };
    // The arguments are printed with a mismatch, since the loop would otherwise not tell which
    // case it was.
    for (const auto& c : cases) EXPECT_EQ(dump(c.args).status, c.status) << ::testing::PrintToString(c.args);
}

// "--help" and "--version" anywhere answer the run alone; a file of that name
// is reached as ./--help, and other arguments stay file names.
TEST_F(Picdump, HelpAndVersion) {
    const std::string gif = gif_header_bytes(1, 1, 0) + bytes({0x3B});
    file("a.gif", gif);
    // Makes the plain word ambiguous on purpose: "--help" must still give the help text, and only
    // "./--help" may report this file.
    file("--help", gif);
    const std::string help_start = "usage: picdump [--check] [--json] file...\n";
    // The version comes from the build's own definition, so a new release needs no change here.
    const std::string version = std::string("picdump ") + PROJECT_VERSION + "\n";
    const struct {
        std::vector<std::string> args;
        std::string out;  // the whole output, or its start for the help text
        // Also decides the expected status: a case with no error text must end with 0, one with
        // text with 1.
        std::string err = "";
    } cases[] = {
        {{"--help"}, help_start},
        {{"--version"}, version},
        {{"a.gif", "--version", "--help"}, version},
        {{"--helpx", "a.gif", "--help"}, help_start},
        {{"--helpx", "a.gif"},
         "",
         "picdump: unknown option --helpx\nusage: picdump [--check] [--json] file...\n"
         "       picdump --frames file...\n       picdump --html [--picture-limit=MIB] file... > page.html\n"},
        {{"./--help"}, header_report("./--help", "89a", 1, 1, "00h (00000000)", "none") + "\n"},
        {{"-h"}, "", "ERROR: cannot open -h: No such file or directory\n"},
    };
    // Of "--version" and "--help" the first given wins, and either one outranks an unknown option
    // or a file beside it. Without them "--helpx" is refused, while "-h", with a single dash, is
    // looked for as a file.
    for (const auto& c : cases) {
        std::string shown = ::testing::PrintToString(c.args);
        program_result r = dump(c.args);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1) << shown;
        // The help text is checked only by its first line and by its mention of "./--help", so the
        // rest can be reworded freely. The other cases are compared in full.
        if (c.out == help_start) {
            EXPECT_EQ(r.out.substr(0, help_start.size()), help_start) << shown;
            EXPECT_NE(r.out.find("./--help"), std::string::npos) << shown;
        } else {
            EXPECT_EQ(r.out, c.out) << shown;
        }
        EXPECT_EQ(r.err, c.err) << shown;
    }
}

// Real-world files: none may crash or hang, and every well-formed one is
// reported through to its trailer.
TEST(PicdumpCorpus, ReportsEveryFileThroughToItsEnd) {
    // Files that end inside an image or stop being GIF data before a trailer,
    // checked by hand with a hex dump.
    const std::set<std::string> malformed = {
        "image-gif/crashtest-issue-117-out-of-range.gif",
        "image-gif/crashtest-issue-96-small-codesize-2.gif",
        "image-gif/crashtest-issue-96-small-codesize.gif",
        "image-gif/stall-issue-101-infinite-empty-loop.gif",
        "pygif-suite/image-zero-height.gif",
        "pygif-suite/image-zero-size.gif",
        "pygif-suite/image-zero-width.gif",
        "wuffs/hippopotamus.interlaced.truncated.gif",
    };
    const std::string root = std::string(TEST_DATA_DIR) + "/corpus";
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".gif") continue;
        // Relative to root and used three ways: as the argument, as the label of a failure and as
        // the key looked up in malformed, so those entries must be written the same way.
        std::string name = std::filesystem::relative(entry.path(), root).string();
        ++files;
        // The same name twice, to show that nothing from the first reading changes the second.
        program_result r = run_program(PICDUMP_BIN, {name, name}, root);
        // A hang ends the whole test here, rather than costing a further time limit for each
        // remaining file.
        ASSERT_FALSE(r.timed_out) << name;
        EXPECT_EQ(r.signal, 0) << name;
        // Holds for the malformed files too: being cut or damaged after the header does not fail
        // the run.
        EXPECT_EQ(r.status, 0) << name;
        // The second report of the same file matches the first exactly.
        std::size_t second = r.out.rfind("+- GIF HEADER ---------\n");
        ASSERT_NE(second, std::string::npos) << name;
        // If only one report had been printed, second would be 0 and an empty string would be
        // compared with that report, so this catches a missing report as well.
        EXPECT_EQ(r.out.substr(0, second), r.out.substr(second)) << name;
        // A trailer adds an empty line after the last section, so the output then ends in two
        // newlines. The size is tested first because size() - 2 would wrap round on shorter
        // output.
        bool reaches_trailer = r.out.size() >= 2 && r.out.compare(r.out.size() - 2, 2, "\n\n") == 0;
        // Works in both directions: a sound file that stops early fails, and so does a listed one
        // that reaches its trailer. The list has to be kept in step with the corpus.
        EXPECT_EQ(reaches_trailer, malformed.count(name) == 0) << name;
    }
    // Without this, an empty corpus folder would let the test pass with nothing checked.
    EXPECT_GT(files, 0);
}

}  // namespace
