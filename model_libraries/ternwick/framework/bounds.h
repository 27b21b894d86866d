// Parameter bounds: four bound kinds, the pair a parameter carries, and its range text.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

namespace corvane {

// Number text of a double as boost::lexical_cast writes it: "nan", "-nan", "inf", "-inf",
// otherwise %.17g ("0.10000000000000001", "1.7976931348623157e+308", "-0").
std::string number_text(double value);

struct bound_base {
    virtual ~bound_base() = default;
    virtual std::string describe() const { return std::string(); }
    virtual bool accepts(double) const { return false; }
};

struct lower_bound_greater_than final : bound_base {
    explicit lower_bound_greater_than(double l) : limit(l) {}
    std::string describe() const override { return "(" + number_text(limit); }
    bool accepts(double v) const override { return v > limit; }
    const double limit;
};

struct lower_bound_greater_than_equal_to final : bound_base {
    explicit lower_bound_greater_than_equal_to(double l) : limit(l) {}
    std::string describe() const override { return "[" + number_text(limit); }
    bool accepts(double v) const override { return v >= limit; }
    const double limit;
};

struct upper_bound_less_than final : bound_base {
    explicit upper_bound_less_than(double l) : limit(l) {}
    std::string describe() const override { return number_text(limit) + ")"; }
    bool accepts(double v) const override { return v < limit; }
    const double limit;
};

struct upper_bound_less_than_equal_to final : bound_base {
    explicit upper_bound_less_than_equal_to(double l) : limit(l) {}
    std::string describe() const override { return number_text(limit) + "]"; }
    bool accepts(double v) const override { return v <= limit; }
    const double limit;
};

// Lower bound, then upper bound; both set or both empty.
struct bound_pair {
    boost::shared_ptr<const bound_base> lower;
    boost::shared_ptr<const bound_base> upper;

    bool empty() const { return !lower || !upper; }
    // Lower bound asked first; the upper only when the lower accepts.
    bool accepts(double value) const { return lower->accepts(value) && upper->accepts(value); }
};

// '(' or '[' for the lower bound, ')' or ']' for the upper; any other character gives an
// empty pair (neither bound survives).
bound_pair make_bound_pair(char lower_bracket, double lower_limit, char upper_bracket,
                           double upper_limit);

// "<lower describe>,<upper describe>", e.g. "[-180,180)".
std::string range_text(const bound_pair& pair);

}  // namespace corvane
