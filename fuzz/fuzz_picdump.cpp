// The picdump report of arbitrary bytes, and its check and JSON.
#include <cstddef>
#include <cstdint>

#include "dump.h"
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
    return 0;
}
