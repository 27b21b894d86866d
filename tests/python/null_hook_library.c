/* A model library that serves every export but answers null for hook 19 (reset): a host
   must refuse it at load instead of calling through the null pointer. */
#include <stddef.h>

#include "ternwick/ternwick_abi.h"

static int zero(void* handle) {
    (void)handle;
    return 0;
}

static int object;

const char* get_build_type(void) { return "null-hook"; }
const char* get_compiler_name(void) { return "cc"; }
int get_version(void) { return 0; }
int num_models_supported(void) { return 1; }
const char* model_name(int index) { return index == 0 ? "nullhook" : NULL; }
void* get_element_handle(const char* name, bool use_sized, int first, int second) {
    (void)name, (void)use_sized, (void)first, (void)second;
    return &object;
}
void destroy_element(void* handle) { (void)handle; }
void* get_model_hook_server(uint32_t id) {
    if (id >= ternwick_hook_count || id == ternwick_hook_reset) return NULL;
    return (void*)&zero;
}
