/*
 * Loads a model library, checks that it offers everything the host calls, and runs its model
 * objects with callbacks that answer from host-side port state. plugin_library resolves the
 * exports and fills the hook table; model_instance creates one object, installs the callbacks and
 * sends its hook calls through call(). That marks the instance as running on the thread, which is
 * how a callback finds the inputs to read and the lists to append to. A failure inside a callback
 * waits in the instance until the hook has returned and is thrown then. An instance keeps a
 * pointer to its library, so the library must outlive it.
 */
#include "reference_host.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <link.h>

#include <new>
#include <type_traits>

namespace ternwick::host {

// ---------------------------------------------------------------------------------------------
// Library

namespace {

// Fn is the caller's word for the signature; dlsym knows only the name, so a wrong type here would
// show up only when the function is called.
template <class Fn>
Fn resolve(void* dl, const std::string& path, const char* name) {
    void* symbol = dlsym(dl, name);
    if (!symbol) throw host_error(path + ": library has no export " + name);
    return reinterpret_cast<Fn>(symbol);
}

}  // namespace

// The main library comes first whether or not it exists; a companion is added only when it is a
// regular file in the same folder.
std::vector<std::string> shipped_libraries(const std::string& main_library) {
    static const char* const companions[] = {"libternwick_soft.so"};
    std::vector<std::string> all{main_library};
    const std::size_t slash = main_library.rfind('/');
    // The slash stays on the folder: "lib/a.so" has it at 3 and gives "lib/". A bare name gives an
    // empty folder, and then no companion is looked for.
    const std::string folder = slash == std::string::npos ? "" : main_library.substr(0, slash + 1);
    for (const char* name : companions) {
        struct stat st {};
        const std::string path = folder + name;
        if (!folder.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            all.push_back(path);
    }
    return all;
}

// Takes a stat mode already known not to be a regular file; the last answer covers whatever the
// tests above it do not name.
const char* file_kind(unsigned mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

plugin_library::plugin_library(const std::string& path) : path_(path) {
    // A path with a slash names the file itself; a bare name is the loader's to search.
    struct stat st {};
    // A failed stat is not reported here: the path goes on to dlopen, whose own error text then
    // tells why.
    if (path.find('/') != std::string::npos && ::stat(path.c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode))
        throw host_error(path + ": is " + file_kind(st.st_mode) + ", not a library file");
    // RTLD_NOW makes an unresolved function symbol fail here instead of at its first call;
    // RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
    dl_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl_) {
        // Reading dlerror also clears it, so it is asked once and the answer kept.
        const char* why = dlerror();
        throw host_error(path + ": cannot load library: " + (why ? why : "unknown error"));
    }
    // Whatever refuses the library closes it again.
    try {
        get_build_type_ = resolve<ternwick_get_build_type_fn>(dl_, path, "get_build_type");
        get_compiler_name_ = resolve<ternwick_get_compiler_name_fn>(dl_, path, "get_compiler_name");
        get_version_ = resolve<ternwick_get_version_fn>(dl_, path, "get_version");
        num_models_supported_ =
            resolve<ternwick_num_models_supported_fn>(dl_, path, "num_models_supported");
        model_name_ = resolve<ternwick_model_name_fn>(dl_, path, "model_name");
        get_element_handle_ =
            resolve<ternwick_get_element_handle_fn>(dl_, path, "get_element_handle");
        destroy_element_ = resolve<ternwick_destroy_element_fn>(dl_, path, "destroy_element");
        get_model_hook_server_ =
            resolve<ternwick_get_model_hook_server_fn>(dl_, path, "get_model_hook_server");
        // Ids run from 0 without gaps and index the table directly.
        for (std::uint32_t id = 0; id < ternwick_hook_count; ++id) {
            hooks_[id] = get_model_hook_server_(id);
            // Every hook is called without a check of its own: a missing one would be a call
            // through null later on.
            if (!hooks_[id])
                throw host_error(path + ": library serves no hook " + std::to_string(id));
        }
        // Bounds the loop below before the library's own number is trusted; 0 and most_models
        // themselves are accepted.
        const int count = model_count();
        if (count < 0 || count > most_models)
            throw host_error(path + ": library lists " + std::to_string(count) +
                             " models; this host takes 0 to " + std::to_string(most_models));
        // A null name is skipped, so a position in names_ need not be the library's index: with
        // three models and no name for index 1, model 2 stands at position 1.
        for (int i = 0; i < count; ++i)
            if (const char* name = model_name(i)) names_.emplace_back(name);
        // The file the loader took (found by its search when the path names no folder).
        struct link_map* map = nullptr;
        // The loader may give no name or an empty one; the path as given then serves.
        if (dlinfo(dl_, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
            file_ = map->l_name;
        else
            file_ = path;
        // An unreadable description does not refuse the library: read() keeps the reason in the
        // result instead of throwing.
        description_ = library_description::read(file_);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handle must
        // be closed here.
        dlclose(dl_);
        throw;
    }
}

// Unloading leaves the stored hook pointers dangling, and an instance still calls destroy through
// its library, so instances must go first.
plugin_library::~plugin_library() {
    if (dl_) dlclose(dl_);
}

// ---------------------------------------------------------------------------------------------
// Routing: callbacks carry no user pointer, so each hook call marks the instance it runs for on
// its own thread. One object runs on one thread at a time, so this also holds when many
// objects run on many threads.

namespace {
// Null while no hook call is under way on this thread; callbacks then give neutral answers and
// store nothing.
thread_local model_instance* running = nullptr;
}  // namespace

// Marks an instance as running for one hook call and puts the former one back, also when an
// exception leaves the scope. If a hook of B is called while A runs, callbacks go to B and
// afterwards to A again.
struct call_scope {
    explicit call_scope(model_instance* instance) : self(instance), previous(running) {
        running = instance;
    }
    ~call_scope() { running = previous; }
    // After the hook has returned: what a callback recorded, as an exception of the host.
    void raise_callback_failure() {
        if (!self->callback_failure_) return;
        const std::exception_ptr failure = self->callback_failure_;
        // Cleared before the throw, so that the next hook call starts fresh; left in place, it
        // would make store() drop everything from then on.
        self->callback_failure_ = nullptr;
        try {
            // Thrown again only to sort it by type: lack of memory keeps a type of its own, a
            // host_error passes unchanged, and the rest becomes a host_error with a prefix.
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            throw host_out_of_memory();
        } catch (const host_error&) {
            throw;
        } catch (const std::exception& e) {
            throw host_error(std::string("host callback failed: ") + e.what());
        } catch (...) {
            throw host_error("host callback failed");
        }
    }
    model_instance* self;
    model_instance* previous;
};

model_instance* model_instance::current() { return running; }

// Keeps the first failure of a hook call; later ones are dropped.
void model_instance::record_callback_failure(std::exception_ptr failure) noexcept {
    if (!callback_failure_) callback_failure_ = failure;
}

// Puts one value into all three forms, so the model sees the same sample whichever read callback
// it uses. The real and fixed forms drop the imaginary part, and no word length is applied to re
// here.
void input_port_state::set(double re, double im) {
    real = re;
    complex = {re, im};
    fixed = re;
}

// ---------------------------------------------------------------------------------------------
// Callbacks

namespace {

// Null when no instance runs, the port pointer is null or the index is out of range; callers turn
// that into a neutral answer. The pointer leads into inputs, so it must not be kept across a
// resize.
input_port_state* input_at(int* port) {
    model_instance* m = running;
    if (!m || !port || *port < 0 || static_cast<std::size_t>(*port) >= m->inputs.size())
        return nullptr;
    return &m->inputs[static_cast<std::size_t>(*port)];
}

// The same checks as input_at, against the output ports.
output_port_state* output_at(int* port) {
    model_instance* m = running;
    if (!m || !port || *port < 0 || static_cast<std::size_t>(*port) >= m->outputs.size())
        return nullptr;
    return &m->outputs[static_cast<std::size_t>(*port)];
}

// Runs what a callback stores for the running instance; a failure is recorded, never thrown
// into the model, and once one is recorded the rest of the hook call stores nothing.
template <class Store>
void store(Store&& work) noexcept {
    model_instance* m = running;
    // Stopping at the first failure means the records hold what came before it, with no gap
    // followed by later entries.
    if (!m || m->callback_failed()) return;
    try {
        work(*m);
    } catch (...) {
        m->record_callback_failure(std::current_exception());
    }
}

// Records a call only when log_calls is set; -1 stands for a null port pointer. It goes through
// store() because growing the list may throw.
void log(std::uint32_t id, int* port, double value = 0.0) {
    store([&](model_instance& m) {
        if (m.log_calls) m.calls.push_back({id, port ? *port : -1, value});
    });
}

extern "C" {

// The unnamed pointer is not read: the answer is the port's present value however often the model
// asks within one step.
ternwick_complex_value cb_read_input_complex(int* port, int*) {
    log(ternwick_callback_read_input_complex, port);
    const input_port_state* in = input_at(port);
    return in ? in->complex : ternwick_complex_value{0.0, 0.0};
}

double cb_read_input_real(int* port, int*) {
    log(ternwick_callback_read_input_real, port);
    const input_port_state* in = input_at(port);
    return in ? in->real : 0.0;
}

double cb_read_input_fixed(int* port, int*, int* word_length, int* fraction_length,
                           int* overflow_mode, int* rounding_mode, int* sign_mode) {
    log(ternwick_callback_read_input_fixed, port);
    const input_port_state* in = input_at(port);
    // On a port that does not exist the five format arguments stay as the caller had them.
    if (!in) return 0.0;
    *word_length = in->word_length;
    *fraction_length = in->fraction_length;
    *overflow_mode = in->overflow_mode;
    *rounding_mode = in->rounding_mode;
    *sign_mode = in->sign_mode;
    return in->fixed;
}

// Appends in the order of the calls and keeps the index unchecked, so a write to a port the model
// lacks is recorded too. Nothing here empties the list; whoever wants the values of one step must
// clear written before it.
int cb_write_output_real(int* port, double* value) {
    log(ternwick_callback_write_output_real, port, *value);
    store([&](model_instance& m) { m.written.push_back({*port, false, *value, 0.0}); });
    return 0;
}

// The flag true tells a complex write from a real one with imaginary part 0. The call log has room
// for one value and takes re.
int cb_write_output_complex(int* port, double* re, double* im) {
    log(ternwick_callback_write_output_complex, port, *re);
    store([&](model_instance& m) { m.written.push_back({*port, true, *re, *im}); });
    return 0;
}

double cb_get_input_time_step(int* port) {
    log(ternwick_callback_get_input_time_step, port);
    const input_port_state* in = input_at(port);
    return in ? in->time_step : 0.0;
}

double cb_get_output_time_step(int* port) {
    log(ternwick_callback_get_output_time_step, port);
    const output_port_state* out = output_at(port);
    return out ? out->time_step : 0.0;
}

// The value is kept only for an existing port, and the getter above then reads it back. The answer
// is the instance's set_answer in either case, or 0 when no instance runs.
int cb_set_output_time_step(int* port, double* value) {
    log(ternwick_callback_set_output_time_step, port, *value);
    if (output_port_state* out = output_at(port)) out->time_step = *value;
    return running ? running->set_answer : 0;
}

double cb_get_input_carrier(int* port) {
    log(ternwick_callback_get_input_carrier, port);
    const input_port_state* in = input_at(port);
    return in ? in->carrier : 0.0;
}

double cb_get_output_carrier(int* port) {
    log(ternwick_callback_get_output_carrier, port);
    const output_port_state* out = output_at(port);
    return out ? out->carrier : 0.0;
}

// Works like the time-step setter: stored on an existing port, answered with set_answer.
int cb_set_output_carrier(int* port, double* value) {
    log(ternwick_callback_set_output_carrier, port, *value);
    if (output_port_state* out = output_at(port)) out->carrier = *value;
    return running ? running->set_answer : 0;
}

// One index serves the whole instance, so the port is only logged. The host must set sample_index
// before the process call it belongs to.
int cb_get_sample_index(int* port) {
    log(ternwick_callback_get_sample_index, port);
    return running ? running->sample_index : 0;
}

// An unknown port counts as real.
int cb_get_input_kind(int* port) {
    log(ternwick_callback_get_input_kind, port);
    const input_port_state* in = input_at(port);
    return in ? in->kind : ternwick_sample_kind_real;
}

bool cb_input_port_valid(int* port) {
    log(ternwick_callback_input_port_valid, port);
    const input_port_state* in = input_at(port);
    return in ? in->valid : false;
}

}  // extern "C"

}  // namespace

// Every signature is cast to one common pointer type; the receiver must cast back to the real
// signature of that id before calling. An id without a callback gives null.
ternwick_host_callback_fn reference_callback(std::uint32_t id) {
    switch (id) {
        case ternwick_callback_read_input_complex:
            return reinterpret_cast<ternwick_host_callback_fn>(&cb_read_input_complex);
        case ternwick_callback_read_input_real:
            return reinterpret_cast<ternwick_host_callback_fn>(&cb_read_input_real);
        case ternwick_callback_read_input_fixed:
            return reinterpret_cast<ternwick_host_callback_fn>(&cb_read_input_fixed);
        case ternwick_callback_write_output_real:
            return reinterpret_cast<ternwick_host_callback_fn>(&cb_write_output_real);
        case ternwick_callback_write_output_complex:
            return reinterpret_cast<ternwick_host_callback_fn>(&cb_write_output_complex);
        case ternwick_callback_get_input_time_step:
            return reinterpret_cast<ternwick_host_callback_fn>(&cb_get_input_time_step);
        case ternwick_callback_get_output_time_step:
            return reinterpret_cast<ternwick_host_callback_fn>(&cb_get_output_time_step);
        case ternwick_callback_set_output_time_step:
            return reinterpret_cast<ternwick_host_callback_fn>(&cb_set_output_time_step);
        case ternwick_callback_get_input_carrier:
            return reinterpret_cast<ternwick_host_callback_fn>(&cb_get_input_carrier);
        case ternwick_callback_get_output_carrier:
            return reinterpret_cast<ternwick_host_callback_fn>(&cb_get_output_carrier);
        case ternwick_callback_set_output_carrier:
            return reinterpret_cast<ternwick_host_callback_fn>(&cb_set_output_carrier);
        case ternwick_callback_get_sample_index:
            return reinterpret_cast<ternwick_host_callback_fn>(&cb_get_sample_index);
        case ternwick_callback_get_input_kind:
            return reinterpret_cast<ternwick_host_callback_fn>(&cb_get_input_kind);
        case ternwick_callback_input_port_valid:
            return reinterpret_cast<ternwick_host_callback_fn>(&cb_input_port_valid);
        default:
            return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Model instance

model_instance::model_instance(const plugin_library& library, const std::string& name,
                               std::uint32_t callback_mask)
    : library_(&library), name_(name) {
    handle_ = library.create(name.c_str());
    if (!handle_) throw host_error("unknown model '" + name + "' in " + library.path());
    // Installed before the first question to the object, so that a hook that calls back already
    // finds the callbacks.
    install_callbacks(callback_mask);
    const int in = num_inputs(), out = num_outputs();
    // Counts outside 1 to 1023 give no ports at all: 2 gives two, while 0, -1 and 1024 give none,
    // and port callbacks then answer neutrally.
    inputs.resize(in > 0 && in < 1024 ? static_cast<std::size_t>(in) : 0);
    outputs.resize(out > 0 && out < 1024 ? static_cast<std::size_t>(out) : 0);
    // Asked only after the resize, because a callback made by the hook looks the port up in
    // inputs.
    for (std::size_t i = 0; i < inputs.size(); ++i)
        inputs[i].kind = input_port_kind(static_cast<int>(i));
}

// Runs outside call(), so this instance is not marked as running while its object is destroyed.
// The library must still be loaded.
model_instance::~model_instance() {
    if (handle_) library_->destroy(handle_);
}

// Bit id of the mask selects callback id: mask 5 installs 0 and 2. Ids that reference_callback
// does not know are skipped.
void model_instance::install_callbacks(std::uint32_t mask) {
    for (std::uint32_t id = 0; id < ternwick_callback_count; ++id)
        if (mask & (1u << id))
            if (ternwick_host_callback_fn f = reference_callback(id)) install(id, f);
}

// Calls the hook directly instead of through call(), so this instance is not marked as running
// meanwhile and no recorded failure is raised.
void model_instance::install(std::uint32_t id, ternwick_host_callback_fn callback) {
    library_->hook_as<ternwick_hook_install_host_callback_fn>(ternwick_hook_install_host_callback)(
        handle_, id, callback);
}

// One hook call on this object: callbacks route to it meanwhile, and what a callback recorded
// is thrown once the hook has returned.
template <class Fn, class... Args>
auto model_instance::call(std::uint32_t id, Args... args) {
    // The return type is deduced, so this definition must stand before the wrappers that use it.
    call_scope s(this);
    if constexpr (std::is_void_v<std::invoke_result_t<Fn, void*, Args...>>) {
        library_->hook_as<Fn>(id)(handle_, args...);
        s.raise_callback_failure();
    } else {
        // The result is held until the callbacks are known to have worked; after a failure the
        // caller gets the exception and no result.
        const auto result = library_->hook_as<Fn>(id)(handle_, args...);
        s.raise_callback_failure();
        return result;
    }
}

int model_instance::num_inputs() { return call<ternwick_hook_int_fn>(ternwick_hook_num_inputs); }
int model_instance::num_outputs() { return call<ternwick_hook_int_fn>(ternwick_hook_num_outputs); }
// The hooks take the port by address. It is the address of this call's own copy, which is gone
// once the wrapper returns.
bool model_instance::input_port_flag(int port) {
    return call<ternwick_hook_port_bool_fn>(ternwick_hook_input_port_flag, &port);
}
bool model_instance::output_port_flag(int port) {
    return call<ternwick_hook_port_bool_fn>(ternwick_hook_output_port_flag, &port);
}
int model_instance::input_port_kind(int port) {
    return call<ternwick_hook_port_int_fn>(ternwick_hook_input_port_kind, &port);
}
int model_instance::output_port_kind(int port) {
    return call<ternwick_hook_port_int_fn>(ternwick_hook_output_port_kind, &port);
}
double model_instance::input_port_resistance(int port) {
    return call<ternwick_hook_port_double_fn>(ternwick_hook_input_port_resistance, &port);
}
double model_instance::output_port_resistance(int port) {
    return call<ternwick_hook_port_double_fn>(ternwick_hook_output_port_resistance, &port);
}
// Callbacks made during this pass read time_step from inputs and store it in outputs, so the input
// steps must be set first. The carrier pass depends on the input carriers in the same way.
int model_instance::propagate_time_step() {
    return call<ternwick_hook_int_fn>(ternwick_hook_propagate_time_step);
}
int model_instance::propagate_carrier() {
    return call<ternwick_hook_int_fn>(ternwick_hook_propagate_carrier);
}
// Set the inputs and sample_index before this call; what the model writes during it is appended to
// written.
int model_instance::process() { return call<ternwick_hook_int_fn>(ternwick_hook_process); }
int model_instance::reset() { return call<ternwick_hook_int_fn>(ternwick_hook_reset); }
int model_instance::output_samples_per_input() {
    return call<ternwick_hook_int_fn>(ternwick_hook_output_samples_per_input);
}
int model_instance::set_parameter(const std::string& name, double value) {
    const int answer =
        call<ternwick_hook_set_parameter_fn>(ternwick_hook_set_parameter, name.c_str(), value);
    // Records the value asked for, under every answer but the unknown name; it need not be the
    // value the model now holds. A callback failure throws before this line and leaves the record
    // as it was.
    if (answer != ternwick_set_parameter_unknown_name) parameter_values[name] = value;
    return answer;
}
// The text is copied into a string, so the caller does not depend on how long the library keeps
// its own. Null becomes empty.
std::string model_instance::describe_range(const std::string& name) {
    const char* text = call<ternwick_hook_name_text_fn>(ternwick_hook_describe_range, name.c_str());
    return text ? text : "";
}
std::string model_instance::parameter_text(const std::string& name) {
    const char* text = call<ternwick_hook_name_text_fn>(ternwick_hook_parameter_text, name.c_str());
    return text ? text : "";
}
int model_instance::parameter_attribute(const std::string& name) {
    return call<ternwick_hook_name_int_fn>(ternwick_hook_parameter_attribute, name.c_str());
}
bool model_instance::set_text_parameter(const std::string& name, const std::string& text) {
    return call<ternwick_hook_set_text_parameter_fn>(ternwick_hook_set_text_parameter, name.c_str(),
                                                     text.c_str());
}
// The array goes to the hook as a writable pointer, so its contents may differ afterwards; count
// must not exceed its length.
bool model_instance::exchange_values(double* values, int count, double x) {
    return call<ternwick_hook_exchange_values_fn>(ternwick_hook_exchange_values, values, count, x);
}
// Value and index are passed as addresses of local copies: whatever the hook might write there
// does not reach the caller.
bool model_instance::numeric_list_parameter(const std::string& name, double value, int index) {
    return call<ternwick_hook_numeric_list_parameter_fn>(ternwick_hook_numeric_list_parameter,
                                                         name.c_str(), &value, &index);
}
bool model_instance::text_list_parameter(const std::string& name, const std::string& text,
                                         int index) {
    return call<ternwick_hook_text_list_parameter_fn>(ternwick_hook_text_list_parameter,
                                                      name.c_str(), text.c_str(), &index);
}
// The caller picks the id, and it must be a hook of just this signature, since nothing checks the
// type.
bool model_instance::reserved_bool(std::uint32_t id) { return call<ternwick_hook_bool_fn>(id); }
int model_instance::reserved_int(std::uint32_t id) { return call<ternwick_hook_int_fn>(id); }
double model_instance::reserved_double() {
    return call<ternwick_hook_double_fn>(ternwick_hook_reserved_12);
}
void model_instance::reserved_void() { call<ternwick_hook_void_fn>(ternwick_hook_reserved_8); }
void model_instance::reserved_18(const std::string& name) {
    // A typed null: the hook takes thirteen further pointers after the name, and all of them get
    // this one.
    void* const none = nullptr;
    call<ternwick_hook_reserved_18_fn>(ternwick_hook_reserved_18, name.c_str(), none, none, none,
                                       none, none, none, none, none, none, none, none, none, none);
}

// Gives the real parts only, in the order written. With writes 1.0 on port 0, 5.0 on port 1 and
// 2.0 on port 0, port 0 gives 1.0 and 2.0; a port nobody wrote to gives an empty list.
std::vector<double> model_instance::written_on(int port) const {
    std::vector<double> values;
    for (const output_sample& w : written)
        if (w.port == port) values.push_back(w.re);
    return values;
}

}  // namespace ternwick::host
