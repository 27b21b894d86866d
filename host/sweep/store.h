// Where a sweep keeps the counts of every chunk it ran, so that a sweep run again takes them
// instead of running them.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <tuple>

#include "chunk.h"
#include "request.h"

namespace ternwick::sweep {

class chunk_store {
public:
    virtual ~chunk_store() = default;
    // The counts of this chunk, when the store holds them.
    virtual bool find(const chunk_request& chunk, chunk_counts& counts) = 0;
    // Keeps them; throws std::runtime_error when they cannot be written.
    virtual void add(const chunk_request& chunk, const chunk_counts& counts) = 0;
};

// Chunk counts kept in a log file, one line per chunk, so an interrupted sweep can resume.
// The first line names the sweep; a log of another sweep is refused.
class chunk_log final : public chunk_store {
public:
    // Reads what the file holds (a missing file holds nothing) and opens it for appending.
    chunk_log(const std::string& path, const sweep_request& request);
    ~chunk_log() override;
    chunk_log(const chunk_log&) = delete;
    chunk_log& operator=(const chunk_log&) = delete;

    bool find(const chunk_request& chunk, chunk_counts& counts) override;
    void add(const chunk_request& chunk, const chunk_counts& counts) override;

    // The first line of a log of this sweep.
    static std::string header(const sweep_request& request);

private:
    using key = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;
    std::FILE* file_ = nullptr;
    std::map<key, chunk_counts> known_;
    bool reuse_;
};

}  // namespace ternwick::sweep
