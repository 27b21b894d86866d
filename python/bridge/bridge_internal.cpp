/*
 * Turns C++ exceptions, strings and start values into the forms the C entry points exchange. An
 * entry point clears the error record first, does its work in a try block and calls record_failure
 * from the catch block, which sorts the exception into a kind and a text. Text answers are cut to
 * the buffer but report the full length, so a caller can see that its buffer was too small.
 */
#include "bridge_internal.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "constellation.h"
#include "reference_host.h"

namespace ternwick::bridge {

void copy_text(const std::string& text, char* out, std::size_t size) {
    if (!out || size == 0) return;
    // Size 0 has returned already, so size - 1 cannot wrap; a buffer of 8 takes 7 characters and
    // the null.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

int copy_answer(const std::string& text, char* out, int size) {
    copy_text(text, out, static_cast<std::size_t>(size));
    return static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX));
}

void fail(ternwick_bridge_error* error, int kind, const std::string& text) {
    if (!error) return;
    error->kind = kind;
    copy_text(text, error->text, sizeof error->text);
}

void record_failure(ternwick_bridge_error* error) {
    try {
        // Rethrows the exception in flight to sort it by type; with none in flight this would end
        // the process. The handler for std::bad_alloc must stand before the one for
        // std::exception, its base.
        throw;
    } catch (const std::bad_alloc&) {
        fail(error, ternwick_bridge_out_of_memory, "out of memory");
    } catch (const host::host_out_of_memory& e) {  // recorded by a host callback
        fail(error, ternwick_bridge_out_of_memory, e.what());
    } catch (const sweep::sweep_error& e) {
        fail(error, ternwick_bridge_refused, e.what());
    } catch (const std::exception& e) {
        fail(error, ternwick_bridge_failed, e.what());
    } catch (...) {
        fail(error, ternwick_bridge_failed, "unknown failure");
    }
}

void clear(ternwick_bridge_error* error) {
    if (error) {
        error->kind = 0;
        error->text[0] = '\0';
    }
}

int copy_indexed_text(const std::vector<std::string>& all, int index, char* text, int size) {
    // A negative size is refused here because copy_answer would convert it to a huge unsigned one.
    if (index < 0 || size < 0 || static_cast<std::size_t>(index) >= all.size()) return -1;
    return copy_answer(all[static_cast<std::size_t>(index)], text, size);
}

host::stream_settings start_settings(double time_step, const double* carriers, int carrier_count) {
    host::stream_settings settings;
    settings.time_step = time_step;
    if (carriers && carrier_count > 0) settings.carriers.assign(carriers, carriers + carrier_count);
    return settings;
}

}  // namespace ternwick::bridge
