/*
 * Keeps the counts of finished chunks in an SQLite table, so that a later sweep can take them
 * instead of running the chunks again. Opening makes or extends the tables, checks the rows
 * already there and prepares one statement to find a row and one to add it. Both statements get
 * their key from bind_key, so the column order of the key, the parameter numbers and the bindings
 * must change together. The statements hold bindings between calls, so calls on one object must
 * not overlap. The listing of a store works apart from this, on a connection of its own.
 */
#include "store.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "chunk_text.h"
#include "table.h"

namespace ternwick::sweep {

namespace {

// The key of a chunk's row.
#define TERNWICK_STORE_KEY                                                                    \
    "library, library_version, model, parameters, channel, bit_mapping, seed, parameter_set," \
    " point, esn0, chunk_size, chunk_index, symbols, generator"

// Every key column is text or a whole number, numbers written so they read back exactly
// (%.17g), so equal keys are equal rows. Counts are whole numbers; energies and losses REAL (NaN
// as NULL). The columns counted later follow (later_columns).
const char* const schema =
    "CREATE TABLE IF NOT EXISTS chunks ("
    " library TEXT NOT NULL, library_version INTEGER NOT NULL, model TEXT NOT NULL,"
    " parameters TEXT NOT NULL, channel TEXT NOT NULL, bit_mapping TEXT NOT NULL,"
    " seed TEXT NOT NULL, parameter_set INTEGER NOT NULL, point INTEGER NOT NULL,"
    " esn0 TEXT NOT NULL, chunk_size INTEGER NOT NULL, chunk_index INTEGER NOT NULL,"
    " symbols INTEGER NOT NULL, generator INTEGER NOT NULL,"
    " symbol_errors INTEGER NOT NULL, bits INTEGER NOT NULL, bit_errors INTEGER NOT NULL,"
    " signal REAL, noise REAL, UNIQUE (" TERNWICK_STORE_KEY
    "));"
    "CREATE TABLE IF NOT EXISTS store_format (version INTEGER NOT NULL);"
    "INSERT INTO store_format SELECT 1 WHERE NOT EXISTS (SELECT * FROM store_format);";

// Columns counted after the first stores were made, added to every store that lacks them: NULL
// in the rows such a store holds (no clicks were counted there, and no soft demapper swept).
const char* const later_columns[] = {"clicks INTEGER", "loss REAL", "loss_squares REAL"};

// The counts of a row, from its columns symbols, symbol_errors, bits, bit_errors, signal,
// noise, clicks, loss, loss_squares in this order from the column first on.
chunk_counts counts_of(sqlite3_stmt* s, int first) {
    // SQLite reads a NULL as 0, which would pass for a measured energy, so each REAL column names
    // what its NULL means.
    const auto real = [&](int i, double none) {
        return sqlite3_column_type(s, first + i) == SQLITE_NULL
                   ? none
                   : sqlite3_column_double(s, first + i);
    };
    chunk_counts c;
    c.symbols = sqlite3_column_int64(s, first);
    c.symbol_errors = sqlite3_column_int64(s, first + 1);
    c.bits = sqlite3_column_int64(s, first + 2);
    c.bit_errors = sqlite3_column_int64(s, first + 3);
    c.signal = real(4, NAN);
    c.noise = real(5, NAN);
    // A NULL reads as 0 here; find looks at the column's type to tell the two apart.
    c.clicks = sqlite3_column_int64(s, first + 6);
    c.loss = real(7, 0.0);
    c.loss_squares = real(8, 0.0);
    return c;
}
// The order matches parameters ?15 to ?22 of the insert, which add binds.
#define TERNWICK_STORE_VALUES \
    "symbol_errors, bits, bit_errors, signal, noise, clicks, loss, loss_squares"
// symbols is put in front because counts_of expects it first; the insert already has it among the
// key columns.
#define TERNWICK_STORE_COUNTS "symbols, " TERNWICK_STORE_VALUES

// The numbers are those bind_key binds, shared with the first 14 values of the insert.
const char* const key_match =
    " library = ?1 AND library_version = ?2 AND model = ?3 AND parameters = ?4 AND channel = ?5"
    " AND bit_mapping = ?6 AND seed = ?7 AND parameter_set = ?8 AND point = ?9 AND esn0 = ?10"
    " AND chunk_size = ?11 AND chunk_index = ?12 AND symbols = ?13 AND generator = ?14";

// Seventeen significant digits tell any two doubles apart: 0.1 becomes 0.10000000000000001. The
// longest such text is well under 40 characters.
std::string exact(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Parameters a = 1 and b = 2 give "a=1;b=2", in the order they were given, so the same parameters
// in another order are another key. Any change to this text leaves the rows already stored
// unmatched.
std::string parameters_key(const model_settings& parameters) {
    std::string text;
    for (const auto& p : parameters)
        text += (text.empty() ? "" : ";") + p.first + "=" + exact(p.second);
    return text;
}

// Settings left at NaN were not given and are left out. The order is that of channel::fields,
// whatever order the request used.
std::string channel_key(const channel& c) {
    std::string text;
    for (const channel::field& f : channel::fields)
        if (c.*f.member == c.*f.member)
            text += (text.empty() ? "" : ";") + std::string(f.name) + "=" + exact(c.*f.member);
    return text;
}

// SQLITE_TRANSIENT makes SQLite copy the text at once; callers pass temporaries that are gone
// before the statement runs.
void bind_text(sqlite3_stmt* s, int i, const std::string& text) {
    sqlite3_bind_text(s, i, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Only NaN differs from itself; it is stored as NULL, which counts_of turns back into NaN for the
// energies.
void bind_energy(sqlite3_stmt* s, int i, double v) {
    if (v == v)
        sqlite3_bind_double(s, i, v);
    else
        sqlite3_bind_null(s, i);
}

// A stored row that no chunk can have: named, with how to mend the store.
std::runtime_error bad_row(const std::string& path, const std::string& row,
                           const std::string& model, const std::string& set,
                           const std::string& point, const std::string& chunk,
                           const std::string& why) {
    // The error is returned, not thrown, so that check_rows can release its statement first.
    return std::runtime_error(path + ": row " + row + " of the table chunks (" + model + ", set " +
                              set + ", point " + point + ", chunk " + chunk +
                              ") cannot be counts: " + why +
                              "; delete it and the chunk runs again");
}

// Runs a statement to its end, retrying while another connection holds the lock.
int step(sqlite3_stmt* s) {
    // The reset is needed before a statement can run again and keeps its bindings, so the next try
    // uses the same values.
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_reset(s);
    return rc;
}

// Runs statements, waiting while another connection holds the file: the busy handler is not
// asked for every lock (a journal-mode change while another process opens the same new store
// answers SQLITE_BUSY at once), so a busy answer is tried again, within the busy timeout.
int exec_waiting(sqlite3* db, const std::string& sql, std::string& why) {
    // The time is looked at only after a try, so the statements run at least once even if that try
    // itself waits long.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        // SQLite allocates the message and gives none on success, so it is copied here before it
        // is freed.
        why = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || std::chrono::steady_clock::now() > until)
            return rc;
        // The text may have begun a transaction before it met the lock. Left open, it would make
        // the BEGIN of the next try fail.
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

// A path that does not exist passes, since opening a store may create it. stat follows symbolic
// links, so a link to a regular file is accepted.
void check_regular(const std::string& path, const char* what) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw sweep_error(path + ": " + what + " must be a regular file, not " +
                          (S_ISDIR(st.st_mode)    ? "a folder"
                           : S_ISFIFO(st.st_mode) ? "a FIFO"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : "a device"));
}

sqlite_store::sqlite_store(const std::string& path, library_identity library,
                           std::int64_t chunk_size, bool reuse)
    : path_(path), library_(std::move(library)), chunk_size_(chunk_size), reuse_(reuse) {
    try {
        open();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the connection
        // and statements are released here.
        close();
        throw;
    }
}

// The statements go first, because sqlite3_close refuses a connection that still has some. All
// three calls accept null, so this also works after an open that failed halfway, and the cleared
// pointers make a second call harmless.
void sqlite_store::close() {
    sqlite3_finalize(find_);
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
    find_ = insert_ = nullptr;
    db_ = nullptr;
}

// The order matters: the busy timeout before the first statement, the missing columns before the
// check and the statements that name them.
void sqlite_store::open() {
    const std::string& path = path_;
    check_regular(path, "the store");
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // SQLite hands out a connection even when opening fails, and null only when it had no
        // memory for one. The constructor's handler closes it.
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        throw std::runtime_error(path + ": cannot open the store: " + why);
    }
    // Other sweeps on the store wait for each other's transactions; WAL keeps a commit cheap
    // (no sync per chunk) and still safe when a process is killed.
    sqlite3_busy_timeout(db_, 60000);
    std::string why;
    const int rc =
        exec_waiting(db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", why);
    // SQLite reads the file only when a statement needs it, so a file of another kind shows up
    // here and not at the open above.
    if (rc == SQLITE_NOTADB) throw sweep_error(path + " is not a sweep store (not an SQLite file)");
    if (rc != SQLITE_OK) throw std::runtime_error(path + ": cannot open the store: " + why);
    // The schema, and the columns an earlier store lacks, in one transaction: a store is
    // made or brought up to date by one sweep while the others wait.
    bool made = exec_waiting(db_, std::string("BEGIN IMMEDIATE;") + schema, why) == SQLITE_OK;
    // BEGIN IMMEDIATE took the write lock, so no other sweep can add a column between the look and
    // the ALTER TABLE. The name is the text up to the first blank: "loss REAL" gives "loss". With
    // nothing missing, only the COMMIT runs.
    if (made) {
        std::string columns;
        for (const char* column : later_columns)
            if (!has_column(std::string(column, std::strchr(column, ' '))))
                columns += std::string("ALTER TABLE chunks ADD COLUMN ") + column + ";";
        made = exec_waiting(db_, columns + "COMMIT;", why) == SQLITE_OK;
    }
    if (!made) {
        // Ends a transaction that the failed statements may have left open; if there is none, its
        // error is ignored.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        if (sqlite3_errcode(db_) == SQLITE_NOTADB || why.find("malformed") != std::string::npos)
            throw sweep_error(path + " is not a sweep store (" + why + ")");
        throw std::runtime_error(path + ": cannot write the store: " + why);
    }
    check_rows();
    const std::string find =
        std::string("SELECT rowid, " TERNWICK_STORE_COUNTS " FROM chunks WHERE") + key_match;
    // A row stored before clicks were counted gains them when its chunk runs again.
    const std::string insert =
        "INSERT INTO chunks (" TERNWICK_STORE_KEY ", " TERNWICK_STORE_VALUES
        ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17,"
        " ?18, ?19, ?20, ?21, ?22) ON CONFLICT (" TERNWICK_STORE_KEY
        ") DO UPDATE SET clicks = excluded.clicks WHERE chunks.clicks IS NULL";
    // CREATE TABLE IF NOT EXISTS leaves a chunks table of another shape as it is, so missing
    // columns, or a missing unique key for ON CONFLICT, are noticed only when the statements are
    // prepared.
    if (sqlite3_prepare_v2(db_, find.c_str(), -1, &find_, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, insert.c_str(), -1, &insert_, nullptr) != SQLITE_OK)
        throw sweep_error(path + " is not a sweep store of this kind (" + sqlite3_errmsg(db_) +
                          ")");
}

sqlite_store::~sqlite_store() { close(); }

bool sqlite_store::has_column(const std::string& name) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM pragma_table_info('chunks') WHERE name = ?1",
                           -1, &s, nullptr) != SQLITE_OK)
        fail("cannot read the store");
    bind_text(s, 1, name);
    const bool found = step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) > 0;
    sqlite3_finalize(s);
    return found;
}

void sqlite_store::check_rows() {
    // Every row must be counts a chunk can have; the first that cannot is named.
    sqlite3_stmt* s = nullptr;
    // The columns that may be NULL are tested for it by name: a comparison with NULL is neither
    // true nor false, and NOT would leave it so. Five columns stand before the counts, hence the 5
    // given to counts_of.
    const char* query =
        "SELECT rowid, model, parameter_set, point, chunk_index, " TERNWICK_STORE_COUNTS
        " FROM chunks WHERE NOT (symbols > 0 AND symbol_errors >= 0"
        " AND bits >= 0 AND bit_errors >= 0 AND symbol_errors <= symbols AND bit_errors <= bits"
        " AND (signal IS NULL OR signal >= 0) AND (noise IS NULL OR noise >= 0)"
        " AND (clicks IS NULL OR clicks BETWEEN 0 AND symbols) AND (loss IS NULL OR loss >= 0)"
        " AND (loss_squares IS NULL OR loss_squares >= 0)) LIMIT 1";
    if (sqlite3_prepare_v2(db_, query, -1, &s, nullptr) != SQLITE_OK)
        throw sweep_error(path_ + " is not a sweep store of this kind (" + sqlite3_errmsg(db_) +
                          ")");
    const int rc = step(s);
    if (rc == SQLITE_ROW) {
        const chunk_counts c = counts_of(s, 5);
        // The pointer lasts only until the statement moves on or is finalized, so the text is
        // copied.
        const auto text = [&](int i) {
            const unsigned char* v = sqlite3_column_text(s, i);
            return std::string(v ? reinterpret_cast<const char*>(v) : "");
        };
        const std::runtime_error error =
            bad_row(path_, text(0), text(1), text(2), text(3), text(4), implausible(c));
        // Released after the error has taken its texts and before the throw, as nothing else frees
        // this statement.
        sqlite3_finalize(s);
        throw error;
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) fail("cannot read the store");
}

// The reason is that of the latest SQLite call on the connection, so this belongs right after the
// failure it reports.
void sqlite_store::fail(const char* what) const {
    throw std::runtime_error(path_ + ": " + what + ": " + sqlite3_errmsg(db_));
}

// Fills ?1 to ?14. The reset comes first because SQLite refuses to bind to a statement that is
// still in the middle of a run.
void sqlite_store::bind_key(sqlite3_stmt* s, const chunk_request& c) {
    sqlite3_reset(s);
    // The library's digest and version are part of the key, so counts made with another library
    // are not found.
    bind_text(s, 1, library_.digest);
    sqlite3_bind_int64(s, 2, library_.version);
    bind_text(s, 3, c.model);
    bind_text(s, 4, parameters_key(c.parameters));
    bind_text(s, 5, channel_key(c.offsets));
    bind_text(s, 6, mapping_name(c.mapping));
    // Kept as text because a seed may reach 2^64 - 1, beyond SQLite's signed 64-bit integers.
    bind_text(s, 7, std::to_string(c.seed));
    sqlite3_bind_int64(s, 8, static_cast<sqlite3_int64>(c.parameter_set));
    sqlite3_bind_int64(s, 9, static_cast<sqlite3_int64>(c.point));
    // Text from exact, so the match compares characters and not rounded numbers.
    bind_text(s, 10, exact(c.esn0_db));
    // The size comes from the store object and the symbols below from the chunk; a chunk that
    // holds fewer symbols than the chunk size differs in the second.
    sqlite3_bind_int64(s, 11, chunk_size_);
    sqlite3_bind_int64(s, 12, static_cast<sqlite3_int64>(c.chunk_index));
    sqlite3_bind_int64(s, 13, c.symbols);
    sqlite3_bind_int64(s, 14, c.generator);
}

// With reuse off nothing is found, though add still writes. Use counts only when the result is
// true: a row without clicks fills it and can still return false.
bool sqlite_store::find(const chunk_request& chunk, chunk_counts& counts) {
    if (!reuse_) return false;
    bind_key(find_, chunk);
    const int rc = step(find_);
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) fail("cannot read the store");
    const long long row = sqlite3_column_int64(find_, 0);
    counts = counts_of(find_, 1);
    // fmdem's counts from before clicks were counted: the chunk runs again.
    const bool without_clicks = sqlite3_column_type(find_, 7) == SQLITE_NULL;
    // The columns must be read before this. The reset ends the read, which would otherwise stay
    // open until the next find.
    sqlite3_reset(find_);
    if (without_clicks && counts_clicks(chunk.model)) return false;
    // Checked again although opening checked every row, because another process may have added
    // this one since.
    const std::string why = implausible(counts);
    if (!why.empty())
        throw bad_row(path_, std::to_string(row), chunk.model, std::to_string(chunk.parameter_set),
                      std::to_string(chunk.point), std::to_string(chunk.chunk_index), why);
    return true;
}

// The symbols column is bound from the chunk by bind_key, not from the counts. If the key is
// already stored, the row stays as it is, apart from clicks that were NULL, and the statement
// still ends with SQLITE_DONE.
void sqlite_store::add(const chunk_request& chunk, const chunk_counts& c) {
    bind_key(insert_, chunk);
    sqlite3_bind_int64(insert_, 15, c.symbol_errors);
    sqlite3_bind_int64(insert_, 16, c.bits);
    sqlite3_bind_int64(insert_, 17, c.bit_errors);
    bind_energy(insert_, 18, c.signal);
    bind_energy(insert_, 19, c.noise);
    sqlite3_bind_int64(insert_, 20, c.clicks);
    bind_energy(insert_, 21, c.loss);
    bind_energy(insert_, 22, c.loss_squares);
    const int rc = step(insert_);
    // Reset before the result is judged, so the statement is finished with even when this throws.
    sqlite3_reset(insert_);
    if (rc != SQLITE_DONE) fail("cannot write the store");
}

std::string sqlite_store::list(const std::string& path) {
    check_regular(path, "the store");
    struct stat st;
    // check_regular lets a missing path pass, so it is refused here; the open below does not
    // create files either.
    if (stat(path.c_str(), &st) != 0)
        throw sweep_error(path + ": no such store (" + std::strerror(errno) + ")");
    sqlite3* db = nullptr;
    // Read-write, so that closing the last connection removes the write-ahead log.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // Even a failed open can leave a connection that has to be closed.
        sqlite3_close(db);
        throw std::runtime_error(path + ": cannot open the store");
    }
    sqlite3_busy_timeout(db, 60000);
    sqlite3_stmt* s = nullptr;
    // Groups by the whole digest but shows 12 characters of it, so two libraries alike in those
    // still get lines of their own. Three points of four chunks with 100000 symbols each show as
    // 3, 12 and 1200000. The columns added later are not named, so a store without them can be
    // listed too.
    const char* query =
        "SELECT model, parameters, channel, bit_mapping, seed, chunk_size, generator,"
        " library_version, substr(library, 1, 12), count(DISTINCT point), count(*), sum(symbols)"
        " FROM chunks GROUP BY library, library_version, model, parameters, channel, bit_mapping,"
        " seed, chunk_size, generator ORDER BY model, parameters, channel, bit_mapping, seed";
    if (sqlite3_prepare_v2(db, query, -1, &s, nullptr) != SQLITE_OK) {
        const std::string why = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw sweep_error(path + " is not a sweep store (" + why + ")");
    }
    std::string text =
        "model,parameters,channel,bit_mapping,seed,chunk,generator,library_version,library,"
        "points,chunks,symbols\n";
    int rc;
    while ((rc = step(s)) == SQLITE_ROW) {
        // The 12 columns follow the heading above. Column 7 is the library version, rewritten by
        // version_number; cell already holds a copy, so reading the column again as a number does
        // no harm.
        for (int i = 0; i < 12; ++i) {
            const unsigned char* v = sqlite3_column_text(s, i);
            std::string cell = v ? reinterpret_cast<const char*>(v) : "";
            if (i == 7) cell = version_number(sqlite3_column_int(s, i));
            text += (i ? "," : "") + cell;
        }
        text += "\n";
    }
    // Copied while the connection still exists, since closing it takes the message along.
    const std::string why = sqlite3_errmsg(db);
    sqlite3_finalize(s);
    sqlite3_close(db);
    if (rc != SQLITE_DONE) throw std::runtime_error(path + ": cannot read the store: " + why);
    return text;
}

// Null means that the request names no store, so callers must test for it. The chunk size given
// here becomes part of each row's key.
std::unique_ptr<chunk_store> store_for(const sweep_request& r, const sweep_library& library) {
    if (r.store.empty()) return nullptr;
    return std::make_unique<sqlite_store>(
        r.store, library_identity{library.digest(), library.version()}, r.chunk, r.resume);
}

}  // namespace ternwick::sweep
