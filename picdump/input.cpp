/*
 * Turns a path into a stream to read, owned only when it was opened here.
 */
#include "input.h"

#include <cstring>

input_file open_input(const char* path) {
    input_file input;
    if (std::strcmp(path, "-") == 0) {
        input.stream = platform_standard_input();
        return input;
    }
    input.owned.reset(platform_fopen(path, "rb"));
    // A folder that did open leaves `stream` null, while `owned` still closes it.
    if (input.owned && !platform_is_directory(input.owned.get())) input.stream = input.owned.get();
    return input;
}
