/*
 * output-digest: a foreign host that drives every model of a ternwick library with seeded
 * random host actions (parameters from each model's own names, resets, both propagation
 * passes, processing of random samples of every kind, port and range queries) and prints one
 * digest per model and seed of everything the library answered and wrote.
 *
 * It declares the binary interface itself, by number and signature, so that the same program
 * compares libraries built from any two revisions (tools/compare-outputs).
 *
 * The models and their parameters come from a names file, one line per model: its name, then
 * each parameter as NAME:KIND, KIND "size" (a constellation size or bit count), "selector" (a
 * code such as TYPE) or "value". tools/output-digest/names.py writes it from a library's
 * description, so both libraries of a comparison get the same actions.
 *
 * Usage: output-digest LIBRARY NAMES [SEEDS [ACTIONS]]
 */
#include <dlfcn.h>
#include <math.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Complex samples cross the library boundary by value as this struct, so its size, field order and
   types must not change. */
typedef struct {
    double re, im;
} cplx;

/* ---- digest: FNV-1a over every answer and write, in order ---- */
static uint64_t digest;
/* Counts calls of mix_bytes, not bytes: a real write adds two (tag and value), a complex write
   three. */
static uint64_t events;
/* Each byte is XORed in before the multiply, so the result depends on order as well as content.
   Values are hashed in their memory representation, so digests compare only between hosts with the
   same byte order and type sizes. */
static void mix_bytes(const void* p, size_t n) {
    const unsigned char* b = (const unsigned char*)p;
    for (size_t i = 0; i < n; ++i) {
        digest ^= b[i];
        digest *= 1099511628211ull;
    }
    ++events;
}
/* Hashing the bits rather than comparing values makes 0.0 and -0.0 count as different, and
   likewise two NaNs with different signs or payloads. */
static void mix_double(double x) { mix_bytes(&x, sizeof x); }
static void mix_int(int x) { mix_bytes(&x, sizeof x); }
/* The terminator is hashed too, so "ab" then "c" differs from "a" then "bc". A null pointer mixes
   a marker integer, which keeps it distinct from an empty string's single zero byte. */
static void mix_text(const char* s) {
    if (s)
        mix_bytes(s, strlen(s) + 1);
    else
        mix_int(-12345);
}

/* ---- random numbers: splitmix64 ---- */
static uint64_t rng;
/* The action loop and the setter callbacks draw from this one stream. One draw more or less
   anywhere shifts every later choice in the run, so adding a draw changes the digests. */
static uint64_t next_u64(void) {
    uint64_t z = (rng += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}
/* n must not be zero; the result lies in 0 to n - 1. */
static unsigned below(unsigned n) { return (unsigned)(next_u64() % n); }
/* Keeps the top 53 bits, which a double holds exactly, and scales them by 2^-53, so the result can
   be 0 but never reaches 1. */
static double uniform(void) { return (double)(next_u64() >> 11) * 0x1.0p-53; }
/* Box-Muller transform, keeping only the cosine value of the pair, so nothing is carried over
   between calls. */
static double gaussian(void) {
    double u = uniform(), v = uniform();
    /* uniform() can return exactly 0, whose logarithm is minus infinity. The clamp caps the
       magnitude at about 37.2, the square root of -2 ln(1e-300). */
    if (u < 1e-300) u = 1e-300;
    return sqrt(-2.0 * log(u)) * cos(6.283185307179586 * v);
}

/* A sample value: mostly ordinary, sometimes one of the values that stress a formula. */
static double random_value(double scale) {
    static const double special[] = {
        0.0,    -0.0,     1.0,       -1.0, 0.5, 1e-310, 1e300,
        -1e300, INFINITY, -INFINITY, NAN,  3.0, -3.0,   0.7071067811865476,
        1e-12,  4096.5};
    /* One draw in ten takes a special value, and scale is not applied to it: 4096.5 stays 4096.5
       even for a model with scale 4. */
    if (below(10) == 0) return special[below(sizeof special / sizeof special[0])];
    return gaussian() * scale;
}

/* ---- the host side of the ports of the current object ---- */
typedef struct {
    int kind;
    cplx value;
    int word, fraction, overflow, rounding, sign;
    double time_step, carrier;
    bool valid;
} input_state;
/* Slot 3 also serves every port number that port_of cannot map. */
static input_state inputs[4];
static double out_time_step[4], out_carrier[4];
static int sample_index;

/* A null pointer, a negative number or anything above 3 becomes 3, so a callback never indexes
   outside the four slots whatever port the library passes. */
static int port_of(const int* p) { return p && *p >= 0 && *p < 4 ? *p : 3; }

static cplx cb_read_complex(int* port, int* sub) {
    (void)sub;
    return inputs[port_of(port)].value;
}
static double cb_read_real(int* port, int* sub) {
    (void)sub;
    return inputs[port_of(port)].value.re;
}
/* Returns the real part as drawn, without rounding it to the format reported through the five
   pointers, so value and format can disagree. */
static double cb_read_fixed(int* port, int* sub, int* w, int* f, int* o, int* r, int* s) {
    (void)sub;
    const input_state* in = &inputs[port_of(port)];
    *w = in->word;
    *f = in->fraction;
    *o = in->overflow;
    *r = in->rounding;
    *s = in->sign;
    return in->value.re;
}
/* The tag separates kinds of write and ports: a real write to port 1 mixes 3001 before its value,
   a complex one 4001. The same value sent to another port therefore changes the digest. */
static int cb_write_real(int* port, double* v) {
    mix_int(3000 + port_of(port));
    mix_double(*v);
    return 0;
}
static int cb_write_complex(int* port, double* re, double* im) {
    mix_int(4000 + port_of(port));
    mix_double(*re);
    mix_double(*im);
    return 0;
}
static double cb_get_in_ts(int* port) { return inputs[port_of(port)].time_step; }
static double cb_get_out_ts(int* port) { return out_time_step[port_of(port)]; }
/* Stores the value so that cb_get_out_ts returns it from then on. The answer is a random 0, 1 or
   2, which exercises the library's handling of different return codes and uses up one draw. */
static int cb_set_out_ts(int* port, double* v) {
    out_time_step[port_of(port)] = *v;
    mix_int(8000 + port_of(port));
    mix_double(*v);
    return (int)below(3);
}
static double cb_get_in_fc(int* port) { return inputs[port_of(port)].carrier; }
static double cb_get_out_fc(int* port) { return out_carrier[port_of(port)]; }
static int cb_set_out_fc(int* port, double* v) {
    out_carrier[port_of(port)] = *v;
    mix_int(11000 + port_of(port));
    mix_double(*v);
    return (int)below(3);
}
/* The same count serves all ports; it is 0 throughout the first process call and grows by one
   after each. */
static int cb_sample_index(int* port) {
    (void)port;
    return sample_index;
}
static int cb_input_kind(int* port) { return inputs[port_of(port)].kind; }
static bool cb_input_valid(int* port) { return inputs[port_of(port)].valid; }

/* ---- the models and their parameter names, from the names file ---- */
enum { most_models = 64, most_parameters = 16, longest_name = 64 };
typedef enum { kind_value, kind_size, kind_selector } parameter_kind;
typedef struct {
    char name[longest_name];
    char parameters[most_parameters][longest_name];
    parameter_kind kinds[most_parameters];
    int count;
} model_row;
static model_row models[most_models];
static int model_count;

static void read_names(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "output-digest: %s: cannot open\n", path);
        exit(1);
    }
    char line[4096];
    while (fgets(line, sizeof line, f) && model_count < most_models) {
        model_row* row = &models[model_count];
        char* word = strtok(line, " \n");
        if (!word) continue;
        snprintf(row->name, sizeof row->name, "%s", word);
        while ((word = strtok(NULL, " \n")) && row->count < most_parameters) {
            char* colon = strchr(word, ':');
            if (colon) *colon = '\0';
            snprintf(row->parameters[row->count], longest_name, "%s", word);
            row->kinds[row->count] = !colon                               ? kind_value
                                     : strcmp(colon + 1, "size") == 0     ? kind_size
                                     : strcmp(colon + 1, "selector") == 0 ? kind_selector
                                                                          : kind_value;
            ++row->count;
        }
        ++model_count;
    }
    fclose(f);
}

static double parameter_value(parameter_kind kind) {
    static const double sizes[] = {1, 2, 3, 4, 8, 16, 32, 64, 128, 256, 1024, 4096, 0, -4, 5, 2.9};
    if (kind == kind_size) return sizes[below(sizeof sizes / sizeof sizes[0])];
    if (kind == kind_selector) return (double)((int)below(6) - 1) + (below(4) == 0 ? 0.5 : 0.0);
    switch (below(6)) {
        case 0:
            return random_value(1.0);
        case 1:
            return (double)((int)below(400) - 200);
        case 2:
            return uniform() * 6.283185307179586 - 3.141592653589793;
        default:
            return gaussian() * 3.0;
    }
}

/* These types must match the library's functions exactly: the casts in main silence the compiler,
   so a wrong signature shows only at run time. */
typedef void* (*hook_server_fn)(uint32_t);
typedef void* (*create_fn)(const char*, bool, int, int);
typedef void (*destroy_fn)(void*);
typedef void (*install_fn)(void*, uint32_t, void (*)(void));
typedef int (*int_fn)(void*);
typedef int (*port_int_fn)(void*, int*);
typedef double (*port_double_fn)(void*, int*);
typedef int (*set_fn)(void*, const char*, double);
typedef const char* (*text_fn)(void*, const char*);

/* Ends the program when the symbol is absent, so callers can use the result without a check. */
static void* resolve(void* dl, const char* name) {
    void* p = dlsym(dl, name);
    if (!p) {
        fprintf(stderr, "output-digest: library lacks %s\n", name);
        exit(1);
    }
    return p;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: output-digest LIBRARY NAMES [SEEDS [ACTIONS]]\n");
        return 2;
    }
    read_names(argv[2]);
    const int seeds = argc > 3 ? atoi(argv[3]) : 20;
    const int actions = argc > 4 ? atoi(argv[4]) : 4000;
    void* dl = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        fprintf(stderr, "output-digest: %s\n", dlerror());
        return 1;
    }
    hook_server_fn server = (hook_server_fn)resolve(dl, "get_model_hook_server");
    create_fn create = (create_fn)resolve(dl, "get_element_handle");
    destroy_fn destroy = (destroy_fn)resolve(dl, "destroy_element");
    install_fn install = (install_fn)server(24);
    int_fn process = (int_fn)server(17), reset = (int_fn)server(19);
    int_fn propagate_ts = (int_fn)server(13), propagate_fc = (int_fn)server(14);
    int_fn samples_per_input = (int_fn)server(23);
    int_fn num_inputs = (int_fn)server(0), num_outputs = (int_fn)server(1);
    port_int_fn in_kind = (port_int_fn)server(4), out_kind = (port_int_fn)server(5);
    port_double_fn in_res = (port_double_fn)server(6), out_res = (port_double_fn)server(7);
    set_fn set = (set_fn)server(28);
    text_fn range = (text_fn)server(30);
    void (*callbacks[29])(void) = {0};
    callbacks[0] = (void (*)(void))cb_read_complex;
    callbacks[1] = (void (*)(void))cb_read_real;
    callbacks[2] = (void (*)(void))cb_read_fixed;
    callbacks[3] = (void (*)(void))cb_write_real;
    callbacks[4] = (void (*)(void))cb_write_complex;
    callbacks[6] = (void (*)(void))cb_get_in_ts;
    callbacks[7] = (void (*)(void))cb_get_out_ts;
    callbacks[8] = (void (*)(void))cb_set_out_ts;
    callbacks[9] = (void (*)(void))cb_get_in_fc;
    callbacks[10] = (void (*)(void))cb_get_out_fc;
    callbacks[11] = (void (*)(void))cb_set_out_fc;
    callbacks[14] = (void (*)(void))cb_sample_index;
    callbacks[18] = (void (*)(void))cb_input_kind;
    callbacks[19] = (void (*)(void))cb_input_valid;

    /* Input sizes: unit points, a 16-QAM grid's outer levels, a logarithmic detector's
       levels above a reference. */
    static const double scales[] = {1.0, 4.0, 10.0};
    for (int m = 0; m < model_count; ++m) {
        const model_row* row = &models[m];
        const int names = row->count;
        for (int seed = 0; seed < seeds; ++seed) {
            digest = 1469598103934665603ull;
            events = 0;
            rng = (uint64_t)seed * 1000003u + (uint64_t)m;
            const double scale = scales[below(3)];
            memset(inputs, 0, sizeof inputs);
            memset(out_time_step, 0, sizeof out_time_step);
            memset(out_carrier, 0, sizeof out_carrier);
            sample_index = 0;
            void* h = create(row->name, false, 0, 0);
            if (!h) {
                printf("%s %d missing\n", row->name, seed);
                continue;
            }
            /* Some objects get only part of the callbacks: a missing one is never called. */
            const bool partial = seed % 7 == 6;
            for (uint32_t id = 0; id < 29; ++id)
                if (callbacks[id] && !(partial && below(3) == 0)) install(h, id, callbacks[id]);
            for (int p = 0; p < 4; ++p) {
                inputs[p].kind = 1;
                inputs[p].time_step = below(2) ? 1e-6 : 0.5;
                inputs[p].carrier = below(3) == 0 ? 0.0 : 1e3 * (1 + below(5));
                inputs[p].valid = below(8) != 0;
            }
            for (int a = 0; a < actions; ++a) {
                const unsigned what = below(100);
                if (what < 6 && names > 0) {
                    const unsigned k = below((unsigned)names);
                    mix_int(set(h, row->parameters[k], parameter_value(row->kinds[k])));
                } else if (what < 8) {
                    mix_int(reset(h));
                } else if (what < 10) {
                    mix_int(propagate_ts(h));
                    mix_int(propagate_fc(h));
                } else if (what < 11) {
                    int p = (int)below(4) - 1;
                    mix_int(num_inputs(h));
                    mix_int(num_outputs(h));
                    mix_int(in_kind(h, &p));
                    mix_int(out_kind(h, &p));
                    mix_double(in_res(h, &p));
                    mix_double(out_res(h, &p));
                    mix_int(samples_per_input(h));
                    if (names > 0) mix_text(range(h, row->parameters[below((unsigned)names)]));
                } else {
                    for (int p = 0; p < 4; ++p) {
                        input_state* in = &inputs[p];
                        const unsigned k = below(20);
                        in->kind = k < 16 ? 1 : k < 18 ? 0 : k < 19 ? 2 : 7;
                        in->value.re = random_value(scale);
                        in->value.im = random_value(scale);
                        in->word = (int)below(40) - 2;
                        in->fraction = (int)below(40) - 8;
                        in->overflow = (int)below(3);
                        in->rounding = (int)below(4);
                        in->sign = (int)below(3);
                    }
                    mix_int(process(h));
                    ++sample_index;
                }
            }
            destroy(h);
            printf("%s %d %016llx %llu\n", row->name, seed, (unsigned long long)digest,
                   (unsigned long long)events);
        }
    }
    return 0;
}
