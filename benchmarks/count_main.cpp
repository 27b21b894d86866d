// A fixed-count driver for instruction counting under callgrind:
//   ternwick-bench-count list             the cases, one a line, tab-separated
//   ternwick-bench-count run NAME COUNT   COUNT samples of one case, collected alone
//   ternwick-bench-count check [SAMPLES]  every model against its limit, bit for bit
// Run it as `valgrind --tool=callgrind --collect-atstart=no ... run NAME COUNT`: set-up and
// a warm-up (which binds every symbol and fills the caches) are not collected, so the total
// divided by COUNT is the instructions per sample.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_drivers.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

namespace {

using namespace ternwick::bench;

const char* kind_name(case_kind k) {
    switch (k) {
        case case_kind::model:
            return "model";
        case case_kind::limit:
            return "limit";
        case case_kind::floor:
            return "floor";
        case case_kind::liquid:
            return "liquid";
    }
    return "";
}

// kind, name, and for a model: model, setting, floor case, limit case, liquid case, beat
// liquid.
void list(const std::vector<case_entry>& cases) {
    for (const case_entry& c : cases) {
        std::printf("%s\t%s", kind_name(c.kind), c.name.c_str());
        if (const model_case* m = c.model; m && c.kind == case_kind::model)
            std::printf("\t%s\t%s\t%s\t%s\t%s\t%d", m->model.c_str(), m->setting.c_str(),
                        floor_case_name(m->floor).c_str(), limit_case_name(*m).c_str(),
                        m->liquid.empty() ? "" : ("liquid/" + m->liquid).c_str(),
                        m->beat_liquid ? 1 : 0);
        std::printf("\n");
    }
}

int check(const std::vector<case_entry>& cases, std::size_t samples) {
    int differing = 0;
    for (const case_entry& c : cases) {
        if (c.kind != case_kind::model) continue;
        const std::string difference = check_limit(*c.model, samples);
        std::printf("%s: %s\n", c.name.c_str(),
                    difference.empty() ? "the calls of its floor, the values of its limit"
                                       : difference.c_str());
        differing += !difference.empty();
    }
    return differing == 0 ? 0 : 1;
}

template <class Driver>
void run(Driver& driver, long count) {
    for (int i = 0; i < 4096; ++i) driver.step();
    CALLGRIND_TOGGLE_COLLECT;
    for (long i = 0; i < count; ++i) driver.step();
    CALLGRIND_TOGGLE_COLLECT;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<case_entry> cases = present_cases();
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "list" && argc == 2) {
        list(cases);
        return 0;
    }
    if (command == "check" && argc <= 3) {
        const long samples = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
        return check(cases, samples > 0 ? static_cast<std::size_t>(samples) : check_samples);
    }
    if (command == "run" && argc == 4) {
        const long count = std::strtol(argv[3], nullptr, 10);
        for (const case_entry& c : cases)
            if (c.name == argv[2])
                return with_driver(c, [&](auto& driver) { run(driver, count); }) ? 0 : 1;
        std::fprintf(stderr, "no case named '%s'\n", argv[2]);
        return 2;
    }
    std::fprintf(stderr, "usage: %s list | run NAME COUNT | check [SAMPLES]\n", argv[0]);
    return 2;
}
