// A number through a printf pattern, as the sweep's texts write numbers.
#pragma once

#include <cstdio>
#include <string>

namespace ternwick::sweep {

inline std::string formatted(const char* pattern, double v) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, v);
    return text;
}

}  // namespace ternwick::sweep
