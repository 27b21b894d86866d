/*
 * Writes check results as tab-separated lines to a file descriptor and takes such lines apart
 * again. The reporter brackets each check with a begin line and a result line, and printable keeps
 * names and details from breaking that format.
 */
#include "report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

namespace ternwick::host::validation {

std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        // Tabs and newlines become \x09 and \x0a, so they cannot be mistaken for separators.
        if (c >= 0x20 && c < 0x7f && c != '\t') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

void reporter::line(char tag, const std::string& a, const std::string& b) {
    std::string s(1, tag);
    s += '\t' + printable(a) + '\t' + printable(b) + '\n';
    // write may take just part of the line, so the loop goes on from done. An interrupted call is
    // repeated; another error drops the rest.
    for (std::size_t done = 0; done < s.size();) {
        const ssize_t n = ::write(fd_, s.data() + done, s.size() - done);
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
    if (line.size() < 2) return r;
    r.tag = line[0];
    // The name starts at index 2, after the tag and its tab. Without a second tab the rest is all
    // name.
    const std::size_t tab2 = line.find('\t', 2);
    r.name = line.substr(2, tab2 == std::string::npos ? std::string::npos : tab2 - 2);
    r.detail = tab2 == std::string::npos ? "" : line.substr(tab2 + 1);
    return r;
}

}  // namespace ternwick::host::validation
