// Products, sums and differences with a fixed first operand. When both operands are NaN the
// result carries the first one's sign and payload (x86), and the compiler may swap the
// operands of + and × wherever it likes, differently from one build of a model to the next.
// The models that turn their input by a phase compute through these, so a NaN they put out
// is the same whatever code is inlined around them.
#pragma once

namespace corvane::tovask {

#if defined(__x86_64__) && defined(__SSE2__)
inline double pinned_mul(double first, double second) {
    asm("mulsd %1, %0" : "+x"(first) : "x"(second));
    return first;
}
inline double pinned_add(double first, double second) {
    asm("addsd %1, %0" : "+x"(first) : "x"(second));
    return first;
}
inline double pinned_sub(double first, double second) {
    asm("subsd %1, %0" : "+x"(first) : "x"(second));
    return first;
}
#else
// Elsewhere NaN propagation follows the machine's own rule; the values are the same.
inline double pinned_mul(double first, double second) { return first * second; }
inline double pinned_add(double first, double second) { return first + second; }
inline double pinned_sub(double first, double second) { return first - second; }
#endif

}  // namespace corvane::tovask
