// The model's own cost per sample through the cheapest host, for one row of the per-sample
// benchmark, timed on its own so that the user-jobs benchmark can take it between its array
// calls and numpy runs (side by side, in one run):
//   ternwick-bench-host-cost NAME SECONDS [FRAMES]
// prints the CPU nanoseconds per sample of case NAME: on the per-sample benchmark's own signal
// (4096 samples over and over), or on the samples of the file FRAMES (per sample, four
// doubles: input port 0 re and im, port 1 re and im), over and over. The callbacks are the
// per-sample benchmark's own either way; a long signal of the job's own keeps a repeating one
// from teaching the branch predictor what the model's libm calls will do.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_drivers.h"

namespace {

using namespace ternwick;
using namespace ternwick::bench;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Steps for at least the given CPU time after a warm-up that binds every symbol and fills the
// caches; answers nanoseconds per step.
template <class Step>
double time_steps(double seconds, Step&& step) {
    for (int i = 0; i < 4096; ++i) step();
    long steps = 0;
    const double start = cpu_seconds();
    double elapsed = 0.0;
    do {
        for (int i = 0; i < 4096; ++i) step();
        steps += 4096;
        elapsed = cpu_seconds() - start;
    } while (elapsed < seconds);
    return 1e9 * elapsed / static_cast<double>(steps);
}

std::vector<bench_frame> read_frames(const char* path) {
    std::vector<bench_frame> frames;
    if (FILE* f = std::fopen(path, "rb")) {
        bench_frame frame;
        while (std::fread(&frame, sizeof frame, 1, f) == 1) frames.push_back(frame);
        std::fclose(f);
    }
    return frames;
}

// The case's model set up as the per-sample benchmark's driver sets it up, then stepped over
// the frames.
double over_frames(const model_case& c, const std::vector<bench_frame>& frames, double seconds) {
    const host::plugin_library& library = ternwick_library();
    void* handle = library.create(c.model.c_str());
    if (!handle) return -1.0;
    install_bench_callbacks(library, handle);
    for (int port = 0; port < 2; ++port)
        host_ports.kinds[port] = library.hook_as<ternwick_hook_port_int_fn>(
            ternwick_hook_input_port_kind)(handle, &port);
    host_ports.ports = c.run.ports;
    host_ports.current = frames[0].port;
    const auto set = library.hook_as<ternwick_hook_set_parameter_fn>(ternwick_hook_set_parameter);
    for (const auto& [name, value] : c.run.parameters) set(handle, name.c_str(), value);
    if (c.run.reset) library.hook_as<ternwick_hook_int_fn>(ternwick_hook_reset)(handle);
    library.hook_as<ternwick_hook_int_fn>(ternwick_hook_propagate_time_step)(handle);
    library.hook_as<ternwick_hook_int_fn>(ternwick_hook_propagate_carrier)(handle);
    const auto process = library.hook_as<ternwick_hook_int_fn>(ternwick_hook_process);
    std::size_t cursor = 0, at = 0;
    const double ns = time_steps(seconds, [&] {
        host_ports.current = frames[at].port;
        host_ports.sample_index = static_cast<int>(cursor & (sample_index_period - 1));
        ++cursor;
        if (++at == frames.size()) at = 0;
        process(handle);
    });
    library.destroy(handle);
    return ns;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s NAME SECONDS [FRAMES]\n", argv[0]);
        return 2;
    }
    const double seconds = std::strtod(argv[2], nullptr);
    for (const case_entry& c : present_cases()) {
        if (c.name != argv[1] || c.kind != case_kind::model) continue;
        double ns = -1.0;
        if (argc == 4) {
            const std::vector<bench_frame> frames = read_frames(argv[3]);
            if (frames.empty()) {
                std::fprintf(stderr, "no frames in '%s'\n", argv[3]);
                return 2;
            }
            ns = over_frames(*c.model, frames, seconds);
        } else {
            with_driver(c, [&](auto& driver) { ns = time_steps(seconds, [&] { driver.step(); }); });
        }
        std::printf("%.3f\n", ns);
        return ns >= 0.0 ? 0 : 1;
    }
    std::fprintf(stderr, "no model case named '%s'\n", argv[1]);
    return 2;
}
