/*
 * ternwick binary interface: the one contract between the model library and any host.
 *
 * x86-64 Linux, System V calling convention. `bool` is one byte (0 false, 1 true), `int` is
 * 32 bits. Both the library and every host (the reference host included) include this header.
 *
 * Lifecycle, seen from the host:
 *   1. dlopen the library; resolve the eight exports below by name.
 *   2. Fetch hooks 0..32 once with get_model_hook_server; they serve every model object.
 *   3. get_element_handle(name) -> handle; install callbacks with
 * ternwick_hook_install_host_callback.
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
 */
#ifndef TERNWICK_ABI_H
#define TERNWICK_ABI_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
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
 * as fixed-point. */
typedef enum ternwick_sample_kind {
    ternwick_sample_kind_real = 0,
    ternwick_sample_kind_complex = 1,
    ternwick_sample_kind_fixed_point = 2
} ternwick_sample_kind;

/* Result codes of set_parameter (hook 28). */
typedef enum ternwick_set_parameter_result {
    ternwick_set_parameter_accepted = 0,     /* known name, value stored and within its bounds */
    ternwick_set_parameter_unknown_name = 1, /* no numeric parameter of that name; nothing stored */
    ternwick_set_parameter_out_of_range =
        2 /* value outside its bounds; stored and used all the same */
} ternwick_set_parameter_result;

/* ------------------------------------------------------------------------------------------ */
/* Exports (C linkage, undecorated). These eight are the library's only dynamic symbols.      */
/* ------------------------------------------------------------------------------------------ */

/* [any time] Static text "Release". */
typedef const char* (*ternwick_get_build_type_fn)(void);
/* [any time] Static text "msvc". */
typedef const char* (*ternwick_get_compiler_name_fn)(void);
/* [any time] 0x40000 (262144). */
typedef int (*ternwick_get_version_fn)(void);
/* [any time] Number of registered models (11 in this library). */
typedef int (*ternwick_num_models_supported_fn)(void);
/* [any time] Registered (lower-case) name at position index, in byte order of the names; the
 * text lives until unload. Null for an index outside 0 .. num_models_supported() - 1. */
typedef const char* (*ternwick_model_name_fn)(int index);
/* [any time] A new model object for name (ASCII case ignored), or null when no model has that
 * name or the object cannot be made. use_sized, first and second select sized models, of
 * which this library has none. The host owns the handle until destroy_element. */
typedef void* (*ternwick_get_element_handle_fn)(const char* name, bool use_sized, int first,
                                                int second);
/* [object] Destroys a handle from get_element_handle; null does nothing. */
typedef void (*ternwick_destroy_element_fn)(void* handle);
/* [any time] The entry point of ternwick_hook_id 0..32 (the same address every time), null
 * otherwise. */
typedef void* (*ternwick_get_model_hook_server_fn)(uint32_t ternwick_hook_id);

#define TERNWICK_EXPORT_NAMES                                                       \
    "destroy_element", "get_build_type", "get_compiler_name", "get_element_handle", \
        "get_model_hook_server", "get_version", "model_name", "num_models_supported"

/* ------------------------------------------------------------------------------------------ */
/* Hooks. Every hook takes the handle first and requires a live one (no hook checks it).     */
/* "port" is the address of an int holding a 0-based port index; inputs and outputs are      */
/* numbered separately. All hooks are [object].                                               */
/* ------------------------------------------------------------------------------------------ */

typedef uint32_t ternwick_hook_id;
enum {
    ternwick_hook_num_inputs = 0,       /* int(handle) */
    ternwick_hook_num_outputs = 1,      /* int(handle) */
    ternwick_hook_input_port_flag = 2,  /* bool(handle, port): port category is 1 (never, here) */
    ternwick_hook_output_port_flag = 3, /* bool(handle, port) */
    ternwick_hook_input_port_kind =
        4, /* int(handle, port): ternwick_sample_kind the port carries */
    ternwick_hook_output_port_kind = 5,       /* int(handle, port) */
    ternwick_hook_input_port_resistance = 6,  /* double(handle, port) */
    ternwick_hook_output_port_resistance = 7, /* double(handle, port) */
    ternwick_hook_reserved_8 = 8,             /* void(handle) */
    ternwick_hook_reserved_9 = 9,             /* int(handle): 0 */
    ternwick_hook_reserved_10 = 10,           /* int(handle): 0 */
    ternwick_hook_reserved_11 = 11,           /* int(handle): 0 */
    ternwick_hook_reserved_12 = 12,           /* double(handle): 0.0 */
    ternwick_hook_propagate_time_step = 13,   /* int(handle) [needs callbacks: 6, 8, 19]: answer of
                                        the   last set_output_time_step, passed back unchanged */
    ternwick_hook_propagate_carrier = 14, /* int(handle) [needs callbacks: 9, 11, 19]: answer of the
                                    last set_output_carrier, passed back unchanged */
    ternwick_hook_reserved_15 = 15,       /* bool(handle): false */
    ternwick_hook_reserved_16 = 16,       /* bool(handle): false (cmult: true) */
    ternwick_hook_process = 17,           /* int(handle) [needs callbacks: 0..4, 18 and those the
                                    model names]: one processing step; 0 */
    ternwick_hook_reserved_18 = 18,       /* void(handle, const char* name, void* x 13) */
    ternwick_hook_reset = 19,             /* int(handle): running state to its start values; 0 */
    ternwick_hook_reserved_20 = 20,       /* int(handle): 0 */
    ternwick_hook_exchange_values = 21,   /* bool(handle, double* values, int count, double x):
                                    false for a negative count (nothing touched) */
    ternwick_hook_reserved_22 = 22,       /* int(handle): 1 */
    ternwick_hook_output_samples_per_input = 23, /* int(handle): values process writes per output */
    ternwick_hook_install_host_callback = 24,    /* void(handle, ternwick_host_callback_id, void
                                           (*)(void));    ids above 28 ignored */
    ternwick_hook_numeric_list_parameter =
        25, /* bool(handle, const char* name, double*, int* index) */
    ternwick_hook_text_list_parameter = 26, /* bool(handle, const char* name, const char*, int*) */
    ternwick_hook_set_text_parameter = 27,  /* bool(handle, const char* name, const char* text) */
    ternwick_hook_set_parameter = 28,       /* int(handle, const char* name, double value):
                                      ternwick_set_parameter_result; names are case-sensitive */
    ternwick_hook_parameter_text = 29,      /* const char*(handle, const char* name) */
    ternwick_hook_describe_range = 30, /* const char*(handle, const char* name): range text such
                                 as "[-180,180)", or "" when the name has no bounds */
    ternwick_hook_parameter_attribute = 31, /* int(handle, const char* name): 16 */
    ternwick_hook_reserved_32 = 32,         /* int(handle): 0 */
    ternwick_hook_count = 33
};

/* Texts returned by hooks 29 and 30 stay valid until the next call of the same hook on the
 * same thread. */

typedef void (*ternwick_host_callback_fn)(void);

typedef int (*ternwick_hook_int_fn)(void* handle);
typedef bool (*ternwick_hook_bool_fn)(void* handle);
typedef double (*ternwick_hook_double_fn)(void* handle);
typedef void (*ternwick_hook_void_fn)(void* handle);
typedef bool (*ternwick_hook_port_bool_fn)(void* handle, int* port);
typedef int (*ternwick_hook_port_int_fn)(void* handle, int* port);
typedef double (*ternwick_hook_port_double_fn)(void* handle, int* port);
typedef void (*ternwick_hook_reserved_18_fn)(void* handle, const char* name, void*, void*, void*,
                                             void*, void*, void*, void*, void*, void*, void*, void*,
                                             void*, void*);
typedef bool (*ternwick_hook_exchange_values_fn)(void* handle, double* values, int count, double x);
typedef void (*ternwick_hook_install_host_callback_fn)(void* handle, uint32_t id,
                                                       ternwick_host_callback_fn callback);
typedef bool (*ternwick_hook_numeric_list_parameter_fn)(void* handle, const char* name,
                                                        double* value, int* index);
typedef bool (*ternwick_hook_text_list_parameter_fn)(void* handle, const char* name,
                                                     const char* text, int* index);
typedef bool (*ternwick_hook_set_text_parameter_fn)(void* handle, const char* name,
                                                    const char* text);
typedef int (*ternwick_hook_set_parameter_fn)(void* handle, const char* name, double value);
typedef const char* (*ternwick_hook_name_text_fn)(void* handle, const char* name);
typedef int (*ternwick_hook_name_int_fn)(void* handle, const char* name);

/* ------------------------------------------------------------------------------------------ */
/* Host callbacks, installed per object with hook 24. They run on the thread of the hook that */
/* called into the model. Ids 5, 12, 13, 15..17 and 20..28 are accepted and never called.     */
/* ------------------------------------------------------------------------------------------ */

typedef uint32_t ternwick_host_callback_id;
enum {
    ternwick_callback_read_input_complex =
        0,                                  /* ternwick_complex_value(int* port, int* sub_index) */
    ternwick_callback_read_input_real = 1,  /* double(int* port, int* sub_index) */
    ternwick_callback_read_input_fixed = 2, /* double(int* port, int* sub_index, int* word_length,
                                      int* fraction_length, int* overflow_mode,
                                      int* rounding_mode, int* sign_mode): unquantised value;
                                      the host fills the five format ints */
    ternwick_callback_write_output_real =
        3, /* int(int* port, double* value): result not inspected */
    ternwick_callback_write_output_complex = 4, /* int(int* port, double* re, double* im) */
    ternwick_callback_get_input_time_step = 6,  /* double(int* port) */
    ternwick_callback_get_output_time_step = 7, /* double(int* port) */
    ternwick_callback_set_output_time_step = 8, /* int(int* port, double* value) */
    ternwick_callback_get_input_carrier = 9,    /* double(int* port) */
    ternwick_callback_get_output_carrier = 10,  /* double(int* port) */
    ternwick_callback_set_output_carrier = 11,  /* int(int* port, double* value) */
    ternwick_callback_get_sample_index = 14,    /* int(int* port): index n of the current sample */
    ternwick_callback_get_input_kind =
        18, /* int(int* port): ternwick_sample_kind arriving at an input */
    ternwick_callback_input_port_valid =
        19, /* bool(int* port): time step and carrier may be taken */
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
