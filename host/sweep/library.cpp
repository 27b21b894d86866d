/*
 * Keeps each loaded model library in a process-wide map, and answers from it which models it
 * offers and what its file hashes to. Callers get a library through library_at(); the digest is
 * worked out on demand and cached under its own lock.
 */
#include "library.h"

#include <boost/uuid/detail/sha1.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "constellation.h"

namespace ternwick::sweep {

sweep_library::sweep_library(const std::string& path)
    : plugin_(path), version_(plugin_.version()) {}

// The lock is held over the whole read, so threads asking at the same time wait for one result. A
// throw leaves digest_ empty, and the next call reads again.
const std::string& sweep_library::digest() const {
    std::lock_guard<std::mutex> guard(digest_lock_);
    if (!digest_.empty()) return digest_;
    // The file the loader took (the path may be a bare name it searched for).
    const std::string& file = plugin_.file();
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) throw std::runtime_error(file + ": cannot read it: " + std::strerror(errno));
    boost::uuids::detail::sha1 sha;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) sha.process_bytes(buffer, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw std::runtime_error(file + ": cannot read it");
    boost::uuids::detail::sha1::digest_type words;
    sha.get_digest(words);
    char text[41];
    // Each word writes 8 digits and a terminator that the next word overwrites; the last
    // terminator lands in text[40].
    for (int i = 0; i < 5; ++i) std::snprintf(text + 8 * i, 9, "%08x", words[i]);
    digest_ = text;
    return digest_;
}

std::string sweep_library::model(const std::string& name) const {
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string all;
    for (const std::string& m : plugin_.model_names()) {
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
    // If the constructor throws, the slot stays null and the next call for this path tries to load
    // again.
    std::unique_ptr<sweep_library>& slot = (*loaded)[path];
    if (!slot) slot = std::make_unique<sweep_library>(path);
    return *slot;
}

}  // namespace ternwick::sweep
