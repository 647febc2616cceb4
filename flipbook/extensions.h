// The extension blocks flipbook writes of its own making: comments and the
// looping extension.
#pragma once

#include <cstdint>
#include <cstdio>

// Formats a text (printf conventions) and writes it as a comment extension of
// one sub-block. Texts longer than 254 characters are cut to their first 254.
// Returns 0, or 1 when the block was written short.
int write_text_comment(std::FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes the NETSCAPE2.0 looping extension with `count` iterations (0: endless).
// Returns 0, or -1 when the block was written short.
int write_loop_extension(std::FILE* out, std::uint16_t count);
