// The quadrant decision of the differential QPSK detector on the product w of a symbol and the
// conjugate of the previous one: 0 to 3 for the quadrants (+, +), (−, +), (+, −), (−, −), and 3
// for a product on an axis, at zero or NaN (every test is strict).
#pragma once

namespace corvane::tovask {

// The plain chain of tests.
inline double dqpsk_symbol_literal(double w_re, double w_im) {
    double number = 3.0;
    if (w_re > 0.0 && w_im > 0.0)
        number = 0.0;
    else if (w_re < 0.0 && w_im > 0.0)
        number = 1.0;
    else if (w_re > 0.0 && w_im < 0.0)
        number = 2.0;
    return number;
}

// The same numbers without a branch: noisy symbols would mispredict the chain.
inline double dqpsk_symbol(double w_re, double w_im) {
    const int re_positive = w_re > 0.0, re_negative = w_re < 0.0;
    const int im_positive = w_im > 0.0, im_negative = w_im < 0.0;
    const int number = 3 - 3 * (re_positive & im_positive) - 2 * (re_negative & im_positive) -
                       (re_positive & im_negative);
    return static_cast<double>(number);
}

}  // namespace corvane::tovask
