/*
 * Writes a result so that a regular file is replaced only after the whole result has been written.
 * The constructor makes a temporary file in the target's folder, commit flushes, syncs and renames
 * it over the target, and the destructor removes one that was not committed. Standard output and
 * existing paths that are not regular files are written directly. The signal handlers share the
 * pending path and the saved actions with all objects, so only one temporary can be served at a
 * time.
 */
#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ternwick::tool {

namespace {

// The temporary file a signal handler removes; empty when there is none. Written only with
// the signals it serves blocked.
char pending_temporary[PATH_MAX + 1];
const int removal_signals[] = {SIGINT, SIGTERM, SIGHUP};
// Entry i holds the earlier action of removal_signals[i]; the size and both loops must follow that
// list.
struct sigaction previous_actions[3];

// Runs in signal context, so it may use only async-signal-safe calls such as unlink, sigaction and
// raise.
extern "C" void remove_and_reraise(int signal_number) {
    if (pending_temporary[0]) unlink(pending_temporary);
    // The default action of the signal: the process ends as the signal says.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal_number, &plain, nullptr);
    // The signal is blocked while its handler runs, so this one is delivered on return and meets
    // the default action.
    raise(signal_number);
}

sigset_t removal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : removal_signals) sigaddset(&set, s);
    return set;
}

// Sets (or clears, with an empty path) the file the handlers remove, with the signals held.
void set_pending(const std::string& path) {
    // Without the block, a handler could read a half-copied path.
    const sigset_t set = removal_set();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &set, &old);
    std::memcpy(pending_temporary, path.c_str(), path.size() + 1);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void install_handlers() {
    struct sigaction action {};
    action.sa_handler = remove_and_reraise;
    // Holds back the other two signals while one is handled, so the handlers do not nest.
    action.sa_mask = removal_set();
    for (std::size_t i = 0; i < 3; ++i)
        sigaction(removal_signals[i], &action, &previous_actions[i]);
}

void restore_handlers() {
    for (std::size_t i = 0; i < 3; ++i)
        sigaction(removal_signals[i], &previous_actions[i], nullptr);
}

// The error is passed in because cleanup calls made before this may change errno.
[[noreturn]] void fail(const std::string& path, const char* what, int error) {
    throw std::runtime_error(path + ": " + what + ": " + std::strerror(error));
}

}  // namespace

// Inode numbers repeat across file systems, so the device must match too.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

output_file::output_file(const std::string& path) : name_(path) {
    if (path == "-") {
        name_ = "<stdout>";
        file_ = stdout;
        return;
    }
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    // Only a missing file is acceptable here; it will be created.
    if (!exists && errno != ENOENT) fail(path, "cannot write", errno);
    if (exists && S_ISDIR(st.st_mode)) fail(path, "cannot write", EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // A FIFO, a device or a socket: written in place, as it is.
        const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 || !(file_ = fdopen(fd, "wb"))) {
            const int error = errno;
            if (fd >= 0) close(fd);
            fail(path, "cannot write", error);
        }
        own_stream_ = true;
        return;
    }
    // The file itself, not a link to it, is replaced.
    target_ = path;
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        // A link whose target does not exist fails here, since realpath needs the whole path to
        // exist.
        if (!realpath(path.c_str(), resolved)) fail(path, "cannot write through the link", errno);
        target_ = resolved;
    }
    const std::size_t slash = target_.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // For out/r.csv this gives out/.r.csv.partial-XXXXXX. Staying in the same folder lets rename
    // replace the target without crossing file systems.
    std::string pattern = folder + "." + base + ".partial-XXXXXX";
    if (pattern.size() > PATH_MAX) fail(path, "cannot write", ENAMETOOLONG);

    install_handlers();
    const sigset_t set = removal_set();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &set, &old);  // no signal between making the file and noting it
    const int fd = mkostemp(&pattern[0], O_CLOEXEC);
    const int error = errno;
    if (fd >= 0) std::memcpy(pending_temporary, pattern.c_str(), pattern.size() + 1);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) {
        restore_handlers();
        fail(path, "cannot write (the result is made in its folder, then renamed)", error);
    }
    temporary_ = pattern;
    // The result keeps the mode of the file it replaces; a new file gets the usual one.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    file_ = fdopen(fd, "wb");
    if (!file_) {
        const int e = errno;
        close(fd);
        // The destructor does not run when the constructor throws, so everything is undone here.
        unlink(temporary_.c_str());
        set_pending("");
        restore_handlers();
        fail(path, "cannot write", e);
    }
    own_stream_ = true;
}

// Standard output is not owned and stays open. After a successful commit there is nothing left to
// close or remove.
output_file::~output_file() {
    if (own_stream_ && file_) std::fclose(file_);
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        set_pending("");
        restore_handlers();
    }
}

bool output_file::is_terminal() const { return file_ && isatty(fileno(file_)) == 1; }

void output_file::commit() {
    // A stream error from an earlier write may leave errno unset by the flush; zero then becomes
    // EIO.
    errno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_))
        fail(name_, "write error", errno ? errno : EIO);
    if (temporary_.empty()) return;
    // EINVAL means the file does not support syncing and is let through.
    if (fsync(fileno(file_)) != 0 && errno != EINVAL) fail(name_, "write error", errno);
    const int closed = std::fclose(file_);
    // Cleared before the result is checked, so the destructor does not close the stream twice.
    file_ = nullptr;
    if (closed != 0) fail(name_, "write error", errno);
    const sigset_t set = removal_set();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &set, &old);
    const int renamed = rename(temporary_.c_str(), target_.c_str());
    const int error = errno;
    if (renamed == 0) {
        pending_temporary[0] = '\0';
        temporary_.clear();
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    // temporary_ is still set after a failed rename, so the destructor removes the file and
    // restores the handlers.
    if (renamed != 0) fail(name_, "cannot replace", error);
    restore_handlers();
}

}  // namespace ternwick::tool
