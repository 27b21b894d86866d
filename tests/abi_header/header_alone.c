/* The ABI header alone, as a host includes it: compiled as C and as C++ in several standards
 * with every warning an error. Included twice, so its guard must hold. */
#include "ternwick/ternwick_abi.h"
#include "ternwick/ternwick_abi.h"

/* The version is a constant a host can test in the preprocessor. */
#if TERNWICK_VERSION != \
    TERNWICK_VERSION_OF(TERNWICK_VERSION_MAJOR, TERNWICK_VERSION_MINOR, TERNWICK_VERSION_REVISION)
#error "TERNWICK_VERSION is not made of its parts"
#endif

/* Each declared export has the type of its pointer typedef (a mismatch is a warning in C and
 * an error in C++, and warnings are errors here). */
struct declared_exports {
    ternwick_get_build_type_fn get_build_type;
    ternwick_get_compiler_name_fn get_compiler_name;
    ternwick_get_version_fn get_version;
    ternwick_num_models_supported_fn num_models_supported;
    ternwick_model_name_fn model_name;
    ternwick_get_element_handle_fn get_element_handle;
    ternwick_destroy_element_fn destroy_element;
    ternwick_get_model_hook_server_fn get_model_hook_server;
};
extern const struct declared_exports exports_as_declared;
const struct declared_exports exports_as_declared = {
    get_build_type, get_compiler_name,  get_version,     num_models_supported,
    model_name,     get_element_handle, destroy_element, get_model_hook_server};

/* Every hook id has its typedef; the ids and counts are integer constants. */
extern const int hook_and_callback_counts[2];
const int hook_and_callback_counts[2] = {ternwick_hook_count, ternwick_callback_count};
extern ternwick_hook_process_fn process_hook;
ternwick_hook_process_fn process_hook;
extern ternwick_hook_reserved_18_fn reserved_18_hook;
ternwick_hook_reserved_18_fn reserved_18_hook;
extern ternwick_complex_value complex_sample;
ternwick_complex_value complex_sample;
