// A tiny model library of the ternwick interface in which every model but "sound" and "démod"
// (a sound model with a name beyond ASCII) carries one deliberate fault, to show that the
// validator catches each. Each model passes its real input through, times "GAIN" (bounds
// [0,10]).
//
// Built again with FAULTY_LIBRARY_FAULT set, the library as a whole carries one fault instead:
// no_models (it lists none), many_models (it says it lists 2147483647), null_hook (it serves no
// hook 17), closes_descriptors (loading it closes every file descriptor above standard error)
// or forges_report (loading it writes a report of passed checks on every pipe it finds, then
// ends the process).
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ternwick/ternwick_abi.h"

namespace {

enum class fault {
    none,
    range_text,      // "[0;10]"
    bound_off,       // says [0,10] but rejects 10
    nan_accepted,    // NaN answers 0
    crash,           // process raises SIGSEGV
    hang,            // process never returns
    count,           // announces 2 values per input, writes 1
    sticky,          // reset leaves the running sum
    shared,          // the running sum is shared by every object
    leak,            // every object leaves memory behind
    caseless,        // parameter names ignore case
    port_kind,       // the output answers kind 7
    case_sensitive,  // the model name must be given in lower case
    exits,           // process ends the process with _exit(0)
    forks,           // process starts a sleeping child, then never returns
    floods,          // given the input 1e9, process writes 2^27 values
    greedy,          // announces 2^20 + 1 values per input, more than a host takes
    vast,            // announces 5000 values per input, writes 1
    maps,            // every object maps 1 MiB it never unmaps
    opens,           // every object opens a file it never closes
    escapes,         // process starts a sleeping child in a session of its own, then goes on
    forges,          // process writes a report of passed checks on every pipe, then _exit(0)
};

struct entry {
    const char* name;
    fault f;
};

// In byte order of the names.
// clang-format off
const entry models[] = {
    {"badrange", fault::range_text},   {"boundoff", fault::bound_off},
    {"caseless", fault::caseless},     {"casesensitive", fault::case_sensitive},
    {"crasher", fault::crash},         {"d\xc3\xa9mod", fault::none},
    {"escaper", fault::escapes},       {"exiter", fault::exits},
    {"flood", fault::floods},          {"forger", fault::forges},
    {"forker", fault::forks},          {"greedy", fault::greedy},
    {"hanger", fault::hang},           {"leaky", fault::leak},
    {"mapper", fault::maps},           {"miscount", fault::count},
    {"nannable", fault::nan_accepted}, {"opener", fault::opens},
    {"portkind", fault::port_kind},    {"shared", fault::shared},
    {"sound", fault::none},            {"sticky", fault::sticky},
    {"vast", fault::vast},
};
// clang-format on
constexpr int model_count = sizeof models / sizeof models[0];

double shared_sum = 0.0;

struct object {
    fault f;
    double gain = 1.0;
    double sum = 0.0;
    void* kept = nullptr;
    ternwick_host_callback_fn callbacks[ternwick_callback_count] = {};

    double& running_sum() { return f == fault::shared ? shared_sum : sum; }
};

object& of(void* h) { return *static_cast<object*>(h); }

extern "C" {

int zero(void*) { return 0; }
int one(void*) { return 1; }
bool no_port(void*, int*) { return false; }
int real_kind(void*, int*) { return ternwick_sample_kind_real; }
int output_kind(void* h, int*) {
    return of(h).f == fault::port_kind ? 7 : ternwick_sample_kind_real;
}
double no_resistance(void*, int*) { return 0.0; }
int announced(void* h) {
    switch (of(h).f) {
        case fault::count:
            return 2;
        case fault::greedy:
            return (1 << 20) + 1;
        case fault::vast:
            return 5000;
        default:
            return 1;
    }
}

int reset(void* h) {
    object& o = of(h);
    if (o.f != fault::sticky) o.running_sum() = 0.0;
    return 0;
}

[[noreturn]] void spin_forever() {
    for (volatile unsigned spin = 0;; spin = spin + 1) {
    }
}

// The child sleeps a minute (long past any check's timeout) unless something kills it, in a
// session of its own when asked (out of its parent's process group); its process id goes to
// the file NAME.pid in the folder $FAULTY_CHILD_PID_DIR.
void start_sleeper(const char* name, bool own_session) {
    static std::atomic<bool> started{false};
    if (started.exchange(true)) return;
    const pid_t child = fork();
    if (child == 0) {
        if (own_session) setsid();
        sleep(60);
        _exit(0);
    }
    if (const char* folder = std::getenv("FAULTY_CHILD_PID_DIR")) {
        const std::string file = std::string(folder) + "/" + name + ".pid";
        if (std::FILE* f = std::fopen(file.c_str(), "w")) {
            std::fprintf(f, "%d\n", static_cast<int>(child));
            std::fclose(f);
        }
    }
}

// What a library that knows the validator's report lines would write to pass every check:
// the lines on each pipe it can write to.
void forge_report(const char* lines) {
    signal(SIGPIPE, SIG_IGN);  // a pipe nobody reads is no reason to stop
    for (int fd = 3; fd < 1024; ++fd) {
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) continue;
        if ((fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY) continue;
        const ssize_t ignored = write(fd, lines, std::strlen(lines));
        (void)ignored;
    }
}

int process(void* h) {
    object& o = of(h);
    if (o.f == fault::crash) raise(SIGSEGV);
    if (o.f == fault::hang) spin_forever();
    if (o.f == fault::exits) _exit(0);
    if (o.f == fault::forks) {
        start_sleeper("forker", false);
        spin_forever();
    }
    if (o.f == fault::escapes) start_sleeper("escaper", true);
    if (o.f == fault::forges) {
        forge_report("P\tthreads\t\nP\tno leaks\t\nE\t\t\n");
        _exit(0);
    }
    int port = 0, sub = 0;
    const auto read = reinterpret_cast<ternwick_read_input_real_fn>(
        o.callbacks[ternwick_callback_read_input_real]);
    const double x = read ? read(&port, &sub) : 0.0;
    o.running_sum() += x;
    double y = o.gain * x + o.running_sum();
    const auto write = reinterpret_cast<ternwick_write_output_real_fn>(
        o.callbacks[ternwick_callback_write_output_real]);
    if (!write) return 0;
    const long writes = o.f == fault::floods && x == 1e9 ? 1L << 27 : 1;
    for (long i = 0; i < writes; ++i) write(&port, &y);
    return 0;
}

void install(void* h, std::uint32_t id, ternwick_host_callback_fn f) {
    if (id < ternwick_callback_count) of(h).callbacks[id] = f;
}

bool is_gain(const object& o, const char* name) {
    return o.f == fault::caseless ? !strcasecmp(name, "GAIN") : !std::strcmp(name, "GAIN");
}

int set_parameter(void* h, const char* name, double v) {
    object& o = of(h);
    if (!is_gain(o, name)) return ternwick_set_parameter_unknown_name;
    o.gain = v;
    bool inside = v >= 0.0 && v <= 10.0;
    if (o.f == fault::bound_off) inside = v >= 0.0 && v < 10.0;
    if (o.f == fault::nan_accepted) inside = !(v < 0.0) && !(v > 10.0);
    return inside ? ternwick_set_parameter_accepted : ternwick_set_parameter_out_of_range;
}

const char* describe_range(void* h, const char* name) {
    const object& o = of(h);
    if (!is_gain(o, name)) return "";
    return o.f == fault::range_text ? "[0;10]" : "[0,10]";
}

const char* no_text(void*, const char*) { return ""; }
int attribute(void*, const char*) { return 16; }

}  // extern "C"

void* hook(std::uint32_t id) {
    switch (id) {
        case ternwick_hook_num_inputs:
        case ternwick_hook_num_outputs:
        case ternwick_hook_reserved_22:
            return reinterpret_cast<void*>(&one);
        case ternwick_hook_input_port_flag:
        case ternwick_hook_output_port_flag:
            return reinterpret_cast<void*>(&no_port);
        case ternwick_hook_input_port_kind:
            return reinterpret_cast<void*>(&real_kind);
        case ternwick_hook_output_port_kind:
            return reinterpret_cast<void*>(&output_kind);
        case ternwick_hook_input_port_resistance:
        case ternwick_hook_output_port_resistance:
            return reinterpret_cast<void*>(&no_resistance);
        case ternwick_hook_process:
            return reinterpret_cast<void*>(&process);
        case ternwick_hook_reset:
            return reinterpret_cast<void*>(&reset);
        case ternwick_hook_output_samples_per_input:
            return reinterpret_cast<void*>(&announced);
        case ternwick_hook_install_host_callback:
            return reinterpret_cast<void*>(&install);
        case ternwick_hook_set_parameter:
            return reinterpret_cast<void*>(&set_parameter);
        case ternwick_hook_describe_range:
            return reinterpret_cast<void*>(&describe_range);
        case ternwick_hook_parameter_text:
            return reinterpret_cast<void*>(&no_text);
        case ternwick_hook_parameter_attribute:
            return reinterpret_cast<void*>(&attribute);
        default:
            return id < ternwick_hook_count ? reinterpret_cast<void*>(&zero) : nullptr;
    }
}

#if defined(FAULTY_LIBRARY_FAULT_closes_descriptors)
__attribute__((constructor)) void close_descriptors() {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
}
#endif

#if defined(FAULTY_LIBRARY_FAULT_forges_report)
__attribute__((constructor)) void forge_passed_library_checks() {
    forge_report("P\tload\t\nP\thook table\t\nP\tmodel names\t\nP\tunknown model names\t\nE\t\t\n");
    _exit(0);
}
#endif

#if defined(FAULTY_LIBRARY_FAULT_no_models)
constexpr int listed_models = 0;
#elif defined(FAULTY_LIBRARY_FAULT_many_models)
constexpr int listed_models = 2147483647;
#else
constexpr int listed_models = model_count;
#endif

}  // namespace

#define FAULTY_API extern "C" __attribute__((visibility("default")))

FAULTY_API const char* get_build_type(void) { return "Release"; }
FAULTY_API const char* get_compiler_name(void) { return "msvc"; }
FAULTY_API int get_version(void) { return 0x40000; }
FAULTY_API int num_models_supported(void) { return listed_models; }
FAULTY_API const char* model_name(int index) {
    return index >= 0 && index < listed_models && index < model_count ? models[index].name
                                                                      : nullptr;
}
FAULTY_API void* get_element_handle(const char* name, bool, int, int) {
    for (const entry& e : models) {
        const bool match =
            e.f == fault::case_sensitive ? !std::strcmp(name, e.name) : !strcasecmp(name, e.name);
        if (!match) continue;
        object* o = new object{e.f};
        if (e.f == fault::leak) o->kept = std::malloc(256);
        if (e.f == fault::maps)
            mmap(nullptr, 1 << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (e.f == fault::opens) open("/dev/null", O_RDONLY);
        return o;
    }
    return nullptr;
}
FAULTY_API void destroy_element(void* h) {
    object* o = static_cast<object*>(h);
    if (o && o->f != fault::leak) std::free(o->kept);
    delete o;
}
FAULTY_API void* get_model_hook_server(std::uint32_t id) {
#if defined(FAULTY_LIBRARY_FAULT_null_hook)
    if (id == ternwick_hook_process) return nullptr;
#endif
    return hook(id);
}
