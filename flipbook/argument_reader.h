// Hands out the tokens of the command line one at a time. An argument that
// begins with "@" names a parameter file whose tokens stand in its place.
#pragma once

// The next token, or nullptr once the command line is exhausted (and on every
// call after that). A token from a parameter file lives in the reader's line
// buffer, which holds a whole line however long; the token is valid until the
// reader moves on to the next line, and its user may change it in place. A
// parameter file that cannot be opened, is a directory or holds a zero byte
// ends the program with status 1.
char* next_argument(int argc, char** argv);

// Closes any open parameter file and starts again at the first argument.
void reset_argument_reader();
