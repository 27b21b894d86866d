// The model library as a sweep holds it: loaded once per process, its model names read once
// (and bounded), so no chunk asks the library for its list again.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "reference_host.h"

namespace ternwick::sweep {

class sweep_library {
public:
    // Throws host::host_error when the file cannot be loaded, sweep_error when it lists more
    // models than a sweep reads.
    explicit sweep_library(const std::string& path);

    const host::plugin_library& plugin() const { return plugin_; }
    const std::string& path() const { return plugin_.path(); }
    int version() const { return version_; }
    // The SHA-1 of the library's file, in hexadecimal: with the version, what a store keys
    // the library's counts by. Read on first use.
    const std::string& digest() const;
    // The lower-case name of a model the library offers, or a sweep_error listing them.
    std::string model(const std::string& name) const;

    // More models than this and the library is refused: reading a list of 2^31 names takes
    // half a minute and answers no question a sweep asks.
    static constexpr int most_models = 65536;

private:
    host::plugin_library plugin_;
    int version_;
    std::vector<std::string> names_;
    mutable std::string digest_;
    mutable std::mutex digest_lock_;
};

// The library at this path, loaded on first use and kept for the life of the process
// (workers run many chunks; a hung chunk's thread may still be inside it). Safe from any
// thread.
const sweep_library& library_at(const std::string& path);

}  // namespace ternwick::sweep
