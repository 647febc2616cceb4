// flipbook: assembles an animated GIF from single-image GIF frames, copying
// each frame's compressed data unchanged.
#include "platform.h"
#include "writer.h"

int main(int argc, char** argv) {
    platform_start(argc, argv);
    return flipbook_main(argc, argv);
}
