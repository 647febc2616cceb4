// The extension blocks flipbook writes of its own making: comments and the
// looping extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Formats a text (printf conventions) and writes it as a comment extension of
// one sub-block. Texts longer than 254 characters are cut to their first 254.
// Returns 0, or 1 when the block was written short.
int write_text_comment(std::FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The longest text a comment written by write_comment_text holds: its chain of
// 255-byte sub-blocks, length bytes and terminator included, stays within the
// codec's 65,535-byte chain limit.
constexpr std::size_t comment_text_max = 65278;

// Writes `text` whole as a comment extension, in as many sub-blocks as it
// needs (none for an empty text); the caller keeps it within comment_text_max.
// Returns 0, or 1 when the block was written short.
int write_comment_text(std::FILE* out, const std::string& text);

// Writes the NETSCAPE2.0 looping extension with `count` iterations (0: endless).
// Returns 0, or -1 when the block was written short.
int write_loop_extension(std::FILE* out, std::uint16_t count);
