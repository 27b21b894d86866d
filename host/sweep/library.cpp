#include "library.h"

#include <map>
#include <memory>
#include <mutex>

#include "constellation.h"

namespace ternwick::sweep {

sweep_library::sweep_library(const std::string& path) : plugin_(path), version_(plugin_.version()) {
    const int count = plugin_.model_count();
    if (count > most_models)
        throw sweep_error(path + " lists " + std::to_string(count) +
                          " models; a sweep reads at most " + std::to_string(most_models));
    for (int i = 0; i < count; ++i)
        if (const char* name = plugin_.model_name(i)) names_.emplace_back(name);
}

std::string sweep_library::model(const std::string& name) const {
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string all;
    for (const std::string& m : names_) {
        if (m == lower) return lower;
        all += (all.empty() ? "" : ", ") + m;
    }
    throw sweep_error("unknown model \"" + name + "\" (models: " + all + ")");
}

const sweep_library& library_at(const std::string& path) {
    // Never unloaded, not even at exit: a thread whose chunk hangs in a model still runs
    // the library's code.
    static std::mutex lock;
    static auto* loaded = new std::map<std::string, std::unique_ptr<sweep_library>>;
    std::lock_guard<std::mutex> guard(lock);
    std::unique_ptr<sweep_library>& slot = (*loaded)[path];
    if (!slot) slot = std::make_unique<sweep_library>(path);
    return *slot;
}

}  // namespace ternwick::sweep
