// What ternwick-host run does with the user's files: an output is replaced only by a run that
// succeeded, never removed or truncated otherwise (a failed run, a signal, a FIFO or device as
// output, a file size limit), never written over the input; closed standard descriptors send
// nothing into the files the tool opens; a line is bounded; messages show unprintable bytes
// escaped; a terminal's lines are answered as they are typed.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tool_process.h"

namespace {

using namespace ternwick::tool_test;

// Names in a folder that a run left behind beside the target.
std::vector<std::string> leftovers(const std::string& folder) {
    // The mark ".partial-" is looked for anywhere in a name, so whatever precedes or follows it
    // does not matter. A folder that cannot be opened gives an empty list, the same result as a
    // folder with no such names.
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strstr(e->d_name, ".partial-")) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// The result of mkdir is not checked: a folder that already exists is kept with its contents. Each
// caller therefore needs a name that no other test in the process uses, which is why the loops add
// a counter or signal number.
std::string fresh_folder(const std::string& name) {
    const std::string folder = path_of(name);
    mkdir(folder.c_str(), 0777);
    return folder;
}

// With follow false a symbolic link reports its own type instead of that of its target. The zeroed
// st makes a failed call give mode 0, which no S_IS... test accepts.
mode_t mode_of(const std::string& path, bool follow = true) {
    struct stat st {};
    (follow ? stat : lstat)(path.c_str(), &st);
    return st.st_mode;
}

const std::string precious = "what the user had\n";

struct keep_case {
    const char* what;
    std::function<std::string(const std::string& folder)> make;  // the --output path
    const char* input;
    int code;
    std::string content;  // of the file behind --output afterwards ("" and gone: absent)
    // read_file gives "" for an absent file as well as for an empty one, so content alone cannot
    // tell them apart; this field does.
    bool gone;
};

TEST(tool_output, nothing_the_user_had_is_lost) {
    // Mode 0640 is set by chmod, which the umask does not alter. It differs from what a newly
    // created file usually gets (0644 with umask 022, 0600 from mkstemp), so a replacement that
    // loses the old mode is noticed.
    const auto existing = [](const std::string& folder) {
        write_file(folder + "/out.csv", precious);
        chmod((folder + "/out.csv").c_str(), 0640);
        return folder + "/out.csv";
    };
    // The link's target is relative, so it resolves from the link's own folder and not from the
    // working folder of the test.
    const auto link_to_existing = [&](const std::string& folder) {
        existing(folder);
        symlink("out.csv", (folder + "/link.csv").c_str());
        return folder + "/link.csv";
    };
    const auto new_path = [](const std::string& folder) { return folder + "/new.csv"; };
    // In the failing input "1,0\nx,0\n" the first row is good and the second is not, so the
    // failure comes after the run has accepted data. With default parameters amdem gives the real
    // part here: "2,0" becomes 2 under the header "am".
    const keep_case cases[] = {
        {"a failed run leaves an existing file as it was", existing, "1,0\nx,0\n", 1, precious,
         false},
        {"a run that succeeds replaces it", existing, "1,0\n", 0, "am\n1\n", false},
        {"a failed run creates nothing", new_path, "1,0\nx,0\n", 1, "", true},
        {"a new file", new_path, "2,0\n", 0, "am\n2\n", false},
        {"through a link, a failed run", link_to_existing, "x\n", 1, precious, false},
        {"through a link, a run that succeeds", link_to_existing, "3,0\n", 0, "am\n3\n", false},
    };
    int n = 0;
    for (const keep_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = fresh_folder("keep" + std::to_string(++n));
        const std::string out = c.make(folder);
        const outcome r = tool("run amdem --output " + out, c.input);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(exists(out), !c.gone);
        EXPECT_EQ(read_file(out), c.content);
        EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
        // Wherever out.csv was set up beforehand, its permissions must survive both a failed run
        // and a replacement. The mask 0777 removes the file type bits that st_mode also carries.
        if (exists(folder + "/out.csv")) {
            EXPECT_EQ(mode_of(folder + "/out.csv") & 0777, 0640u);
        }
        // The output must land in the file behind the link. Renaming a new file onto link.csv
        // itself would turn the link into a regular file, and this check would fail.
        if (exists(folder + "/link.csv")) {
            EXPECT_TRUE(S_ISLNK(mode_of(folder + "/link.csv", false)));
        }
    }
}

TEST(tool_output, a_fifo_or_device_is_written_directly_and_kept) {
    const std::string fifo = fresh_folder("fifo") + "/out";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Both inputs lead to the same received text. The second run stops at row 2, but the header
    // and the result of row 1 go straight into the FIFO, where nothing can be withdrawn, so
    // "am\n1\n" arrives either way.
    for (const char* input : {"1,0\n", "1,0\nx,0\n"}) {
        SCOPED_TRACE(input);
        std::string received;
        // Opening a FIFO for reading waits for a writer, and tool() returns only when the process
        // has ended, so the reader needs a thread of its own. Its loop ends when read returns 0,
        // after the last writer has closed. The join below thus relies on the tool opening the
        // FIFO.
        std::thread reader([&] {
            const int fd = open(fifo.c_str(), O_RDONLY);
            char buffer[256];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
                received.append(buffer, static_cast<std::size_t>(n));
            close(fd);
        });
        tool("run amdem --output " + fifo, input);
        reader.join();
        EXPECT_EQ(received, "am\n1\n");
        EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
    }
    // A device the run cannot write to is a failed run; the device stays.
    const outcome full = tool("run amdem --output /dev/full", "1,0\n");
    // On Linux each write to /dev/full fails with ENOSPC, which gives a write error without
    // filling a disk.
    EXPECT_EQ(full.code, 1);
    EXPECT_EQ(full.err, "ternwick-host run: /dev/full: write error: No space left on device\n");
    EXPECT_TRUE(S_ISCHR(mode_of("/dev/full")));
    // No temporary file may be made beside a device either.
    EXPECT_EQ(leftovers("/dev"), std::vector<std::string>{});
}

TEST(tool_output, refuses_to_write_over_its_input) {
    const std::string folder = fresh_folder("same");
    const std::string input = folder + "/in.csv";
    const std::string data = "1,0\n2,0\n";
    write_file(input, data);
    // A hard link is a second name for the same inode and shares no text with the first path, so
    // comparing path strings would not find this match, nor the one through the symbolic link.
    link(input.c_str(), (folder + "/hard.csv").c_str());
    symlink("in.csv", (folder + "/soft.csv").c_str());
    struct same_case {
        const char* what;
        std::string args;
        // Left empty, tool() feeds its own empty input file. When set, the shell opens the file,
        // so the tool gets a descriptor and no name to compare.
        std::string stdin_path;
    };
    const same_case cases[] = {
        {"the same path", "--input " + input + " --output " + input, ""},
        {"a hard link", "--input " + input + " --output " + folder + "/hard.csv", ""},
        {"a symbolic link", "--input " + folder + "/soft.csv --output " + input, ""},
        {"standard input from the file", "--output " + folder + "/hard.csv", input},
    };
    for (const same_case& c : cases) {
        SCOPED_TRACE(c.what);
        const outcome r = tool("run amdem " + c.args, "", "", c.stdin_path);
        // The refusal has code 2, as mistakes on the command line have, while a run that fails on
        // its data has code 1.
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(" is the input file "), std::string::npos) << r.err;
        // The first line break is also the last character, so the message is exactly one line.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(read_file(input), data);
    }
}

// An absent file reads as "", so a check with how = is and an empty text accepts both an absent
// and an empty file. The o.csv case below uses this.
struct file_check {
    const char* file;
    std::string text;
    enum { is, holds, lacks } how;  // the file is text, holds it, or does not
};

struct environment_case {
    const char* what;
    std::string command;  // run by the shell in a fresh folder, $T standing for the tool
    int code;
    std::vector<file_check> files;
};

TEST(tool_output, closed_descriptors_and_file_limits_send_nothing_to_the_wrong_place) {
    // The string ends in a blank so that each case can append its own options and redirections.
    const std::string sweep =
        "$T sweep pskdem --set M=4 --esn0 0:0:1 --min-errors 10 --chunk 1000 ";
    // 100000 rows of "1,0" make an output of 3 + 100000 * 2 = 200003 bytes, far beyond the one
    // block that ulimit -f 1 allows (512 or 1024 bytes, depending on the shell).
    const std::string rows = "awk 'BEGIN { for (i = 0; i < 100000; i++) print \"1,0\" }' >in.csv; ";
    // An open takes the lowest free descriptor number, so a tool started with 2>&- could get its
    // output file as descriptor 2 and write messages into the data. In the size limit case the
    // rows are written before the limit applies, and the parentheses confine the limit to a
    // subshell. Passing the limit raises SIGXFSZ, which kills a process by default, so the
    // expected message requires the tool to outlive it.
    const environment_case cases[] = {
        {"standard error closed: the warning is dropped, not written into the output",
         "printf '0.7,0.7,0,0\\n' | $T run edgedem --output e.csv 2>&-",
         0,
         {{"e.csv", "bit0,bit1,bit2\n1,1,1\n", file_check::is}}},
        {"standard output closed: the data has nowhere to go, and the run says so",
         "printf '1,0\\n' >in.csv; $T run amdem --input in.csv >&- 2>err",
         1,
         {{"err", "ternwick-host run: <stdout>: write error: Bad file descriptor\n",
           file_check::is},
          {"in.csv", "1,0\n", file_check::is}}},
        {"standard input closed: reading it fails, no output is made",
         "$T run amdem --output o.csv <&- 2>err",
         1,
         {{"err", "<stdin>: read error: Bad file descriptor\n", file_check::is},
          {"o.csv", "", file_check::is}}},
        {"sweep with standard output closed: the table is not appended to the store",
         sweep + "--store L >&- 2>err",
         1,
         {{"err", "ternwick-host sweep: <stdout>: write error: Bad file descriptor\n",
           file_check::holds},
          {"L", "model,parameters,bit_mapping", file_check::lacks}}},
        {"sweep with standard error closed: no progress line in the store",
         sweep + "--store L 2>&- >table.csv",
         0,
         {{"L", "SER", file_check::lacks}}},
        {"beyond the file size limit: a write error, the file as it was",
         rows + "printf 'precious\\n' >big.csv; (ulimit -f 1; exec $T run amdem --input in.csv "
                "--output big.csv 2>err)",
         1,
         {{"err", "ternwick-host run: big.csv: write error: File too large\n", file_check::is},
          {"big.csv", "precious\n", file_check::is}}},
    };
    int n = 0;
    for (const environment_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = fresh_folder("environment" + std::to_string(++n));
        // TERNWICK_TOOL_PATH is a string literal, joined to its neighbours when compiled. T is an
        // ordinary shell variable, and the status of the whole line is that of the last command in
        // c.command.
        const int status =
            std::system(("cd " + folder + " && T=" TERNWICK_TOOL_PATH " && " + c.command).c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.code);
        for (const file_check& f : c.files) {
            const std::string content = read_file(folder + "/" + f.file);
            // The other two kinds share one comparison: whether the text was found must equal
            // whether it should be held. For lacks, false is compared with false.
            if (f.how == file_check::is)
                EXPECT_EQ(content, f.text) << f.file;
            else
                EXPECT_EQ(content.find(f.text) != std::string::npos, f.how == file_check::holds)
                    << f.file << ":\n"
                    << content;
        }
        EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
    }
}

// Waits up to five seconds for cond.
bool eventually(const std::function<bool()>& cond) {
    // 500 tries with 10 ms between them make the five seconds; the call after the loop covers the
    // last sleep.
    for (int i = 0; i < 500; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

TEST(tool_output, a_signal_during_a_run_leaves_the_target_as_it_was) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal_number));
        const std::string folder = fresh_folder("signal" + std::to_string(signal_number));
        const std::string fifo = folder + "/in", out = folder + "/out.csv";
        write_file(out, precious);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The child runs the tool directly, without a shell, so pid is the tool itself and
        // receives the signal. If execl fails, _exit skips the handlers registered with atexit; a
        // plain exit would run the one that deletes the scratch folder the parent still uses.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl(TERNWICK_TOOL_PATH, TERNWICK_TOOL_PATH, "run", "amdem", "--input", fifo.c_str(),
                  "--output", out.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // This open waits until the tool has opened the FIFO for reading.
        const int writer = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(write(writer, "1,0\n2,0\n", 8), 8);
        // The run is under way once its temporary file exists; it waits for more input.
        EXPECT_TRUE(eventually([&] { return !leftovers(folder).empty(); }));
        // The writer is still open here and is closed only after waitpid. Closing it earlier would
        // give the tool an end of file, and the run could finish normally and replace the target
        // before the signal came.
        kill(pid, signal_number);
        int status = 0;
        waitpid(pid, &status, 0);
        close(writer);
        // The process must have died of the signal itself; catching it and leaving with an exit
        // code is not enough.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(read_file(out), precious);
        EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
    }
}

TEST(tool_input, a_line_is_at_most_one_mebibyte) {
    // The second line has 1048577 bytes, one more than allowed; the good first line shows that the
    // message counts lines.
    const outcome long_line = tool("run amdem", "1,0\n" + std::string((1 << 20) + 1, '7'));
    EXPECT_EQ(long_line.code, 1);
    EXPECT_EQ(long_line.err,
              "<stdin>:2: line longer than 1048576 bytes (1 MiB); is this a sample file?\n");
    // 1048573 blanks and the three bytes of "1,0" make exactly 1048576, so the limit is inclusive
    // and the line break is not counted.
    const outcome longest = tool("run amdem --raw", std::string((1 << 20) - 3, ' ') + "1,0\n");
    EXPECT_EQ(longest.code, 0) << longest.err;
    // A stream without end and without a line break ends with the same message.
    const outcome zeros = tool("run amdem --input /dev/zero");
    EXPECT_EQ(zeros.code, 1);
    EXPECT_EQ(zeros.err,
              "/dev/zero:1: line longer than 1048576 bytes (1 MiB); is this a sample file?\n");
}

TEST(tool_input, messages_escape_what_a_terminal_would_not_show) {
    struct escape_case {
        const char* what;
        std::string input;
        std::string err;
    };
    // The length 5 is needed because a std::string built from a plain literal would stop at the
    // NUL. The literals are split so that an escape does not swallow the next digit: "\02" would
    // be one byte, and "\xbf2" one overlong hex escape. In "\xff\xc3" the second byte starts a
    // two-byte character that never ends, while "\xc3\xa9" is complete and stays as it is.
    const escape_case cases[] = {
        {"a NUL",
         std::string("1,\0"
                     "2\n",
                     5),
         "<stdin>:1:3: bad value '\\02'"},
        {"a byte-order mark inside",
         "1,0\n\xef\xbb\xbf"
         "2,0\n",
         "<stdin>:2:1: bad value '\\xef\\xbb\\xbf2'"},
        {"control characters", "1,\x1b[2J\r\x7f\n", "<stdin>:1:3: bad value '\\x1b[2J\\r\\x7f'"},
        {"bytes that are not UTF-8", "1,\xff\xc3\n", "<stdin>:1:3: bad value '\\xff\\xc3'"},
        {"visible UTF-8 stays", "1,\xc3\xa9\n", "<stdin>:1:3: bad value '\xc3\xa9'"},
    };
    for (const escape_case& c : cases) {
        SCOPED_TRACE(c.what);
        const outcome r = tool("run amdem", c.input);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.err + "\n");
    }
    // tool() passes its arguments through the shell, so printf builds the name there: octal 001
    // and 033 are the bytes shown as \x01 and \x1b.
    const outcome name = tool("run amdem --input \"$(printf 'in\\001\\033.csv')\"");
    EXPECT_EQ(name.err,
              "ternwick-host run: in\\x01\\x1b.csv: cannot read: No such file or directory\n");
}

// Reads from the terminal's master side until text has arrived (or five seconds pass).
bool read_until(int master, const std::string& text, std::string& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The search covers all that was gathered so far, also by earlier calls with the same seen, so
    // text split over two reads is still found.
    while (seen.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        char buffer[256];
        // The master must be non-blocking, or this read could wait beyond the deadline. Having
        // nothing to read gives -1, which leads to another try after a pause.
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0)
            seen.append(buffer, static_cast<std::size_t>(n));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(tool_input, a_terminal_is_answered_line_by_line_and_one_ctrl_d_ends) {
    // No echo: what the terminal echoes and what the tool writes would interleave in any order.
    termios mode{};
    // cfmakeraw clears the line handling, and the lines below put back what the test needs: ICANON
    // hands input over line by line, and ONLCR turns each "\n" the tool writes into "\r\n". The
    // structure started as zeros, so the characters for end of file (Ctrl-D, 4) and interrupt
    // (Ctrl-C, 3) must be set too.
    cfmakeraw(&mode);
    mode.c_iflag = ICRNL;
    mode.c_oflag = OPOST | ONLCR;
    mode.c_lflag = ICANON | ISIG;
    mode.c_cflag |= CS8 | CREAD;
    mode.c_cc[VEOF] = 4;
    mode.c_cc[VINTR] = 3;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, &mode, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(TERNWICK_TOOL_PATH, TERNWICK_TOOL_PATH, "run", "amdem", "--set", "SEN=2",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string seen;
    ASSERT_EQ(write(master, "1,0\n", 4), 4);
    // 1 * SEN = 2 must arrive before the second line is typed, which shows that the tool does not
    // wait for the end of input. The next answer is 3 * 2 = 6.
    EXPECT_TRUE(read_until(master, "am\r\n2\r\n", seen)) << seen;
    ASSERT_EQ(write(master, "3,4\n", 4), 4);
    EXPECT_TRUE(read_until(master, "\r\n6\r\n", seen)) << seen;
    // On an empty line Ctrl-D makes the pending read return 0. It is sent once, so a tool that
    // went on reading would not end.
    ASSERT_EQ(write(master, "\x04", 1), 1);
    int status = -1;
    EXPECT_TRUE(eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
    // waitpid leaves status at -1 until the child has been collected. A tool still running is
    // killed and collected here, so the test fails instead of hanging.
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << seen;
    close(master);
}

// Progress goes to a terminal on standard error once a run has lasted a second, and never
// into the data written to a file.
TEST(tool_output, progress_reaches_the_terminal_and_not_the_file) {
    const std::string folder = fresh_folder("progress");
    const std::string fifo = folder + "/in", out = folder + "/out.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(TERNWICK_TOOL_PATH, TERNWICK_TOOL_PATH, "run", "amdem", "--input", fifo.c_str(),
              "--output", out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // The block has 65536 * 4 = 262144 bytes. The loop in write_block goes on after a short write.
    std::string block;
    for (int k = 0; k < 65536; ++k) block += "1,0\n";
    const auto write_block = [&] {
        for (std::size_t done = 0; done < block.size();) {
            const ssize_t n = write(writer, block.data() + done, block.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
    };
    write_block();
    // The pause takes the run past one second, and the second block gives it rows to process after
    // that moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    write_block();
    // Without this close the tool would wait for more input. The final count is 2 * 65536 =
    // 131072.
    close(writer);
    std::string seen;
    EXPECT_TRUE(read_until(master, "ternwick-host run: 131072 samples, done\r\n", seen)) << seen;
    int status = -1;
    EXPECT_TRUE(eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << seen;
    close(master);
    const std::string data = read_file(out);
    EXPECT_EQ(data.find("samples"), std::string::npos);
    EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 131072 + 1);  // and the header
}

}  // namespace
