/*
 * Turns lists of key and text pairs into a sweep_request or a detector_choice, and checks a whole
 * request before it is run. read_request and read_detector hand each text to a small reader, which
 * throws sweep_error with the option spelled in the caller's style. Checks that need the model or
 * compare several settings wait for check_request, so a request that reads well may still be
 * refused there. esn0_of and symbol_bits then derive values from the request without storing them.
 */
#include "request.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "formatted.h"

namespace ternwick::sweep {

namespace {

struct option_name {
    const char* key;
    const char* tool;
    const char* python;
};

const option_name option_names[] = {
    {"model", "MODEL", "model"},
    {"set", "--set", "parameters"},
    {"esn0", "--esn0", "esn0_db"},
    {"ebn0", "--ebn0", "ebn0_db"},
    {"bits", "--bits", "bits"},
    {"min_errors", "--min-errors", "min_errors"},
    {"max_symbols", "--max-symbols", "max_symbols"},
    {"chunk", "--chunk", "chunk"},
    {"target_ser", "--target-ser", "target_ser"},
    {"seed", "--seed", "seed"},
    {"generator", "--generator", "generator"},
    {"confidence", "--confidence", "confidence"},
    {"store", "--store", "store"},
    {"resume", "--resume", "resume"},
};

// The spelling of an option for messages. A key outside the table comes back unchanged, so the
// message for an unknown option can still name it.
std::string shown(const std::string& key, option_style style) {
    for (const option_name& o : option_names)
        if (key == o.key) return style == option_style::tool ? o.tool : o.python;
    return key;
}

// A number written whole, as strtod reads it; false for anything else around it.
bool read_double(const std::string& text, double& value) {
    // The empty text must be ruled out before front() and back(). strtod would skip a leading
    // space, so that is refused here.
    if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // strtod must have used the whole text: "3dB" stops at the d and is refused. "inf", "nan" and
    // an overflowing "1e999" are accepted, so callers that need a finite number test for it.
    return end == text.c_str() + text.size() && end != text.c_str();
}

// The largest counts a sweep takes: far beyond any run, small enough that no sum of them
// (symbols times bits per symbol, chunk index times chunk size) leaves 64 bits.
constexpr std::int64_t most_symbols = 1000000000000000;  // 10^15

// A whole number in [least, most], written as digits or as a number with no fraction.
std::uint64_t read_whole(const std::string& text, const std::string& name, std::uint64_t least,
                         std::uint64_t most) {
    // Throws on every call, and the code below relies on it not returning.
    const auto refuse = [&]() {
        throw sweep_error(name + " must be a whole number from " + std::to_string(least) + " to " +
                          std::to_string(most) + ", not '" + text + "'");
    };
    // A single sign is skipped. An empty text or a sign alone leaves no digits, so all_digits is
    // false and read_double refuses it further down.
    std::size_t digits = text.size() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    bool all_digits = digits < text.size();
    for (std::size_t i = digits; i < text.size(); ++i)
        all_digits = all_digits && text[i] >= '0' && text[i] <= '9';
    // Plain digits are summed as integers, because a double would round values above 2^53 and a
    // seed may use all 64 bits.
    if (all_digits) {
        // A negative text can only be a zero: "-0" gives 0 where least is 0, and "-5" is refused.
        if (text[0] == '-') {
            for (std::size_t i = 1; i < text.size(); ++i)
                if (text[i] != '0') refuse();
            if (least > 0) refuse();
            return 0;
        }
        // The limit is tested after each digit, so v never exceeds most before the next
        // multiplication and 128 bits cannot overflow, however long the text. With most at
        // 18446744073709551615, the text "18446744073709551616" is refused at its last digit.
        unsigned __int128 v = 0;
        for (std::size_t i = digits; i < text.size(); ++i) {
            v = v * 10 + static_cast<unsigned>(text[i] - '0');
            if (v > most) refuse();
        }
        if (v < least) refuse();
        return static_cast<std::uint64_t>(v);
    }
    // Forms such as "1e6" or "250.0" come here and give 1000000 and 250.
    double v;
    if (!read_double(text, v) || !std::isfinite(v) || v != std::floor(v)) {
        // Read again to choose the message: "1.5" is a finite number and is told only that it must
        // be whole, while "abc" or "inf" gets the full text with the range.
        double any;
        if (read_double(text, any) && std::isfinite(any))
            throw sweep_error(name + " must be a whole number, not '" + text + "'");
        refuse();
    }
    // As a double, a most of 2^64 - 1 rounds up to 2^64, so the second comparison would let 2^64
    // itself pass. The third refuses it, since its conversion to 64 bits is undefined.
    if (v < static_cast<double>(least) || v > static_cast<double>(most) ||
        v >= 18446744073709551616.0)
        refuse();
    return static_cast<std::uint64_t>(v);
}

// Infinities and NaN pass through; the range tests on the result have to refuse them.
double read_number(const std::string& text, const std::string& name) {
    double v;
    if (!read_double(text, v)) throw sweep_error(name + ": '" + text + "' is not a number");
    return v;
}

// The items of "A,B,...", empty ones among them (each item's reader refuses those); none of "".
std::vector<std::string> comma_items(const std::string& text) {
    std::vector<std::string> items;
    if (text.empty()) return items;
    std::size_t start = 0;
    // The bound is inclusive so that a trailing comma yields a last empty item: "1," gives "1" and
    // "". After the last item start is size + 1, which ends the loop.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

// Splits one set into the channel's own settings and the model's parameters. A name that
// channel::find knows goes to the channel, so a model parameter of the same name would not be
// reached. A repeated channel name keeps its last value; repeated model names are all kept in
// order.
parameter_set read_set(const std::string& text, const std::string& name) {
    parameter_set set;
    for (const std::string& item : comma_items(text)) {
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0)
            throw sweep_error(name + " expects NAME=VALUE[,NAME=VALUE...], not '" + text + "'");
        const std::string key = item.substr(0, eq);
        // The store joins the pairs of a set with ';' into one key text, so a name holding that
        // character could make two different sets look equal.
        for (char c : key)
            if (c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '|')
                throw sweep_error(name + ": the name '" + key + "' holds a blank, ';' or '|'");
        const double value = read_number(item.substr(eq + 1), name + " " + key);
        if (const channel::field* f = channel::find(key))
            set.offsets.*f->member = value;
        else
            set.parameters.emplace_back(key, value);
    }
    return set;
}

// One colon anywhere selects the range form, which needs exactly two. For "0:10:2" they stand at 1
// and 4, giving "0", "10" and "2". An empty text gives no points and is left for check_request to
// refuse.
std::vector<double> read_points(const std::string& text, const std::string& name) {
    if (text.find(':') != std::string::npos) {
        const std::size_t a = text.find(':');
        const std::size_t b = text.find(':', a + 1);
        if (b == std::string::npos || text.find(':', b + 1) != std::string::npos)
            throw sweep_error(name + " expects START:STOP:STEP or A,B,..., not '" + text + "'");
        return point_range(read_number(text.substr(0, a), name + " START"),
                           read_number(text.substr(a + 1, b - a - 1), name + " STOP"),
                           read_number(text.substr(b + 1), name + " STEP"));
    }
    std::vector<double> points;
    for (const std::string& item : comma_items(text)) points.push_back(read_number(item, name));
    return points;
}

}  // namespace

std::vector<double> point_range(double start, double stop, double step) {
    if (!std::isfinite(start) || !std::isfinite(stop) || !std::isfinite(step))
        throw sweep_error("the Es/N0 range needs finite numbers");
    if (!(step > 0.0)) throw sweep_error("the Es/N0 step must be greater than 0");
    if (stop < start) throw sweep_error("the Es/N0 range decreases (its stop is below its start)");
    // The small addition makes up for rounding: (0.3 - 0) / 0.1 comes out just below 3 and would
    // lose the point at 0.3; with it the count is 3 and the range holds four points.
    const double count = std::floor((stop - start) / step + 1e-6);
    // Tested while still a double, because a tiny step can give a count that does not fit an int.
    if (count > 100000.0) throw sweep_error("the Es/N0 range holds too many points");
    std::vector<double> points;
    // Each point is computed from start, so rounding errors do not add up along the range.
    for (int k = 0; k <= static_cast<int>(count); ++k) points.push_back(start + k * step);
    return points;
}

// Takes the options in the order given. A repeated option replaces its earlier value, except that
// each set adds another parameter set and a second list of points is refused.
sweep_request read_request(const option_list& options, option_style style) {
    sweep_request r;
    bool have_points = false;
    for (const auto& [key, value] : options) {
        const std::string name = shown(key, style);
        if (key == "model") {
            r.model = value;
        } else if (key == "set") {
            r.sets.push_back(read_set(value, name));
        } else if (key == "esn0" || key == "ebn0") {
            // Also refuses the same axis given twice, not just a mix of the two.
            if (have_points)
                throw sweep_error("give the points once: " + shown("esn0", style) + " or " +
                                  shown("ebn0", style));
            r.points = read_points(value, name);
            r.ebn0_axis = key == "ebn0";
            have_points = true;
        } else if (key == "bits") {
            r.mapping = mapping_of(value);
        } else if (key == "min_errors") {
            r.min_errors = static_cast<std::int64_t>(read_whole(value, name, 1, most_symbols));
        } else if (key == "max_symbols") {
            r.max_symbols = static_cast<std::int64_t>(read_whole(value, name, 1, most_symbols));
        } else if (key == "chunk") {
            r.chunk = static_cast<std::int64_t>(read_whole(value, name, 1, most_symbols));
        } else if (key == "seed") {
            r.seed = read_whole(value, name, 0, std::numeric_limits<std::uint64_t>::max());
        } else if (key == "generator") {
            r.generator = static_cast<int>(read_whole(value, name, 1, newest_generator));
        } else if (key == "target_ser") {
            r.target_ser = read_number(value, name);
            // Written as a negated range so that NaN, which fails every comparison, is refused
            // too; the confidence test below does the same.
            if (!(r.target_ser >= 0.0 && r.target_ser < 1.0))
                throw sweep_error(name + " must lie in [0, 1), not '" + value + "'");
        } else if (key == "confidence") {
            r.confidence = read_number(value, name);
            if (!(r.confidence > 0.0 && r.confidence < 1.0))
                throw sweep_error(name + " must lie strictly between 0 and 1, not '" + value + "'");
        } else if (key == "store") {
            r.store = value;
        } else if (key == "resume") {
            r.resume = read_whole(value, name, 0, 1) == 1;
        } else {
            throw sweep_error("unknown sweep option '" + key + "'");
        }
    }
    if (r.model.empty()) throw sweep_error("no model to sweep");
    if (!have_points)
        throw sweep_error(shown("esn0", style) + " or " + shown("ebn0", style) +
                          " is required (START:STOP:STEP or A,B,...)");
    // Without a set option there is still one set, an empty one, so the model is swept once with
    // no parameters given.
    if (r.sets.empty()) r.sets.emplace_back();
    return r;
}

// Here a second set replaces the first instead of adding one, and a missing model is not refused.
detector_choice read_detector(const option_list& options, option_style style) {
    detector_choice d;
    for (const auto& [key, value] : options) {
        if (key == "model")
            d.model = value;
        else if (key == "set")
            d.set = read_set(value, shown(key, style));
        else if (key == "bits")
            d.mapping = mapping_of(value);
        else
            throw sweep_error("unknown option '" + key + "' for a detector");
    }
    return d;
}

void check_request(const sweep_request& r) {
    if (r.sets.empty()) throw sweep_error("no parameter set to sweep");
    const std::string axis = r.ebn0_axis ? "Eb/N0" : "Es/N0";
    if (r.points.empty()) throw sweep_error("the " + axis + " range holds no point");
    for (std::size_t i = 0; i < r.points.size(); ++i) {
        if (!std::isfinite(r.points[i]))
            throw sweep_error(axis + " " + formatted("%g", r.points[i]) +
                              " dB is not a finite number");
        // Equal neighbours are refused as well as falling ones, so no point occurs twice.
        if (i > 0 && !(r.points[i] > r.points[i - 1]))
            throw sweep_error("the " + axis + " points must increase (" +
                              formatted("%g", r.points[i - 1]) + " then " +
                              formatted("%g", r.points[i]) + ")");
    }
    // symbol_bits is 0 for an analog model, so the conversion in esn0_of would take the logarithm
    // of 0.
    if (r.ebn0_axis && is_analog(r.model))
        throw sweep_error("an Eb/N0 axis needs a symbol model; " + r.model +
                          " takes its CNR as Es/N0");
    if (r.mapping == bit_mapping::gray && is_analog(r.model))
        throw sweep_error("a bit mapping counts the bits of symbol models, not " + r.model);
    if (r.min_errors < 1) throw sweep_error("min_errors must be at least 1");
    if (r.max_symbols < 1) throw sweep_error("max_symbols must be at least 1");
    if (r.chunk < 1) throw sweep_error("a chunk must hold at least 1 symbol");
    for (const parameter_set& s : r.sets) {
        const channel& c = s.offsets;
        // NaN marks a channel setting that was not given, so only infinities are refused here.
        for (const channel::field& f : channel::fields)
            if (std::isinf(c.*f.member))
                throw sweep_error(std::string("the channel setting ") + f.name + " must be finite");
        if (is_analog(r.model)) {
            check_analog(r.model, s.parameters, c);
            continue;
        }
        // The scheme is dropped at once; the call is made for the errors it throws on the model,
        // its parameters or the mapping.
        symbol_scheme::make(r.model, s.parameters, r.mapping);
        // A value equal to itself is not NaN, so it was given. Symbol models take only the phase
        // and frequency offsets.
        for (const channel::field& f : channel::fields)
            if (c.*f.member == c.*f.member && f.member != &channel::phase_offset &&
                f.member != &channel::frequency_offset)
                throw sweep_error(std::string(f.name) + " sets the analog sweeps only, not " +
                                  r.model);
    }
}

// With 4 bits a symbol, an Eb/N0 of 10 dB becomes about 16.02 dB. Both indices must lie within the
// request, as neither is checked.
double esn0_of(const sweep_request& r, std::size_t set, std::size_t point) {
    const double p = r.points[point];
    return r.ebn0_axis ? p + 10.0 * std::log10(static_cast<double>(symbol_bits(r, set))) : p;
}

// Builds the set's scheme on each call just to ask its bits; an analog model returns before sets
// is touched.
int symbol_bits(const sweep_request& r, std::size_t set) {
    if (is_analog(r.model)) return 0;
    return symbol_scheme::make(r.model, r.sets[set].parameters)->bits();
}

}  // namespace ternwick::sweep
