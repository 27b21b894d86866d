#include "report.h"

#include <unistd.h>

#include <cerrno>
#include <exception>

namespace ternwick::host::validation {

namespace {

std::string escaped(const std::string& s) {
    std::string out;
    for (const char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string unescaped(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    }
    return out;
}

}  // namespace

void reporter::line(char tag, const std::string& a, const std::string& b) {
    const std::string s =
        channel_.nonce + '\t' + tag + '\t' + escaped(a) + '\t' + escaped(b) + '\n';
    for (std::size_t done = 0; done < s.size();) {
        const ssize_t n = ::write(channel_.fd, s.data() + done, s.size() - done);
        if (n <= 0 && errno != EINTR) return;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
}

bool reporter::check(const std::string& name, const std::function<outcome()>& body) {
    // Sent before body runs, so that after a crash the last line names the check.
    line('B', name);
    outcome o;
    try {
        o = body();
    } catch (const std::exception& e) {
        o = failed(std::string("exception: ") + e.what());
    } catch (...) {
        o = failed("exception");
    }
    line(o.tag, name, o.detail);
    return o.tag == 'P';
}

report_line parse_report_line(const std::string& line) {
    report_line r;
    if (line.size() < 2 || line[1] != '\t') return r;
    r.tag = line[0];
    const std::size_t tab = line.find('\t', 2);
    r.name = unescaped(line.substr(2, tab == std::string::npos ? std::string::npos : tab - 2));
    r.detail = tab == std::string::npos ? "" : unescaped(line.substr(tab + 1));
    return r;
}

}  // namespace ternwick::host::validation
