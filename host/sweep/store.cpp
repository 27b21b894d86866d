#include "store.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <stdexcept>

#include "formatted.h"

namespace ternwick::sweep {

namespace {

std::string set_key(const parameter_set& set) {
    std::string text;
    for (const auto& p : set.parameters) text += p.first + "=" + formatted("%.17g", p.second) + ";";
    const channel& c = set.offsets;
    text += "phase_offset=" + formatted("%.17g", c.phase_offset) +
            ";frequency_offset=" + formatted("%.17g", c.frequency_offset) +
            ";modulation=" + formatted("%.17g", c.modulation) +
            ";tone=" + formatted("%.17g", c.tone);
    return text;
}

}  // namespace

std::string chunk_log::header(const sweep_request& r) {
    std::string text = "ternwick sweep log 1: model=" + r.model +
                       " seed=" + std::to_string(r.seed) + " chunk=" + std::to_string(r.chunk) +
                       " sets=";
    for (const parameter_set& s : r.sets) text += "[" + set_key(s) + "]";
    text += " esn0=";
    for (double e : r.esn0_db) text += formatted("%.17g", e) + ";";
    return text;
}

chunk_log::chunk_log(const std::string& path, const sweep_request& r) : reuse_(r.resume) {
    const std::string expected = header(r);
    bool fresh = true;
    if (std::FILE* in = std::fopen(path.c_str(), "r")) {
        std::string line;
        int c, number = 0;
        bool complete = false;
        const auto take = [&]() {
            ++number;
            if (number == 1) {
                if (line != expected) {
                    std::fclose(in);
                    throw sweep_error(path + " is the log of another sweep (line 1: \"" +
                                      line.substr(0, 120) + "\")");
                }
                fresh = false;
                return;
            }
            std::uint64_t set, point, k;
            long long symbols, serr, bits, berr;
            double signal, noise;
            if (std::sscanf(line.c_str(),
                            "%" SCNu64 " %" SCNu64 " %" SCNu64 " %lld %lld %lld %lld %lf %lf", &set,
                            &point, &k, &symbols, &serr, &bits, &berr, &signal, &noise) == 9)
                known_[{set, point, k}] = {symbols, serr, bits, berr, signal, noise};
        };
        while ((c = std::fgetc(in)) != EOF) {
            if (c == '\n') {
                take();
                line.clear();
                complete = true;
            } else {
                line += static_cast<char>(c);
                complete = false;
            }
        }
        // A last line cut short by an interruption is left out; its chunk runs again.
        std::fclose(in);
        if (!complete && number == 0 && !line.empty())
            throw sweep_error(path + " is not a sweep log");
        if (!complete && !line.empty()) {
            // Append after a fresh newline so the cut line stays a line of its own.
            file_ = std::fopen(path.c_str(), "a");
            if (file_) std::fputc('\n', file_);
        }
    }
    if (!file_) file_ = std::fopen(path.c_str(), "a");
    if (!file_)
        throw std::runtime_error("cannot write the log " + path + ": " + std::strerror(errno));
    if (fresh) {
        std::fprintf(file_, "%s\n", expected.c_str());
        std::fflush(file_);
    }
}

chunk_log::~chunk_log() {
    if (file_) std::fclose(file_);
}

bool chunk_log::find(const chunk_request& chunk, chunk_counts& counts) {
    if (!reuse_) return false;
    const auto it = known_.find({chunk.parameter_set, chunk.point, chunk.chunk_index});
    if (it == known_.end()) return false;
    counts = it->second;
    return true;
}

void chunk_log::add(const chunk_request& chunk, const chunk_counts& c) {
    known_[{chunk.parameter_set, chunk.point, chunk.chunk_index}] = c;
    std::fprintf(file_,
                 "%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64
                 " %.17g %.17g\n",
                 chunk.parameter_set, chunk.point, chunk.chunk_index, c.symbols, c.symbol_errors,
                 c.bits, c.bit_errors, c.signal, c.noise);
    std::fflush(file_);
}

}  // namespace ternwick::sweep
