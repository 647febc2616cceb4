// flipbook taking images from an arbitrary animation by selections "NAME[SEL]":
// the source index walks the file, and the gathered copy writes the images
// selected. The first byte gives the length of the selection text (up to 31
// bytes) that follows it; the rest of the input is the animation. A second
// frame takes image 1 of the same source again, so that a run reads backwards
// through the file as well as forwards.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scratch_file.h"
#include "writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static scratch_file source("fuzz_select_source");
    static scratch_file output("fuzz_select_output");
    if (size == 0) return 0;
    std::size_t length = data[0] & 0x1F;
    if (length > size - 1) length = size - 1;
    std::string selection(reinterpret_cast<const char*>(data + 1), length);
    source.assign(data + 1 + length, size - 1 - length);

    std::vector<std::string> words = {"flipbook", "-o", output.path(),
                                      std::string(source.path()) + "[" + selection + "]",
                                      std::string(source.path()) + "[1]"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int status = flipbook_main(static_cast<int>(words.size()), argv.data());
    if (status != 0 && status != 1) __builtin_trap();
    return 0;
}
