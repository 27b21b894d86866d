/*
 * Tests a plugin library by driving its models as a simulator would and comparing the results bit
 * for bit. The parent forks one child to check the library as a whole and list the models, then
 * one child after another for each model. A child writes a line into a pipe before and after each
 * check; the parent counts these lines and so knows which check was running when a child crashed
 * or hung. Parameter names are gathered from the bytes of the library file and tried on a model,
 * and the expected answers come from the library's own range texts and from repeated runs.
 */
#include "validator.h"

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "reference_host.h"

// Present in sanitizer runtimes: the bytes the program holds, quarantine excluded.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Makes run_child leave out its address space limit, because these sanitizers reserve far more
// address space than the limit allows.
#define TERNWICK_VALIDATOR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The route for compilers that report sanitizers through __has_feature; the nested test keeps it
// away from preprocessors that do not know that name.
#define TERNWICK_VALIDATOR_SANITIZED 1
#endif
#endif

namespace ternwick::host {

// A square bracket includes its bound and a round one leaves it out: (0,1] refuses 0 and accepts
// 1. NaN fails every comparison and is therefore refused.
bool parsed_range::accepts(double v) const {
    const bool lower_ok = lower_bracket == '[' ? v >= lower : v > lower;
    return lower_ok && (upper_bracket == ']' ? v <= upper : v < upper);
}

namespace {

// The whole text must be one number. strtod would skip leading blanks, so these are refused first,
// and anything left over after the number fails the comparison with the end of the text.
bool parse_number(const std::string& text, double& value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

}  // namespace

// Reads texts such as [0,1) or (0,inf). Each early return leaves ok at its initial value; callers
// must look at ok before they use the bounds.
parsed_range parse_range(const std::string& text) {
    parsed_range r;
    // The shortest possible range, such as [0,1], has five characters. The empty text of a
    // parameter without bounds also ends here.
    if (text.size() < 5) return r;
    r.lower_bracket = text.front();
    r.upper_bracket = text.back();
    if ((r.lower_bracket != '[' && r.lower_bracket != '(') ||
        (r.upper_bracket != ']' && r.upper_bracket != ')'))
        return r;
    const std::string inner = text.substr(1, text.size() - 2);
    const std::size_t comma = inner.find(',');
    // Exactly one comma is accepted, so a decimal comma cannot be mistaken for the separator.
    if (comma == std::string::npos || inner.find(',', comma + 1) != std::string::npos) return r;
    r.ok = parse_number(inner.substr(0, comma), r.lower) &&
           parse_number(inner.substr(comma + 1), r.upper);
    return r;
}

// Collects possible parameter names from the file's bytes without loading it. Far more strings
// come out than there are parameters; discover_parameters sorts them by asking the model. A file
// that cannot be read gives an empty list.
std::vector<std::string> candidate_parameter_names(const std::string& library_path) {
    std::ifstream file(library_path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    const auto name_byte = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    constexpr std::size_t longest = 32;
    std::set<std::string> names;
    for (std::size_t end = 0; end < bytes.size(); ++end) {
        if (bytes[end] != '\0') continue;
        // Walks back from a zero byte over at most 32 name characters, which bounds the work on
        // long runs of such bytes.
        std::size_t begin = end;
        while (begin > 0 && end - begin < longest && name_byte(bytes[begin - 1])) --begin;
        // Every tail that starts with a letter is kept, because linkers may store a short string
        // as the end of a longer one, and stray bytes before a name can look like part of it.
        // AB_C1 yields AB_C1, B_C1 and C1.
        for (std::size_t s = begin; s < end; ++s)
            if (bytes[s] >= 'A' && bytes[s] <= 'Z') names.insert(bytes.substr(s, end - s));
    }
    // The set removes repeats and fixes the order, which do_object_work relies on when it picks a
    // parameter by index.
    return {names.begin(), names.end()};
}

namespace {

constexpr int largest_announced_count = 4096;  // more values per input than this: skipped
constexpr int samples_per_run = 24;
constexpr double largest_double = std::numeric_limits<double>::max();
const double quiet_nan = std::numeric_limits<double>::quiet_NaN();

// Stricter than == for zeros, where 0.0 and -0.0 differ, and looser for NaN, where two with the
// same bits agree. A run that produces NaN can thus still repeat itself.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Seventeen significant digits tell any two different doubles apart, so a reported difference is
// visible in the text.
std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Names may hold any byte; keep report lines printable.
std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        // Tabs and newlines are among the bytes written as hexadecimal, which keeps a name from
        // breaking the line format that run_child splits.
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

// ---------------------------------------------------------------------------------------------
// Child side: checks report over a pipe, one line each, written at once so that nothing is
// lost when the model crashes in the next check.

struct outcome {
    char tag;  // 'P' passed, 'F' failed, 'S' skipped
    std::string detail;
};
outcome passed() { return {'P', ""}; }
outcome failed(const std::string& detail) { return {'F', detail}; }
outcome skipped(const std::string& detail) { return {'S', detail}; }

class reporter {
public:
    // The descriptor is borrowed: run_child opens it and closes it.
    explicit reporter(int fd) : fd_(fd) {}

    // The format is tag, tab, first text, tab, second text, newline. It goes straight to write,
    // with no buffer that a crash could take along.
    void line(char tag, const std::string& a, const std::string& b = "") {
        std::string s(1, tag);
        s += '\t' + printable(a) + '\t' + printable(b) + '\n';
        // Carries on after a short write and retries after an interruption; another error drops
        // the rest of the line.
        for (std::size_t done = 0; done < s.size();) {
            const ssize_t n = ::write(fd_, s.data() + done, s.size() - done);
            if (n <= 0 && errno != EINTR) return;
            if (n > 0) done += static_cast<std::size_t>(n);
        }
    }

    // The B line goes out before the body runs. If the body crashes or hangs, no result line
    // follows, and the parent blames the check named last. Exceptions become failures, so the
    // checks after this one still run.
    void check(const std::string& name, const std::function<outcome()>& body) {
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
    }

private:
    int fd_;
};

// ---------------------------------------------------------------------------------------------
// Driving a model the way a simulator does.

struct port_format {
    int word_length, fraction_length, overflow_mode, rounding_mode, sign_mode;
};

// The full input of one run, prepared in advance so that the same values can be fed to several
// objects.
struct stimulus {
    std::vector<int> kinds;
    std::vector<port_format> formats;
    std::vector<std::vector<ternwick_complex_value>> values;  // [sample][input port]
};

std::vector<int> input_kinds(model_instance& m) {
    std::vector<int> kinds;
    for (std::size_t p = 0; p < m.inputs.size(); ++p)
        kinds.push_back(m.input_port_kind(static_cast<int>(p)));
    return kinds;
}

// The result depends only on the port kinds and the seed, so two calls with the same arguments
// give the same stimulus. That is what lets runs on different objects be compared.
stimulus make_stimulus(const std::vector<int>& kinds, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> plain(-3.0, 3.0), wide(-1000.0, 1000.0);
    std::uniform_int_distribution<int> pick(0, 9), small(-2, 2), length(1, 24), mode(0, 2);
    stimulus s;
    s.kinds = kinds;
    for (std::size_t p = 0; p < kinds.size(); ++p) {
        // Word lengths run from 1 to 24 and the fraction length from 0 to the word length, so the
        // fraction is not longer than the word.
        const int w = length(random);
        s.formats.push_back({w, std::uniform_int_distribution<int>(0, w)(random), mode(random),
                             mode(random), pick(random) % 2});
    }
    // About one value in ten is a whole number from -2 to 2, which brings in exact zeros, one in
    // ten lies within 1000 of zero, and the rest within 3.
    const auto value = [&] {
        const int k = pick(random);
        return k == 0 ? static_cast<double>(small(random)) : k == 1 ? wide(random) : plain(random);
    };
    for (int n = 0; n < samples_per_run; ++n) {
        std::vector<ternwick_complex_value> row;
        for (std::size_t p = 0; p < kinds.size(); ++p) {
            // Both parts are drawn for every port, whatever its kind, and the real part is always
            // drawn first.
            const double re = value();
            row.push_back({re, value()});
        }
        s.values.push_back(row);
    }
    return s;
}

// Everything a run shows the host, compared bit for bit.
struct run_record {
    std::vector<int> answers;         // reset, both propagations, the announced count, processes
    std::vector<double> port_values;  // output time steps and carriers after propagation
    std::vector<std::vector<output_sample>> per_call;  // what each process call wrote
    int announced = 0;
    bool processed = false;  // false when the announced count was out of reach
};

// Writes all input port properties again for each sample, not just the value, so nothing left from
// the sample before is taken over.
void apply_sample(model_instance& m, const stimulus& s, int n) {
    m.sample_index = n;
    for (std::size_t p = 0; p < m.inputs.size() && p < s.kinds.size(); ++p) {
        input_port_state& in = m.inputs[p];
        in.kind = s.kinds[p];
        const port_format& f = s.formats[p];
        in.word_length = f.word_length;
        in.fraction_length = f.fraction_length;
        in.overflow_mode = f.overflow_mode;
        in.rounding_mode = f.rounding_mode;
        in.sign_mode = f.sign_mode;
        // Each port gets its own time step and carrier, 1e-6 and 1e6 on port 0, 2e-6 and 2e6 on
        // port 1, so a model that reads the wrong port shows up in the recorded values.
        in.time_step = 1e-6 * static_cast<double>(p + 1);
        in.carrier = 1e6 * static_cast<double>(p + 1);
        in.valid = true;
        const ternwick_complex_value& v = s.values[static_cast<std::size_t>(n)][p];
        in.set(v.re, v.im);
    }
}

// Reset and propagation; answers whether process may run (the announced count is in reach).
bool begin_run(model_instance& m, const stimulus& s, run_record& r) {
    // Starts from an empty record, so a caller may hand in one that was used before.
    r = run_record{};
    apply_sample(m, s, 0);
    // Cleared so that the port values recorded below do not come from an earlier run on the same
    // object.
    for (output_port_state& out : m.outputs) out = output_port_state{};
    // The order is fixed: reset, time step, carrier, then the announced count. These four fill the
    // first slots of answers, and count_fault expects the process answers to start at index 4.
    r.answers.push_back(m.reset());
    r.answers.push_back(m.propagate_time_step());
    r.answers.push_back(m.propagate_carrier());
    for (const output_port_state& out : m.outputs) {
        r.port_values.push_back(out.time_step);
        r.port_values.push_back(out.carrier);
    }
    r.announced = m.output_samples_per_input();
    r.answers.push_back(r.announced);
    // A negative or very large count stops the run before process is called, since the output
    // could not be handled.
    r.processed = r.announced >= 0 && r.announced <= largest_announced_count;
    return r.processed;
}

void step_run(model_instance& m, const stimulus& s, int n, run_record& r) {
    apply_sample(m, s, n);
    // Emptied before the call, so that the copy stored afterwards holds the output of this call
    // alone.
    m.written.clear();
    r.answers.push_back(m.process());
    r.per_call.push_back(m.written);
}

// One complete run of 24 samples. When the announced count is out of reach, the record holds the
// first four answers and no samples.
run_record drive(model_instance& m, const stimulus& s) {
    run_record r;
    if (begin_run(m, s, r))
        for (int n = 0; n < samples_per_run; ++n) step_run(m, s, n, r);
    return r;
}

// The first difference of two runs, or empty text when they agree bit for bit. Without
// port values, what propagation set on the outputs is left out.
std::string difference(const run_record& a, const run_record& b, bool port_values = true) {
    // Covers the reset and propagation answers, the announced count and every process answer in
    // one comparison, before any output value is looked at.
    if (a.answers != b.answers) return "hook answers differ";
    for (std::size_t i = 0; port_values && i < a.port_values.size() && i < b.port_values.size();
         ++i)
        if (!same_bits(a.port_values[i], b.port_values[i]))
            return "propagated port value " + std::to_string(i) +
                   " differs: " + number(a.port_values[i]) + " against " + number(b.port_values[i]);
    if (a.per_call.size() != b.per_call.size()) return "number of processed samples differs";
    for (std::size_t n = 0; n < a.per_call.size(); ++n) {
        const auto& x = a.per_call[n];
        const auto& y = b.per_call[n];
        // Sizes are compared first, so the value loop below can index both lists.
        if (x.size() != y.size())
            return "sample " + std::to_string(n) + ": " + std::to_string(x.size()) +
                   " values against " + std::to_string(y.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i].port != y[i].port || x[i].is_complex != y[i].is_complex ||
                !same_bits(x[i].re, y[i].re) || !same_bits(x[i].im, y[i].im))
                return "sample " + std::to_string(n) + ", value " + std::to_string(i) + ": " +
                       number(x[i].re) + "," + number(x[i].im) + " against " + number(y[i].re) +
                       "," + number(y[i].im);
    }
    return "";
}

// ---------------------------------------------------------------------------------------------
// Parameters, as the library answers for the candidate names.

struct parameter {
    std::string name;
    std::string range;  // empty: no bounds
    parsed_range parsed;
};

// A candidate counts as a parameter if it has a range text, or if setting it to 0 is answered with
// anything but unknown name. A parameter without range text is kept with parsed.ok unset, and
// checks that need bounds pass over it.
std::vector<parameter> discover_parameters(const plugin_library& lib, const std::string& model,
                                           const std::vector<std::string>& candidates) {
    std::vector<parameter> found;
    // Trying the names may change this object's settings, so it is used for nothing else.
    model_instance scratch(lib, model);
    for (const std::string& name : candidates) {
        const std::string range = scratch.describe_range(name);
        if (range.empty() &&
            scratch.set_parameter(name, 0.0) == ternwick_set_parameter_unknown_name)
            continue;
        found.push_back({name, range, parse_range(range)});
    }
    return found;
}

// A value inside the range that keeps sizes and counts small: the first plain number the range
// accepts, else a limit nudged inside.
bool modest_inside(const parsed_range& r, double& value) {
    // Tried in this order, so [2,8] gives 2 because 1 and 0.5 lie outside. For (5,9) no plain
    // number fits: the lower limit 5 is refused and the next double above it is taken.
    const double plain[] = {1.0, 0.5, 2.0, 0.0, 3.0, -1.0, 10.0, 100.0, 1000.0};
    for (double v : plain)
        if (r.accepts(v)) return value = v, true;
    const double nudged[] = {r.lower, std::nextafter(r.lower, largest_double), r.upper,
                             std::nextafter(r.upper, -largest_double)};
    // Infinite limits are passed over, as a model should be run with a finite value.
    for (double v : nudged)
        if (std::isfinite(v) && r.accepts(v)) return value = v, true;
    return false;
}

struct setting {
    std::string label;
    std::string name;  // empty: construction values
    double value;
};

// Lists the settings to run: the values from construction, then for each readable range its finite
// limits and one modest value inside. A limit that the range leaves out is listed too.
std::vector<setting> count_settings(const std::vector<parameter>& params) {
    std::vector<setting> settings{{"construction", "", 0.0}};
    for (const parameter& p : params) {
        if (!p.parsed.ok) continue;
        double inside = 0.0;
        std::vector<double> values;
        if (std::isfinite(p.parsed.lower)) values.push_back(p.parsed.lower);
        if (std::isfinite(p.parsed.upper)) values.push_back(p.parsed.upper);
        if (modest_inside(p.parsed, inside)) values.push_back(inside);
        // Drops values that occurred earlier in the list. For [1,8] the values are 1, 8 and again
        // 1, so two settings remain and no run is done twice.
        for (std::size_t i = 0; i < values.size(); ++i)
            if (std::find(values.begin(), values.begin() + static_cast<long>(i), values[i]) ==
                values.begin() + static_cast<long>(i))
                settings.push_back({p.name + " = " + number(values[i]), p.name, values[i]});
    }
    return settings;
}

// The cast to unsigned char here and in the next functions is needed because the character
// functions are undefined for negative values.
std::string upper_case(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string lower_case(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
// Alternates upper and lower case, counting letters only: psk_8a becomes PsK_8A.
std::string mixed_case(std::string s) {
    bool up = true;
    for (char& c : s) {
        if (!std::isalpha(static_cast<unsigned char>(c))) continue;
        c = static_cast<char>(up ? std::toupper(static_cast<unsigned char>(c))
                                 : std::tolower(static_cast<unsigned char>(c)));
        up = !up;
    }
    return s;
}

// Names the model must not know: garbage, and near misses of each of its own names.
std::vector<std::string> unknown_names(const std::vector<parameter>& params) {
    // A near miss may happen to be another real parameter, for example when one name is another
    // plus an X; such variants are left out.
    std::set<std::string> known;
    for (const parameter& p : params) known.insert(p.name);
    std::vector<std::string> names{
        "", " ", "x", "NO_SUCH_PARAMETER", "\x7f\xff\x01", std::string(300, 'Q')};
    for (const parameter& p : params) {
        std::string first_flipped = p.name;
        first_flipped[0] = std::islower(static_cast<unsigned char>(first_flipped[0]))
                               ? static_cast<char>(std::toupper(first_flipped[0]))
                               : static_cast<char>(std::tolower(first_flipped[0]));
        // For a parameter FC this tries fc, Fc, fC, FC with a blank after or before it, FCX and F.
        // Names are not empty, so cutting the last character is possible.
        for (std::string v :
             {lower_case(p.name), mixed_case(lower_case(p.name)), first_flipped, p.name + " ",
              " " + p.name, p.name + "X", p.name.substr(0, p.name.size() - 1)})
            if (!known.count(v)) names.push_back(v);
    }
    return names;
}

// ---------------------------------------------------------------------------------------------
// The checks of one model.

// Work of one object in the concurrency check: its range texts (its first calls, so the class's
// bounds table may be built by any thread), one parameter set by its index, then a run.
struct object_work {
    std::vector<std::string> texts;
    // Stays -1 when no parameter is set, which both sides of the comparison then share.
    int set_answer = -1;
    run_record run;
    std::string error;
};

// Everything done here follows from the index: the parameter, its value and the stimulus.
// Repeating the call with the same index must therefore give the same result, whichever thread
// runs it.
object_work do_object_work(const plugin_library& lib, const std::string& model,
                           const std::vector<std::string>& candidates, int index) {
    object_work w;
    // An exception must not leave this function, because one that escapes a thread ends the whole
    // process. Its text is kept for the comparison instead.
    try {
        model_instance m(lib, model);
        std::vector<std::string> bounded;
        for (const std::string& name : candidates) {
            const std::string text = m.describe_range(name);
            if (text.empty()) continue;
            w.texts.push_back(name + "=" + text);
            bounded.push_back(name);
        }
        // One more slot than there are bounded parameters, so some objects stay unchanged: with
        // three of them, index 3 sets nothing and index 4 starts again at the first.
        const std::size_t pick = static_cast<std::size_t>(index) % (bounded.size() + 1);
        double v = 0.0;
        if (pick < bounded.size() && modest_inside(parse_range(m.describe_range(bounded[pick])), v))
            w.set_answer = m.set_parameter(bounded[pick], v);
        w.run = drive(m, make_stimulus(input_kinds(m), 1000 + static_cast<std::uint64_t>(index)));
    } catch (const std::exception& e) {
        w.error = e.what();
    }
    return w;
}

}  // namespace

void run_together(int threads, const std::function<void(int)>& work) {
    // Each thread takes one off and spins until the count is zero, so none begins its work before
    // all have been started.
    std::atomic<int> waiting{threads};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // Start together, so that first uses race.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            work(t);
        });
    // Joining before the return is required, since the threads hold references to waiting and
    // work.
    for (std::thread& t : pool) t.join();
}

// Does the work of each object on several threads, then repeats it one object at a time and
// compares. Empty text means no difference, which is also the answer when there is nothing to run.
std::string concurrent_difference(const plugin_library& lib, const std::vector<std::string>& models,
                                  const std::vector<std::string>& candidates, int threads,
                                  int objects_per_thread) {
    if (models.empty() || threads <= 0 || objects_per_thread <= 0) return "";
    const auto model_of = [&](std::size_t i) -> const std::string& {
        return models[i % models.size()];
    };
    // Sized in advance and then filled by index. With three objects per thread, thread 2 writes
    // slots 6, 7 and 8; the slots do not overlap, so no lock is needed.
    std::vector<object_work> concurrent(static_cast<std::size_t>(threads * objects_per_thread));
    run_together(threads, [&](int t) {
        for (int k = 0; k < objects_per_thread; ++k) {
            const std::size_t i = static_cast<std::size_t>(t * objects_per_thread + k);
            concurrent[i] = do_object_work(lib, model_of(i), candidates, static_cast<int>(i));
        }
    });
    // The single-threaded repeat must come second: run first, it would already have touched
    // whatever the library sets up on first use, and the threads would no longer race for it.
    for (std::size_t i = 0; i < concurrent.size(); ++i) {
        const object_work alone = do_object_work(lib, model_of(i), candidates, static_cast<int>(i));
        const object_work& c = concurrent[i];
        const std::string which = model_of(i) + " object " + std::to_string(i);
        // An error on either side ends the comparison, and both texts are shown, since one may be
        // empty.
        if (!c.error.empty() || !alone.error.empty()) return which + ": " + c.error + alone.error;
        if (c.texts != alone.texts) return which + ": range texts differ";
        if (c.set_answer != alone.set_answer) return which + ": set_parameter answers differ";
        const std::string d = difference(c.run, alone.run);
        if (!d.empty()) return which + ": " + d;
    }
    return "";
}

namespace {

// Creates the model by its name as given, in upper case and in mixed case, and expects the same
// port counts and input kinds each time.
outcome check_creation(const plugin_library& lib, const std::string& model) {
    model_instance reference(lib, model);
    const std::vector<int> kinds = input_kinds(reference);
    for (const std::string& name : {model, upper_case(model), mixed_case(model)}) {
        void* h = lib.create(name.c_str());
        if (!h) return failed("'" + name + "' gives no object");
        lib.destroy(h);
        model_instance m(lib, name);
        if (m.num_inputs() != reference.num_inputs() ||
            m.num_outputs() != reference.num_outputs() || input_kinds(m) != kinds)
            return failed("'" + name + "' gives a different model");
    }
    // Both objects are alive at once here; after a destroy, a second creation could rightly get
    // the same address again.
    void* a = lib.create(model.c_str());
    void* b = lib.create(model.c_str());
    const bool distinct = a && b && a != b;
    lib.destroy(a);
    lib.destroy(b);
    return distinct ? passed() : failed("two creations give the same object");
}

outcome check_ports(const plugin_library& lib, const std::string& model) {
    model_instance m(lib, model);
    const int in = m.num_inputs(), out = m.num_outputs();
    // Checked first, so that a nonsensical count does not drive the loops below.
    if (in < 0 || in >= 1024 || out < 0 || out >= 1024)
        return failed("port counts " + std::to_string(in) + ", " + std::to_string(out));
    for (const bool input : {true, false})
        for (int p = 0; p < (input ? in : out); ++p) {
            const int k = input ? m.input_port_kind(p) : m.output_port_kind(p);
            // The answers of these hooks are not judged; the calls only have to return without a
            // crash.
            input ? m.input_port_flag(p) : m.output_port_flag(p);
            input ? m.input_port_resistance(p) : m.output_port_resistance(p);
            if (k < 0 || k > 2)
                return failed((input ? "input " : "output ") + std::to_string(p) +
                              " answers kind " + std::to_string(k));
        }
    return passed();
}

// An object driven in lockstep with a sibling that has other parameters and other inputs
// writes what an object driven alone writes.
outcome check_independence(const plugin_library& lib, const std::string& model,
                           const std::vector<parameter>& params) {
    // Object a has changed parameters and its own inputs, b keeps its construction values, and c
    // gets the same inputs as b. State shared between objects would let a disturb b, and b would
    // then differ from c.
    model_instance a(lib, model), b(lib, model), c(lib, model);
    for (const parameter& p : params) {
        double v = 0.0;
        if (p.parsed.ok && modest_inside(p.parsed, v)) a.set_parameter(p.name, v);
    }
    const stimulus sa = make_stimulus(input_kinds(a), 101), sb = make_stimulus(input_kinds(b), 202);
    const run_record alone = drive(c, sb);
    run_record ra, rb;
    const bool a_runs = begin_run(a, sa, ra);
    const bool b_runs = begin_run(b, sb, rb);
    // The calls alternate sample by sample, so anything a leaves in shared state is met by b in
    // the very next call.
    for (int n = 0; n < samples_per_run; ++n) {
        if (a_runs) step_run(a, sa, n, ra);
        if (b_runs) step_run(b, sb, n, rb);
    }
    const std::string d = difference(rb, alone);
    return d.empty() ? passed() : failed(d);
}

// Each name is tried with an ordinary value, huge ones, NaN and negative zero, and must be called
// unknown each time: the name is judged before the value.
outcome check_unknown_names(const plugin_library& lib, const std::string& model,
                            const std::vector<parameter>& params) {
    model_instance a(lib, model), c(lib, model);
    for (const std::string& name : unknown_names(params)) {
        for (double v : {0.5, -1e300, quiet_nan, largest_double, -0.0}) {
            const int r = a.set_parameter(name, v);
            if (r != ternwick_set_parameter_unknown_name)
                return failed("'" + name + "' set to " + number(v) + " answers " +
                              std::to_string(r));
        }
        const std::string text = a.describe_range(name);
        if (!text.empty()) return failed("'" + name + "' has range text '" + text + "'");
    }
    // A refused name must also leave no trace, so the object that was offered these names has to
    // run exactly like an untouched one.
    const stimulus s = make_stimulus(input_kinds(a), 303);
    const std::string d = difference(drive(a, s), drive(c, s));
    return d.empty() ? passed() : failed("after setting unknown names: " + d);
}

// Tries each bound and its two neighbouring doubles and expects the answer that the range text
// implies. For [0,1) it expects 0 and the double just below 1 to be accepted, and 1 and the double
// just below 0 to be refused.
outcome check_range(const plugin_library& lib, const std::string& model, const parameter& p) {
    if (!p.parsed.ok) return failed("range text '" + p.range + "' does not parse");
    model_instance m(lib, model);
    for (double bound : {p.parsed.lower, p.parsed.upper})
        for (double v :
             {bound, std::nextafter(bound, HUGE_VAL), std::nextafter(bound, -HUGE_VAL)}) {
            const int expected = p.parsed.accepts(v) ? ternwick_set_parameter_accepted
                                                     : ternwick_set_parameter_out_of_range;
            const int r = m.set_parameter(p.name, v);
            if (r != expected)
                return failed(number(v) + " answers " + std::to_string(r) + " where '" + p.range +
                              "' says " + std::to_string(expected));
        }
    return passed();
}

outcome check_nan(const plugin_library& lib, const std::string& model,
                  const std::vector<parameter>& params) {
    model_instance m(lib, model);
    for (const parameter& p : params) {
        // A parameter without range text promises no bounds, so NaN is not tested on it.
        if (p.range.empty()) continue;
        // Both signs are tried, because a test on the sign could treat them differently.
        for (double v : {quiet_nan, -quiet_nan}) {
            const int r = m.set_parameter(p.name, v);
            if (r != ternwick_set_parameter_out_of_range)
                return failed(p.name + " set to " + number(v) + " answers " + std::to_string(r));
        }
    }
    return passed();
}

// Each process call writes exactly the announced number of values on every output, and on no
// other port.
std::string count_fault(const run_record& r, int outputs) {
    for (std::size_t n = 0; n < r.per_call.size(); ++n) {
        // Counted afresh for each process call, so too many values in one call cannot make up for
        // too few in the next.
        std::vector<int> counts(static_cast<std::size_t>(outputs), 0);
        for (const output_sample& w : r.per_call[n]) {
            if (w.port < 0 || w.port >= outputs)
                return "sample " + std::to_string(n) + " writes to port " + std::to_string(w.port);
            ++counts[static_cast<std::size_t>(w.port)];
        }
        for (int p = 0; p < outputs; ++p)
            if (counts[static_cast<std::size_t>(p)] != r.announced)
                return "sample " + std::to_string(n) + " writes " +
                       std::to_string(counts[static_cast<std::size_t>(p)]) + " values on output " +
                       std::to_string(p) + ", announced " + std::to_string(r.announced);
        // Slots 0 to 3 hold the answers given before the first sample, so the process answer of
        // sample n is at 4 + n.
        if (r.answers[4 + n] != 0) return "process answers " + std::to_string(r.answers[4 + n]);
    }
    return "";
}

// For each setting, one run on a new object is recorded and then used twice: its output is
// counted, and a second run on the same object must repeat it.
void check_runs(reporter& rep, const plugin_library& lib, const std::string& model,
                const std::vector<parameter>& params) {
    for (const setting& s : count_settings(params)) {
        model_instance m(lib, model);
        // The answer is not looked at. A limit that the range leaves out should be refused, and
        // the run then goes on with the construction values.
        if (!s.name.empty()) m.set_parameter(s.name, s.value);
        const stimulus input = make_stimulus(input_kinds(m), 404);
        const run_record first = drive(m, input);
        const int outputs = static_cast<int>(m.outputs.size());
        rep.check("output count (" + s.label + ")", [&] {
            if (first.announced < 0)
                return failed("announces " + std::to_string(first.announced) + " values per input");
            // A count above the limit is reported as skipped, not failed, because a large count
            // can be legitimate for this setting.
            if (!first.processed)
                return skipped("announces " + std::to_string(first.announced) +
                               " values per input");
            const std::string fault = count_fault(first, outputs);
            return fault.empty() ? passed() : failed(fault);
        });
        rep.check("reset repeats (" + s.label + ")", [&] {
            // Output properties may legitimately carry over a reset (a carrier derived at the
            // first sample is reported until the next first sample derives it again).
            const std::string d = difference(first, drive(m, input), false);
            return d.empty() ? passed() : failed("second run after reset: " + d);
        });
    }
}

std::size_t heap_in_use() {
    // A sanitizer brings its own allocator, which mallinfo2 does not see. The function is declared
    // weak, so its address is null when no such runtime is present.
    if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    // Memory in use from the heap plus blocks that were mapped separately, so large allocations
    // count as well.
    return info.uordblks + info.hblkhd;
}

// Creates, runs and destroys many objects and compares the heap before and after. The settings
// take turns, so a leak tied to one parameter value also gets its share of cycles.
outcome check_leaks(const plugin_library& lib, const std::string& model,
                    const std::vector<parameter>& params) {
    std::vector<std::pair<std::string, double>> settings{{"", 0.0}};
    for (const parameter& p : params) {
        double v = 0.0;
        if (p.parsed.ok && modest_inside(p.parsed, v)) settings.emplace_back(p.name, v);
    }
    // Filled by the first object of the warm-up and kept to the end, so the stimulus is already in
    // the heap at the first measurement.
    std::vector<stimulus> inputs;
    const auto cycles = [&](int count) {
        for (int i = 0; i < count; ++i) {
            model_instance m(lib, model);
            if (inputs.empty()) inputs.push_back(make_stimulus(input_kinds(m), 505));
            const auto& s = settings[static_cast<std::size_t>(i) % settings.size()];
            if (!s.first.empty()) m.set_parameter(s.first, s.second);
            m.describe_range(s.first);
            run_record r;
            // Four samples are enough to reach what a model allocates on its first calls, and they
            // keep thousands of cycles short.
            if (begin_run(m, inputs[0], r))
                for (int n = 0; n < 4; ++n) step_run(m, inputs[0], n, r);
        }
    };
    // A warm-up: tables built once and the allocator's own caches would otherwise be counted as a
    // leak.
    cycles(200);
    const std::size_t before = heap_in_use();
    constexpr int rounds = 3000;
    cycles(rounds);
    const std::size_t after = heap_in_use();
    // Spread over 3000 objects this is about 11 bytes each, so losing even 16 bytes per object,
    // 48000 in all, is noticed.
    constexpr std::size_t tolerance = 32 * 1024;  // allocator noise, far below one chunk a cycle
    // Written as a sum because the sizes are unsigned: a heap that has shrunk would make the
    // difference wrap to a huge number.
    if (after > before + tolerance)
        return failed(std::to_string(after - before) + " bytes more in use after " +
                      std::to_string(rounds) + " objects");
    return passed();
}

// The order matters: without a library or an object the remaining checks are not started, and the
// checks after the discovery use the parameters it found.
void check_model(reporter& rep, const std::string& path, const std::string& model,
                 const std::vector<std::string>& candidates) {
    std::unique_ptr<plugin_library> lib;
    rep.check("load", [&] {
        lib = std::make_unique<plugin_library>(path);
        return passed();
    });
    // Still null if loading threw, because reporter::check has already turned that exception into
    // a failure.
    if (!lib) return;
    bool exists = false;
    rep.check("create", [&] {
        void* h = lib->create(model.c_str());
        lib->destroy(h);
        exists = h != nullptr;
        return exists ? passed() : failed("no model of that name");
    });
    if (!exists) return;
    // First, while this process has not used the model's bounds table yet.
    rep.check("threads", [&] {
        // Eight threads with three objects each, 24 objects of this one model.
        const std::string d = concurrent_difference(*lib, {model}, candidates, 8, 3);
        return d.empty() ? passed() : failed(d);
    });
    // Filled inside the check below. If that check fails, the list stays empty and the later
    // checks run without parameters.
    std::vector<parameter> params;
    rep.check("parameters", [&] {
        params = discover_parameters(*lib, model, candidates);
        return passed();
    });
    rep.check("create in any case", [&] { return check_creation(*lib, model); });
    rep.check("ports", [&] { return check_ports(*lib, model); });
    rep.check("independent objects", [&] { return check_independence(*lib, model, params); });
    rep.check("unknown parameter names", [&] { return check_unknown_names(*lib, model, params); });
    for (const parameter& p : params)
        if (!p.range.empty())
            rep.check("range " + p.name, [&] { return check_range(*lib, model, p); });
    rep.check("NaN out of range", [&] { return check_nan(*lib, model, params); });
    check_runs(rep, *lib, model, params);
    rep.check("no leaks", [&] { return check_leaks(*lib, model, params); });
}

// Runs in the first child. Besides checking the library it tells the parent, through M lines,
// which models to check next.
void check_library(reporter& rep, const std::string& path, const std::vector<std::string>& wanted) {
    std::unique_ptr<plugin_library> lib;
    rep.check("load", [&] {
        lib = std::make_unique<plugin_library>(path);
        return passed();
    });
    if (!lib) return;
    rep.check("hook table", [&] {
        // Asking the server again must give the same pointer that the library object already holds
        // for this id.
        for (std::uint32_t id = 0; id < ternwick_hook_count; ++id)
            if (!lib->hook(id) || lib->hook_server(id) != lib->hook(id))
                return failed("hook " + std::to_string(id) + " missing or not stable");
        // The first id past the table and the largest possible id must both be answered with null.
        if (lib->hook_server(ternwick_hook_count) || lib->hook_server(0xffffffffu))
            return failed("a hook beyond the table");
        return passed();
    });
    std::vector<std::string> names;
    rep.check("model names", [&] {
        const int count = lib->model_count();
        if (count < 0) return failed("model count " + std::to_string(count));
        for (int i = 0; i < count; ++i) {
            const char* name = lib->model_name(i);
            if (!name) return failed("no name at index " + std::to_string(i));
            if (lower_case(name) != name)
                return failed(std::string("'") + name + "' is not lower case");
            // Each name must be strictly greater than the one before, which rules out duplicates
            // as well as a wrong order.
            if (!names.empty() && !(names.back() < name))
                return failed(std::string("'") + name + "' out of byte order");
            names.emplace_back(name);
        }
        return passed();
    });
    rep.check("unknown model names", [&] {
        std::vector<std::string> tries{"", " ", "no such model"};
        if (!names.empty()) tries.push_back(names.front() + " ");
        for (const std::string& t : tries) {
            // A text that happens to be a real model name is passed over, compared in lower case
            // because creation ignores case.
            if (std::find(names.begin(), names.end(), lower_case(t)) != names.end()) continue;
            void* h = lib->create(t.c_str());
            if (h) {
                lib->destroy(h);
                return failed("'" + t + "' gives an object");
            }
        }
        // Destroying null must be harmless; a crash here is charged to this check.
        lib->destroy(nullptr);
        return passed();
    });
    // Requested names are passed on as they were given. One that the library does not have fails
    // later, in the create check of its own child.
    for (const std::string& name : wanted.empty() ? names : wanted) rep.line('M', name);
}

// ---------------------------------------------------------------------------------------------
// Parent side.

struct child_report {
    std::vector<std::string> models;  // 'M' lines
};

// Holds a reference to the one summary of validate_library, so the counts of all children add up
// there.
struct tally {
    validation_summary& summary;
    std::FILE* out;
    bool verbose;
    void fail(const std::string& model, const std::string& check, const std::string& detail) {
        ++summary.failed;
        std::fprintf(out, "%s: %s%s%s\n", model.c_str(), check.c_str(), detail.empty() ? "" : ": ",
                     detail.c_str());
    }
};

// Puts the end of a child into words, or gives empty text for a normal end. The hang is tested
// first, because the kill that follows it would otherwise read as a crash.
std::string end_of(int status, bool hung, int timeout) {
    if (hung) return "hung (no end within " + std::to_string(timeout) + " s)";
    if (WIFSIGNALED(status)) return std::string("crashed (") + strsignal(WTERMSIG(status)) + ")";
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return "exited with " + std::to_string(WEXITSTATUS(status));
    return "";
}

double seconds_now() {
    timespec t{};
    // The monotonic clock does not jump when the system time is changed, so the deadline stays
    // right.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs body in a child process and tallies what it reports under the label.
child_report run_child(const std::string& label, const std::function<void(reporter&)>& body,
                       int timeout, tally& t) {
    child_report report;
    int fds[2];
    if (pipe(fds) != 0) {
        t.fail(label, "run", "no pipe");
        return report;
    }
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        t.fail(label, "run", "cannot fork");
        return report;
    }
    if (pid == 0) {
        close(fds[0]);
#ifndef TERNWICK_VALIDATOR_SANITIZED
        // A model asked for a huge size fails its allocation instead of exhausting the machine.
        const rlimit space{std::size_t{8} << 30, std::size_t{8} << 30};
        setrlimit(RLIMIT_AS, &space);
#endif
        reporter rep(fds[1]);
        body(rep);
        close(fds[1]);
        // Leaves without running the exit handlers or flushing the buffers copied from the parent.
        _exit(0);
    }
    // The parent must give up its copy of the write end; otherwise read would not see the end of
    // the pipe when the child dies.
    close(fds[1]);
    std::string buffer, running;
    // The time is for the whole child, not for each check.
    const double deadline = seconds_now() + timeout;
    bool hung = false;
    for (;;) {
        const double left = deadline - seconds_now();
        if (left <= 0) {
            hung = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // The added millisecond makes up for the cut-off fraction, so the wait does not end just
        // before the deadline and repeat. After a timeout the loop returns to the top, where the
        // deadline decides.
        const int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        char chunk[4096];
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes mean the write end is closed, as happens whether the child ended normally or
        // crashed.
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        // One read may bring several lines or part of one; an unfinished line stays in the buffer
        // until the rest arrives.
        for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
            const std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            // The name starts at index 2, after the tag and its tab. For a check called ports it
            // fills 2 to 6, the next tab is at 7, and the detail starts at 8.
            const std::size_t tab2 = line.find('\t', 2);
            const std::string name =
                line.substr(2, tab2 == std::string::npos ? std::string::npos : tab2 - 2);
            const std::string detail = tab2 == std::string::npos ? "" : line.substr(tab2 + 1);
            switch (line[0]) {
                case 'B':
                    // Remembered until a result line clears it, so at the end it names a check
                    // that began but did not finish.
                    running = name;
                    break;
                case 'P':
                    ++t.summary.passed;
                    if (t.verbose)
                        std::fprintf(t.out, "passed %s: %s\n", label.c_str(), name.c_str());
                    running.clear();
                    break;
                case 'F':
                    t.fail(label, name, detail);
                    running.clear();
                    break;
                case 'S':
                    ++t.summary.skipped;
                    std::fprintf(t.out, "skipped %s: %s: %s\n", label.c_str(), name.c_str(),
                                 detail.c_str());
                    running.clear();
                    break;
                case 'M':
                    report.models.push_back(name);
                    break;
                default:
                    break;
            }
        }
    }
    if (hung) kill(pid, SIGKILL);
    close(fds[0]);
    int status = 0;
    // Collects the child's status and keeps it from staying behind as a zombie; an interrupted
    // wait is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string end = end_of(status, hung, timeout);
    // An abnormal end counts as one failure, charged to the unfinished check, or to run when none
    // was open.
    if (!end.empty()) t.fail(label, running.empty() ? "run" : running, end);
    return report;
}

}  // namespace

// The parent reads the library as plain bytes but does not load it, so a fault in the library's
// code stays inside a child.
validation_summary validate_library(const validation_options& options, std::FILE* out) {
    validation_summary summary;
    tally t{summary, out, options.verbose};
    // Gathered once; each forked child inherits the list with the parent's memory.
    const std::vector<std::string> candidates = candidate_parameter_names(options.library_path);
    const child_report listing = run_child(
        "library", [&](reporter& rep) { check_library(rep, options.library_path, options.models); },
        options.timeout_seconds, t);
    // If the library child could not load the library or died early, the list is empty and no
    // model is checked; the failure is already counted.
    for (const std::string& model : listing.models)
        run_child(
            model,
            [&](reporter& rep) { check_model(rep, options.library_path, model, candidates); },
            options.timeout_seconds, t);
    return summary;
}

}  // namespace ternwick::host
