#include "sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TERNWICK_VALIDATOR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TERNWICK_VALIDATOR_SANITIZED 1
#endif
#endif

namespace ternwick::host::validation {

namespace {

double seconds_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void pause_ms(int ms) {
    const timespec t{0, static_cast<long>(ms) * 1000000L};
    nanosleep(&t, nullptr);
}

bool random_bytes(unsigned char* out, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        const ssize_t n = getrandom(out + done, count - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A nonce of 128 random bits in hexadecimal, and a free descriptor number from 100 to 999
// (below the usual limit of 1024, so a library that closes every descriptor it can still
// closes this one and the validator sees its report end).
bool draw_channel(std::string& nonce, int& fd_number) {
    unsigned char bits[18];
    if (!random_bytes(bits, sizeof bits)) return false;
    static const char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 16; ++i) {
        nonce += hex[bits[i] >> 4];
        nonce += hex[bits[i] & 15];
    }
    fd_number = 100 + (bits[16] << 8 | bits[17]) % 900;
    return true;
}

// Moves the channel's write end to its drawn number, or the next free one after it.
int place_channel(int fd, int number) {
    for (int tries = 0; tries < 900; ++tries, number = 100 + (number - 99) % 900) {
        if (fcntl(number, F_GETFD) != -1 || errno != EBADF) continue;
        if (dup2(fd, number) < 0) return -1;
        close(fd);
        return number;
    }
    return fd;
}

[[noreturn]] void child_main(int fd, int number, const std::string& nonce,
                             const std::function<void(const report_channel&)>& body, pid_t parent) {
    setpgid(0, 0);
    // The validator may be interrupted; its children must not run on without it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
#ifndef TERNWICK_VALIDATOR_SANITIZED
    // A model asked for a huge size fails its allocation instead of exhausting the machine
    // (the sanitizers reserve far more address space than this for their own use).
    const rlimit space{std::size_t{8} << 30, std::size_t{8} << 30};
    setrlimit(RLIMIT_AS, &space);
#endif
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    report_channel channel{place_channel(fd, number), nonce};
    if (channel.fd < 0) _exit(1);
    // Nothing else the validator inherited reaches the library.
    close_range(3, static_cast<unsigned>(channel.fd) - 1, 0);
    close_range(static_cast<unsigned>(channel.fd) + 1, ~0u, 0);
    body(channel);
    _exit(0);
}

// Reads what is there without waiting; answers false at the end of the stream. Lines that do
// not start with the nonce are counted, not passed on.
bool read_available(int fd, const std::string& nonce, std::string& buffer, sandbox_end& end,
                    const std::function<void(const std::string&)>& on_line) {
    const std::string prefix = nonce + '\t';
    for (;;) {
        char chunk[4096];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
            if (buffer.compare(0, prefix.size(), prefix) == 0 && nl >= prefix.size())
                on_line(buffer.substr(prefix.size(), nl - prefix.size()));
            else
                ++end.foreign_lines;
            buffer.erase(0, nl + 1);
        }
    }
}

// Whether the child has ended, leaving it unreaped: while it is a zombie its process id, and
// so its group's, cannot be taken by another process.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

struct process_entry {
    pid_t pid;
    bool running;  // false for a zombie
};

// The children of this process other than except, from /proc. A child's process id cannot be
// reused before it is reaped, so killing one of these never hits a stranger.
std::vector<process_entry> children_except(pid_t except) {
    std::vector<process_entry> found;
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (const dirent* e = readdir(proc)) {
        char* tail = nullptr;
        const long pid = std::strtol(e->d_name, &tail, 10);
        if (pid <= 0 || *tail || pid == except) continue;
        // A process may end while it is read: what cannot be read is skipped.
        const int fd =
            open((std::string("/proc/") + e->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char text[1024];
        const ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        if (n <= 0) continue;
        text[n] = '\0';
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const char* name_end = std::strrchr(text, ')');
        char state = 0;
        long ppid = 0;
        if (!name_end || std::sscanf(name_end + 1, " %c %ld", &state, &ppid) != 2) continue;
        if (ppid == self) found.push_back({static_cast<pid_t>(pid), state != 'Z' && state != 'X'});
    }
    closedir(proc);
    return found;
}

// Kills and reaps every child but except, and every child that killing one hands over to this
// process, the subreaper, until none is left.
void kill_descendants(pid_t except) {
    for (std::vector<process_entry> left; !(left = children_except(except)).empty();) {
        for (const process_entry& p : left) kill(p.pid, SIGKILL);
        for (const process_entry& p : left)
            while (waitpid(p.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
}

}  // namespace

sandbox_end run_sandboxed(const std::function<void(const report_channel&)>& body,
                          int timeout_seconds,
                          const std::function<void(const std::string& line)>& on_line) {
    sandbox_end end;
    // What the child starts and leaves (even in a session of its own) comes to this process.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::string nonce;
    int number = 0;
    if (!draw_channel(nonce, number)) {
        end.failure = "no random numbers for the report channel";
        return end;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        end.failure = "no pipe";
        return end;
    }
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        end.failure = "cannot fork";
        return end;
    }
    if (pid == 0) {
        close(fds[0]);
        child_main(fds[1], number, nonce, body, parent);
    }
    setpgid(pid, pid);  // also here, so the group exists whichever side runs first
    close(fds[1]);
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);

    std::string buffer;
    bool open = true;
    const double deadline = seconds_now() + timeout_seconds;
    // The pipe's end does not mean the child's (it may close the pipe and run on), nor does
    // the child's end close the pipe (what it forked may hold it): watch both.
    while (!has_ended(pid)) {
        const double left = deadline - seconds_now();
        if (left <= 0) {
            end.hung = true;
            break;
        }
        const int wait_ms = std::min(50, static_cast<int>(left * 1000) + 1);
        if (!open) {
            pause_ms(std::min(wait_ms, 5));
            continue;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, wait_ms) > 0) open = read_available(fds[0], nonce, buffer, end, on_line);
    }
    if (!end.hung)
        for (const process_entry& p : children_except(pid)) end.left_running += p.running;
    kill(-pid, SIGKILL);  // the child when it hung, and whatever it left in its group
    if (end.hung) {
        kill(pid, SIGKILL);
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
    }
    kill_descendants(pid);
    if (open) read_available(fds[0], nonce, buffer, end, on_line);
    close(fds[0]);
    while (waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
    }
    return end;
}

std::string describe_end(const sandbox_end& end, int timeout_seconds) {
    if (!end.failure.empty()) return end.failure;
    if (end.hung) return "hung (no end within " + std::to_string(timeout_seconds) + " s)";
    if (WIFSIGNALED(end.status))
        return std::string("crashed (") + strsignal(WTERMSIG(end.status)) + ")";
    if (WIFEXITED(end.status) && WEXITSTATUS(end.status) != 0)
        return "exited with " + std::to_string(WEXITSTATUS(end.status));
    if (end.left_running > 0)
        return "left " + std::to_string(end.left_running) +
               (end.left_running == 1 ? " process" : " processes") + " running (killed)";
    return "";
}

}  // namespace ternwick::host::validation
