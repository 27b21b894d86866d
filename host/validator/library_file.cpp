#include "library_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "reference_host.h"

namespace ternwick::host {

namespace {

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw host_error(path + ": " + why);
}

// Opened without waiting and without becoming a controlling terminal; the answer is a regular
// file's descriptor and its status.
int open_regular(const std::string& path, struct stat& st) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) refuse(path, std::string("cannot open: ") + std::strerror(errno));
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        refuse(path, std::string("cannot read: ") + std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        refuse(path, std::string("is ") + file_kind(st.st_mode) + ", not a library file");
    }
    return fd;
}

}  // namespace

library_file read_library_file(const std::string& path) {
    library_file file;
    file.path = path.find('/') == std::string::npos ? "./" + path : path;
    struct stat st {};
    const int fd = open_regular(path, st);
    file.device = st.st_dev;
    file.inode = st.st_ino;
    if (static_cast<std::size_t>(st.st_size) > largest_library_bytes) {
        close(fd);
        refuse(path, "larger than " + std::to_string(largest_library_bytes >> 20) +
                         " MiB; is this a model library?");
    }
    // The size may change while it is read: read what there is, never beyond the bound.
    file.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < file.bytes.size()) {
        const ssize_t n = read(fd, &file.bytes[done], file.bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            refuse(path, std::string("cannot read: ") + std::strerror(error));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    file.bytes.resize(done);
    close(fd);
    return file;
}

void check_same_file(const library_file& file) {
    struct stat st {};
    close(open_regular(file.path, st));
    if (st.st_dev != file.device || st.st_ino != file.inode)
        refuse(file.path, "replaced by another file while it was validated");
}

}  // namespace ternwick::host
