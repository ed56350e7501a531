// The calling thread's last system error as one line of printable text.
#pragma once

inline constexpr int ERROR_TEXT_BYTES = 32768;

// Holds the text of the latest system_error_text call; each call overwrites it.
extern char error_text_buffer[ERROR_TEXT_BYTES];

// Reads the last error itself, so call it right after the failed system call. Control
// bytes (0x01 to 0x1F, the line end included) come back as blanks.
const char* system_error_text();
