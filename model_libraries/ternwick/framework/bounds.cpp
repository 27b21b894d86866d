/*
 * Builds bound objects from bracket characters and limits, and joins a pair's two descriptions
 * into its range text.
 */
#include "bounds.h"

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

namespace corvane {

std::string number_text(double value) { return boost::lexical_cast<std::string>(value); }

bound_pair make_bound_pair(char lower_bracket, double lower_limit, char upper_bracket,
                           double upper_limit) {
    bound_pair pair;
    if (lower_bracket == '(')
        pair.lower = boost::make_shared<lower_bound_greater_than>(lower_limit);
    else if (lower_bracket == '[')
        pair.lower = boost::make_shared<lower_bound_greater_than_equal_to>(lower_limit);
    if (upper_bracket == ')')
        pair.upper = boost::make_shared<upper_bound_less_than>(upper_limit);
    else if (upper_bracket == ']')
        pair.upper = boost::make_shared<upper_bound_less_than_equal_to>(upper_limit);
    // With '[' and an unknown upper character only lower is set; returning a fresh pair drops it
    // too.
    if (pair.empty()) return bound_pair{};
    return pair;
}

// Needs a pair with both bounds set, since each is dereferenced.
std::string range_text(const bound_pair& pair) {
    return pair.lower->describe() + "," + pair.upper->describe();
}

}  // namespace corvane
