// The results store: an SQLite file holding the counts of every chunk any sweep ran, one row
// per chunk keyed by everything that determines its counts, so that a sweep run again (with
// other stopping rules, more points, or after an interruption) takes them instead of running
// them. Any number of sweeps, from the tool and from Python, may use one store at once.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

#include "chunk.h"
#include "library.h"
#include "request.h"

namespace ternwick::sweep {

class chunk_store {
public:
    virtual ~chunk_store() = default;
    // The counts of this chunk, when the store holds them. Throws std::runtime_error naming a
    // row that cannot be counts, or when the store cannot be read.
    virtual bool find(const chunk_request& chunk, chunk_counts& counts) = 0;
    // Keeps them; throws std::runtime_error with the reason when they cannot be written.
    virtual void add(const chunk_request& chunk, const chunk_counts& counts) = 0;
};

// What identifies the library that counted: its file's SHA-1 and its version.
struct library_identity {
    std::string digest;
    int version = 0;
};

// Throws sweep_error when the path exists and is not a regular file (a FIFO, a device, a
// folder): nothing is opened then.
void check_regular(const std::string& path, const char* what);

class sqlite_store final : public chunk_store {
public:
    // Opens (or makes) the store; throws sweep_error for a path that is not a regular file
    // or a file that is not a store, std::runtime_error when it cannot be opened.
    sqlite_store(const std::string& path, library_identity library, std::int64_t chunk_size,
                 bool reuse);
    ~sqlite_store() override;
    sqlite_store(const sqlite_store&) = delete;
    sqlite_store& operator=(const sqlite_store&) = delete;

    bool find(const chunk_request& chunk, chunk_counts& counts) override;
    void add(const chunk_request& chunk, const chunk_counts& counts) override;

    // One line per sweep the store holds (its identity, points, chunks and symbols), after a
    // header line; for `ternwick-host sweep --store FILE --list`.
    static std::string list(const std::string& path);

private:
    void open();
    void close();
    void check_rows();
    bool has_column(const std::string& name);
    void bind_key(sqlite3_stmt* statement, const chunk_request& chunk);
    [[noreturn]] void fail(const char* what) const;

    std::string path_;
    library_identity library_;
    std::int64_t chunk_size_;
    bool reuse_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* find_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

// The store a request names, for counts of this library; null when it names none.
std::unique_ptr<chunk_store> store_for(const sweep_request& request, const sweep_library& library);

}  // namespace ternwick::sweep
