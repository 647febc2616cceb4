// The picdump report of arbitrary bytes, its check and JSON, its frame table,
// and (for a quarter of the inputs, as pictures cost time) its HTML page.
#include <cstddef>
#include <cstdint>

#include "dump.h"
#include "frame_table.h"
#include "html_report.h"
#include "inspect.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static scratch_file input("fuzz_picdump");
    input.assign(data, size);
    // Both ways of printing texts: unchanged, and escaped as for a terminal.
    dump_gif(input.path(), size % 2 == 1);
    // --check, --json and both together.
    inspect_options options;
    options.check = size % 3 != 0;
    options.json = size % 3 != 1;
    inspect_gif(input.path(), options);
    print_frame_table(input.path());
    if (size % 4 == 0) write_html_report({input.path()}, html_options{std::uint64_t{1} << 20});
    return 0;
}
