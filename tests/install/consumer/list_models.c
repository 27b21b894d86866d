/* A tiny host built against an installed ternwick: loads the library at run time, as a
 * simulator does, and lists each model with its port counts. */
#include <dlfcn.h>
#include <stdio.h>

#include <ternwick/ternwick_abi.h>

#ifndef TERNWICK_LIBRARY
#error "build with -DTERNWICK_LIBRARY=\"path/to/libternwick.so\""
#endif

/* Resolves the library's entry points by name, then takes each model index below the reported
   count through one cycle: fetch the name, create an instance, ask for its port counts, destroy
   it. The library path is the first argument, or TERNWICK_LIBRARY when there is none. The exit
   status is 0 only when at least one model was listed and every creation succeeded. */
int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : TERNWICK_LIBRARY;
    void* dl = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    ternwick_num_models_supported_fn count =
        (ternwick_num_models_supported_fn)dlsym(dl, "num_models_supported");
    ternwick_model_name_fn name_at = (ternwick_model_name_fn)dlsym(dl, "model_name");
    ternwick_get_element_handle_fn create =
        (ternwick_get_element_handle_fn)dlsym(dl, "get_element_handle");
    ternwick_destroy_element_fn destroy = (ternwick_destroy_element_fn)dlsym(dl, "destroy_element");
    ternwick_get_model_hook_server_fn hooks =
        (ternwick_get_model_hook_server_fn)dlsym(dl, "get_model_hook_server");
    if (!count || !name_at || !create || !destroy || !hooks) {
        fprintf(stderr, "%s lacks an export\n", path);
        return 1;
    }
    /* The hooks are fetched once, before a model exists. Each takes the instance as its argument,
       so one pointer serves every model in the loop. */
    ternwick_hook_int_fn inputs = (ternwick_hook_int_fn)hooks(ternwick_hook_num_inputs);
    ternwick_hook_int_fn outputs = (ternwick_hook_int_fn)hooks(ternwick_hook_num_outputs);
    printf("library %s\n", path);
    const int n = count();
    for (int i = 0; i < n; ++i) {
        const char* name = name_at(i);
        void* model = create(name, false, 0, 0);
        if (!model) {
            fprintf(stderr, "cannot create %s\n", name);
            return 1;
        }
        printf("%s %d %d\n", name, inputs(model), outputs(model));
        destroy(model);
    }
    dlclose(dl);
    return n > 0 ? 0 : 1;
}
