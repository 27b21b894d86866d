/* Array calls of the bridge: a model of the bridge driven over whole arrays by the block host,
 * which reads the caller's input arrays in place and writes each output value straight into the
 * caller's result array in its final element type. The Python package's lib.NAME(...) calls
 * run on these; Model.run keeps the general stream runner.
 *
 * A block is opened on a model handle of the bridge (ternwick_bridge_create) and takes over
 * that model object's callbacks until it is closed. Calls on one block, and on the model it was
 * opened on, take turns [one thread at a time]; blocks of different models run on any threads.
 * Every entry answers failure as a result (null, -1, the error record filled in) and never
 * throws; a null block gives the neutral answer. */
#ifndef TERNWICK_BRIDGE_ARRAY_CALLS_H
#define TERNWICK_BRIDGE_ARRAY_CALLS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The bridge's error record (kind, text), declared with its other entry points. */
struct ternwick_bridge_error;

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
void* ternwick_bridge_array_open(void* model, struct ternwick_bridge_error* error);

/* Closes the block and gives the model object back the bridge's own callbacks. The model
 * stays live. */
void ternwick_bridge_array_close(void* block);

/* The input ports' time step and carriers (the last carrier given serves the remaining ports;
 * none: 0), then reset and the time-step and carrier passes; the next sample is sample 0, and
 * the setting warnings are collected afresh. Answers 0; -1 with the error filled in (a model
 * that announces more values per input than a host takes). */
int ternwick_bridge_array_start(void* block, double time_step, const double* carriers,
                                int carrier_count, struct ternwick_bridge_error* error);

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
int64_t ternwick_bridge_array_run(void* block, int64_t first, int64_t count,
                                  const ternwick_bridge_array_input* inputs, int input_count,
                                  const ternwick_bridge_array_output* outputs, int output_count,
                                  int64_t per_input, int64_t* mismatched, int64_t* undecided,
                                  struct ternwick_bridge_error* error);

/* Warnings of settings that make the output useless, since the last start, each once per
 * stream: the count, and warning index copied into text (truncated to size - 1 bytes) with its
 * full length as the answer; -1 for an index past the end. */
int ternwick_bridge_array_warning_count(void* block);
int ternwick_bridge_array_warning(void* block, int index, char* text, int size);

#ifdef __cplusplus
}
#endif

#endif /* TERNWICK_BRIDGE_ARRAY_CALLS_H */
