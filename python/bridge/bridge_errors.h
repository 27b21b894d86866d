// How the bridge's entry points report a failure: the error record filled in, never an
// exception across the C boundary.
#pragma once

#include <cstddef>
#include <string>

#include "ternwick_bridge.h"

namespace ternwick::bridge {

// The text, truncated to size - 1 bytes, null-terminated; nothing for a null or empty buffer.
void copy_text(const std::string& text, char* out, std::size_t size);
void fail(ternwick_bridge_error* error, int kind, const std::string& text);
// Call inside a catch block: records the exception in flight (a sweep that cannot be run as
// ternwick_bridge_refused, memory as ternwick_bridge_out_of_memory).
void record_failure(ternwick_bridge_error* error);
void clear(ternwick_bridge_error* error);

}  // namespace ternwick::bridge
