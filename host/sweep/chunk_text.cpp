/*
 * Turns a chunk request or a chunk's counts into one line of "key=value" items and back. Both
 * writers build the line by plain concatenation. Both readers split it into a map first, then take
 * each field by key and convert it strictly, so the order of items does not matter, and finish
 * with a check that nothing is left over. Text that fails a step raises sweep_error, and counts
 * must also pass a plausibility check before they are returned.
 */
#include "chunk_text.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace ternwick::sweep {

namespace {

std::string exact(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

// "key=value" items separated by single blanks; a key never repeats. Each is taken once.
class fields {
public:
    // Only the pointer to what is kept, so the string must outlive the object; the readers here
    // pass literals.
    fields(const std::string& text, const char* what) : items_(items(text, what)), what_(what) {}
    std::string take(const std::string& key) {
        const auto it = items_.find(key);
        if (it == items_.end()) throw sweep_error(std::string(what_) + " without " + key);
        std::string v = it->second;
        // Erasing the item is what lets done() see only the unknown fields; it also means that a
        // second take of the same key throws.
        items_.erase(it);
        return v;
    }
    bool has(const std::string& key) const { return items_.count(key) != 0; }
    // Throws for a field nobody took.
    void done() const {
        if (!items_.empty())
            throw sweep_error(std::string(what_) + " with an unknown field " +
                              items_.begin()->first);
    }

private:
    static std::map<std::string, std::string> items(const std::string& text, const char* what);
    std::map<std::string, std::string> items_;
    const char* what_;
};

// Splits at the first '=' of each item, so a value may itself contain one. Empty text gives an
// empty map, and the first required take then reports the missing field.
std::map<std::string, std::string> fields::items(const std::string& text, const char* what) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        const std::size_t eq = item.find('=');
        // A leading or doubled blank yields an empty item, which has no '=' and is refused here.
        // emplace reports false for a key already present, so a duplicate is refused too rather
        // than silently dropped.
        if (eq == std::string::npos || eq == 0 ||
            !out.emplace(item.substr(0, eq), item.substr(eq + 1)).second)
            throw sweep_error(std::string("not ") + what + ": '" + text.substr(0, 200) + "'");
        start = end + 1;
    }
    return out;
}

// Accepts whatever strtod consumes to the last character, including nan and inf, which counts may
// legitimately carry as noise or loss.
double number_of(const std::string& text, const std::string& key) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size())
        throw sweep_error("chunk field " + key + ": '" + text + "' is not a number");
    return v;
}

std::int64_t integer_of(const std::string& text, const std::string& key) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The test of the first character refuses the leading white space and '+' that strtoll would
    // skip. A lone '-' passes it but converts nothing, so end stays at the start and the text is
    // refused.
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE ||
        !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
        throw sweep_error("chunk field " + key + ": '" + text + "' is not a whole number");
    return v;
}

std::uint64_t unsigned_of(const std::string& text, const std::string& key) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // strtoull would accept "-1" and wrap it to 2^64 - 1, so the first character must be a digit.
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || text[0] < '0' ||
        text[0] > '9')
        throw sweep_error("chunk field " + key + ": '" + text + "' is not a whole number");
    return v;
}

}  // namespace

// Blanks separate the items, so neither the model name nor a parameter name may contain one.
std::string request_text(const chunk_request& r) {
    std::string text =
        "model=" + r.model + " esn0=" + exact(r.esn0_db) + " symbols=" + std::to_string(r.symbols) +
        " first=" + std::to_string(r.first_symbol) + " seed=" + std::to_string(r.seed) +
        " set=" + std::to_string(r.parameter_set) + " point=" + std::to_string(r.point) +
        " chunk=" + std::to_string(r.chunk_index) + " bits=" + mapping_name(r.mapping) +
        " generator=" + std::to_string(r.generator);
    for (const channel::field& f : channel::fields) {
        const double v = r.offsets.*f.member;
        // NaN is the one value unequal to itself: such an offset is left out, and the reader then
        // leaves that member as chunk_request initialises it.
        if (v == v) text += std::string(" ") + f.name + "=" + exact(v);
    }
    // Model parameters in order, each under its place so that a name may repeat.
    for (std::size_t i = 0; i < r.parameters.size(); ++i)
        text += " p" + std::to_string(i) + "=" + r.parameters[i].first + "|" +
                exact(r.parameters[i].second);
    return text;
}

chunk_request read_request_text(const std::string& text) {
    fields f(text, "a chunk request");
    chunk_request r;
    const auto take = [&](const std::string& key) { return f.take(key); };
    r.model = take("model");
    r.esn0_db = number_of(take("esn0"), "esn0");
    r.symbols = integer_of(take("symbols"), "symbols");
    r.first_symbol = integer_of(take("first"), "first");
    r.seed = unsigned_of(take("seed"), "seed");
    r.parameter_set = unsigned_of(take("set"), "set");
    r.point = unsigned_of(take("point"), "point");
    r.chunk_index = unsigned_of(take("chunk"), "chunk");
    r.mapping = mapping_of(take("bits"));
    r.generator = static_cast<int>(integer_of(take("generator"), "generator"));
    for (const channel::field& c : channel::fields)
        if (f.has(c.name)) r.offsets.*c.member = number_of(take(c.name), c.name);
    // Stops at the first missing place. With p0 and p2 but no p1, p2 is never taken and done()
    // throws, so a gap cannot shorten the list unnoticed.
    for (std::size_t i = 0; f.has("p" + std::to_string(i)); ++i) {
        const std::string key = "p" + std::to_string(i);
        const std::string v = take(key);
        // The last bar separates name from value, since a number never contains one while a name
        // may: "p1=N0|0x1p-1" gives N0 and 0.5.
        const std::size_t bar = v.rfind('|');
        if (bar == std::string::npos || bar == 0)
            throw sweep_error("chunk field " + key + ": '" + v + "' is not NAME|VALUE");
        r.parameters.emplace_back(v.substr(0, bar), number_of(v.substr(bar + 1), key));
    }
    f.done();
    return r;
}

std::string counts_text(const chunk_counts& c) {
    return "symbols=" + std::to_string(c.symbols) +
           " symbol_errors=" + std::to_string(c.symbol_errors) + " bits=" + std::to_string(c.bits) +
           " bit_errors=" + std::to_string(c.bit_errors) + " signal=" + exact(c.signal) +
           " noise=" + exact(c.noise) + " clicks=" + std::to_string(c.clicks) +
           " loss=" + exact(c.loss) + " loss_squares=" + exact(c.loss_squares);
}

// Returns the first reason that applies. The comparisons are written with NaN in mind: a NaN
// signal or loss fails its negated test, while a NaN noise passes both of its tests.
std::string implausible(const chunk_counts& c) {
    if (c.symbols <= 0) return "a chunk of " + std::to_string(c.symbols) + " symbols";
    if (c.symbol_errors < 0 || c.bits < 0 || c.bit_errors < 0 || c.clicks < 0)
        return "a negative count";
    if (c.symbol_errors > c.symbols) return "more symbol errors than symbols";
    if (c.bit_errors > c.bits) return "more bit errors than bits";
    if (c.clicks > c.symbols) return "more clicks than samples";
    // A noise energy of NaN is what a model that wrote nothing gives: a result, not a fault.
    if (!(std::isfinite(c.signal) && c.signal >= 0.0) || c.noise < 0.0 || std::isinf(c.noise))
        return "an energy that is negative or infinite";
    // A loss is never negative; an infinite one is a value of the largest magnitude on the
    // wrong side, a result.
    if (!(c.loss >= 0.0) || !(c.loss_squares >= 0.0)) return "a loss that is negative or NaN";
    return "";
}

chunk_counts read_counts_text(const std::string& text) {
    fields f(text, "chunk counts");
    chunk_counts c;
    const auto take = [&](const std::string& key) { return f.take(key); };
    c.symbols = integer_of(take("symbols"), "symbols");
    c.symbol_errors = integer_of(take("symbol_errors"), "symbol_errors");
    c.bits = integer_of(take("bits"), "bits");
    c.bit_errors = integer_of(take("bit_errors"), "bit_errors");
    c.signal = number_of(take("signal"), "signal");
    c.noise = number_of(take("noise"), "noise");
    c.clicks = integer_of(take("clicks"), "clicks");
    c.loss = number_of(take("loss"), "loss");
    c.loss_squares = number_of(take("loss_squares"), "loss_squares");
    f.done();
    // Checked only once every field has parsed, so a malformed line is reported as such and not as
    // implausible.
    const std::string why = implausible(c);
    if (!why.empty()) throw sweep_error("implausible chunk counts (" + why + "): '" + text + "'");
    return c;
}

}  // namespace ternwick::sweep
