// What the bridge's sources share: how an entry point reports a failure (the error record
// filled in, never an exception across the C boundary), and the model behind a handle.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "reference_host.h"
#include "stream_runner.h"
#include "ternwick_bridge.h"

// How a source defines an entry point of ternwick_bridge.h: with C linkage, so that a
// definition that differs from its declaration fails to compile instead of exporting nothing.
#define TERNWICK_BRIDGE extern "C" TERNWICK_BRIDGE_API

namespace ternwick::bridge {

// The text, truncated to size - 1 bytes, null-terminated; nothing for a null or empty buffer.
void copy_text(const std::string& text, char* out, std::size_t size);
// The text copied as copy_text does into a buffer of size >= 0 bytes, answering its full
// length.
int copy_answer(const std::string& text, char* out, int size);
void fail(ternwick_bridge_error* error, int kind, const std::string& text);
// Call inside a catch block: records the exception in flight (a sweep that cannot be run as
// ternwick_bridge_refused, memory as ternwick_bridge_out_of_memory).
void record_failure(ternwick_bridge_error* error);
void clear(ternwick_bridge_error* error);
// Text index of all copied as copy_text does, answering its full length; -1 for an index
// outside all or a negative size.
int copy_indexed_text(const std::vector<std::string>& all, int index, char* text, int size);

// A stream's start as a front end gives it: the input ports' time step and carrier_count
// carriers (none: carrier 0).
host::stream_settings start_settings(double time_step, const double* carriers, int carrier_count);

// The model instance behind a model handle of ternwick_bridge_create, for the other entry
// points over the same model (the array calls).
host::model_instance& instance_of(void* model);

}  // namespace ternwick::bridge
