/*
 * Puts a text at a path by way of a neighbouring file. write_document() sends the text to standard
 * output or to write_whole_file(), which fills the file named by partial_path(), closes it and
 * only then renames it to the target. check_writable() tries the same neighbour name beforehand.
 * Both hand failures back as the system's reason, an empty string meaning success.
 */
#include "files/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "system/system.h"

std::string partial_path(const std::string& path)
{
    return path + "." + std::to_string(process_id()) + ".partial";
}

bool same_file(const std::string& a, const std::string& b)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // Where the files cannot be compared, the error leads on to the comparison by place below.
    if (fs::exists(a, error) && fs::exists(b, error)) {
        const bool same = fs::equivalent(a, b, error);
        if (!error)
            return same;
    }
    const auto place = [&error](const std::string& path) {
        // Works for a file not created yet: the part of the path that exists is resolved and the
        // rest kept, so "out/../a.json" and "a.json" give one place.
        return fs::weakly_canonical(fs::absolute(path, error), error).lexically_normal();
    };
    const fs::path first = place(a);
    const fs::path second = place(b);
    return error ? a == b : first == second;
}

std::string check_writable(const std::string& path)
{
    // Opening `path` itself with "wb" would empty a document already there.
    const std::string trial = partial_path(path);
    std::FILE* file = std::fopen(trial.c_str(), "wb");
    if (file == nullptr)
        return std::strerror(errno);
    std::fclose(file);
    std::remove(trial.c_str());
    return "";
}

std::string write_whole_file(const std::string& path, const std::string& text)
{
    const std::string partial = partial_path(path);
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr)
        return std::strerror(errno);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Kept at once, since fclose() and remove() may set errno anew.
    const int saved = errno;
    // Buffered bytes may reach the disk only here, so a full disk can fail the close after
    // fwrite() took everything.
    if (std::fclose(file) != 0 || !written) {
        std::remove(partial.c_str());
        return std::strerror(written ? errno : saved);
    }
#ifdef _WIN32
    // There rename does not replace an existing file.
    std::remove(path.c_str());
#endif
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        const int failed = errno;
        std::remove(partial.c_str());
        return std::strerror(failed);
    }
    return "";
}

bool write_document(const char* option, const std::string& path, const std::string& text)
{
    if (path == STANDARD_OUTPUT) {
        if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
            std::fflush(stdout) == 0)
            return true;
        std::fprintf(stderr, "mlp-map: %s: cannot write to standard output\n", option);
        return false;
    }
    const std::string error = write_whole_file(path, text);
    if (error.empty())
        return true;
    std::fprintf(stderr, "mlp-map: %s: cannot write '%s': %s\n", option, path.c_str(),
                 error.c_str());
    return false;
}
