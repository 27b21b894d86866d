// What every limit object of the floor library shares: parameters taken by name, the set-up
// that follows each change, and the process function chosen at set-up.
#pragma once

#include <limits>
#include <map>
#include <string>

#include "plugin_object.h"

namespace ternwick::bench {

// A limit takes any parameter by name; the benchmark host sets every parameter of the model
// it stands for to its construction value (from the library's description) before the case's
// own, so a limit states no construction value of its own, and reads NaN for a name unset.
class limit : public plugin_object {
public:
    int set_parameter(const char* name, double value) override {
        parameters_[name] = value;
        configure();
        return ternwick_set_parameter_accepted;
    }
    void reset() override {
        restart();
        configure();
    }

protected:
    explicit limit(port_shape ports) : plugin_object(ports) {}

    double parameter(const char* name) const {
        const auto it = parameters_.find(name);
        return it == parameters_.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
    }

    // Constants and the process function from the parameters; after every change.
    virtual void configure() = 0;
    // Running state to its start values.
    virtual void restart() {}

    // The process function that runs Step on a limit of class L.
    template <class L, void (L::*Step)()>
    static int step(plugin_object& o) noexcept {
        (static_cast<L&>(o).*Step)();
        return 0;
    }

private:
    std::map<std::string, double> parameters_;
};

// A new object of limit class L; null when it cannot be made.
template <class L>
plugin_object* make_limit_object() noexcept {
    try {
        return new L();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace ternwick::bench
