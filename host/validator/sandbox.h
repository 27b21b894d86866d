// Runs work in a child process of its own, so that a library that crashes, hangs, exhausts
// memory or forks cannot take the validator down or outlive the check.
#pragma once

#include <functional>
#include <string>

namespace ternwick::host::validation {

// Where the child reports: a pipe on a descriptor number drawn at random, and a nonce drawn
// for this child alone that starts each of its lines. A library the child loads can neither
// guess the descriptor nor write a line the validator takes for the child's.
struct report_channel {
    int fd = -1;
    std::string nonce;
};

struct sandbox_end {
    std::string failure;    // the sandbox itself could not be set up ("no pipe", "cannot fork")
    bool hung = false;      // killed at the time limit
    int status = 0;         // as waitpid reports it
    int foreign_lines = 0;  // lines on the channel without the nonce
    int left_running = 0;   // processes the child started that outlived it (killed)
};

// Forks a child in a process group of its own, with a bounded address space, no core files and
// no descriptor but the standard ones and its channel, and runs body(channel) there; the child
// then ends with _exit(0). Each line the child writes on the channel with its nonce reaches
// on_line as it arrives, without the nonce. A child still running after timeout seconds is
// killed. The validator is the subreaper of everything the child starts: whatever outlives the
// child is killed when it ends, also a process that has left its group and session. The child
// dies with the validator.
sandbox_end run_sandboxed(const std::function<void(const report_channel&)>& body,
                          int timeout_seconds,
                          const std::function<void(const std::string& line)>& on_line);

// A one-line account of an abnormal end, or empty text for a child that exited with 0 and
// left nothing behind.
std::string describe_end(const sandbox_end& end, int timeout_seconds);

}  // namespace ternwick::host::validation
