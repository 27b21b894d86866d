// The library file as the validator takes it: opened once without waiting (opening a FIFO would
// wait for a writer), accepted only as a regular file, read with a bound. The children that
// load it check that the path still names the file that was read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace ternwick::host {

// Larger than any model library; a file beyond it is refused rather than read.
constexpr std::size_t largest_library_bytes = std::size_t{1} << 30;

struct library_file {
    std::string path;  // as dlopen takes it: with a slash, so it is the file read, not a search
    std::string bytes;
    dev_t device = 0;
    ino_t inode = 0;
};

// Throws host_error naming the path when it cannot be opened or read, is not a regular file
// (saying what it is instead) or is larger than largest_library_bytes.
library_file read_library_file(const std::string& path);

// Throws host_error naming the path unless it still names the file that was read.
void check_same_file(const library_file& file);

}  // namespace ternwick::host
