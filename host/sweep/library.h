// The model library as a sweep holds it: loaded once per process (the reference host reads its
// model names once, and bounded), so no chunk asks the library for its list again.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "reference_host.h"

namespace ternwick::sweep {

class sweep_library {
public:
    // Throws host::host_error when the file cannot be loaded (or lists more models than a host
    // takes).
    explicit sweep_library(const std::string& path);

    const host::plugin_library& plugin() const { return plugin_; }
    const std::string& path() const { return plugin_.path(); }
    int version() const { return version_; }
    // The SHA-1 of the library's file, in hexadecimal: with the version, what a store keys
    // the library's counts by. Read on first use.
    const std::string& digest() const;
    // The lower-case name of a model the library offers, or a sweep_error listing them.
    std::string model(const std::string& name) const;

private:
    host::plugin_library plugin_;
    int version_;
    mutable std::string digest_;
    mutable std::mutex digest_lock_;
};

// The library at this path, loaded on first use and kept for the life of the process
// (workers run many chunks; a hung chunk's thread may still be inside it). Safe from any
// thread.
const sweep_library& library_at(const std::string& path);

}  // namespace ternwick::sweep
