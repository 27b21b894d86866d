/* libternwick_bridge.so: the C entry points the Python package loads with ctypes. Three groups:
 * models of a loaded library driven over whole arrays by the reference host's stream runner
 * (the one behind "ternwick-host run"), the same driven by the lean block host (the array
 * calls), and error-rate sweeps (the sweep engine of ternwick-host sweep, whose chunks a front
 * end may run anywhere).
 *
 * Every entry point catches whatever fails inside it and answers it as a result: a null
 * pointer, a negative number, and the error record filled in where one is passed. A null
 * handle gives the neutral answer. Texts are UTF-8, null-terminated.
 *
 * Threads: a library or model handle is used by one thread at a time; sweep handles likewise.
 * ternwick_bridge_sweep_chunk may run on any number of threads at once, and releases nothing
 * a caller must hold (ctypes calls it without the GIL). */
#ifndef TERNWICK_BRIDGE_H
#define TERNWICK_BRIDGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TERNWICK_BRIDGE_API __attribute__((visibility("default")))

/* What a failed call leaves: the kind decides the exception a front end raises. */
enum {
    ternwick_bridge_failed = 1,        /* anything else */
    ternwick_bridge_out_of_memory = 2, /* an allocation failed */
    ternwick_bridge_refused = 3        /* the arguments cannot be swept (the text says why) */
};
typedef struct ternwick_bridge_error {
    int kind; /* 0 when nothing failed */
    char text[1024];
} ternwick_bridge_error;

/* ---- Models ------------------------------------------------------------------------------ */

/* A library handle, or null with the error filled in. A handle is one owner of the loaded
 * library and every model made from it another, so the library stays loaded until the handle
 * is closed and the last of its models destroyed, in any order. */
TERNWICK_BRIDGE_API void* ternwick_bridge_open(const char* path, ternwick_bridge_error* error);
/* Gives up this handle's share; models made from it keep the library loaded. */
TERNWICK_BRIDGE_API void ternwick_bridge_close(void* library);
/* The library's model count (0 for a null handle). */
TERNWICK_BRIDGE_API int ternwick_bridge_model_count(void* library);
/* The name at index, null for an index the library does not answer; lives as the library. */
TERNWICK_BRIDGE_API const char* ternwick_bridge_model_name(void* library, int index);
/* A model handle, or null with the error filled in. */
TERNWICK_BRIDGE_API void* ternwick_bridge_create(void* library, const char* name,
                                                 ternwick_bridge_error* error);
TERNWICK_BRIDGE_API void ternwick_bridge_destroy(void* model);
/* Ports as taken at creation: output 0 asks about inputs, otherwise outputs. */
TERNWICK_BRIDGE_API int ternwick_bridge_port_count(void* model, int output);
/* The port's sample kind (0 real, 1 complex, 2 fixed-point), -1 for a port it lacks. */
TERNWICK_BRIDGE_API int ternwick_bridge_port_kind(void* model, int output, int port);
/* The model's answer (0 accepted, 1 unknown name, 2 out of range); -1 when the host fails. */
TERNWICK_BRIDGE_API int ternwick_bridge_set_parameter(void* model, const char* name, double value);
/* Copies the range text (truncated to size - 1 bytes), answers its full length, -1 on
 * failure. */
TERNWICK_BRIDGE_API int ternwick_bridge_describe_range(void* model, const char* name, char* text,
                                                       int size);
/* Values the model writes per input sample on a port, as it announces them. */
TERNWICK_BRIDGE_API int ternwick_bridge_samples_per_input(void* model);
/* Input time step and carriers (the last carrier given serves the remaining ports), then reset
 * and the time-step and carrier passes; the next sample is sample 0. 0, or -1 on failure. */
TERNWICK_BRIDGE_API int ternwick_bridge_start(void* model, double time_step, const double* carriers,
                                              int carrier_count, ternwick_bridge_error* error);
/* Runs count samples. inputs[p] holds count samples of input port p (count doubles for a real
 * or fixed-point port, count re/im pairs for a complex one); outputs[p] receives per_input
 * samples of output port p for every input sample in the same layout, sample k's values at
 * k * per_input. A sample that writes fewer values than per_input leaves NaN in the rest of
 * its slot, more are dropped; either way it counts in *mismatched. Answers the samples run,
 * -1 on failure (the samples before it are in place). The stream continues over calls. */
TERNWICK_BRIDGE_API int64_t ternwick_bridge_run(void* model, int64_t count,
                                                const double* const* inputs, double* const* outputs,
                                                int64_t per_input, int64_t* mismatched,
                                                ternwick_bridge_error* error);
/* Warnings of settings that make the output useless, since the last start (each once per
 * stream): their count, and warning index copied (truncated to size - 1 bytes) with its full
 * length answered; -1 for an index past the end. */
TERNWICK_BRIDGE_API int ternwick_bridge_warning_count(void* model);
TERNWICK_BRIDGE_API int ternwick_bridge_warning(void* model, int index, char* text, int size);
/* The library's description of its models (JSON, format 1: what each model states of itself
 * beyond what the hooks answer), copied (truncated to size - 1 bytes); answers its full
 * length, 0 when the library holds none, -1 for a bad argument. */
TERNWICK_BRIDGE_API int ternwick_bridge_description(void* library, char* text, int size);
/* The model libraries that ship with ternwick beside the main library at main_path, in the
 * order a model is looked up by name (the main one first, then each companion that is there),
 * one path a line, copied (truncated to size - 1 bytes); answers the full length, -1 for a bad
 * argument. */
TERNWICK_BRIDGE_API int ternwick_bridge_shipped_libraries(const char* main_path, char* text,
                                                          int size);

/* ---- Array calls ------------------------------------------------------------------------- */

/* A model of the bridge driven over whole arrays by the block host, which reads the caller's
 * input arrays in place and writes each output value straight into the caller's result array
 * in its final element type: the Python package's lib.NAME(...) calls run on these, Model.run
 * keeps the stream runner above. A block is opened on a model handle (ternwick_bridge_create)
 * and takes over that model object's callbacks until it is closed; a model has one block open
 * at a time. Calls on one block, and on the model it was opened on, take turns; blocks of
 * different models run on any threads. */

/* One input port's samples in the caller's memory: sample k (counted from the array's start) is
 * re[k * re_stride] + j im[k * im_stride], strides in doubles, of either sign. A null re or im
 * reads 0 on every sample: a real array on a complex port, or the half of one complex array
 * I + jQ that the other port of a symbol takes. A real port reads only re. */
typedef struct ternwick_bridge_array_input {
    const double* re;
    int64_t re_stride;
    const double* im;
    int64_t im_stride;
} ternwick_bridge_array_input;

/* The element type of an output array. */
enum {
    ternwick_bridge_array_real = 0,    /* double: the real part of each value */
    ternwick_bridge_array_complex = 1, /* two doubles (re, im); im 0 for a real write */
    ternwick_bridge_array_label = 2,   /* int64_t, truncated toward zero */
    ternwick_bridge_array_bit = 3      /* uint8_t, truncated toward zero: 0 or 1 */
};

/* One output port's array: per_input elements per input sample, contiguous, sample k's from
 * element k * per_input on (counted from the array's start). */
typedef struct ternwick_bridge_array_output {
    void* data;
    int32_t format; /* one of the element types above */
} ternwick_bridge_array_output;

/* Opens a block on a live model handle. Answers the block, or null with the error filled in.
 * [needs callbacks: none; installs its own into the model object] */
TERNWICK_BRIDGE_API void* ternwick_bridge_array_open(void* model, ternwick_bridge_error* error);

/* Closes the block and gives the model object back the bridge's own callbacks. The model
 * stays live. */
TERNWICK_BRIDGE_API void ternwick_bridge_array_close(void* block);

/* The input ports' time step and carriers (the last carrier given serves the remaining ports;
 * none: 0), then reset and the time-step and carrier passes; the next sample is sample 0, and
 * the setting warnings are collected afresh. Answers 0; -1 with the error filled in (a model
 * that announces more values per input than a host takes). */
TERNWICK_BRIDGE_API int ternwick_bridge_array_start(void* block, double time_step,
                                                    const double* carriers, int carrier_count,
                                                    ternwick_bridge_error* error);

/* Runs samples first .. first + count - 1 of the arrays: inputs[p] for each of the model's
 * input_count input ports, outputs[p] for each of its output_count output ports, per_input
 * elements per sample. The stream continues from the last call (the sample index counts every
 * sample since start), so a caller that wants to stay responsive runs an array in several calls.
 * A sample whose step writes fewer values than per_input on a port leaves NaN in the rest of
 * its slot (for labels INT64_MIN, for bits 255, counted in *undecided), more are dropped;
 * either way the step counts in *mismatched. A value that truncates to no int64 label (NaN,
 * infinities, |x| >= 2^63) or to no bit (0 or 1) is stored as that mark too and counted in
 * *undecided. Answers count; -1 with the
 * error filled in for port counts other than the model's, a negative count, first or per_input,
 * or an unknown element type (nothing is run then). */
TERNWICK_BRIDGE_API int64_t ternwick_bridge_array_run(
    void* block, int64_t first, int64_t count, const ternwick_bridge_array_input* inputs,
    int input_count, const ternwick_bridge_array_output* outputs, int output_count,
    int64_t per_input, int64_t* mismatched, int64_t* undecided, ternwick_bridge_error* error);

/* Warnings of settings that make the output useless, since the last start, each once per
 * stream: the count, and warning index copied into text (truncated to size - 1 bytes) with its
 * full length as the answer; -1 for an index past the end. */
TERNWICK_BRIDGE_API int ternwick_bridge_array_warning_count(void* block);
TERNWICK_BRIDGE_API int ternwick_bridge_array_warning(void* block, int index, char* text, int size);

/* ---- Sweeps ------------------------------------------------------------------------------ */

/* A sweep handle, or null with the error filled in (kind ternwick_bridge_refused for
 * arguments that cannot be swept). options: count texts "KEY=VALUE", the keys of the tool's
 * options in Python's spelling: model, set (repeatable, "NAME=VALUE,..."), esn0
 * ("START:STOP:STEP" or "A,B,..."), min_errors, max_symbols, chunk, target_ser, seed,
 * confidence, store, resume. Messages name options as Python's keywords. */
TERNWICK_BRIDGE_API void* ternwick_bridge_sweep_open(const char* library_path,
                                                     const char* const* options, int count,
                                                     ternwick_bridge_error* error);
/* Stops a local run of it and frees it. */
TERNWICK_BRIDGE_API void ternwick_bridge_sweep_close(void* sweep);
/* The next chunk to run, as a request text for ternwick_bridge_sweep_chunk: answers its
 * length (the text copied when it fits in size - 1 bytes; otherwise nothing is handed out and
 * the same chunk comes with the next call), 0 when none is needed until counts come back or
 * the sweep is finished, -1 on failure. */
TERNWICK_BRIDGE_API int ternwick_bridge_sweep_next(void* sweep, char* chunk, int size,
                                                   ternwick_bridge_error* error);
/* The counts text of a chunk handed out, in any order: 0, or -1 on failure (implausible
 * counts, a chunk never handed out, a store that cannot keep them). */
TERNWICK_BRIDGE_API int ternwick_bridge_sweep_give(void* sweep, const char* chunk,
                                                   const char* counts,
                                                   ternwick_bridge_error* error);
/* A chunk handed out that will not come back: it is handed out again if still needed. */
TERNWICK_BRIDGE_API int ternwick_bridge_sweep_give_back(void* sweep, const char* chunk,
                                                        ternwick_bridge_error* error);
/* 1 once every point is decided, else 0. */
TERNWICK_BRIDGE_API int ternwick_bridge_sweep_finished(void* sweep);
/* The table of the points decided so far (CSV, header first): answers its full length and
 * copies it when it fits in size - 1 bytes; -1 on failure. */
TERNWICK_BRIDGE_API int64_t ternwick_bridge_sweep_table(void* sweep, char* text, int64_t size);
/* The next progress line: answers its length (copied when it fits in size - 1 bytes; else it
 * stays for the next call), with *final 1 for a decided point; -1 when there is none. */
TERNWICK_BRIDGE_API int ternwick_bridge_sweep_progress(void* sweep, char* text, int size,
                                                       int* final);
/* Runs the sweep's chunks on jobs threads of this process, each chunk failing the sweep once
 * it runs longer than time_limit seconds. 0 started, -1 with the error filled in (a thread
 * that cannot be started). */
TERNWICK_BRIDGE_API int ternwick_bridge_sweep_run_local(void* sweep, int jobs, double time_limit,
                                                        ternwick_bridge_error* error);
/* Waits up to seconds for a local run: 1 finished, 0 still running, -1 failed (the error says
 * why; the rows decided so far stay). */
TERNWICK_BRIDGE_API int ternwick_bridge_sweep_wait(void* sweep, double seconds,
                                                   ternwick_bridge_error* error);
/* Stops a local run within a block of symbols per chunk (a chunk whose model hangs is left to
 * its thread). */
TERNWICK_BRIDGE_API void ternwick_bridge_sweep_stop(void* sweep);
/* Runs one chunk of the request text in this process (the library loaded once per process and
 * kept): copies its counts text when it fits in size - 1 bytes and answers its length, -1 on
 * failure. */
TERNWICK_BRIDGE_API int ternwick_bridge_sweep_chunk(const char* library_path, const char* chunk,
                                                    char* counts, int size,
                                                    ternwick_bridge_error* error);

/* The closed-form SER and BER in white Gaussian noise without offsets, at esn0_db, of the
 * detector named by the options model and set (as for ternwick_bridge_sweep_open); NaN where
 * there is none. 0, or -1 with the error filled in. */
TERNWICK_BRIDGE_API int ternwick_bridge_sweep_theory(const char* const* options, int count,
                                                     double esn0_db, double* ser, double* ber,
                                                     ternwick_bridge_error* error);
/* The detector's ideal points as the model places them, each with the label it writes (bit k
 * the model's k-th output value, or the number it writes): answers the count of points, of
 * which the first capacity are copied into re, im and labels; *bits the bits per label;
 * *phase edgedem's turn per symbol, dqpskdem's reference phase (its points are then the
 * labels' phase steps), else 0. -1 with the error filled in. */
TERNWICK_BRIDGE_API int ternwick_bridge_sweep_constellation(const char* const* options, int count,
                                                            double* re, double* im,
                                                            uint32_t* labels, int capacity,
                                                            int* bits, double* phase,
                                                            ternwick_bridge_error* error);

#ifdef __cplusplus
}
#endif

#endif
