// A chunk request and its counts as text, so a front end carries them to any worker and back
// without knowing a field: "model=pskdem esn0=0x1.8p+2 ... M=0x1p+3", and
// "symbols=100000 symbol_errors=12 ...". Numbers are written exactly (hexadecimal floating
// point, decimal integers) and read strictly.
#pragma once

#include <string>

#include "chunk.h"

namespace ternwick::sweep {

std::string request_text(const chunk_request& request);
// Throws sweep_error naming what is wrong.
chunk_request read_request_text(const std::string& text);

std::string counts_text(const chunk_counts& counts);
// Throws sweep_error for text that is not counts, or counts no chunk can have (errors above
// symbols, negative or fractional counts, energies that are not finite and non-negative).
chunk_counts read_counts_text(const std::string& text);
// The same check on counts read elsewhere; empty when they are plausible, else why not.
std::string implausible(const chunk_counts& counts);

}  // namespace ternwick::sweep
