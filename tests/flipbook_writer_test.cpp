// flipbook end to end, byte for byte: the blocks it writes, the frame fields it
// takes from the command line and from the source, and every failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "folder_test.h"
#include "gif_bytes.h"
#include "run_program.h"

namespace {

// Puts the whole text into one sub-block, so the text must be 1 to 255 bytes long: the length has
// one byte. An empty text would give two zero bytes in place of one. That is why the loop and
// comment test below spells its empty and 300-byte comments out by hand.
std::string comment_block(const std::string& text) {
    return bytes({0x21, 0xFE, static_cast<int>(text.size())}) + text + bytes({0});
}

// The block expected right after the global table. Its size also serves as an offset:
// frame_section() and the loop and comment test skip that many bytes to reach what follows.
const std::string credit = comment_block(credit_text);

// Image data of a 1x1 image, as copied: code size, one sub-block, terminator.
const std::string pixel_data = tiny_image_data();

// A source with a 16-entry global table (header packed 0xB3) and `body` after it.
std::string source_with(const std::string& body, int header_packed = 0xB3, int width = 1, int height = 1) {
    // Bit 0x80 says whether a table follows, and the low three bits give its size as 2 << n
    // entries. For 0xB3 that is 2 << 3 = 16 entries, or 48 bytes, so the body starts at byte 13 +
    // 48 = 61. The byte positions in the expected error messages count from there. With 0x00 the
    // body starts at byte 13.
    std::string table = (header_packed & 0x80) ? colour_table_bytes(2 << (header_packed & 7)) : "";
    // The trailer is part of the result, so a source that should end early is put together from
    // its pieces instead of calling this.
    return gif_header_bytes(width, height, header_packed) + table + body + bytes({0x3B});
}

// The size goes into the descriptor only. The data remain those of a 1x1 image, which is enough
// for tests that look at screen sizes and positions and at data copied as they are.
std::string plain_image(int width = 1, int height = 1) {
    return image_desc_bytes(0, 0, width, height, 0x00) + pixel_data;
}

// An application extension: identifier and auth code, then `payload` as sub-blocks.
std::string application_block(const std::string& identifier, const std::string& payload) {
    // The length byte 0x0B is fixed, so the identifier and auth code must make exactly 11 bytes,
    // as "ICCRGBG1012" does. No terminator is added here because chain_bytes() ends the chain
    // itself.
    return bytes({0x21, 0xFF, 0x0B}) + identifier + chain_bytes(payload);
}

// A plain text extension: its 12-byte fixed block, then `text` as sub-blocks.
std::string plain_text_block(const std::string& text) {
    // Four 16-bit fields and four single bytes make the 12 bytes that 0x0C announces; a change to
    // one must be matched in the other.
    return bytes({0x21, 0x01, 0x0C}) + le16(0) + le16(0) + le16(8) + le16(8) + bytes({8, 8, 1, 0}) +
           chain_bytes(text);
}

// Sources are written into the test's own folder and the program is given that folder too, so
// tests pass bare names such as "a.gif" and messages quote them unchanged. Without -o the output
// is read back as flipbook.gif.
class Flipbook : public folder_test {
protected:
    std::string contents(const std::string& name) { return read_file(dir + "/" + name); }
    bool exists(const std::string& name) { return std::filesystem::exists(dir + "/" + name); }
    program_result run(const std::vector<std::string>& args) { return run_program(FLIPBOOK_BIN, args, dir); }

    // The blocks of the frames: everything between the opening blocks (header,
    // global table, credit comment) and the trailer.
    std::string frame_section(const std::string& output) {
        // Byte 10 is the packed byte of the output's screen descriptor. Its low three bits give
        // the table's length: 0xF3 has 3 there, so 3 * (2 << 3) = 48 bytes. The flag 0x80 is not
        // looked at, so the output must have a global table.
        std::size_t table = 3u * (2u << (static_cast<unsigned char>(output[10]) & 7));
        // Assumes the frames come directly after the credit. In a run with -c or -n the comment
        // and loop blocks would be counted as part of the frames.
        std::size_t start = 13 + table + credit.size();
        // The last 1 leaves out the trailer byte.
        return output.substr(start, output.size() - start - 1);
    }
};

// The one test that writes every byte of an output out. It fixes what the others take for granted:
// a graphic control is written though the source has none, and no loop block appears without -n.
TEST_F(Flipbook, WritesOneFrameAroundItsCopiedData) {
    // Code size 2, one sub-block of three bytes, terminator. The expected output holds the same
    // bytes, so the data must pass through without being encoded anew.
    std::string data = bytes({0x02, 0x03, 0x44, 0x01, 0x07, 0x00});
    // The image sits at 7,9 in the source, but the expected descriptor has 0,0. A frame's position
    // comes from -x and -y and not from its source.
    file("f.gif", gif_header_bytes(40, 30, 0xB3) + colour_table_bytes(16) + image_desc_bytes(7, 9, 40, 30, 0x00) +
                      data + bytes({0x3B}));
    program_result r = run({"f.gif"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(contents("flipbook.gif"), gif_header_bytes(40, 30, 0xB3) + colour_table_bytes(16) + credit +
                                            bytes({0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}) +
                                            bytes({0x2C, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x1E, 0x00, 0x00}) +
                                            data + bytes({0x3B}));
}

TEST_F(Flipbook, FrameBlocksTakeTheirFieldsFromOptionsAndTransparencyFromTheSource) {
    // The descriptor expected for a 1x1 frame at 0,0 without a local table. Rows that keep a local
    // table or the interlace bit spell their own.
    const std::string desc = image_desc_bytes(0, 0, 1, 1, 0x00);
    // clang-format off
    struct row {
        // The packed byte of a graphic control holds the disposal from bit 2 up, user input in bit
        // 1 and transparency in bit 0. In the first row the source has 0x05. Options -r 2 and -u 1
        // give 8 + 2, and the source's transparency adds 1, hence 0x0B. Delay 10 gives way to 25,
        // while index 7 stays.
        const char* what;
        std::string body;  // source blocks after its global table
        std::vector<std::string> options;
        std::string frame;  // expected graphic control, descriptor, table and data
        // Left out by the rows that expect silence, which makes an unexpected warning fail them.
        std::string err = "";
    } rows[] = {
        {"transparency carried, the rest from options", graphic_control_bytes(0x05, 10, 7) + plain_image(),
         {"-d", "25", "-u", "1", "-r", "2"}, graphic_control_bytes(0x0B, 25, 7) + desc + pixel_data},
        {"no graphic control in the source", plain_image(), {"-d", "25", "-u", "1", "-r", "2"},
         graphic_control_bytes(0x0A, 25, 0) + desc + pixel_data},
        {"transparency flag off: index not carried", graphic_control_bytes(0x04, 10, 7) + plain_image(), {},
         graphic_control_bytes(0x00, 0, 0) + desc + pixel_data},
        {"source control with user input and disposal, transparency off",
         graphic_control_bytes(0x1E, 10, 7) + plain_image(), {}, graphic_control_bytes(0x00, 0, 0) + desc + pixel_data},
        {"a colour profile between control and image",
         graphic_control_bytes(0x01, 0, 7) + application_block("ICCRGBG1012", std::string(300, 'p')) + plain_image(),
         {}, graphic_control_bytes(0x01, 0, 7) + desc + pixel_data},
        {"a comment between control and image", graphic_control_bytes(0x01, 0, 7) + comment_block("x") + plain_image(),
         {}, graphic_control_bytes(0x01, 0, 7) + desc + pixel_data},
        {"an unknown extension between control and image",
         graphic_control_bytes(0x01, 0, 7) + bytes({0x21, 0x7E, 2, 1, 2, 0}) + plain_image(), {},
         graphic_control_bytes(0x01, 0, 7) + desc + pixel_data},
        {"the second of two controls counts",
         graphic_control_bytes(0x01, 0, 7) + graphic_control_bytes(0x01, 0, 9) + plain_image(), {},
         graphic_control_bytes(0x01, 0, 9) + desc + pixel_data},
        {"a plain text extension uses the control up",
         graphic_control_bytes(0x01, 0, 7) + plain_text_block("hi") + plain_image(), {},
         graphic_control_bytes(0x00, 0, 0) + desc + pixel_data},
        {"a control after a plain text extension counts",
         graphic_control_bytes(0x01, 0, 7) + plain_text_block("hi") + graphic_control_bytes(0x01, 0, 3) +
             comment_block("x") + plain_image(),
         {}, graphic_control_bytes(0x01, 0, 3) + desc + pixel_data},
        // The control's fields are its first sub-block, however long; the
        // walk goes on behind its terminator.
        {"a control whose fixed block is longer", bytes({0x21, 0xF9, 0x05, 0x01, 0, 0, 7, 0x55, 0}) + plain_image(),
         {}, graphic_control_bytes(0x01, 0, 7) + desc + pixel_data},
        {"a control without fields sets nothing", bytes({0x21, 0xF9, 0x00}) + plain_image(), {},
         graphic_control_bytes(0x00, 0, 0) + desc + pixel_data},
        {"a looping extension in front is passed over",
         bytes({0x21, 0xFF, 0x0B}) + "NETSCAPE2.0" + bytes({3, 1, 0, 0, 0}) + plain_image(), {},
         graphic_control_bytes(0x00, 0, 0) + desc + pixel_data},
        {"only the low three bits of the disposal", plain_image(), {"-r", "9"},
         graphic_control_bytes(0x04, 0, 0) + desc + pixel_data, "WARNING: -r \"9\" is outside 0 to 7; read as 9\n"},
        {"a delay above 32767 as 16 bits", plain_image(), {"-d", "40000"},
         graphic_control_bytes(0x00, 40000, 0) + desc + pixel_data},
        {"only the first image is copied", plain_image() + image_desc_bytes(0, 0, 1, 1, 0) + bytes({8, 1, 0xEE, 0}), {},
         graphic_control_bytes(0x00, 0, 0) + desc + pixel_data,
         "WARNING: frame 1 (f.gif): only the first of its 2 images is used; 'f.gif[*]' takes them all\n"},
        {"local table dropped without -l", image_desc_bytes(0, 0, 1, 1, 0x83) + colour_table_bytes(16) + pixel_data,
         {}, graphic_control_bytes(0x00, 0, 0) + desc + pixel_data},
        {"local table kept with -l", image_desc_bytes(0, 0, 1, 1, 0x83) + colour_table_bytes(16) + pixel_data,
         {"-l", "1"},
         graphic_control_bytes(0x00, 0, 0) + image_desc_bytes(0, 0, 1, 1, 0x83) + colour_table_bytes(16) + pixel_data},
        {"interlaced 256-entry local table", image_desc_bytes(0, 0, 1, 1, 0xC7) + colour_table_bytes(256) + pixel_data,
         {"-l", "1"},
         graphic_control_bytes(0x00, 0, 0) + image_desc_bytes(0, 0, 1, 1, 0xC7) + colour_table_bytes(256) +
             pixel_data},
        {"sorted local table", image_desc_bytes(0, 0, 1, 1, 0xE7) + colour_table_bytes(256) + pixel_data, {"-l", "1"},
         graphic_control_bytes(0x00, 0, 0) + image_desc_bytes(0, 0, 1, 1, 0xE7) + colour_table_bytes(256) +
             pixel_data},
        {"interlace and reserved bits kept without -l",
         image_desc_bytes(0, 0, 1, 1, 0xDB) + colour_table_bytes(16) + pixel_data, {},
         graphic_control_bytes(0x00, 0, 0) + image_desc_bytes(0, 0, 1, 1, 0x58) + pixel_data},
        {"-l without a local table writes the source's global table", plain_image(), {"-l", "1"},
         graphic_control_bytes(0x00, 0, 0) + image_desc_bytes(0, 0, 1, 1, 0x83) + colour_table_bytes(16) +
             pixel_data},
    };
    // clang-format on
    for (const auto& row : rows) {
        // The same name is written again for every row, since the warning about several images
        // quotes it.
        file("f.gif", source_with(row.body));
        std::vector<std::string> args = row.options;
        args.push_back("f.gif");
        program_result r = run(args);
        EXPECT_EQ(r.status, 0) << row.what;
        EXPECT_EQ(r.err, row.err) << row.what;
        // The run has a single frame, so the section is that frame's control, descriptor, table
        // and data with nothing around them. A stray block between them would show up as a
        // difference.
        EXPECT_EQ(frame_section(contents("flipbook.gif")), row.frame) << row.what;
    }
}

// The disposal field has three bits: values 4 to 7 are written as they are,
// larger ones by their low three bits.
TEST_F(Flipbook, DisposalFillsItsThreeBits) {
    // 0x1D is disposal 7 with the transparency flag. The disposal must give way to -r while the
    // flag stays, so the expected bytes are odd.
    file("f.gif", source_with(graphic_control_bytes(0x1D, 0, 0) + plain_image()));
    // The value 12 is 8 + 4, so its low three bits give 4 and the fifth frame must equal the
    // first. Standard error is not compared here; the row with -r 9 above covers the warning for
    // values beyond 7.
    program_result r = run({"-r", "4:5:6:7:12", "f.gif", "f.gif", "f.gif", "f.gif", "f.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string frames = frame_section(contents("flipbook.gif"));
    // Graphic control, image descriptor and data. The frames are equally long because none has a
    // local table, so frame i starts at i * frame_size.
    const std::size_t frame_size = 8 + 10 + pixel_data.size();
    ASSERT_EQ(frames.size(), 5 * frame_size);
    // Each value is disposal << 2 with the transparency bit set: 4 gives 16 + 1 = 0x11, and 7
    // gives 28 + 1 = 0x1D.
    const int packed[] = {0x11, 0x15, 0x19, 0x1D, 0x11};  // transparency from the source
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(frames.substr(static_cast<std::size_t>(i) * frame_size, 8), graphic_control_bytes(packed[i], 0, 0))
            << "frame " << i + 1;
}

// Without -l, a frame whose colours the global palette would change keeps its
// own table as a local one (its local table, else its global one); a frame
// whose colours match is written as before. With -l, only the frames it names
// keep theirs, and the others whose colours change are named in one warning
// after the output is complete; a failed run names none.
TEST_F(Flipbook, FramesKeepTheirOwnColoursUnlessMinusLSaysOtherwise) {
    // One changed byte is enough for a table to count as different. The same table is used as a
    // global one in changed.gif and as a local one in local.gif, and both must end up as the same
    // local table.
    std::string changed = colour_table_bytes(16);
    changed[3 * 9 + 1] = 'X';  // entry 9's green
    file("a.gif", source_with(plain_image()));
    file("same.gif", source_with(plain_image()));
    // The replacement starts behind the 13-byte header and covers the 16 * 3 bytes of the global
    // table, so the file keeps its length.
    file("changed.gif", source_with(plain_image()).replace(13, 48, changed));
    // Four entries that agree with the first four of the global palette lose nothing, so this
    // frame needs no table of its own. The reverse case, more.gif, has entries beyond the
    // palette's 16 and counts as changed.
    file("fewer.gif", source_with(image_desc_bytes(0, 0, 1, 1, 0x81) + colour_table_bytes(4) + pixel_data, 0x00));
    file("more.gif", source_with(plain_image(), 0xB4));  // 32 entries, the first 16 the same
    file("local.gif", source_with(image_desc_bytes(0, 0, 1, 1, 0x83) + changed + pixel_data));
    // 0xBB is 0xB3 with the sort flag, which is bit 0x08 in a screen descriptor but 0x20 in an
    // image descriptor. When the table becomes a local one the flag has to move, giving 0x80 +
    // 0x20 + 3 = 0xA3.
    file("sorted.gif", source_with(plain_image(), 0xBB).replace(13, 48, changed));
    // Without any table there are no colours to compare, so the frame uses the global palette and
    // is not named in a warning.
    file("bare.gif", source_with(plain_image(), 0x00));

    // The delay of 10 matches the "-d 10*" that the runs below add.
    const std::string control = graphic_control_bytes(0, 10, 0);
    const std::string global = control + image_desc_bytes(0, 0, 1, 1, 0x00) + pixel_data;
    // Builds a frame that carries its own table; the packed byte must announce as many entries as
    // the table has.
    auto own = [&](int packed, const std::string& table) {
        return control + image_desc_bytes(0, 0, 1, 1, packed) + table + pixel_data;
    };
    // The order gives the frame numbers in the expected warnings: 2, 4, 5 and 8 have changed
    // colours. Neighbours are written as a range, so they read "2,4-5,8". Frame 1 supplies the
    // palette unless -g says otherwise.
    const std::vector<std::string> all = {"a.gif",     "changed.gif", "same.gif",  "more.gif",
                                          "local.gif", "bare.gif",    "fewer.gif", "sorted.gif"};
    // The frames are expected in the order of the list above. With -l 2,5 frames 4 and 8 fall back
    // to the global palette and are the two left to warn about.
    struct row {
        std::vector<std::string> options;
        std::string frames;
        std::string err;
    } rows[] = {
        {{},
         global + own(0x83, changed) + global + own(0x84, colour_table_bytes(32)) + own(0x83, changed) + global +
             global + own(0xA3, changed),
         ""},
        {{"-l", "2,5"},
         global + own(0x83, changed) + global + global + own(0x83, changed) + global + global + global,
         "WARNING: the global palette changes the colours of frames 4,8; -l 4,8 keeps them\n"},
        // The old rule on purpose: -l with a frame whose colours match anyway.
        {{"-l", "1"},
         own(0x83, colour_table_bytes(16)) + global + global + global + global + global + global + global,
         "WARNING: the global palette changes the colours of frames 2,4-5,8; -l 2,4-5,8 keeps them\n"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = row.options;
        args.insert(args.end(), {"-d", "10*"});
        args.insert(args.end(), all.begin(), all.end());
        program_result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(frame_section(contents("flipbook.gif")), row.frames) << r.err;
    }
    // The palette frame's own table, local over global, is the global palette:
    // frame 1 then differs from it.
    program_result r = run({"-d", "10*", "-g", "2", "a.gif", "local.gif"});
    EXPECT_EQ(r.status, 0);
    // The palette is now the changed table from local.gif. That frame needs no local table,
    // although its source has one, while a.gif keeps its old global table as a local one.
    EXPECT_EQ(frame_section(contents("flipbook.gif")), own(0x83, colour_table_bytes(16)) + global);
    r = run({"-d", "10*", "-l", "2", "-g", "2", "a.gif", "local.gif", "changed.gif"});
    // Frame 3 has the same table as the palette frame, so frame 1 is the only one named, and the
    // warning uses the singular.
    EXPECT_EQ(r.err, "WARNING: the global palette changes the colours of frame 1; -l 1 keeps them\n");

    // Frame 2 would have earned a warning, but the missing third source makes the run fail, so
    // nothing may be said about colours.
    r = run({"-d", "10*", "-l", "1", "a.gif", "changed.gif", "missing.gif"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
}

// A source holding more than one image is named once, however often it is used;
// extensions after its first image are read past, a single image costs nothing.
TEST_F(Flipbook, WarnsOfSourcesHoldingMoreThanOneImage) {
    // A complete image without a trailer, to be placed behind a first one.
    const std::string second = image_desc_bytes(0, 0, 1, 1, 0) + pixel_data;
    file("a.gif", source_with(plain_image()));
    file("two.gif", source_with(plain_image() + second));
    // The search for a second image has to get past a comment, a graphic control and an
    // application extension to find it.
    file("later.gif", source_with(plain_image() + comment_block("x") + graphic_control_bytes(0x01, 5, 1) +
                                  application_block("ICCRGBG1012", "profile") + second));
    file("tail.gif", source_with(plain_image() + comment_block("end")));
    // This source and the next end without a trailer, the next one inside a comment that promises
    // 9 bytes. The first image is complete in both, so neither costs an error or a warning.
    file("noend.gif", gif_header_bytes(1, 1, 0xB3) + colour_table_bytes(16) + plain_image());
    file("cutext.gif",
         gif_header_bytes(1, 1, 0xB3) + colour_table_bytes(16) + plain_image() + bytes({0x21, 0xFE, 9}));
    // The argument is the frame's label, and the file name is cut out from between its brackets.
    // "frame 2 (two.gif)" has 17 characters with the bracket at 8, so 17 - 8 - 2 = 7 characters
    // are taken from 9 on: "two.gif".
    auto warning = [](const std::string& name) {
        return "WARNING: " + name + ": only the first of its 2 images is used; '" +
               name.substr(name.find('(') + 1, name.size() - name.find('(') - 2) + "[*]' takes them all\n";
    };
    // Repeated uses are recognised by the name as given: two.gif twice gives one warning with the
    // number of its first use, while ./two.gif and two.gif give one each.
    struct row {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"a.gif", "tail.gif", "noend.gif", "cutext.gif"}, ""},
        {{"a.gif", "two.gif", "later.gif", "two.gif", "later.gif"},
         warning("frame 2 (two.gif)") + warning("frame 3 (later.gif)")},
        {{"a.gif", "./two.gif", "two.gif"}, warning("frame 2 (./two.gif)") + warning("frame 3 (two.gif)")},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = {"-d", "10*"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        program_result r = run(args);
        EXPECT_EQ(r.status, 0) << row.err;
        EXPECT_EQ(r.err, row.err);
    }
    // From a pipe, read forward only.
    program_result r = run_program(FLIPBOOK_BIN, {"-d", "10*", "-x", "0:2", "a.gif", "/dev/stdin"}, dir,
                                   source_with(plain_image() + comment_block("x") + second));
    EXPECT_EQ(r.status, 0);
    // The second image lies behind the first image's data, so the warning shows that the pipe was
    // still read on past them.
    EXPECT_EQ(r.err, warning("frame 2 (/dev/stdin)"));
    // Bytes 6 to 9 are the screen's width and height. The frame at x = 2 is 1 wide, which makes 2
    // + 1 = 3.
    EXPECT_EQ(contents("flipbook.gif").substr(6, 4), le16(3) + le16(1));
}

TEST_F(Flipbook, SourceFromAPipeIsReadWholeAcrossShortReads) {
    // Image data far larger than a pipe holds reaches the reader in many short
    // reads: none may be taken for the end of the source.
    std::string data = bytes({0x02}) + chain_bytes(std::string(300000, 'x'));
    // The payload is split into sub-blocks of at most 255 bytes, so a short read can end anywhere,
    // in a length byte's place as well as inside a block.
    std::string source = source_with(image_desc_bytes(0, 0, 1, 1, 0x00) + data);
    file("a.gif", source);
    // The palette frame is read twice, so it comes from the file both times.
    ASSERT_EQ(run({"-d", "10*", "-o", "from_file.gif", "a.gif", "a.gif"}).status, 0);
    // The file comes first because frame 1 supplies the palette. The pipe can be read once, so it
    // has to be a later frame.
    program_result r =
        run_program(FLIPBOOK_BIN, {"-d", "10*", "-o", "from_pipe.gif", "a.gif", "/dev/stdin"}, dir, source);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Guards the comparison below: two outputs cut short in the same way would be equal, too.
    EXPECT_NE(contents("from_file.gif").find(data), std::string::npos);
    EXPECT_EQ(contents("from_pipe.gif"), contents("from_file.gif"));
}

TEST_F(Flipbook, GlobalPaletteComesFromThePaletteFrame) {
    // Frame 2 has a sorted 256-entry global table and a 16-entry local table:
    // the local entries replace the first 16, the rest stay global.
    std::string local;
    // The green byte is the entry's number, so an entry out of place would show.
    for (int i = 0; i < 16; ++i) local += bytes({0xF0, i, 0x0F});
    file("a.gif", source_with(plain_image(), 0x91));
    file("b.gif", source_with(image_desc_bytes(0, 0, 1, 1, 0x83) + local + pixel_data, 0xFF));
    file("c.gif", source_with(image_desc_bytes(0, 0, 1, 1, 0xA1) + colour_table_bytes(4) + pixel_data, 0x00));

    // The background index has one byte, so 261 must be written as 261 - 256 = 5.
    program_result r = run({"-g", "2", "-b", "261", "a.gif", "b.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string out = contents("flipbook.gif");
    // 0xF3 is the table flag, resolution bits 0x70 from the source's 0xFF, no sort flag and size
    // 3. Size and sort flag follow the local table, not the 256-entry global one.
    EXPECT_EQ(out.substr(10, 3), bytes({0xF3, 261 & 0xFF, 0}));  // resolution kept, 16 entries, unsorted
    EXPECT_EQ(out.substr(13, 48), local);

    r = run({"-g", "3", "a.gif", "b.gif", "c.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    out = contents("flipbook.gif");
    // The local table's 0xA1 has the sort flag 0x20 and size 1, or 4 entries. In the screen
    // descriptor the flag is 0x08, so 0x80 + 0x08 + 1 = 0x89. The cast keeps the byte from
    // comparing as a negative number where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(out[10]), 0x89);  // no global table of its own: the local one, sorted
    EXPECT_EQ(out.substr(13, 12), colour_table_bytes(4));
}

TEST_F(Flipbook, ScreenHoldsEveryPlacedFrame) {
    file("wide.gif", source_with(plain_image(40, 30), 0xB3, 40, 30));
    file("short.gif", source_with(plain_image(5, 10), 0xB3, 5, 10));
    file("tall.gif", source_with(plain_image(5, 100), 0xB3, 5, 100));
    file("big.gif", source_with(plain_image(32768, 1), 0xB3, 32768, 1));
    // The screen reaches to the farthest edge of the placed frames, for each direction on its own.
    // Two 40-wide frames at 0 and 20 need 60. Of heights 10 at 50 and 100 at 0, the second counts:
    // 60 is less than 100. The last row adds up to 32767 + 32768 = 65535.
    struct row {
        std::vector<std::string> args;
        int width, height;
    } rows[] = {
        {{"-x", "0:20", "wide.gif", "wide.gif"}, 60, 30},
        {{"-y", "50:0", "short.gif", "tall.gif"}, 5, 100},
        {{"-x", "32767", "big.gif"}, 65535, 1},  // the largest edge a GIF can hold
    };
    for (const auto& row : rows) {
        program_result r = run(row.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(contents("flipbook.gif").substr(6, 4), le16(row.width) + le16(row.height)) << row.args[1];
    }
    program_result r = run({"-x", "100:30", "wide.gif", "wide.gif"});
    ASSERT_EQ(r.status, 0);
    std::string frames = frame_section(contents("flipbook.gif"));
    // Skips the 8 bytes of the graphic control to look at the descriptor's start. The first frame
    // stays at 100 although the second lies further left at 30; positions are not shifted towards
    // 0.
    EXPECT_EQ(frames.substr(8, 5), bytes({0x2C}) + le16(100) + le16(0));
}

TEST_F(Flipbook, ReadsAPlacedFrameFromAPipeOnce) {
    file("a.gif", source_with(plain_image()));
    program_result r = run_program(FLIPBOOK_BIN, {"-x", "0:5", "a.gif", "/dev/stdin"}, dir,
                                   source_with(plain_image(3, 2), 0xB3, 3, 2));
    ASSERT_EQ(r.status, 0) << r.err;
    // The screen size stands in front of the frames, so the piped frame's size must be known
    // before its data are written, and the pipe cannot be opened again for them. Its 3x2 image at
    // x = 5 gives 8x2.
    EXPECT_EQ(contents("flipbook.gif").substr(6, 4), le16(8) + le16(2));
}

TEST_F(Flipbook, CommentsAndLoopFollowTheCredit) {
    file("f.gif", source_with(plain_image()));
    // The arguments come from a file here, where the quotes must yield an empty argument instead
    // of none. The result is a comment block with a terminator and no sub-block.
    file("empty-comment.txt", "-c \"\" f.gif\n");
    // The count follows as a sub-block of three bytes: 1, then the count with its low byte first.
    // 300 is 0x012C and so reads 2C 01.
    const std::string loop_head = bytes({0x21, 0xFF, 0x0B}) + "NETSCAPE2.0";
    struct row {
        std::vector<std::string> args;
        std::string blocks;  // what stands between the credit and the first frame
        std::string err;
    } rows[] = {
        {{"f.gif"}, "", ""},
        {{"-n", "0", "f.gif"}, loop_head + bytes({3, 1, 0, 0, 0}), "WARNING: Netscape loop is infinite (0)\n"},
        {{"-n", "256", "f.gif"}, loop_head + bytes({3, 1, 0x00, 0x01, 0}), ""},
        {{"-n", "300", "f.gif"}, loop_head + bytes({3, 1, 0x2C, 0x01, 0}), ""},
        {{"-n-5", "f.gif"}, "", "WARNING: -n \"-5\" is outside 0 to 65535; read as -5\n"},
        {{"-n-1", "f.gif"}, "", ""},
        {{"-n", "65535", "f.gif"}, loop_head + bytes({3, 1, 0xFF, 0xFF, 0}), ""},
        {{"-c", "hello", "f.gif"}, comment_block("hello"), ""},
        {{"-c", std::string(300, 'c'), "f.gif"},
         bytes({0x21, 0xFE, 255}) + std::string(255, 'c') + bytes({45}) + std::string(45, 'c') + bytes({0}),
         ""},
        {{"@empty-comment.txt"}, bytes({0x21, 0xFE, 0x00}), ""},
        {{"-c", "hi", "-n", "2", "f.gif"}, comment_block("hi") + loop_head + bytes({3, 1, 2, 0, 0}), ""},
    };
    for (const auto& row : rows) {
        program_result r = run(row.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, row.err);
        std::string out = contents("flipbook.gif");
        std::size_t start = 13 + 48 + credit.size();
        EXPECT_EQ(out.substr(13 + 48, credit.size()), credit);
        // Takes away the single frame at the end, which is control, descriptor and data, and the
        // trailer. What remains must be exactly the blocks after the credit, with the comment
        // ahead of the loop.
        EXPECT_EQ(out.substr(start, out.size() - start - 8 - 10 - pixel_data.size() - 1), row.blocks) << row.args[1];
    }
}

// A failed run at any stage prints its message, then that the output was not
// written; an existing output stays byte for byte as it was, and no file of
// the run is left beside it.
TEST_F(Flipbook, FailedRunsLeaveTheOutputAsItWas) {
    file("a.gif", source_with(plain_image()));
    file("b.gif", source_with(graphic_control_bytes(0x01, 0, 3) + plain_image()));
    file("text.gif", "not a gif at all\n");
    // Fails as the first source because no palette can be taken from it. As a later frame such a
    // source is accepted, as bare.gif shows in other tests.
    file("nopalette.gif", source_with(plain_image(), 0x00));
    // Used both as the first source and as the last. The first is read for the palette beforehand,
    // so the two positions give different messages.
    file("noimage.gif", source_with(""));
    // The stray byte is at 61, right behind the table. The message says 62, the position after
    // reading it; for ends.gif nothing is read, and it says 61.
    file("stray.gif", source_with(bytes({0x0A}) + plain_image()));
    file("ends.gif", gif_header_bytes(1, 1, 0xB3) + colour_table_bytes(16));
    // Image data start at 61 + 10 = 71. The sub-block promises 5 bytes and has 2, so the file ends
    // at 75.
    file("cut.gif", gif_header_bytes(1, 1, 0xB3) + colour_table_bytes(16) + image_desc_bytes(0, 0, 1, 1, 0) +
                        bytes({2, 5, 1, 2}));
    // Also ends at 75, but its sub-block is complete and the terminator is what is missing.
    file("noterm.gif", gif_header_bytes(1, 1, 0xB3) + colour_table_bytes(16) + image_desc_bytes(0, 0, 1, 1, 0) +
                           bytes({2, 2, 0x44, 0x01}));
    // This comment and the next promise more bytes than the file has. Skipping must notice the end
    // of the file instead of looking for an image beyond it.
    file("skip.gif", gif_header_bytes(1, 1, 0xB3) + colour_table_bytes(16) + bytes({0x21, 0xFE, 200, 'x'}));
    file("skip255.gif", gif_header_bytes(1, 1, 0xB3) + colour_table_bytes(16) + bytes({0x21, 0xFE, 255, 255, 255}));

    const std::string not_written = "ERROR: output file out.gif was not written\n";
    // The rows put the bad source first, in the middle and last, so a run can fail before or after
    // other frames have been handled.
    struct row {
        std::vector<std::string> args;
        std::string err;  // the first message; the not-written line follows
    } rows[] = {
        {{"-g", "0", "a.gif"}, "ERROR: -g 0: there is no such frame (frames count from 1)\n"},
        {{"missing.gif", "a.gif", "b.gif"}, "ERROR: cannot open missing.gif: No such file or directory\n\n"},
        {{"a.gif", "missing.gif", "b.gif"}, "ERROR: cannot open missing.gif: No such file or directory\n\n"},
        {{"a.gif", "b.gif", "missing.gif"}, "ERROR: cannot open missing.gif: No such file or directory\n\n"},
        {{"text.gif"}, "ERROR: cannot read GIF header: text.gif: not a GIF file\n\n"},
        {{"nopalette.gif"}, "ERROR: No palette: nopalette.gif\n"},
        {{"noimage.gif"}, "ERROR: no image in noimage.gif\n\n"},
        {{"a.gif", "b.gif", "text.gif"}, "ERROR: cannot read GIF header: text.gif: not a GIF file\n\n"},
        {{"a.gif", "b.gif", "noimage.gif"}, "ERROR: cannot locate image in noimage.gif\n"},
        {{"a.gif", "b.gif", "stray.gif"},
         "ERROR: Unrecgnised block: a @ 62\nERROR: cannot locate image in stray.gif\n"},
        // Looked at early for its edges, reported once.
        {{"-x", "0:0:5", "a.gif", "b.gif", "stray.gif"},
         "ERROR: Unrecgnised block: a @ 62\nERROR: cannot locate image in stray.gif\n"},
        {{"a.gif", "b.gif", "ends.gif"},
         "ERROR: Unrecgnised block: ff @ 61\nERROR: cannot locate image in ends.gif: the file ends before its "
         "image\n"},
        {{"a.gif", "b.gif", "skip.gif"}, "ERROR: cannot locate image in skip.gif: the file ends before its image\n"},
        {{"a.gif", "b.gif", "skip255.gif"},
         "ERROR: cannot locate image in skip255.gif: the file ends before its image\n"},
        {{"a.gif", "cut.gif"}, "ERROR: cut.gif: the file ends inside image 1 at byte 75\n"},
        {{"a.gif", "noterm.gif", "b.gif"}, "ERROR: noterm.gif: the file ends inside image 1 at byte 75\n"},
    };
    // An earlier output, and a name not taken yet.
    for (bool existing : {true, false}) {
        for (const auto& row : rows) {
            // Clears what the previous row left. Without it the second pass would start with the
            // file from the first.
            std::filesystem::remove(dir + "/out.gif");
            if (existing) file("out.gif", "previous contents");
            std::vector<std::string> args = {"-d", "10*", "-o", "out.gif"};
            args.insert(args.end(), row.args.begin(), row.args.end());
            program_result r = run(args);
            EXPECT_EQ(r.status, 1) << row.err;
            EXPECT_EQ(r.err, row.err + not_written);
            // One check for both passes: an existing output must not vanish, and a new name must
            // not appear.
            EXPECT_EQ(exists("out.gif"), existing) << row.err;
            if (existing) {
                EXPECT_EQ(contents("out.gif"), "previous contents") << row.err;
            }
            // Catches temporary files that a failed run would leave in the folder.
            EXPECT_EQ(leftovers(dir), "") << row.err;
        }
    }

    program_result r = run({"-o", "no/such/dir/out.gif", "a.gif"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "ERROR: cannot open no/such/dir/out.gif: No such file or directory\n"
              "ERROR: output file no/such/dir/out.gif was not written\n");
}

TEST_F(Flipbook, RefusesAnOutputThatIsOneOfTheSources) {
    const std::string frame = source_with(plain_image());
    file("a.gif", frame);
    file("b.gif", frame);
    std::filesystem::create_directory(dir + "/sub");
    // A hard link, a symbolic link and a detour through an existing folder all lead to b.gif.
    // Comparing names would miss them, so the program has to recognise the file itself.
    ASSERT_EQ(link((dir + "/b.gif").c_str(), (dir + "/hard.gif").c_str()), 0);
    ASSERT_EQ(symlink("b.gif", (dir + "/soft.gif").c_str()), 0);
    struct row {
        std::string output;
    } rows[] = {{"b.gif"}, {"./b.gif"}, {"sub/../b.gif"}, {"hard.gif"}, {"soft.gif"}};
    for (const auto& row : rows) {
        program_result r = run({"-d", "10*", "-o", row.output, "a.gif", "b.gif"});
        EXPECT_EQ(r.status, 1) << row.output;
        // a.gif has the same contents as b.gif but is another file, so the message must name frame
        // 2 and not frame 1.
        EXPECT_EQ(r.err, "ERROR: output file " + row.output + " is source frame 2 (b.gif)\nERROR: output file " +
                             row.output + " was not written\n");
        EXPECT_EQ(contents("b.gif"), frame) << row.output;
    }
}

TEST_F(Flipbook, RefusesPositionsAGifCannotHold) {
    file("a.gif", source_with(plain_image()));
    file("big.gif", source_with(plain_image(40000, 2), 0xB3, 40000, 2));
    file("out.gif", "kept");
    // 40000 does not fit a signed 16-bit number and is read as 40000 - 65536 = -25536, hence the
    // complaint about a negative position. In the next row 30000 + 40000 = 70000 passes the limit
    // for an edge.
    struct row {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"-x-5", "a.gif"}, "ERROR: frame 1 (a.gif): negative position -5,0\n"},
        {{"-y", "0:-1", "a.gif", "a.gif"}, "ERROR: frame 2 (a.gif): negative position 0,-1\n"},
        {{"-x", "40000", "a.gif"}, "ERROR: frame 1 (a.gif): negative position -25536,0\n"},
        {{"-x", "0:30000", "big.gif", "big.gif"},
         "ERROR: frame 2 (big.gif): edge 70000,2 at position 30000,0 is beyond 65535\n"},
        {{"-y", "32767", "-x", "1", "a.gif", "big.gif"}, ""},  // frame 1 fits; frame 2 at 0,0
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = {"-d", "10*", "-o", "out.gif"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        program_result r = run(args);
        // The line about the unwritten output is expected only where the row has a message; the
        // row without one must run in silence.
        EXPECT_EQ(r.err, row.err + (row.err.empty() ? "" : "ERROR: output file out.gif was not written\n"));
        if (row.err.empty()) {
            EXPECT_EQ(r.status, 0);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(contents("out.gif"), "kept");
            // Puts the file back so that one failing row does not spoil those after it. A
            // successful row does not get this, so the row that succeeds has to stay last.
            file("out.gif", "kept");
        }
    }
}

TEST_F(Flipbook, LocalPaletteOfASourceWithoutAnyTableIsLeftOut) {
    file("a.gif", source_with(plain_image()));
    file("bare.gif", source_with(plain_image(), 0x00));
    program_result r = run({"-d", "10*", "-l", "2", "a.gif", "bare.gif"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "WARNING: frame 2 (bare.gif) has no colour table: written without a local palette\n");
    std::string frames = frame_section(contents("flipbook.gif"));
    // Both frames are expected to be the same bytes: frame 2 gets neither a table of its own nor a
    // descriptor that announces one.
    const std::string one = graphic_control_bytes(0, 10, 0) + image_desc_bytes(0, 0, 1, 1, 0x00) + pixel_data;
    EXPECT_EQ(frames, one + one);
}

TEST_F(Flipbook, LongFileNamesAreReportedWhole) {
    // 304 characters, more than the 255 that common file systems allow for a name. Opening fails
    // for that reason, and the message must repeat the name without cutting it.
    std::string name = std::string(300, 'n') + ".gif";
    program_result r = run({"-o", "out.gif", name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "ERROR: cannot open " + name + ": File name too long\n\nERROR: output file out.gif was not written\n");
}

}  // namespace
