/* Model libraries that misbehave towards their host, built three times:
 *   - with EVIL_NULL_HOOK: serves every export but answers null for hook 19 (reset); a host
 *     must refuse it at load instead of calling through the null pointer;
 *   - with EVIL_MANY_MODELS: claims 2147483647 models (each named "flood"); a host must not
 *     set out to list them all;
 *   - without: one model, "flood", one real input and output, that writes "N" values (a
 *     parameter, 1 at first) per processing step while announcing 1, to drive the host's
 *     write callback out of memory. */
#include <stddef.h>
#include <string.h>

#include "ternwick/ternwick_abi.h"

/* Implements a model library whose process hook writes as many values as its object's count says.
   A host obtains an object from get_element_handle and fetches hooks by id through
   get_model_hook_server, which indexes the hooks table. It must then pass the write callback to
   install before process can deliver anything; set_parameter changes the count. The remaining
   hooks are stubs with fixed answers that ignore their arguments. */
struct object {
    double count;
    ternwick_write_output_real_fn write;
};

static int int_zero(void* h) {
    (void)h;
    return 0;
}
static int int_one(void* h) {
    (void)h;
    return 1;
}
static bool bool_false(void* h) {
    (void)h;
    return false;
}
static double double_zero(void* h) {
    (void)h;
    return 0.0;
}
static void void_none(void* h) { (void)h; }
static bool port_bool(void* h, int* port) {
    (void)h, (void)port;
    return false;
}
static int port_int(void* h, int* port) {
    (void)h, (void)port;
    return 0; /* real ports */
}
static double port_double(void* h, int* port) {
    (void)h, (void)port;
    return 0.0;
}
static void reserved_18(void* h, const char* name, void* a, void* b, void* c, void* d, void* e,
                        void* f, void* g, void* i, void* j, void* k, void* l, void* m, void* n) {
    (void)h, (void)name, (void)a, (void)b, (void)c, (void)d, (void)e, (void)f, (void)g, (void)i;
    (void)j, (void)k, (void)l, (void)m, (void)n;
}
/* Reports true without touching the values, so the caller's buffer stays as it was. */
static bool exchange(void* h, double* values, int count, double x) {
    (void)h, (void)values, (void)count, (void)x;
    return true;
}
static void install(void* h, uint32_t id, ternwick_host_callback_fn fn) {
    /* Keeps just the callback for real output and drops the others, so process never reads an
       input. The pointer arrives under a generic function type and is cast back to its real type
       before it is called. */
    if (id == ternwick_callback_write_output_real)
        ((struct object*)h)->write = (ternwick_write_output_real_fn)fn;
}
static bool numeric_list(void* h, const char* name, double* value, int* index) {
    (void)h, (void)name, (void)value, (void)index;
    return true;
}
static bool text_list(void* h, const char* name, const char* text, int* index) {
    (void)h, (void)name, (void)text, (void)index;
    return true;
}
static bool set_text(void* h, const char* name, const char* text) {
    (void)h, (void)name, (void)text;
    return false;
}
static int set_parameter(void* h, const char* name, double value) {
    /* Accepts exactly "N". For an empty name the first test already succeeds, so name[1] is not
       read. */
    if (name[0] != 'N' || name[1] != '\0') return 1;
    ((struct object*)h)->count = value;
    return 0;
}
static const char* name_text(void* h, const char* name) {
    (void)h, (void)name;
    return "";
}
static int name_int(void* h, const char* name) {
    (void)h, (void)name;
    return 16;
}
static int process(void* h) {
    struct object* o = h;
    int port = 0;
    double value = 1.0;
    /* A fractional count rounds up: 2.5 writes at k = 0, 1 and 2, three values. Zero, negative and
       NaN counts write nothing because the first comparison fails. */
    for (double k = 0; k < o->count; ++k)
        if (o->write) o->write(&port, &value);
    return 0;
}

/* The position in this table is the hook id. Entries are stored as void pointers, so the compiler
   cannot notice a misplaced one; the host would call it with the wrong signature. */
static void* const hooks[ternwick_hook_count] = {
    (void*)int_one,       (void*)int_one,      (void*)port_bool,   (void*)port_bool,
    (void*)port_int,      (void*)port_int,     (void*)port_double, (void*)port_double,
    (void*)void_none,     (void*)int_zero,     (void*)int_zero,    (void*)int_zero,
    (void*)double_zero,   (void*)int_zero,     (void*)int_zero,    (void*)bool_false,
    (void*)bool_false,    (void*)process,      (void*)reserved_18, (void*)int_zero,
    (void*)int_zero,      (void*)exchange,     (void*)int_zero,    (void*)int_one,
    (void*)install,       (void*)numeric_list, (void*)text_list,   (void*)set_text,
    (void*)set_parameter, (void*)name_text,    (void*)name_text,   (void*)name_int,
    (void*)int_zero,
};

/* Static storage starts zeroed, so an object's write pointer is null until install runs, which is
   why process tests it. */
static struct object objects[64];
static int used;

const char* get_build_type(void) { return "Release"; }
const char* get_compiler_name(void) { return "cc"; }
int get_version(void) { return 0x40000; }
#ifdef EVIL_MANY_MODELS
/* Claims the most models an int can count, each of them "flood". */
int num_models_supported(void) { return 2147483647; }
const char* model_name(int index) { return index >= 0 ? "flood" : NULL; }
#else
int num_models_supported(void) { return 1; }
const char* model_name(int index) { return index == 0 ? "flood" : NULL; }
#endif
void* get_element_handle(const char* name, bool use_sized, int first, int second) {
    (void)name, (void)use_sized, (void)first, (void)second;
#ifdef EVIL_MANY_MODELS
    if (strcmp(name, "flood") != 0) return NULL;
#endif
    if (used == 64) return NULL;
    objects[used].count = 1;
    return &objects[used++];
}
void destroy_element(void* handle) { (void)handle; }
void* get_model_hook_server(uint32_t id) {
#ifdef EVIL_NULL_HOOK
    if (id == ternwick_hook_reset) return NULL;
#endif
    return id < ternwick_hook_count ? hooks[id] : NULL;
}
