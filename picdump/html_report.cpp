// The HTML page. Each file is read twice: once by the checker, whose
// problems are kept (a bounded number) so that each image's row can show its
// own, and once by the frame walk, which decodes and composes each image and
// writes its row at once. What is known only at the end (the totals, the
// verdict, the palette's unused entries, the byte map) is written after the
// rows and shown above them by the style sheet. Standard input, and any file
// that cannot be read twice, is copied to a temporary file first.
#include "html_report.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "dump.h"
#include "frame_walk.h"
#include "gif_image.h"
#include "input.h"
#include "inspect.h"
#include "platform.h"
#include "png_writer.h"
#include "version.h"

namespace {

// Pictures are made only for screens and images up to this many pixels
// (4096 x 4096): the page holds a few such pictures at a time.
constexpr std::uint64_t picture_pixels_max = std::uint64_t{1} << 24;

// Problems kept per file for the rows; past them they are counted only.
constexpr std::size_t problems_kept_max = 1000;

// The style sheet and the script are the page's only ones; the page's policy
// names them by their SHA-256, so that nothing else runs or styles it.
// tests/html_page_test.cpp checks that the two hashes are those of the texts.
constexpr const char* page_style = R"css(
body{font:14px/1.4 system-ui,sans-serif;margin:1em 2em;color:#111;background:#fff}
h1{font-size:1.4em;margin:.2em 0;word-break:break-all}
h2{font-size:1.1em;margin:0 0 .3em}
.file{display:flex;flex-direction:column;gap:1em;border-top:3px solid #333;padding-top:.5em;margin-bottom:3em}
.file>h1{order:-3}.summary{order:-2}.palette,.player{order:-1}.rows{order:0}.bytemap{order:1}
table{border-collapse:collapse}
th,td{text-align:left;vertical-align:top;padding:1px 8px 1px 0}
th{font-weight:600;white-space:nowrap}
td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}
.image,.block,.end{border:1px solid #ccc;border-radius:4px;padding:.5em}
.image{display:flex;flex-wrap:wrap;gap:.5em 2em;align-items:flex-start}
.image>h2{flex-basis:100%}
.block{margin:0;padding:.2em .5em;color:#333;background:#f6f6f6}
.end{background:#fff0f0;border-color:#c00}
.pictures{display:flex;flex-wrap:wrap;gap:1em;align-items:flex-start}
figure{margin:0}
figcaption{font-size:.85em;color:#555}
.canvas{position:relative;display:inline-block;line-height:0;max-width:100%;
background-color:#fff;background-image:linear-gradient(45deg,#ccc 25%,transparent 25%,transparent 75%,#ccc 75%),
linear-gradient(45deg,#ccc 25%,transparent 25%,transparent 75%,#ccc 75%);
background-size:16px 16px;background-position:0 0,8px 8px;outline:1px solid #999}
.canvas img{image-rendering:pixelated;max-width:100%;height:auto}
.canvas svg{position:absolute;left:0;top:0;width:100%;height:100%;overflow:visible}
.canvas rect{fill:none;stroke:#e00;stroke-width:2px;vector-effect:non-scaling-stroke;stroke-dasharray:4 2}
svg.swatches{display:block;max-width:100%}
.unused{font-size:.85em;color:#555}
.problems{margin:0;padding-left:1.2em}
.error{color:#b00}.warning{color:#850}
.ok{color:#070;font-weight:600}
.bar{width:100%;height:24px;display:block}
.player .controls{display:flex;flex-wrap:wrap;gap:.5em;align-items:center;margin-top:.5em}
)css";

// Runs once for each file's section and reads what put_picture wrote there: the "composed" images,
// their data-image and data-delay. The player stays hidden when there are none. `show` wraps at
// both ends: with 5 frames, going back from 0 gives (-1 + 5) % 5 = 4. Delays are hundredths of a
// second, so a delay of 10 at speed 2 waits 10 * 10 / 2 = 50 milliseconds. A running timer is what
// marks the player as playing, so `stop` must set it to null as well as clear it.
constexpr const char* page_script = R"js(
for (const player of document.querySelectorAll('.player')) {
  const section = player.closest('.file');
  const frames = [...section.querySelectorAll('img.composed')];
  if (frames.length === 0) continue;
  player.hidden = false;
  const shown = player.querySelector('img.shown');
  const slider = player.querySelector('input');
  const label = player.querySelector('output');
  const play = player.querySelector('[data-act=play]');
  const speed = player.querySelector('select');
  let at = 0, timer = null;
  slider.max = frames.length;
  const show = (n) => {
    at = (n + frames.length) % frames.length;
    const frame = frames[at];
    shown.src = frame.src;
    shown.width = frame.width;
    shown.height = frame.height;
    slider.value = at + 1;
    label.textContent = 'image ' + frame.dataset.image + ' (' + (at + 1) + ' of ' + frames.length + ')';
  };
  const stop = () => { clearTimeout(timer); timer = null; play.textContent = 'Play'; };
  const tick = () => {
    show(at + 1);
    timer = setTimeout(tick, frames[at].dataset.delay * 10 / speed.value);
  };
  play.addEventListener('click', () => {
    if (timer) return stop();
    play.textContent = 'Pause';
    timer = setTimeout(tick, frames[at].dataset.delay * 10 / speed.value);
  });
  player.querySelector('[data-act=back]').addEventListener('click', () => { stop(); show(at - 1); });
  player.querySelector('[data-act=next]').addEventListener('click', () => { stop(); show(at + 1); });
  slider.addEventListener('input', () => { stop(); show(slider.value - 1); });
  show(0);
}
)js";

// A browser hashes the exact text between the tags, including the line break at its start. A
// change of one space in page_style or page_script needs a new hash here, or the browser refuses
// the style or the script.
constexpr const char* style_hash = "sha256-T2G59Cym4b/9HMjnpc0gh2LskZFH8SkWzGwXt8cp8GY=";
constexpr const char* script_hash = "sha256-Ha/Pi68AoQrAzOQHKqcqKZ1EL89SvLwHIPbIKkHUniQ=";

// Output ----------------------------------------------------------------

void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// A printf format written literally, as the page's other texts.
template <typename... Args>
void put_format(const char* format, Args... args) {
    // Escapes nothing: text taken from a file or the command line goes through put_text, not
    // through a %s here. The argument types must fit the conversions in the format.
    std::printf(format, args...);
}

// The length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
std::size_t utf8_length(std::string_view text, std::size_t i) {
    auto c = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the length. A byte below 0xC2 or above 0xF4 also gets one here,
    // but is turned away below before it is used.
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // After four lead bytes the second byte has a narrower range. 0xE0 and 0xF0 would otherwise
    // allow overlong forms, 0xED surrogates, and 0xF4 values above U+10FFFF: E0 80 80 fails
    // because 0x80 is below 0xA0.
    unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    // The test of what is left comes before text[i + 1] is read, so a sequence cut off by the end
    // of the text gives 0.
    if (c < 0xC2 || c > 0xF4 || text.size() - i < length) return 0;
    auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        if (next < 0x80 || next > 0xBF) return 0;
    }
    return length;
}

// Text from a file or a command line as HTML: markup characters escaped,
// control characters and bytes that are not UTF-8 shown as \xNN.
void put_text(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // A byte that starts no valid sequence is shown alone, and the next byte gets a fresh
        // start: C3 followed by "(" prints \xc3 and then the bracket.
        std::size_t length = c >= 0x80 ? utf8_length(text, i) : 1;
        if (c == '&') {
            put("&amp;");
        } else if (c == '<') {
            put("&lt;");
        } else if (c == '>') {
            put("&gt;");
        } else if (c == '"') {
            put("&quot;");
        } else if ((c < 0x20 && c != '\t') || c == 0x7F || length == 0) {
            put_format("\\x%02x", c);
        } else {
            put(text.substr(i, length));
            // The loop's own ++i steps over the last byte of the sequence, so only length - 1 is
            // added here.
            i += length - 1;
        }
    }
}

void put_base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The size must stay a multiple of 4. The buffer is written out when exactly full, so after
    // the loop at most 4092 characters are held and the last group of 4 still fits.
    std::array<char, 4096> line{};
    std::size_t held = 0;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        line[held++] = digits[(v >> 18) & 63];
        line[held++] = digits[(v >> 12) & 63];
        line[held++] = digits[(v >> 6) & 63];
        line[held++] = digits[v & 63];
        if (held == line.size()) {
            std::fwrite(line.data(), 1, held, stdout);
            held = 0;
        }
    }
    std::size_t left = bytes.size() - i;
    // One or two bytes left over are padded with zero bits and "=" signs. The single byte 0x4D
    // gives v = 0x4D0000, digits 19 and 16, and so "TQ==".
    if (left > 0) {
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (left == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
        line[held++] = digits[(v >> 18) & 63];
        line[held++] = digits[(v >> 12) & 63];
        line[held++] = left == 2 ? digits[(v >> 6) & 63] : '=';
        line[held++] = '=';
    }
    std::fwrite(line.data(), 1, held, stdout);
}

// Hundredths of a second as seconds with two decimals.
struct seconds_text {
    char text[32];
};
// Returns the text by value, so that two calls in the same put_format each have their own buffer,
// alive until that call is done. 105 gives "1.05 s", and 5 gives "0.05 s".
seconds_text seconds(std::uint64_t hundredths) {
    seconds_text s;
    std::snprintf(s.text, sizeof s.text, "%" PRIu64 ".%02u s", hundredths / 100,
                  static_cast<unsigned>(hundredths % 100));
    return s;
}

// What a disposal leaves for the next frame.
const char* disposal_effect(int disposal) {
    // Called only for an image that has a graphic control; put_image words the other case itself.
    switch (disposal) {
    case 0: return "unspecified: browsers leave the image in place for the next frame";
    case 1: return "the image stays in place for the next frame";
    case 2: return "its rectangle is cleared to transparent before the next frame";
    case 3: return "the screen goes back to what it was before this image, for the next frame";
    default: return "reserved: browsers leave the image in place for the next frame";
    }
}

// The problems of one file, from the checker ------------------------------

struct kept_problem {
    bool error;
    std::uint64_t offset;
    // The image's number as the walk counts it, from 1; 0 for a problem that belongs to no image.
    std::uint64_t image;
    // A copy of its own, so that nothing here depends on how long the checker keeps its text.
    std::string text;
};

// errors + warnings equals kept.size() + left_out: the counts cover every problem reported, the
// list only the first ones.
struct problem_list {
    std::vector<kept_problem> kept;
    std::uint64_t left_out = 0;
    int errors = 0;
    int warnings = 0;
};

// The checker's callback; `context` is the problem_list that put_one_file handed over. Counting
// comes before the limit is tested: of 1003 problems 1000 are kept, left_out is 3, and the summary
// still gives the full numbers.
void keep_problem(void* context, const inspect_problem& p) {
    auto& list = *static_cast<problem_list*>(context);
    if (p.error)
        ++list.errors;
    else
        ++list.warnings;
    if (list.kept.size() == problems_kept_max) {
        ++list.left_out;
        return;
    }
    list.kept.push_back({p.error, p.offset, p.image, std::string(p.text)});
}

void put_problem(const kept_problem& p) {
    put_format("<li class=\"%s\">%s at offset %" PRIu64 ": ", p.error ? "error" : "warning",
               p.error ? "error" : "warning", p.offset);
    put_text(p.text);
    put("</li>\n");
}

// Colour tables as swatches ------------------------------------------------

// Swatches in rows of 32, each entry's index and colour in its title; entries
// that no image uses are crossed out.
void put_swatches(const gif_colour_table& table, int entries, const std::array<bool, 256>* used) {
    constexpr int size = 14;
    // Rounded up to whole rows: 2 entries take 1 row, 33 take 2 and 256 take 8. The drawing is 32
    // * 14 = 448 units wide even when its only row is short.
    int rows = (entries + 31) / 32;
    put_format(
        "<svg class=\"swatches\" role=\"img\" aria-label=\"%d colours\" width=\"%d\" height=\"%d\" "
        "viewBox=\"0 0 %d %d\">",
        entries, 32 * size, rows * size, 32 * size, rows * size);
    int unused = 0;
    for (int i = 0; i < entries; ++i) {
        const gif_colour& c = table.entries[i];
        int x = (i % 32) * size;
        int y = (i / 32) * size;
        // A null `used` means that the use is not known: no entry is crossed out, and the count of
        // unused entries is left out below.
        bool is_used = used == nullptr || (*used)[static_cast<std::size_t>(i)];
        put_format(
            "<g><title>%d: #%02x%02x%02x%s</title><rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" "
            "fill=\"#%02x%02x%02x\" stroke=\"#888\" stroke-width=\"0.5\"/>",
            i, c.red, c.green, c.blue, is_used ? "" : " (unused)", x, y, size, size, c.red, c.green, c.blue);
        // The weights 3, 6 and 1 add up to 10, so the sum goes from 0 to 2550 and 1280 is about
        // its middle. Full green gives 1530 and a black cross; full red gives 765 and a white one.
        if (!is_used) {
            ++unused;
            // A cross in whichever of black or white stands out on the colour.
            const char* ink = c.red * 3 + c.green * 6 + c.blue > 1280 ? "#000" : "#fff";
            // Two diagonals, 2 units in from the edges. Entry 33 lies at x = 14, y = 14 and gets
            // "M16 16l10 10M16 26l10 -10".
            put_format("<path d=\"M%d %dl%d %dM%d %dl%d -%d\" stroke=\"%s\" stroke-width=\"1.5\"/>", x + 2, y + 2,
                       size - 4, size - 4, x + 2, y + size - 2, size - 4, size - 4, ink);
        }
        put("</g>");
    }
    put("</svg>\n");
    if (used != nullptr)
        put_format("<div class=\"unused\">%d of %d entries unused (crossed out)</div>\n", unused, entries);
}

// The byte map ---------------------------------------------------------------

enum class byte_kind {
    // The values are indexes into byte_kinds and into both arrays of byte_map, and their order is
    // that of the bar and of the table's rows. A new kind needs its row at the same place in
    // byte_kinds.
    header,
    global_table,
    graphic_control,
    application,
    comment,
    plain_text,
    extension,
    image_head,
    image_data,
    stray,
    trailer,
    trailing,
    cut,
    not_gif,
    // The number of kinds, which sizes the arrays; it must stay last.
    count
};

struct byte_kind_info {
    const char* name;
    const char* colour;
};

// One row per byte_kind, in the same order. A row too many does not compile, but one too few does:
// the last kinds then have null pointers for name and colour.
constexpr std::array<byte_kind_info, static_cast<std::size_t>(byte_kind::count)> byte_kinds{{
    {"header and logical screen", "#555555"},
    {"global colour table", "#b07aa1"},
    {"graphic control extensions", "#f28e2b"},
    {"application extensions", "#edc948"},
    {"comment extensions", "#59a14f"},
    {"plain text extensions", "#76b7b2"},
    {"other extensions", "#9c755f"},
    {"image descriptors and local colour tables", "#4e79a7"},
    {"image data (code size and sub-blocks)", "#a0cbe8"},
    {"stray bytes between blocks", "#e15759"},
    {"trailer", "#333333"},
    {"bytes after the trailer", "#ff9d9a"},
    {"block cut short by the end of the file", "#d00000"},
    {"not a GIF header", "#d00000"},
}};

struct byte_map {
    std::array<std::uint64_t, static_cast<std::size_t>(byte_kind::count)> bytes{};
    std::array<std::uint64_t, static_cast<std::size_t>(byte_kind::count)> blocks{};
    // Every call counts as one block, even with a length of 0, so that a kind that was met gets
    // its line in the table.
    void add(byte_kind kind, std::uint64_t length) {
        auto k = static_cast<std::size_t>(kind);
        bytes[k] += length;
        ++blocks[k];
    }
};

void put_byte_map(const byte_map& map, std::uint64_t size) {
    put("<div class=\"bytemap\"><h2>Byte map</h2>\n");
    // What the blocks add up to. The bar is scaled by this sum so that it fills its width, while
    // the table's shares are of the file's real size.
    std::uint64_t total = 0;
    for (std::uint64_t b : map.bytes) total += b;
    // The bar: each kind's share of the file, in file-order of kinds.
    put("<svg class=\"bar\" role=\"img\" aria-label=\"bytes by kind\" viewBox=\"0 0 1000 24\" "
        "preserveAspectRatio=\"none\">");
    double x = 0;
    for (std::size_t k = 0; k < map.bytes.size(); ++k) {
        if (map.bytes[k] == 0 || total == 0) continue;
        // In units of the viewBox, which is 1000 wide: 250 bytes of 2000 give 125. Each rectangle
        // starts where the last one ended.
        double width = 1000.0 * static_cast<double>(map.bytes[k]) / static_cast<double>(total);
        put_format("<rect x=\"%.3f\" y=\"0\" width=\"%.3f\" height=\"24\" fill=\"%s\"><title>%s</title></rect>", x,
                   width, byte_kinds[k].colour, byte_kinds[k].name);
        x += width;
    }
    put("</svg>\n<table><tr><th></th><th>kind</th><th class=\"n\">blocks</th><th class=\"n\">bytes</th>"
        "<th class=\"n\">share</th></tr>\n");
    for (std::size_t k = 0; k < map.bytes.size(); ++k) {
        // Tests the blocks, not the bytes. An empty file, counted as one block of 0 bytes, is
        // still listed, and the size test below keeps its share from being a division by zero.
        if (map.blocks[k] == 0) continue;
        double share = size > 0 ? 100.0 * static_cast<double>(map.bytes[k]) / static_cast<double>(size) : 0;
        put_format(
            "<tr class=\"kind\"><td><svg width=\"12\" height=\"12\"><rect width=\"12\" height=\"12\" "
            "fill=\"%s\"/></svg></td><td>%s</td><td class=\"n\">%" PRIu64 "</td><td class=\"n\">%" PRIu64
            "</td><td class=\"n\">%.1f%%</td></tr>\n",
            byte_kinds[k].colour, byte_kinds[k].name, map.blocks[k], map.bytes[k], share);
    }
    // Shows any disagreement between the blocks and the file's size. The unsigned difference is
    // read as signed: a size of 100 with 104 bytes counted prints -4.
    if (total != size)
        put_format(
            "<tr class=\"kind\"><td></td><td>not accounted for</td><td class=\"n\"></td>"
            "<td class=\"n\">%" PRId64 "</td><td></td></tr>\n",
            static_cast<std::int64_t>(size - total));
    put_format("<tr class=\"total\"><td></td><th>file size</th><td></td><th class=\"n\">%" PRIu64
               "</th><td></td></tr>\n</table></div>\n",
               size);
}

// One file ---------------------------------------------------------------

// What is kept of a file while its page is written: a few screens of pixels
// and the problem list; the rest is counted.
struct page_state {
    // Not owned: it points to the caller's file name or to a literal.
    const char* name;  // as shown
    int file_number;   // from 1, for the page's anchors
    html_options options;
    problem_list problems;
    std::size_t next_problem = 0;  // the first problem of no image not yet shown in the rows
    byte_map map;
    std::uint64_t total_delay = 0;  // stored
    std::uint64_t total_played = 0;
    // Counted as base64 text, which is what the page's size grows by, not as PNG bytes.
    std::uint64_t picture_bytes = 0;
    bool pictures_cut = false;      // the picture limit was reached
    // Once set it stays set for the rest of the file, since each screen is built on the one
    // before.
    bool screen_too_large = false;  // the screen, or an image drawn on it, is too large to draw
    // Entries used by images without a local table, gathered over the rows and shown in the
    // palette after them.
    std::array<bool, 256> global_used{};
    // Working memory: the screen, an image's indexes and its pixels alone,
    // and the PNG being written.
    gif_screen screen;
    // These buffers are kept from image to image, so their memory is reused and not allocated anew
    // for each row.
    std::vector<std::uint8_t> indexes;
    std::vector<gif_pixel> alone;
    std::vector<std::uint8_t> png;
    std::unique_ptr<gif_lzw_decoder> decoder = std::make_unique<gif_lzw_decoder>();
};

// Problems of no image with offsets before `offset`, in the flow of rows.
void put_file_problems_before(page_state& p, std::uint64_t offset) {
    // Opens the list only at the first problem found, so that no empty list is written.
    // next_problem only moves forward and thus no problem is shown twice; one listed out of offset
    // order comes later, but is not lost.
    bool open = false;
    for (; p.next_problem < p.problems.kept.size(); ++p.next_problem) {
        const kept_problem& k = p.problems.kept[p.next_problem];
        // Stops at the first problem at or behind the coming block, which waits for a later call.
        // Problems of images are stepped over here, because put_image shows them in their rows.
        if (k.offset >= offset) break;
        if (k.image != 0) continue;
        if (!open) put("<ul class=\"problems block\">\n");
        open = true;
        put_problem(k);
    }
    if (open) put("</ul>\n");
}

// The PNG of a picture as an <img>, or a note when it is left out. Returns
// false when it was left out.
bool put_picture(page_state& p, const gif_pixel* pixels, int width, int height, const char* css_class,
                 std::uint64_t image, unsigned delay, const char* alt) {
    // Comes first because the zoom below divides by the longer side, which is 0 for a picture of 0
    // by 0.
    if (width == 0 || height == 0) {
        put("<p>(an empty picture: nothing to show)</p>");
        return false;
    }
    // A limit of 0 means no limit. The test looks at what has been written so far, so the picture
    // that crosses the limit is still shown whole and the ones after it are left out.
    if (p.options.picture_limit != 0 && p.picture_bytes >= p.options.picture_limit) {
        p.pictures_cut = true;
        put("<p>(picture left out: the page's picture limit is reached; see --picture-limit)</p>");
        return false;
    }
    if (png_encode(pixels, width, height, p.png) != 0) {
        put("<p>(picture left out: out of memory)</p>");
        return false;
    }
    // The length in base64, 4 characters for every 3 bytes begun: 10 bytes give 12 / 3 * 4 = 16.
    p.picture_bytes += (p.png.size() + 2) / 3 * 4;
    // Small pictures are shown larger, pixel for pixel.
    int longest = std::max(width, height);
    // A longest side of 100 gives 240 / 100 = 2. One of 16 gives 15, held to 8, and one of 500
    // gives 0, raised to 1. Being a whole number, the zoom keeps the pixels square and even.
    int zoom = std::clamp(240 / longest, 1, 8);
    // The page's script depends on these attributes: it picks images by the class "composed" and
    // reads data-image, data-delay, width and height. The class and the alternative text go in
    // unescaped, so they must be the program's own words.
    put_format("<img class=\"%s\" alt=\"%s\" width=\"%d\" height=\"%d\" data-image=\"%" PRIu64
               "\" data-delay=\"%u\" src=\"data:image/png;base64,",
               css_class, alt, width * zoom, height * zoom, image, delay);
    put_base64(p.png);
    put("\">");
    return true;
}

// The image's pixels alone, in its own rectangle: transparent where its
// transparent index is and where its data gave out.
void draw_alone(page_state& p, const gif_image_desc& desc, std::uint64_t decoded, const gif_colour* colours,
                int colour_count, int transparent) {
    std::size_t width = desc.width;
    // Starts fully transparent, so pixels that the data did not reach need no step of their own.
    p.alone.assign(width * desc.height, 0);
    bool interlaced = (desc.packed & 0x40) != 0;
    // `first` is the index of a row's first pixel in the order of the data. A width of 0 would not
    // move it on, but then the image has no pixels, decoded is 0 and the loop does not run.
    for (std::uint64_t first = 0, row = 0; first < decoded; first += width, ++row) {
        // Interlaced data brings the rows in four passes: in an image of 8 rows, the first four
        // stored are rows 0, 4, 2 and 6.
        int y = interlaced ? gif_interlaced_row(static_cast<int>(row), desc.height) : static_cast<int>(row);
        const std::uint8_t* line = p.indexes.data() + first;
        gif_pixel* shown = p.alone.data() + static_cast<std::size_t>(y) * width;
        // The last row may be short: 25 decoded pixels at a width of 10 fill rows of 10, 10 and 5
        // columns.
        auto columns = static_cast<std::size_t>(std::min<std::uint64_t>(width, decoded - first));
        for (std::size_t x = 0; x < columns; ++x) {
            int index = line[x];
            // Transparency is tested before the table, so a transparent index beyond the table's
            // end still works. Another index beyond it gets a fixed pixel value, and the table is
            // not read there. With no transparency, `transparent` is -1, which no index equals.
            shown[x] = index == transparent ? 0 : index < colour_count ? gif_pixel_of(colours[index]) : 0xFF000000U;
        }
    }
}

// The row of one image, its data read and decoded here.
void put_image(page_state& p, frame_walk& w, std::uint64_t control_offset) {
    const gif_token& t = w.token;
    // Copied before the data is read, because reading the pieces passes w.token back to the
    // tokenizer, which moves its end on.
    const gif_image_desc desc = t.desc;
    const walked_control c = w.control;
    std::uint64_t number = w.images;
    std::uint64_t offset = w.offset;
    // Widened before multiplying: 65535 by 65535 is 4294836225, too large for an int.
    std::uint64_t pixels = std::uint64_t{desc.width} * desc.height;
    // A local table takes the place of the global one entirely. With neither, colour_count is 0,
    // which tells the drawing code not to look up a colour.
    const gif_colour* colours = w.local_entries > 0 ? w.local.entries : w.global.entries;
    int colour_count = w.local_entries > 0 ? w.local_entries : w.global_entries;
    gif_colour_table local = w.local;
    int local_entries = w.local_entries;
    int code_size = t.code_size;
    std::uint64_t data_offset = static_cast<std::uint64_t>(t.data_offset);
    int transparent = c.present && c.transparency ? c.transparent : -1;

    // An image too large to decode leaves the screen unknown from here on.
    if (pixels > picture_pixels_max) p.screen_too_large = true;
    bool drawable = !p.screen_too_large;
    std::uint64_t decoded = 0;
    if (drawable) {
        // Sized and cleared before the decoder gets its pointer; it must not be resized until the
        // image has been drawn.
        p.indexes.assign(pixels, 0);
        gif_lzw_decode_start(*p.decoder, code_size, p.indexes.data(), pixels);
        gif_piece piece;
        while (frame_walk_piece(w, piece) > 0) gif_lzw_decode_feed(*p.decoder, piece.data, piece.length);
        // Held to the size of the buffer, because the loops below use this count to index it.
        decoded = std::min(p.decoder->check.pixels, pixels);
    }
    // Does nothing when the loop above has read the data to its end; otherwise it passes over the
    // data. In both cases data_size, length and data_whole are final only from here on.
    frame_walk_finish_image(w);
    unsigned delay = c.present ? c.delay : 0;
    unsigned played = played_delay(delay);
    p.total_delay += delay;
    p.total_played += played;
    // The two parts add up to w.length: an image at 800 with its data at 810 and a length of 500
    // counts 10 bytes as head and 490 as data. When the file ends inside the data, that second
    // part is counted as cut here, and put_file must not count it again.
    p.map.add(byte_kind::image_head, data_offset - offset);
    p.map.add(w.data_whole ? byte_kind::image_data : byte_kind::cut, w.length - (data_offset - offset));

    std::array<bool, 256> used{};
    // Looks only at decoded pixels, so that the zeros that fill the rest do not mark entry 0 as
    // used.
    for (std::uint64_t i = 0; i < decoded; ++i) used[p.indexes[i]] = true;
    if (local_entries == 0)
        for (std::size_t i = 0; i < used.size(); ++i) p.global_used[i] = p.global_used[i] || used[i];

    // The id is the target of the links in put_summary, so both must build it alike: image 3 of
    // the first file is "f1-image-3".
    put_format("<article class=\"image\" id=\"f%d-image-%" PRIu64 "\">\n<h2>Image %" PRIu64
               "</h2>\n<div class=\"pictures\">\n",
               p.file_number, number, number);
    char alt[96];
    if (drawable) {
        // p.screen carries the picture from one image to the next, so each image must be drawn
        // exactly once and in file order, even when its picture is then left out of the page.
        gif_screen_draw(p.screen, {desc, p.indexes.data(), decoded, colours, colour_count, transparent,
                                   c.present ? c.disposal : 0});
        std::snprintf(alt, sizeof alt, "The screen after image %" PRIu64, number);
        put("<figure><div class=\"canvas\">");
        bool shown =
            put_picture(p, p.screen.pixels.data(), p.screen.width, p.screen.height, "composed", number, played, alt);
        // The outline lies on top of the picture and has no size of its own, so it is written only
        // when there is a picture. Its viewBox is in screen pixels, which makes it fit at any
        // zoom.
        if (shown)
            put_format(
                "<svg viewBox=\"0 0 %d %d\" preserveAspectRatio=\"none\" aria-hidden=\"true\"><rect x=\"%u\" "
                "y=\"%u\" width=\"%u\" height=\"%u\"/></svg>",
                p.screen.width, p.screen.height, unsigned{desc.left}, unsigned{desc.top}, unsigned{desc.width},
                unsigned{desc.height});
        put_format("</div><figcaption>The screen after image %" PRIu64
                   " (its rectangle outlined)</figcaption></figure>\n",
                   number);
        // Still needs p.indexes as the decoder left them.
        draw_alone(p, desc, decoded, colours, colour_count, transparent);
        std::snprintf(alt, sizeof alt, "Image %" PRIu64 " alone", number);
        // An image that covers the whole screen with no transparent pixels gives equal buffers.
        // The note then saves a second PNG and leaves more of the picture limit for later images.
        if (p.alone == p.screen.pixels) {
            put_format("<figure><p>(image %" PRIu64 " alone is the same picture)</p></figure>\n", number);
        } else {
            put("<figure><div class=\"canvas\">");
            put_picture(p, p.alone.data(), desc.width, desc.height, "alone", number, played, alt);
            put_format("</div><figcaption>Image %" PRIu64
                       " alone, transparent pixels checkered</figcaption></figure>\n",
                       number);
        }
    } else {
        put("<p>(no pictures: the screen, this image or one before it is larger than 4096 &times; 4096 "
            "pixels)</p>\n");
    }
    put("</div>\n<table class=\"fields\">\n");
    put_format("<tr><th>position and size</th><td>%u, %u &nbsp; %u &times; %u</td></tr>\n", unsigned{desc.left},
               unsigned{desc.top}, unsigned{desc.width}, unsigned{desc.height});
    if (c.present) {
        put_format("<tr><th>delay</th><td>%u stored (%s), played %s</td></tr>\n", delay, seconds(delay).text,
                   seconds(played).text);
        put_format("<tr><th>disposal</th><td>%d %s: %s</td></tr>\n", c.disposal, disposal_name(c.disposal),
                   disposal_effect(c.disposal));
        if (c.transparency)
            put_format("<tr><th>transparent index</th><td>%d</td></tr>\n", c.transparent);
        else
            put("<tr><th>transparent index</th><td>none</td></tr>\n");
        put_format("<tr><th>user input</th><td>%s (browsers ignore it)</td></tr>\n", c.user_input ? "on" : "off");
    } else {
        put_format(
            "<tr><th>graphic control</th><td>none: no delay (played %s), no transparency, disposal "
            "unspecified</td></tr>\n",
            seconds(played).text);
    }
    put_format("<tr><th>interlace</th><td>%s</td></tr>\n", (desc.packed & 0x40) ? "yes" : "no");
    put("<tr><th>local colour table</th><td>");
    if (local_entries > 0) {
        put_format("%d entries%s\n", local_entries, (desc.packed & 0x20) ? ", sorted" : "");
        // The marks are passed on only when the image was decoded and its data was whole; pixels
        // not seen could use entries that would be shown as unused.
        put_swatches(local, local_entries, drawable && w.data_whole ? &used : nullptr);
    } else {
        put(colour_count > 0 ? "none: the global table is used" : "none, and no global table either");
    }
    put("</td></tr>\n");
    put_format("<tr><th>LZW minimum code size</th><td>%d</td></tr>\n", code_size);
    // An image with a width or height of 0 has no pixels to divide by.
    double per_pixel = pixels > 0 ? static_cast<double>(w.data_size) / static_cast<double>(pixels) : 0.0;
    put_format("<tr><th>compressed bytes</th><td>%" PRIu64 " (%.3f bytes per pixel)</td></tr>\n", w.data_size,
               per_pixel);
    if (drawable && decoded < pixels)
        put_format("<tr><th>pixels decoded</th><td>%" PRIu64 " of %" PRIu64 "</td></tr>\n", decoded, pixels);
    put("<tr><th>offsets</th><td>");
    // Both ranges include their last byte. A graphic control takes 8 bytes: introducer, label,
    // length byte, four bytes of fields and terminator; one at 781 is shown as 781 to 788.
    if (c.present) put_format("graphic control %" PRIu64 "&ndash;%" PRIu64 "; ", control_offset, control_offset + 7);
    put_format("image %" PRIu64 "&ndash;%" PRIu64 "%s</td></tr>\n", offset, offset + w.length - 1,
               w.data_whole ? "" : " (cut short by the end of the file)");
    put("<tr><th>problems</th><td>");
    bool any = false;
    // Goes through the kept problems for each image, with no need for them to be sorted. `any`
    // opens the list at the first match and decides below between closing it and writing "none".
    for (const kept_problem& k : p.problems.kept) {
        if (k.image != number) continue;
        if (!any) put("<ul class=\"problems\">\n");
        any = true;
        put_problem(k);
    }
    put(any ? "</ul>" : "none");
    put("</td></tr>\n</table>\n</article>\n");
}

// A block other than an image, as one line in the flow.
void put_block(page_state& p, const frame_walk& w) {
    // The name and kind for an extension with an unknown label; the switch replaces them for the
    // blocks it knows.
    byte_kind kind = byte_kind::extension;
    const char* name = "extension";
    switch (w.block) {
    case walk_block::graphic_control:
        kind = byte_kind::graphic_control;
        name = "graphic control";
        break;
    case walk_block::application:
        kind = byte_kind::application;
        name = "application extension";
        break;
    case walk_block::comment:
        kind = byte_kind::comment;
        name = "comment";
        break;
    case walk_block::plain_text:
        kind = byte_kind::plain_text;
        name = "plain text extension (browsers do not draw it)";
        break;
    case walk_block::stray:
        kind = byte_kind::stray;
        name = "stray bytes where a block should start";
        break;
    case walk_block::trailer:
        kind = byte_kind::trailer;
        name = "trailer";
        break;
    default: break;
    }
    // Comes before the early return, so that graphic controls are in the byte map although they
    // get no line here.
    p.map.add(kind, w.length);
    // Graphic controls are shown in the rows of their images.
    if (kind == byte_kind::graphic_control) return;
    // The range includes its last byte, hence the - 1: a block of 19 bytes at 13 is shown as 13 to
    // 31.
    put_format("<p class=\"block\">%" PRIu64 "&ndash;%" PRIu64 ": %s", w.offset, w.offset + w.length - 1, name);
    if (w.block == walk_block::extension) put_format(" with label 0x%02X", w.label);
    if (w.block == walk_block::application) {
        put(" ");
        // The fields have no terminating zero, so the length goes with them. They come from the
        // file and need put_text's escaping.
        put_text(
            std::string_view(reinterpret_cast<const char*>(w.fields), static_cast<std::size_t>(w.fields_length)));
        if (w.block_loops >= 0) put_format(", loop count %ld", w.block_loops);
    }
    if (w.block == walk_block::comment) {
        put_format(" of %" PRIu64 " bytes: &ldquo;", w.text_length);
        put_text(std::string_view(reinterpret_cast<const char*>(w.data), static_cast<std::size_t>(w.data_length)));
        // Only the first sub-block is held. A comment of 300 bytes in sub-blocks of 255 and 45 is
        // announced with 300, shown with 255 and ended with an ellipsis.
        put(w.text_length > static_cast<std::uint64_t>(w.data_length) ? "&hellip;&rdquo;" : "&rdquo;");
    }
    put("</p>\n");
}

// Writes into the caller's buffer and returns it, so the result can be used only as long as that
// buffer. The count is of repeats after the first play: 3 gives "3: plays 4 times".
const char* loop_words(long loops, char (&text)[64]) {
    if (loops < 0)
        std::snprintf(text, sizeof text, "none: plays once");
    else if (loops == 0)
        std::snprintf(text, sizeof text, "0: plays forever");
    else
        std::snprintf(text, sizeof text, "%ld: plays %ld times", loops, loops + 1);
    return text;
}

// Called after the rows, when the walk has ended: only then are the size, the number of images,
// the first loop count and the total times known.
void put_summary(const page_state& p, const frame_walk& w, bool header_read) {
    put("<div class=\"summary\">\n<table>\n");
    put_format("<tr><th>bytes</th><td>%" PRIu64 "</td></tr>\n", w.size);
    if (header_read) {
        const gif_header& h = w.header;
        put("<tr><th>version</th><td>");
        // Each part is three characters, passed with its length, so no terminating zero is needed.
        put_text(std::string_view(h.signature, 3));
        put_text(std::string_view(h.version, 3));
        put("</td></tr>\n");
        put_format("<tr><th>screen</th><td>%u &times; %u</td></tr>\n", unsigned{h.screen_width},
                   unsigned{h.screen_height});
        if (w.global_entries > 0) {
            const gif_colour& b = w.global.entries[h.background];
            put_format(
                "<tr><th>background</th><td>index %d (#%02x%02x%02x; browsers show transparency "
                "instead)</td></tr>\n",
                h.background, b.red, b.green, b.blue);
        } else {
            put_format("<tr><th>background</th><td>index %d (no global table)</td></tr>\n", h.background);
        }
        char loops[64];
        put_format("<tr><th>loop count</th><td>%s</td></tr>\n", loop_words(w.loop_count, loops));
        put_format("<tr><th>images</th><td>%" PRIu64 "</td></tr>\n", w.images);
        put_format("<tr><th>total time</th><td>%s stored, %s as browsers play it</td></tr>\n",
                   seconds(p.total_delay).text, seconds(p.total_played).text);
    }
    const problem_list& list = p.problems;
    put("<tr><th>check</th><td>");
    // Uses the full counts, not the kept list, so the verdict holds for a file with more problems
    // than are kept.
    if (list.errors == 0 && list.warnings == 0)
        put("<span class=\"ok\">ok</span>");
    else
        put_format("<span class=\"%s\">%d error%s, %d warning%s</span>", list.errors > 0 ? "error" : "warning",
                   list.errors, list.errors == 1 ? "" : "s", list.warnings, list.warnings == 1 ? "" : "s");
    if (!list.kept.empty()) {
        put("<ul class=\"problems\">\n");
        for (const kept_problem& k : list.kept) {
            // A problem of an image links to that image's row; one of no image is written just as
            // in the rows.
            if (k.image != 0) {
                put_format("<li class=\"%s\"><a href=\"#f%d-image-%" PRIu64 "\">image %" PRIu64 "</a>: ",
                           k.error ? "error" : "warning", p.file_number, k.image, k.image);
                put_text(k.text);
                put_format(" (offset %" PRIu64 ")</li>\n", k.offset);
            } else {
                put_problem(k);
            }
        }
        if (list.left_out > 0) put_format("<li>and %" PRIu64 " more</li>\n", list.left_out);
        put("</ul>");
    }
    put("</td></tr>\n");
    if (p.pictures_cut)
        put_format("<tr><th>pictures</th><td>left out after %" PRIu64
                   " bytes of them: raise the limit with --picture-limit</td></tr>\n",
                   p.picture_bytes);
    put("</table>\n</div>\n");
}

// One player per file, hidden so that a page whose script does not run shows no dead controls. The
// script finds the parts by their classes, data-act values and tag names, and sets the slider's
// maximum to the number of frames.
void put_player() {
    put("<div class=\"player\" hidden>\n<h2>Player</h2>\n<div class=\"canvas\"><img class=\"shown\" "
        "alt=\"The animation as played\"></div>\n<div class=\"controls\">"
        "<button type=\"button\" data-act=\"back\">&#9664; back</button>"
        "<button type=\"button\" data-act=\"play\">Play</button>"
        "<button type=\"button\" data-act=\"next\">next &#9654;</button>"
        "<input type=\"range\" min=\"1\" max=\"1\" value=\"1\" aria-label=\"image\">"
        "<label>speed <select><option value=\"0.25\">&frac14;&times;</option>"
        "<option value=\"0.5\">&frac12;&times;</option><option value=\"1\" selected>1&times;</option>"
        "<option value=\"2\">2&times;</option><option value=\"4\">4&times;</option></select></label>"
        "<output></output></div>\n</div>\n");
}

// The page's section for one file, read through `input` for the walk.
void put_file(page_state& p, platform_input input) {
    // On the heap because a walk holds its 128 KiB read buffer inside itself.
    auto walk = std::make_unique<frame_walk>();
    frame_walk& w = *walk;
    put_format("<section class=\"file\" id=\"f%d\">\n<h1>", p.file_number);
    put_text(p.name);
    put("</h1>\n<div class=\"rows\">\n");
    bool header_read = frame_walk_start(w, input) == 0;
    if (!header_read) {
        p.map.add(byte_kind::not_gif, w.size);
        put("<p class=\"end\">This is no GIF file: it does not start with a GIF header.</p>\n");
    } else {
        p.map.add(byte_kind::header, 13);
        // frame_walk_start leaves the offset behind the table: with 256 entries it is 781, and 768
        // bytes are counted. When the file ends inside the table the offset stays 13, so 0 bytes
        // are counted here and the rest goes to the cut block below.
        if (w.global_entries > 0) p.map.add(byte_kind::global_table, w.offset - 13);
        std::uint64_t width = w.header.screen_width;
        std::uint64_t height = w.header.screen_height;
        // Computed in 64 bits. The screen is started only when it can be drawn, and put_image
        // tests the flag before it uses the screen.
        p.screen_too_large = width * height > picture_pixels_max;
        if (!p.screen_too_large) gif_screen_start(p.screen, static_cast<int>(width), static_cast<int>(height));
    }
    std::uint64_t control_offset = 0;
    // With no header, or with a cut inside the global table, the loop starts at `end` and writes
    // no rows.
    for (walk_block block = header_read && !w.cut ? frame_walk_next(w) : walk_block::end;;
         block = frame_walk_next(w)) {
        if (block == walk_block::end) break;
        // Comes before the block's own row, so that problems and blocks follow each other in file
        // order.
        put_file_problems_before(p, w.offset);
        if (block == walk_block::image) {
            put_image(p, w, control_offset);
        } else {
            // Remembered for the next image's row, which gives the place of its graphic control.
            if (block == walk_block::graphic_control) control_offset = w.offset;
            put_block(p, w);
        }
        if (block == walk_block::trailer) break;
    }
    if (w.trailing > 0) {
        p.map.add(byte_kind::trailing, w.trailing);
        // The range is worked out from the end of the file: 3 bytes in a file of 1000 are shown as
        // 997 to 999.
        put_format("<p class=\"block\">%" PRIu64 "&ndash;%" PRIu64 ": %" PRIu64 " bytes after the trailer</p>\n",
                   w.size - w.trailing, w.size - 1, w.trailing);
    }
    // Tested ahead of the general cut, because put_image has already counted this image's bytes;
    // adding them below would count them twice.
    if (header_read && w.cut && w.cut_image_given) {
        put_format("<p class=\"end\">The file ends inside the data of image %" PRIu64 ", at offset %" PRIu64
                   "; nothing after it can be shown.</p>\n",
                   w.images, w.size);
    } else if (header_read && w.cut) {
        p.map.add(byte_kind::cut, w.size - w.cut_offset);
        put_format("<p class=\"end\">%" PRIu64 "&ndash;%" PRIu64
                   ": the file ends inside this block; nothing after it can be shown.</p>\n",
                   w.cut_offset, w.size == 0 ? 0 : w.size - 1);
    } else if (header_read && w.stray) {
        put_format("<p class=\"end\">A byte at offset %" PRIu64 " starts no block: the %" PRIu64
                   " bytes from there are not read, and nothing after it can be shown.</p>\n",
                   w.stray_offset, w.size - w.stray_offset);
    } else if (header_read && !w.complete) {
        put_format("<p class=\"end\">The file ends at offset %" PRIu64 " without a trailer.</p>\n", w.size);
    }
    // Shows the problems of no image that are still waiting, such as those at or behind the last
    // block's start.
    put_file_problems_before(p, UINT64_MAX);
    put("</div>\n");
    put_summary(p, w, header_read);
    if (w.global_entries > 0) {
        put_format("<div class=\"palette\"><h2>Global colour table: %d entries%s</h2>\n", w.global_entries,
                   (w.header.packed & 0x08) ? ", sorted" : "");
        // Must come after the rows, since each image without a local table adds its marks to
        // global_used.
        put_swatches(w.global, w.global_entries, &p.global_used);
        put("</div>\n");
    }
    put_player();
    put_byte_map(p.map, w.size);
    put("</section>\n");
}

// A file to be read twice: its own name when it can be, else a copy.
struct rereadable_file {
    std::string path;       // what to open
    std::string temporary;  // the copy, removed when this goes
    rereadable_file() = default;
    // A copy would make two owners, each removing the same temporary file.
    rereadable_file(const rereadable_file&) = delete;
    rereadable_file& operator=(const rereadable_file&) = delete;
    // An empty `temporary` means that `path` is the user's own file, which is left alone.
    // Otherwise the two signal hooks set by make_rereadable are taken back first, before the copy
    // and the string with its name are gone.
    ~rereadable_file() {
        if (temporary.empty()) return;
        platform_message_on_signal(nullptr);
        platform_remove_on_signal(nullptr);
        platform_remove(temporary.c_str());
    }
};

// Copies standard input, or a file that cannot be read twice (a pipe), to a
// temporary file. 0, or -1 with a message written.
int make_rereadable(const char* name, rereadable_file& file) {
    platform_file_id id{};
    bool is_input = std::strcmp(name, "-") == 0;
    // A name that cannot be identified is passed on as it is: opening it in put_one_file then
    // gives the message for, say, a missing file.
    if (!is_input && (platform_identify(name, id) != 0 || id.rereadable)) {
        file.path = name;
        return 0;
    }
    input_file input = open_input(name);
    if (input.stream == nullptr) {
        std::fprintf(stderr, "ERROR: cannot open %s: %s\n", name, platform_error_text());
        return -1;
    }
    std::string copy;
    platform_file out(platform_create_in(platform_temporary_folder(), nullptr, copy));
    if (!out) {
        std::fprintf(stderr, "ERROR: cannot make a temporary copy of %s: %s\n", name, platform_error_text());
        return -1;
    }
    // Set before the first byte is written, so that each failed return from here on still has the
    // partial copy removed by the destructor.
    file.temporary = copy;
    platform_remove_on_signal(file.temporary.c_str());
    platform_message_on_signal("ERROR: interrupted\n");
    std::vector<char> block(std::size_t{64} * 1024);
    std::size_t got = 0;
    // A result of 0 means the end of the input or a failed read; the ferror test after the loop
    // tells them apart.
    while ((got = platform_read(block.data(), block.size(), input.stream)) > 0) {
        if (platform_write(block.data(), got, out.get()) != got) {
            std::fprintf(stderr, "ERROR: cannot write a temporary copy of %s: %s\n", name,
                         platform_stream_error_text());
            return -1;
        }
    }
    if (std::ferror(input.stream)) {
        std::fprintf(stderr, "ERROR: cannot read %s: %s\n", name, platform_stream_error_text());
        return -1;
    }
    // The copy is opened again by name, so buffered bytes must reach it first. A full disk may
    // show up only here.
    if (std::fflush(out.get()) != 0) {
        std::fprintf(stderr, "ERROR: cannot write a temporary copy of %s: %s\n", name, platform_stream_error_text());
        return -1;
    }
    file.path = copy;
    return 0;
}

// One file's section: 0, or 1 when it could not be opened or read.
int put_one_file(const char* name, int number, const html_options& options) {
    // Sends out the page so far before any message goes to standard error, so that the two come in
    // order on a terminal.
    std::fflush(stdout);
    // Declared first and so destroyed last: `input` is closed before the temporary copy is
    // removed, which matters on systems such as Windows, where an open file usually cannot be
    // removed.
    rereadable_file file;
    if (make_rereadable(name, file) != 0) return 1;
    auto p = std::make_unique<page_state>();
    p->name = std::strcmp(name, "-") == 0 ? "standard input" : name;
    p->file_number = number;
    p->options = options;
    inspect_options check;
    check.check = true;
    check.sink = keep_problem;
    check.sink_context = &p->problems;
    // The checker says why a file cannot be opened; the page gets no section.
    input_file input = open_input(file.path.c_str());
    if (input.stream == nullptr) {
        std::fprintf(stderr, "ERROR: cannot open %s: %s\n", name, platform_error_text());
        return 1;
    }
    // Runs to its end before the walk starts, because each row looks up its image's problems in
    // the list. It gets the path, while the walk reads from `input`, so the two passes do not
    // share a position.
    inspect_gif(file.path.c_str(), check);
    put_file(*p, read_input(input));
    // A read that failed leaves the page's section as far as it got.
    if (std::ferror(input.stream) || input.descriptor.failed) {
        std::fflush(stdout);
        std::fprintf(stderr, "ERROR: cannot read %s: %s\n", name, platform_stream_error_text());
        return 1;
    }
    return 0;
}

}  // namespace

// Writes the frame of the page and a section per file between its parts. A file that fails sets
// the status to 1 but does not stop the others, and the page is still closed properly.
int write_html_report(const std::vector<const char*>& files, const html_options& options) {
    put("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
    // Forbids everything by default, then allows images only from data: addresses and only the
    // style and script with the two hashes. A picture in a separate file or a style attribute on
    // an element would therefore not work.
    put_format(
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
        "style-src '%s'; script-src '%s'; base-uri 'none'; form-action 'none'\">\n",
        style_hash, script_hash);
    // The empty icon keeps browsers from asking for a favicon.
    put("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<link rel=\"icon\" "
        "href=\"data:,\">\n<title>");
    put_text(files.size() == 1 ? (std::strcmp(files[0], "-") == 0 ? "standard input" : files[0]) : "GIF files");
    put_format(" &ndash; picdump %s</title>\n<style>", project_version);
    // Follows its tag directly, since any character between them would become part of the hashed
    // text. The script below is written the same way.
    put(page_style);
    put("</style>\n</head>\n<body>\n");
    int status = 0;
    int number = 0;
    // The number goes up for a failed file too, so the anchors follow the order of the arguments
    // and may have gaps.
    for (const char* file : files)
        if (put_one_file(file, ++number, options) != 0) status = 1;
    // At the end of the body, because the script looks for the players as soon as it runs and they
    // must exist by then.
    put("<script>");
    put(page_script);
    put("</script>\n</body>\n</html>\n");
    return status;
}
