/* A tiny host built against an installed ternwick: loads the library at run time, as a
 * simulator does, and lists each model with its port counts. */
#include <dlfcn.h>
#include <stdio.h>

#include <ternwick/ternwick_abi.h>

#ifndef TERNWICK_LIBRARY
#error "build with -DTERNWICK_LIBRARY=\"path/to/libternwick.so\""
#endif

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : TERNWICK_LIBRARY;
    void* dl = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    num_models_supported_fn count = (num_models_supported_fn)dlsym(dl, "num_models_supported");
    model_name_fn name_at = (model_name_fn)dlsym(dl, "model_name");
    get_element_handle_fn create = (get_element_handle_fn)dlsym(dl, "get_element_handle");
    destroy_element_fn destroy = (destroy_element_fn)dlsym(dl, "destroy_element");
    get_model_hook_server_fn hooks = (get_model_hook_server_fn)dlsym(dl, "get_model_hook_server");
    if (!count || !name_at || !create || !destroy || !hooks) {
        fprintf(stderr, "%s lacks an export\n", path);
        return 1;
    }
    hook_int_fn inputs = (hook_int_fn)hooks(hook_num_inputs);
    hook_int_fn outputs = (hook_int_fn)hooks(hook_num_outputs);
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
