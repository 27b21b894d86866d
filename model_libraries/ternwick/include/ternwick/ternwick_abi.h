/* ternwick binary interface: the one contract between the model library and any host.
 * \file
 *
 * x86-64 Linux, System V calling convention. `bool` is one byte (0 false, 1 true), `int` is
 * 32 bits. Both the library and every host (the reference host included) include this header;
 * it compiles alone as C99 and later and as C++11 and later.
 *
 * Lifecycle, seen from the host:
 *   1. dlopen the library; resolve the eight exports below by name (or link it and call them).
 *   2. Fetch hooks 0..32 once with get_model_hook_server; they serve every model object.
 *   3. get_element_handle(name) -> handle; install callbacks with hook 24.
 *   4. Set parameters (hook 28), query ports (0..7), reset (19), propagate (13, 14),
 *      then call hook 17 (process) once per simulation sample.
 *   5. destroy_element(handle).
 *
 * Context tags used below:
 *   [any time]            may be called at any time after load, from any thread.
 *   [object]              one object is driven by one thread at a time; different objects may
 *                         run on different threads at once.
 *   [needs callbacks: …]  the host callbacks the call may use; a missing one is never called
 *                         (a read answers 0, a write or set is dropped).
 *
 * Nothing crosses this boundary as an exception: failures show as null, false, empty text or
 * the result codes documented per entry.
 *
 * Routing callbacks. A callback receives no context pointer: only the port (and values) of the
 * call. A host that drives more than one object tells them apart by the thread: it keeps a
 * thread_local "current object", sets it to the object just before each hook call on that
 * object and restores the previous value when the hook returns (restoring, not clearing, keeps
 * nested calls right). Every callback runs on the thread of the hook that caused it and before
 * that hook returns, so the callback finds its object there. The reference host does exactly
 * this (host/reference_host.cpp: call_scope).
 *
 * Calls from inside a callback. While a callback runs, the library is in the middle of an
 * operation of the calling object. From a callback a host may call
 *   - every export except destroy_element of the calling object;
 *   - every hook on other objects, and destroy_element of other objects (the library keeps no
 *     shared mutable state; the host's own current-object routing must then nest);
 *   - on the calling object, only the read-only queries: hooks 0..7, 23 and 29..31.
 *
 * It must not
 *   - destroy the calling object (destroy_element from, say, a write callback frees the object
 *     under the running operation: a use-after-free);
 *   - call any other hook on the calling object (8..22, 24..28, 32): the operation in progress
 *     would continue on state changed under it;
 *   - leave the callback by a C++ exception or longjmp. An exception is caught by the hook,
 *     which then gives its neutral answer with the step's remaining writes missing; catch inside
 *     the callback and report after the hook returns. Thread cancellation (pthread_cancel at a
 *     cancellation point inside a callback) is supported: the forced unwind passes through the
 *     library's hooks to the host's cleanup handlers.
 *
 * Units. A time step is the interval between two samples of a port; a carrier is a frequency
 * in the reciprocal unit (seconds and hertz as a rule; any reciprocal pair works), so that
 * 2π × carrier × time step × n is a phase in radians, n being the sample index of callback 14.
 * fmdem's output is in carrier units per unit of "SEN".
 */
#ifndef TERNWICK_ABI_H
#define TERNWICK_ABI_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* ------------------------------------------------------------------------------------------ */
/* Version: the only place it is written. get_version answers TERNWICK_VERSION; the build,    */
/* the CMake and pkg-config packages and the Python package take theirs from here.           */
/* ------------------------------------------------------------------------------------------ */

#define TERNWICK_VERSION_MAJOR 4
#define TERNWICK_VERSION_MINOR 0
#define TERNWICK_VERSION_REVISION 0

/* The int get_version answers for a version: major in bits 16 and up, minor and revision in a
 * byte each, so versions compare as ints. */
#define TERNWICK_VERSION_OF(major, minor, revision) (((major) << 16) | ((minor) << 8) | (revision))
#define TERNWICK_VERSION \
    TERNWICK_VERSION_OF(TERNWICK_VERSION_MAJOR, TERNWICK_VERSION_MINOR, TERNWICK_VERSION_REVISION)

/* Marks the eight exports; the library's definitions carry it too. */
#if defined(__GNUC__) || defined(__clang__)
#define TERNWICK_EXPORT __attribute__((visibility("default")))
#else
#define TERNWICK_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------ */
/* Shared value types                                                                         */
/* ------------------------------------------------------------------------------------------ */

/* A complex sample: real part, then imaginary part. Returned by value from callback 0. */
typedef struct ternwick_complex_value {
    double re;
    double im;
} ternwick_complex_value;

/* Kind of a sample and of a port. Any code other than 0 and 1 read from an input is treated
 * as fixed-point. A port's kind (hooks 4, 5) says what it carries; the library still asks
 * callback 18 for the kind of every input sample, and a complex output port may receive
 * real writes (callback 3, meaning the value x + 0j): edgedem's output is one. */
typedef enum ternwick_sample_kind {
    ternwick_sample_kind_real = 0,
    ternwick_sample_kind_complex = 1,
    ternwick_sample_kind_fixed_point = 2
} ternwick_sample_kind;

/* Result codes of set_parameter (hook 28). */
typedef enum ternwick_set_parameter_result {
    ternwick_set_parameter_accepted = 0,     /* known name, value stored and within its bounds */
    ternwick_set_parameter_unknown_name = 1, /* no numeric parameter of that name; nothing stored */
    ternwick_set_parameter_out_of_range = 2  /* outside its bounds; stored and used all the same */
} ternwick_set_parameter_result;

/* ------------------------------------------------------------------------------------------ */
/* Exports (C linkage, undecorated). These eight are the library's only dynamic symbols.      */
/* Each has a pointer type for hosts that resolve it with dlsym.                              */
/* ------------------------------------------------------------------------------------------ */

/* [any time] Static text "Release". */
TERNWICK_EXPORT const char* get_build_type(void);
typedef const char* (*ternwick_get_build_type_fn)(void);

/* [any time] Static text "msvc". */
TERNWICK_EXPORT const char* get_compiler_name(void);
typedef const char* (*ternwick_get_compiler_name_fn)(void);

/* [any time] TERNWICK_VERSION of the library: 0x40000 (262144). */
TERNWICK_EXPORT int get_version(void);
typedef int (*ternwick_get_version_fn)(void);

/* [any time] Number of registered models (11 in this library). */
TERNWICK_EXPORT int num_models_supported(void);
typedef int (*ternwick_num_models_supported_fn)(void);

/* [any time] Registered (lower-case) name at position index, in byte order of the names; the
 * text lives until unload. Null for an index outside 0 .. num_models_supported() - 1. */
TERNWICK_EXPORT const char* model_name(int index);
typedef const char* (*ternwick_model_name_fn)(int index);

/* [any time] A new model object for name (ASCII case ignored), or null when no model has that
 * name or the object cannot be made. use_sized, first and second select sized models, of
 * which this library has none. The host owns the handle until destroy_element. */
TERNWICK_EXPORT void* get_element_handle(const char* name, bool use_sized, int first, int second);
typedef void* (*ternwick_get_element_handle_fn)(const char* name, bool use_sized, int first,
                                                int second);

/* [object] Destroys a handle from get_element_handle; null does nothing. Never from a callback
 * of the same object. */
TERNWICK_EXPORT void destroy_element(void* handle);
typedef void (*ternwick_destroy_element_fn)(void* handle);

/* [any time] The entry point of hook id 0..32 (the same address every time), null otherwise.
 * Cast it to the hook's typedef below. */
TERNWICK_EXPORT void* get_model_hook_server(uint32_t hook_id);
typedef void* (*ternwick_get_model_hook_server_fn)(uint32_t hook_id);

/* ------------------------------------------------------------------------------------------ */
/* Hooks. Every hook takes the handle first and requires a live one (no hook checks it).     */
/* "port" is the address of an int holding a 0-based port index; inputs and outputs are      */
/* numbered separately, and no hook checks the index against the port count. All hooks are   */
/* [object]; those without a [needs callbacks] tag call no callback.                          */
/* ------------------------------------------------------------------------------------------ */

typedef uint32_t ternwick_hook_id;
enum {
    ternwick_hook_num_inputs = 0,
    ternwick_hook_num_outputs = 1,
    ternwick_hook_input_port_flag = 2,
    ternwick_hook_output_port_flag = 3,
    ternwick_hook_input_port_kind = 4,
    ternwick_hook_output_port_kind = 5,
    ternwick_hook_input_port_resistance = 6,
    ternwick_hook_output_port_resistance = 7,
    ternwick_hook_reserved_8 = 8,
    ternwick_hook_reserved_9 = 9,
    ternwick_hook_reserved_10 = 10,
    ternwick_hook_reserved_11 = 11,
    ternwick_hook_reserved_12 = 12,
    ternwick_hook_propagate_time_step = 13,
    ternwick_hook_propagate_carrier = 14,
    ternwick_hook_reserved_15 = 15,
    ternwick_hook_reserved_16 = 16,
    ternwick_hook_process = 17,
    ternwick_hook_reserved_18 = 18,
    ternwick_hook_reset = 19,
    ternwick_hook_reserved_20 = 20,
    ternwick_hook_exchange_values = 21,
    ternwick_hook_reserved_22 = 22,
    ternwick_hook_output_samples_per_input = 23,
    ternwick_hook_install_host_callback = 24,
    ternwick_hook_numeric_list_parameter = 25,
    ternwick_hook_text_list_parameter = 26,
    ternwick_hook_set_text_parameter = 27,
    ternwick_hook_set_parameter = 28,
    ternwick_hook_parameter_text = 29,
    ternwick_hook_describe_range = 30,
    ternwick_hook_parameter_attribute = 31,
    ternwick_hook_reserved_32 = 32,
    ternwick_hook_count = 33
};

typedef void (*ternwick_host_callback_fn)(void);

/* Hook 0: number of input ports (1, or 2 for cmult, dqpskdem, edgedem, pskdem, qamdem). */
typedef int (*ternwick_hook_num_inputs_fn)(void* handle);
/* Hook 1: number of output ports (1, or 2 for iqdem). */
typedef int (*ternwick_hook_num_outputs_fn)(void* handle);
/* Hook 2: whether the input port's category is 1; false for every port here. */
typedef bool (*ternwick_hook_input_port_flag_fn)(void* handle, int* port);
/* Hook 3: whether the output port's category is 1; false for every port here. */
typedef bool (*ternwick_hook_output_port_flag_fn)(void* handle, int* port);
/* Hook 4: ternwick_sample_kind the input port carries. */
typedef int (*ternwick_hook_input_port_kind_fn)(void* handle, int* port);
/* Hook 5: ternwick_sample_kind the output port carries. */
typedef int (*ternwick_hook_output_port_kind_fn)(void* handle, int* port);
/* Hook 6: resistance of the input port (parameter "RIN", "RIN1", ...; largest double at
 * construction). */
typedef double (*ternwick_hook_input_port_resistance_fn)(void* handle, int* port);
/* Hook 7: resistance of the output port ("ROUT", ...; 0 at construction). */
typedef double (*ternwick_hook_output_port_resistance_fn)(void* handle, int* port);
/* Hook 8: reserved; does nothing. */
typedef void (*ternwick_hook_reserved_8_fn)(void* handle);
/* Hook 9: reserved; 0. */
typedef int (*ternwick_hook_reserved_9_fn)(void* handle);
/* Hook 10: reserved; 0. */
typedef int (*ternwick_hook_reserved_10_fn)(void* handle);
/* Hook 11: reserved; 0. */
typedef int (*ternwick_hook_reserved_11_fn)(void* handle);
/* Hook 12: reserved; 0.0. */
typedef double (*ternwick_hook_reserved_12_fn)(void* handle);
/* Hook 13 [needs callbacks: 6, 19, 8, or 6, 8 for edgedem and qamdem]: sets the time step of
 * every output port; answers what the last set_output_time_step answered. By default the
 * first input whose time step is non-zero and valid (callback 19) gives it, 0.0 when none
 * does; edgedem sets input 0's step / 3, qamdem input 0's step / its bits per symbol. */
typedef int (*ternwick_hook_propagate_time_step_fn)(void* handle);
/* Hook 14 [needs callbacks: 9, 19, 11, or 11 alone]: sets the carrier of every output port;
 * answers what the last set_output_carrier answered. By default the first input whose carrier
 * is non-zero and valid gives it; amdem, envelope, fmdem, logdet, pmdem and iqdem set 0.0
 * (callback 11 alone); cmult sets its output carrier "M_FC" (11 alone). */
typedef int (*ternwick_hook_propagate_carrier_fn)(void* handle);
/* Hook 15: reserved; false. */
typedef bool (*ternwick_hook_reserved_15_fn)(void* handle);
/* Hook 16: reserved; false (cmult: true). */
typedef bool (*ternwick_hook_reserved_16_fn)(void* handle);
/* Hook 17 [needs callbacks: 18 and 0, 1 or 2 per input read, 3 or 4, and per model below]:
 * one processing step; 0. "read" means callback 18 then the read of that kind (0, 1 or 2).
 *   amdem, envelope, logdet, pmdem:  read input 0; 4 once on output 0.
 *   fmdem:     read input 0; 6 (input 0); 4 once on output 0.
 *   iqdem:     read input 0; 3 on output 0, then 3 on output 1.
 *   dqpskdem, pskdem: read inputs 0, 1; 3 once on output 0.
 *   edgedem:   read inputs 0, 1; 3 three times on output 0.
 *   qamdem:    read inputs 0, 1; 3 on output 0 as many times as hook 23 answers (see there).
 *   cmult:     9 (input 0), 9 (input 1), read inputs 0, 1, 10, 7, 14 (output 0); with "TYPE"
 *              3 inputs 0 and 1 are read a second time; on a carrier it brings to baseband,
 *              11 (output 0, 0.0); then 4 once on output 0. With "TYPE" (truncated) outside
 *              1..3 it writes nothing in the step. */
typedef int (*ternwick_hook_process_fn)(void* handle);
/* Hook 18: reserved; name and thirteen pointer-sized values, ignored. */
typedef void (*ternwick_hook_reserved_18_fn)(void* handle, const char* name, void*, void*, void*,
                                             void*, void*, void*, void*, void*, void*, void*, void*,
                                             void*, void*);
/* Hook 19: running state to its start values (cmult, dqpskdem, edgedem, fmdem, logdet,
 * qamdem have any); 0. Call it before the first process. */
typedef int (*ternwick_hook_reset_fn)(void* handle);
/* Hook 20: reserved; 0. */
typedef int (*ternwick_hook_reserved_20_fn)(void* handle);
/* Hook 21: the count doubles at values are offered to the model and copied back when it
 * answers true (every model here: true, values unchanged). False for a negative count or a
 * null array with a positive count; nothing touched then. */
typedef bool (*ternwick_hook_exchange_values_fn)(void* handle, double* values, int count, double x);
/* Hook 22: reserved; 1. */
typedef int (*ternwick_hook_reserved_22_fn)(void* handle);
/* Hook 23: how many values one process call writes on each output port, for a host that
 * sizes its buffers or its output time step: 1, edgedem 3, qamdem its bits per symbol. It is
 * the count of a step that writes; a step may write fewer, so a host counts the writes it
 * receives:
 *   - cmult answers 1, but a step with "TYPE" outside 1..3 writes nothing;
 *   - qamdem answers the bits per symbol of its last reset (log2 of "M" rounded up, 0 for an
 *     "M" of 1 or less or one too large for its grid), or "M_NUM_BITS" when set by name since;
 *     before its first reset it answers 2147483647 and writes nothing. Reset it first. */
typedef int (*ternwick_hook_output_samples_per_input_fn)(void* handle);
/* Hook 24: stores callback under id (ternwick_host_callback_id) for this object, replacing any
 * earlier one; null makes the entry missing again; ids above 28 are ignored. */
typedef void (*ternwick_hook_install_host_callback_fn)(void* handle, uint32_t id,
                                                       ternwick_host_callback_fn callback);
/* Hook 25: replaces element *index of the named list of doubles by *value (appends outside
 * it); true. No model here holds lists: true, nothing changes. */
typedef bool (*ternwick_hook_numeric_list_parameter_fn)(void* handle, const char* name,
                                                        double* value, int* index);
/* Hook 26: the same for a list of texts; true, nothing changes here. */
typedef bool (*ternwick_hook_text_list_parameter_fn)(void* handle, const char* name,
                                                     const char* text, int* index);
/* Hook 27: sets a text parameter; false for every name and text here. */
typedef bool (*ternwick_hook_set_text_parameter_fn)(void* handle, const char* name,
                                                    const char* text);
/* Hook 28: stores value under name (case-sensitive), then checks its bounds:
 * ternwick_set_parameter_result. */
typedef int (*ternwick_hook_set_parameter_fn)(void* handle, const char* name, double value);
/* Hook 29: text of a parameter; "" for every name here. The text stays valid until the next
 * call of hook 29 on the same thread. */
typedef const char* (*ternwick_hook_parameter_text_fn)(void* handle, const char* name);
/* Hook 30: range text such as "[-180,180)", or "" when the name has no bounds. Valid until the
 * next call of hook 30 on the same thread. */
typedef const char* (*ternwick_hook_describe_range_fn)(void* handle, const char* name);
/* Hook 31: attribute of a parameter; 16 for every name. */
typedef int (*ternwick_hook_parameter_attribute_fn)(void* handle, const char* name);
/* Hook 32: reserved; 0. */
typedef int (*ternwick_hook_reserved_32_fn)(void* handle);

/* Shapes that several hooks share, for hosts that call hooks by shape. */
typedef int (*ternwick_hook_int_fn)(void* handle);
typedef bool (*ternwick_hook_bool_fn)(void* handle);
typedef double (*ternwick_hook_double_fn)(void* handle);
typedef void (*ternwick_hook_void_fn)(void* handle);
typedef bool (*ternwick_hook_port_bool_fn)(void* handle, int* port);
typedef int (*ternwick_hook_port_int_fn)(void* handle, int* port);
typedef double (*ternwick_hook_port_double_fn)(void* handle, int* port);
typedef const char* (*ternwick_hook_name_text_fn)(void* handle, const char* name);
typedef int (*ternwick_hook_name_int_fn)(void* handle, const char* name);

/* ------------------------------------------------------------------------------------------ */
/* Host callbacks, installed per object with hook 24. They run on the thread of the hook that */
/* called into the model, before it returns (see "Routing callbacks" above). Every port       */
/* argument is the address of an int holding the port index; every sub_index is the address  */
/* of an int holding 0 (one value per port and step; a host with several values per step     */
/* would index them with it). Ids 5, 12, 13, 15..17 and 20..28 are accepted, never called.    */
/* ------------------------------------------------------------------------------------------ */

typedef uint32_t ternwick_host_callback_id;
enum {
    ternwick_callback_read_input_complex = 0,   /* ternwick_complex_value(port, sub_index) */
    ternwick_callback_read_input_real = 1,      /* double(port, sub_index) */
    ternwick_callback_read_input_fixed = 2,     /* double(port, sub_index, five int*): the
                                                   unquantised value; the host fills the format */
    ternwick_callback_write_output_real = 3,    /* int(port, double* value): result not inspected */
    ternwick_callback_write_output_complex = 4, /* int(port, double* re, double* im) */
    ternwick_callback_get_input_time_step = 6,  /* double(port) */
    ternwick_callback_get_output_time_step = 7, /* double(port) */
    ternwick_callback_set_output_time_step = 8, /* int(port, double* value): passed back by 13 */
    ternwick_callback_get_input_carrier = 9,    /* double(port) */
    ternwick_callback_get_output_carrier = 10,  /* double(port) */
    ternwick_callback_set_output_carrier = 11,  /* int(port, double* value): passed back by 14 */
    ternwick_callback_get_sample_index = 14,    /* int(port): index n of the current sample */
    ternwick_callback_get_input_kind = 18,      /* int(port): ternwick_sample_kind arriving */
    ternwick_callback_input_port_valid = 19,    /* bool(port): time step, carrier may be taken */
    ternwick_callback_count = 29
};

typedef ternwick_complex_value (*ternwick_read_input_complex_fn)(int* port, int* sub_index);
typedef double (*ternwick_read_input_real_fn)(int* port, int* sub_index);
typedef double (*ternwick_read_input_fixed_fn)(int* port, int* sub_index, int* word_length,
                                               int* fraction_length, int* overflow_mode,
                                               int* rounding_mode, int* sign_mode);
typedef int (*ternwick_write_output_real_fn)(int* port, double* value);
typedef int (*ternwick_write_output_complex_fn)(int* port, double* re, double* im);
typedef double (*ternwick_get_port_double_fn)(int* port);
typedef int (*ternwick_set_port_double_fn)(int* port, double* value);
typedef int (*ternwick_get_port_int_fn)(int* port);
typedef bool (*ternwick_get_port_bool_fn)(int* port);

/* Fixed-point format codes passed by read_input_fixed. */
enum {
    ternwick_sign_mode_signed = 0,   /* two's complement */
    ternwick_sign_mode_unsigned = 1, /* any other code: only the value 0 is representable */
    ternwick_rounding_mode_floor = 0,
    ternwick_rounding_mode_half_up = 1, /* floor(x + 0.5) */
    ternwick_rounding_mode_toward_zero = 2,
    ternwick_overflow_mode_wrap = 0,
    ternwick_overflow_mode_saturate = 1 /* any other code: an overflowing value becomes 0 */
};

#ifdef __cplusplus
}
#endif

#endif /* TERNWICK_ABI_H */
