// The guard every hook's work runs under: nothing reaches the host as an exception. One that
// escapes (memory exhaustion, or a host callback that throws) gives the caller's fallback.
// An unwind that is no C++ exception (it has no type) is not the library's to stop: the forced
// unwind of a host thread cancelled inside a callback passes on to the host's cleanup, so the
// guards are not noexcept.
#pragma once

#include <cxxabi.h>

namespace corvane::tovask {

template <class R, class F>
R guarded(R fallback, F&& body) {
    try {
        return body();
    } catch (...) {
        if (!abi::__cxa_current_exception_type()) throw;
        return fallback;
    }
}

template <class F>
void guarded_void(F&& body) {
    try {
        body();
    } catch (...) {
        if (!abi::__cxa_current_exception_type()) throw;
    }
}

}  // namespace corvane::tovask
