/* A simulator's side of ternwick in one file: a starting point for a host author.
 *
 * Loads the library at run time, creates an 8-PSK detector (pskdem) and an AM detector (amdem),
 * installs the host callbacks, sets parameters, resets and propagates, then processes one
 * sample per call and collects what the models write.
 *
 *   c_host [path/to/libternwick.so]     (default: $TERNWICK_LIBRARY, else the loader's search)
 *
 * Callbacks carry no context pointer: the host notes which object it is running before each
 * hook call ("current" below) and the callbacks look the ports up there. A host that drives
 * objects on several threads makes "current" thread-local (_Thread_local in C11).
 */
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <ternwick/ternwick_abi.h>

#define MAX_PORTS 4
#define MAX_WRITTEN 64

/* The host's side of one model object: its input values and what it wrote in this step. */
struct host_object {
    void* handle;
    ternwick_complex_value in[MAX_PORTS];
    int input_kind[MAX_PORTS];
    double time_step, carrier;
    int sample_index;
    double written[MAX_WRITTEN];
    int written_count;
};

static struct host_object* current; /* the object whose hook is running */

static ternwick_complex_value read_complex(int* port, int* sub_index) {
    (void)sub_index;
    return current->in[*port];
}
static double read_real(int* port, int* sub_index) {
    (void)sub_index;
    return current->in[*port].re;
}
static int write_real(int* port, double* value) {
    (void)port;
    if (current->written_count < MAX_WRITTEN) current->written[current->written_count++] = *value;
    return 0;
}
static int write_complex(int* port, double* re, double* im) {
    (void)im; /* these examples' models write (value, 0) */
    return write_real(port, re);
}
static double input_time_step(int* port) {
    (void)port;
    return current->time_step;
}
static double input_carrier(int* port) {
    (void)port;
    return current->carrier;
}
static double output_zero(int* port) {
    (void)port;
    return 0.0;
}
static int set_output(int* port, double* value) {
    (void)port, (void)value;
    return 0;
}
static int sample_index(int* port) {
    (void)port;
    return current->sample_index;
}
static int input_kind(int* port) { return current->input_kind[*port]; }
static bool input_valid(int* port) {
    (void)port;
    return true;
}

/* The library's entry points, resolved once. */
static ternwick_get_element_handle_fn create_model;
static ternwick_destroy_element_fn destroy_model;
static void* hook[ternwick_hook_count];

static void install_callbacks(void* handle) {
    static const struct {
        ternwick_host_callback_id id;
        ternwick_host_callback_fn fn;
    } table[] = {
        {ternwick_callback_read_input_complex, (ternwick_host_callback_fn)read_complex},
        {ternwick_callback_read_input_real, (ternwick_host_callback_fn)read_real},
        {ternwick_callback_write_output_real, (ternwick_host_callback_fn)write_real},
        {ternwick_callback_write_output_complex, (ternwick_host_callback_fn)write_complex},
        {ternwick_callback_get_input_time_step, (ternwick_host_callback_fn)input_time_step},
        {ternwick_callback_get_output_time_step, (ternwick_host_callback_fn)output_zero},
        {ternwick_callback_set_output_time_step, (ternwick_host_callback_fn)set_output},
        {ternwick_callback_get_input_carrier, (ternwick_host_callback_fn)input_carrier},
        {ternwick_callback_get_output_carrier, (ternwick_host_callback_fn)output_zero},
        {ternwick_callback_set_output_carrier, (ternwick_host_callback_fn)set_output},
        {ternwick_callback_get_sample_index, (ternwick_host_callback_fn)sample_index},
        {ternwick_callback_get_input_kind, (ternwick_host_callback_fn)input_kind},
        {ternwick_callback_input_port_valid, (ternwick_host_callback_fn)input_valid},
    };
    ternwick_hook_install_host_callback_fn install =
        (ternwick_hook_install_host_callback_fn)hook[ternwick_hook_install_host_callback];
    for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i)
        install(handle, table[i].id, table[i].fn);
}

/* Creates a model, asks its input kinds, installs the callbacks. */
static int open_object(struct host_object* o, const char* name) {
    o->handle = create_model(name, false, 0, 0);
    if (!o->handle) return -1;
    ternwick_hook_int_fn inputs = (ternwick_hook_int_fn)hook[ternwick_hook_num_inputs];
    ternwick_hook_port_int_fn kind = (ternwick_hook_port_int_fn)hook[ternwick_hook_input_port_kind];
    for (int p = 0; p < inputs(o->handle) && p < MAX_PORTS; ++p)
        o->input_kind[p] = kind(o->handle, &p);
    install_callbacks(o->handle);
    return 0;
}

static int set_parameter(struct host_object* o, const char* name, double value) {
    return ((ternwick_hook_set_parameter_fn)hook[ternwick_hook_set_parameter])(o->handle, name,
                                                                               value);
}

/* Reset, then the time-step and carrier passes: the next sample is sample 0. */
static void start(struct host_object* o) {
    current = o;
    ((ternwick_hook_int_fn)hook[ternwick_hook_reset])(o->handle);
    ((ternwick_hook_int_fn)hook[ternwick_hook_propagate_time_step])(o->handle);
    ((ternwick_hook_int_fn)hook[ternwick_hook_propagate_carrier])(o->handle);
    o->sample_index = 0;
}

/* One simulation sample: the values the model wrote are in o->written. */
static void step(struct host_object* o) {
    current = o;
    o->written_count = 0;
    ((ternwick_hook_int_fn)hook[ternwick_hook_process])(o->handle);
    ++o->sample_index;
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : getenv("TERNWICK_LIBRARY");
    if (!path || !*path) path = "libternwick.so";
    void* dl = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        fprintf(stderr, "c_host: cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    create_model = (ternwick_get_element_handle_fn)dlsym(dl, "get_element_handle");
    destroy_model = (ternwick_destroy_element_fn)dlsym(dl, "destroy_element");
    ternwick_get_model_hook_server_fn server =
        (ternwick_get_model_hook_server_fn)dlsym(dl, "get_model_hook_server");
    if (!create_model || !destroy_model || !server) {
        fprintf(stderr, "c_host: %s is not a ternwick library\n", path);
        return 1;
    }
    for (uint32_t id = 0; id < ternwick_hook_count; ++id) {
        hook[id] = server(id);
        if (!hook[id]) {
            fprintf(stderr, "c_host: %s: library serves no hook %u\n", path, (unsigned)id);
            return 1;
        }
    }

    /* 8-PSK: point i at angle ((i + 0.5) * 2 pi) / 8; each point decides its own index. */
    struct host_object psk = {.time_step = 1e-6};
    if (open_object(&psk, "pskdem") != 0 || set_parameter(&psk, "M", 8) != 0) {
        fprintf(stderr, "c_host: cannot set up pskdem\n");
        return 1;
    }
    start(&psk);
    int errors = 0;
    const double pi = 3.141592653589793;
    for (int i = 0; i < 8; ++i) {
        const double a = ((i + 0.5) * (pi * 2.0)) / 8;
        psk.in[0].re = cos(a) + 0.1; /* a little offset: still nearest to point i */
        psk.in[1].re = sin(a);
        step(&psk);
        printf("pskdem symbol %d -> %g\n", i, psk.written[0]);
        errors += psk.written_count != 1 || psk.written[0] != i;
    }

    /* AM: SEN times the in-phase part of the input turned back by PHAS. */
    struct host_object am = {.time_step = 1e-6};
    if (open_object(&am, "amdem") != 0 || set_parameter(&am, "SEN", 2) != 0) {
        fprintf(stderr, "c_host: cannot set up amdem\n");
        return 1;
    }
    start(&am);
    for (int n = 0; n < 4; ++n) {
        am.in[0].re = 0.5 * n;
        am.in[0].im = -1.0;
        step(&am);
        printf("amdem sample %d -> %g\n", n, am.written[0]);
        errors += am.written_count != 1 || am.written[0] != 2 * 0.5 * n;
    }

    destroy_model(psk.handle);
    destroy_model(am.handle);
    dlclose(dl);
    printf("%s\n", errors ? "unexpected outputs" : "all outputs as expected");
    return errors ? 1 : 0;
}
