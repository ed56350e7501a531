// Every file mlp-map writes, its documents and its history, is written here: whole, or not at
// all.
#pragma once

#include <string>

// The file name of --json and --csv that means standard output.
inline constexpr const char* STANDARD_OUTPUT = "-";

// The file beside `path` that a write goes to first: named for this process, so that two runs
// writing one file at once never write into each other's.
std::string partial_path(const std::string& path);

// Whether two paths name one file: the same file where both exist (a link, another spelling
// of its folder), else the same place once made absolute.
bool same_file(const std::string& a, const std::string& b);

// Checks before any measurement that `path` can be written, leaving nothing behind; returns
// the system's reason when it cannot.
std::string check_writable(const std::string& path);

// Writes the whole text to a file beside `path` and then renames it into place, so that no
// half-written file ever stands at `path`. Returns the reason on failure.
std::string write_whole_file(const std::string& path, const std::string& text);

// Writes a document to `path`, or to standard output for STANDARD_OUTPUT; on failure says so
// in one line naming the option and returns false.
bool write_document(const char* option, const std::string& path, const std::string& text);
