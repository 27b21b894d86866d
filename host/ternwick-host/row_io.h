// Sample rows in and out of ternwick-host run, as CSV text or as raw little-endian float64.
//
// CSV in: one row per processed sample. The separator is taken from the first line that is
// not skipped: a semicolon if it has one, else a comma, else a tab, else runs of blanks; any
// other character between two values there is an error naming it. Blanks around a value are
// ignored and a value may be quoted ("1.5"). Blank lines and lines starting with '#' are
// skipped, as is a byte-order mark at the start. The first remaining line is a header when
// none of its fields reads as a number (its column count must still fit). A line is at most
// max_line_bytes long.
// Binary in: the same columns, float64 little-endian, row after row, no header.
//
// Out: see output_layout. CSV has a header row; binary has the same columns with no header,
// an empty cell being NaN.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "library_description.h"
#include "stream_runner.h"

namespace ternwick::tool {

// Bad input data; the message is one line, "FILE:LINE:COLUMN: what" for CSV text.
struct data_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class row_format { csv, binary };

constexpr std::size_t max_line_bytes = std::size_t(1) << 20;
constexpr int max_side_by_side = 64;

class row_reader {
public:
    virtual ~row_reader() = default;
    // Fills one row of width doubles; false at the end of the input.
    virtual bool next(double* row) = 0;
    // Bytes taken from the file so far, for progress reports.
    virtual std::uint64_t consumed() const = 0;
};

// The columns of the output. By default they follow what the model writes: a complex port
// whose values are real (written as real values, or with an imaginary part 0 by their
// definition, as the library describes it) takes one column, and a model that writes S > 1 values
// per input (up to max_side_by_side) puts them side by side, one row per input
// ("bit0,bit1,bit2"); more go a row per value, as in raw. Column names come
// from the library's description. An imaginary part other than 0 on a one-column port is an error
// that points to raw. Raw: columns by port kind (re and im for a complex port), named out0 or
// out0_re,out0_im, and row k of a step holds the k-th value each port received.
// In either layout a step that writes more values than fit one row continues on the next,
// cells a port did not fill stay empty, and a step that writes nothing gives no row.
class output_layout {
public:
    output_layout(const host::stream_runner& runner, const host::described_model* note,
                  int samples_per_input, bool raw);

    const std::vector<std::string>& names() const { return names_; }
    std::size_t width() const { return names_.size(); }
    // Rows of the runner's last step.
    int rows(const host::stream_runner& runner) const;
    // Row r of the last step: width() doubles, and whether each cell holds a value (an
    // empty cell is NaN). Throws data_error for an imaginary part a one-column port cannot
    // show; name is the output's name for the message.
    void fill(const host::stream_runner& runner, int r, double* cells, bool* present,
              const std::string& name) const;

private:
    struct port {
        int doubles;  // per value in the runner: 2 for a complex port
        int shown;    // per value in the output: 1 or 2
        int per_row;  // values of the port in one row
        int first;    // first column
    };
    std::vector<port> ports_;
    std::vector<std::string> names_;
};

class row_writer {
public:
    virtual ~row_writer() = default;
    // The rows written by the runner's last step.
    virtual void write(const host::stream_runner& runner) = 0;
    // Hands what is buffered to the file (for answers line by line).
    virtual void flush() = 0;
    virtual void finish() = 0;
};

// Input column names: "NAME" for a real port, "NAME_re,NAME_im" for a complex one, NAME from
// the library's description (else in0, in1, ...).
std::vector<std::string> input_column_names(const host::stream_runner& runner,
                                            const host::described_model* note);

// file is read from (or written to) and not closed; name appears in messages.
std::unique_ptr<row_reader> make_reader(row_format format, std::FILE* file, std::string name,
                                        std::vector<std::string> columns);
std::unique_ptr<row_writer> make_writer(row_format format, std::FILE* file, std::string name,
                                        const output_layout& layout);

}  // namespace ternwick::tool
