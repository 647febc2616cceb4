// Hands out the tokens of the command line one at a time. An argument that
// begins with "@" names a parameter file whose tokens stand in its place.
#pragma once

#include <string>

#include "platform.h"

class argument_reader {
public:
    argument_reader(int argc, char** argv) : argc_(argc), argv_(argv) {}

    // The next token, or nullptr once the command line is exhausted (and on
    // every call after that). A token from a parameter file lives in the
    // reader's line buffer, which holds a whole line however long; the token is
    // valid until the reader moves on to the next line, and its user may change
    // it in place. A parameter file that cannot be opened, is a directory or
    // holds a zero byte ends the program with status 1.
    char* next();

private:
    bool read_whole_line();
    bool read_line();
    char* next_token_of_line();
    [[noreturn]] void refuse_file(const char* reason) const;

    int argc_;
    char** argv_;
    int taken_ = 0;  // command-line arguments taken; argv[0] is never taken
    platform_file param_file_;
    const char* param_name_ = "";  // the open parameter file's name, for messages
    // The current line of the parameter file, whole and terminated. Cleared,
    // not freed, between lines, so it holds as much memory as the longest line read.
    std::string line_;
    char* scan_ = nullptr;    // where the search for the next token of the line begins
    bool line_held_ = false;  // whether line_ still holds tokens to hand out
};
