/*
 * Turns a command's arguments into a parsed_line, following the command's declaration, and runs
 * the command's body with it. run_declared drives this: parse_line checks the arguments, help_text
 * is printed in place of running the body when help is asked for, and standard output is flushed
 * before the exit code is settled. Values stay text under their option's name once check_value has
 * tried them, and the getters convert them on demand. Library paths come from --lib or else
 * library_without_option, and library_of picks among several by model.
 */
#include "command_line.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli_support.h"

namespace ternwick::tool {

namespace {

// Options every command takes; they are listed last in every help text.
const option_decl library_option{"--lib", value_kind::text, "PATH",
                                 "the model library (default: $TERNWICK_LIBRARY, else the\n"
                                 " libraries installed beside this tool: a model is looked\n"
                                 " up in libternwick.so, then in libternwick_soft.so)"};
// Serves help_text alone: parse_line looks for --help and -h before any option is looked up, so
// find_option does not know it.
const option_decl help_option{"--help", value_kind::flag, nullptr,
                              "print this help and exit (also -h)"};

// The command's own options come first, so one named --lib would hide the shared one. The pointer
// leads into decl or to library_option, so decl must outlive it; null means unknown.
const option_decl* find_option(const command_decl& decl, const std::string& name) {
    for (const option_decl& o : decl.options)
        if (name == o.name) return &o;
    if (name == library_option.name) return &library_option;
    return nullptr;
}

// A value checked against its kind; the message names the option and the value.
void check_value(const option_decl& o, const std::string& value) {
    // Bad values are refused here, before the body runs. The parsed result is dropped, and
    // number() and count() read the stored text again.
    if (o.kind == value_kind::number) {
        parse_number_or_usage(value, o.name);
    } else if (o.kind == value_kind::count) {
        long n = 0;
        if (!parse_count(value, n))
            throw usage_error(std::string(o.name) + ": '" + value +
                              "' is not a whole number from 1 to 2147483647");
    }
}

}  // namespace

// For a repeated option the last value counts. back() has an element to answer, since parse_line
// adds a value to each list it makes.
std::string parsed_line::text(const std::string& name, const std::string& fallback) const {
    const auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second.back();
}

double parsed_line::number(const std::string& name, double fallback) const {
    return has(name) ? parse_number_or_usage(text(name), name) : fallback;
}

// n starts as the fallback, and parse_count leaves it so when it refuses the text.
long parsed_line::count(const std::string& name, long fallback) const {
    long n = fallback;
    if (has(name)) parse_count(text(name), n);
    return n;
}

std::vector<std::string> parsed_line::all(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

parsed_line parse_line(const command_decl& decl, const arguments& args, bool& help) {
    help = false;
    // A first pass looks for help alone, so that it is answered even when other arguments are
    // wrong or operands are lacking. The line returned with it is empty, library paths included,
    // so callers must test help before using the line.
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
            help = true;
            return {};
        }
    }
    parsed_line line;
    bool operands_only = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone - and an empty argument are operands. Other words with a leading minus are taken
        // for options, so an operand like -5 has to follow --.
        if (operands_only || a == "-" || a.empty() || a[0] != '-') {
            line.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            operands_only = true;
            continue;
        }
        // "--name=value" or "--name value".
        const std::size_t eq = a.find('=');
        // Only the first = splits: --x=a=b gives the name --x and the value a=b. Without one, eq
        // is npos and substr takes the whole argument.
        const std::string name = a.substr(0, eq);
        const option_decl* o = find_option(decl, name);
        if (!o)
            throw usage_error("unknown option '" + name + "' (see ternwick-host " + decl.name +
                              " --help)");
        std::string value;
        if (o->kind == value_kind::flag) {
            if (eq != std::string::npos)
                throw usage_error(std::string(o->name) + " takes no value");
        } else if (eq != std::string::npos) {
            value = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, so a negative number can follow
            // its option. The increment keeps the loop from reading it a second time.
            value = args[++i];
        } else {
            throw usage_error(std::string(o->name) + " needs a value (" + o->value_name + ")");
        }
        check_value(*o, value);
        // A flag adds its empty value too, which is what records that it was given.
        std::vector<std::string>& values = line.values_[o->name];
        if (!values.empty() && !o->repeatable)
            throw usage_error(std::string(o->name) + " is given twice");
        values.push_back(value);
    }
    if (line.operands.size() < decl.min_operands)
        throw usage_error(std::string("missing ") + decl.operands + " (ternwick-host " + decl.name +
                          " " + decl.operands + " ...)");
    // npos means no upper limit. The argument named is the first one too many: operands[1] when
    // the maximum is 1.
    if (decl.max_operands != std::string::npos && line.operands.size() > decl.max_operands)
        throw usage_error("unexpected argument '" + line.operands[decl.max_operands] + "'");
    line.library = line.has("--lib") ? line.text("--lib") : library_without_option();
    // $TERNWICK_LIBRARY stands for where the main library is, with its companions beside it;
    // --lib names the one library to use.
    line.libraries = line.has("--lib") ? std::vector<std::string>{line.library}
                                       : host::shipped_libraries(line.library);
    return line;
}

std::string help_text(const command_decl& decl) {
    std::string text = std::string("usage: ternwick-host ") + decl.name;
    if (*decl.operands) text += std::string(" ") + decl.operands;
    text += " [OPTION]...\n\n";
    text += decl.description;
    text += "\noptions:\n";
    std::vector<const option_decl*> all;
    for (const option_decl& o : decl.options) all.push_back(&o);
    all.push_back(&library_option);
    all.push_back(&help_option);
    for (const option_decl* o : all) {
        std::string left = std::string("  ") + o->name;
        if (o->value_name) left += std::string(" ") + o->value_name;
        if (o->repeatable) left += "...";
        const std::size_t column = 24;
        // "  --lib PATH" has 12 characters and gets 12 blanks. At 24 or more the help moves to the
        // next line, so the two never touch.
        left += left.size() < column ? std::string(column - left.size(), ' ')
                                     : "\n" + std::string(column, ' ');
        // Continuation lines of the help start with a blank and line up under the first.
        std::string help = o->help;
        // The two characters found become a newline and 24 blanks. Stepping on by 24 lands on the
        // last of these blanks; without the step the same newline would be found again forever.
        for (std::size_t at = 0; (at = help.find("\n ", at)) != std::string::npos; at += column)
            help.replace(at, 2, "\n" + std::string(column, ' '));
        text += left + help + "\n";
    }
    if (*decl.epilogue) text += std::string("\n") + decl.epilogue;
    return text;
}

bool flush_stdout(const char* command) {
    // fflush can succeed although an earlier write failed; ferror still tells, but that write's
    // errno may be long gone. Clearing errno keeps a stale, unrelated code out of the message, and
    // EIO stands in when none is set.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    const int error = errno ? errno : EIO;
    print_error(command, std::string("standard output: write error: ") + std::strerror(error));
    return false;
}

int run_declared(const command_decl& decl, const arguments& args,
                 const std::function<int(const parsed_line&)>& body) {
    // Parsing runs inside run_command_body too, so a usage_error from parse_line is reported like
    // one from the body.
    int code = run_command_body(decl.name, [&] {
        bool help = false;
        const parsed_line line = parse_line(decl, args, help);
        if (help) {
            std::fputs(help_text(decl).c_str(), stdout);
            return static_cast<int>(exit_ok);
        }
        return body(line);
    });
    // A failure already said is not said twice when standard output cannot be written either.
    if (code != exit_ok)
        std::fflush(stdout);
    else if (!flush_stdout(decl.name))
        code = exit_failure;
    // A body that succeeded still ends with exit_failure if its output could not be written, for
    // instance to a full disk.
    return code;
}

std::string parsed_line::library_of(const std::string& model) const {
    // A single library is answered without being opened. With several, each is opened in order
    // until one lists the model, so the first match wins; nothing is remembered between calls.
    if (libraries.size() > 1)
        for (const std::string& path : libraries) {
            try {
                host::plugin_library library(path);
                for (const std::string& name : library.model_names())
                    if (host::same_model_name(name, model)) return path;
            } catch (const host::host_error&) {
                // A companion that cannot be used offers no model; the main one says why.
            }
        }
    return libraries.empty() ? library : libraries.front();
}

std::string library_without_option() {
    const char* env = std::getenv("TERNWICK_LIBRARY");
    if (env && *env) return env;
    // The libternwick.so built or installed beside this tool: ../lib from its own folder.
    char self[PATH_MAX];
    // readlink writes no terminating null, so the path is built from the length n.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "libternwick.so";
    const std::string path(self, static_cast<std::size_t>(n));
    // /opt/t/bin/ternwick-host gives /opt/t/bin/../lib/libternwick.so.
    return path.substr(0, path.find_last_of('/')) + "/../lib/libternwick.so";
}

}  // namespace ternwick::tool
