// flipbook: assembles an animated GIF from single-image GIF frames, copying
// each frame's compressed data unchanged.
#include "writer.h"

int main(int argc, char** argv) { return flipbook_main(argc, argv); }
