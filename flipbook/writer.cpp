// Program entry of flipbook. For now it stops after the command line has been
// read and checked; writing the animation comes later.
#include "options.h"

int main(int argc, char** argv) {
    run_settings settings;
    if (parse_options(settings, argc, argv) != 0) return 1;
    return 0;
}
