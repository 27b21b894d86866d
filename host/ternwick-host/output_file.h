// Where ternwick-host run writes, chosen so that nothing a user had is ever lost.
//
// A regular file (or a new path) is written to a temporary file in the same folder, which is
// renamed over the target only when the run succeeds: a failed or interrupted run (SIGINT,
// SIGTERM, SIGHUP) leaves the target as it was and removes the temporary file. A link is
// followed, so the file it points to is replaced and the link stays. Anything else that
// exists (a FIFO, a device, a socket) and "-" (standard output) is written directly, never
// truncated and never removed.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace ternwick::tool {

class output_file {
public:
    // Throws std::runtime_error naming the path when it cannot be written.
    explicit output_file(const std::string& path);
    ~output_file();  // without commit: removes the temporary file, nothing else
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    std::FILE* get() const { return file_; }
    const std::string& name() const { return name_; }  // the path as given, or "<stdout>"
    // Whether what is written goes straight to a terminal.
    bool is_terminal() const;

    // Flushes and checks everything written, then renames the temporary file over the target.
    // Throws std::runtime_error naming the path on failure (the target is then untouched).
    void commit();

private:
    std::string name_, target_, temporary_;
    std::FILE* file_ = nullptr;
    bool own_stream_ = false;
};

// Whether two stat results are the same file (device and inode).
bool same_file(const struct stat& a, const struct stat& b);

}  // namespace ternwick::tool
