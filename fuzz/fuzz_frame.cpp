// flipbook reading an arbitrary frame source and writing it to an output in
// memory: as the palette frame at 0,0, and again placed at 1,1 with a local
// palette, so that the edge check and both palette paths read the source.
#include <cstddef>
#include <cstdint>

#include "frame_list.h"
#include "scratch_file.h"
#include "writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static scratch_file source("fuzz_frame_source");
    static scratch_file output("fuzz_frame_output");
    source.assign(data, size);

    run_settings settings;
    settings.loop_count = 3;
    settings.output_name = output.path();
    frame_spec* first = frame_append(settings);
    frame_spec* second = frame_append(settings);
    if (first == nullptr || second == nullptr) __builtin_trap();
    first->filename = source.path();
    second->filename = first->filename;
    second->delay = 7;
    second->user_input = 1;
    second->disposal = 2;
    second->x = 1;
    second->y = 1;
    second->local_palette = 1;
    settings.named_frames = 2;

    int status = write_animation(settings);
    if (status != 0 && status != 1) __builtin_trap();
    return 0;
}
