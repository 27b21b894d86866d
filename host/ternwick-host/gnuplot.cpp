/*
 * Runs gnuplot as a child process that reads its script from a pipe, and quotes text for such
 * scripts. run_gnuplot starts the child, writes the script and closes the pipe, which tells the
 * child that the input has ended. It then waits for the exit status; an empty answer means
 * success.
 */
#include "gnuplot.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace ternwick::tool {

std::string gnuplot_quoted(const std::string& text) {
    std::string q = "'";
    // Inside single quotes gnuplot reads two quotes as one: it's becomes 'it''s'.
    for (char c : text) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

std::string run_gnuplot(const std::string& script, const std::string& log_path) {
    int pipe_ends[2];
    // O_CLOEXEC closes the child's copies of both ends; if it kept the write end, it would never
    // see the end of its input.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return std::string("cannot run gnuplot: ") + std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.empty() ? "/dev/null" : log_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Has to follow the open of 1, so that error messages reach the same log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = "gnuplot";
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[0]);
    // posix_spawnp answers the error number itself, so errno is not consulted here.
    if (spawned != 0) {
        close(pipe_ends[1]);
        return spawned == ENOENT ? "gnuplot not found: install Debian's gnuplot-nox to plot"
                                 : std::string("cannot run gnuplot: ") + std::strerror(spawned);
    }
    // A gnuplot that stops reading must not end the tool by SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    for (std::size_t at = 0; at < script.size();) {
        const ssize_t n = write(pipe_ends[1], script.data() + at, script.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    close(pipe_ends[1]);
    sigaction(SIGPIPE, &previous, nullptr);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return log_path.empty() ? "gnuplot could not draw the plot"
                                : "gnuplot failed (its messages are in " + log_path + ")";
    return "";
}

}  // namespace ternwick::tool
