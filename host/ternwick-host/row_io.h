// Sample rows in and out of ternwick-host run, as CSV text or as raw little-endian float64.
//
// CSV in: one row per processed sample, values separated by commas, blanks around a value
// ignored; blank lines and lines starting with '#' skipped; the first remaining line is a
// header when none of its fields reads as a number (its column count must still fit).
// CSV out: a header row naming the columns, then one row per output sample.
// Binary, both ways: the same columns, float64 little-endian, row after row, no header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "stream_runner.h"

namespace ternwick::tool {

// Bad input data; the message is one line, "FILE:LINE:COLUMN: what" for CSV text.
struct data_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class row_format { csv, binary };

class row_reader {
public:
    virtual ~row_reader() = default;
    // Fills one row of width doubles; false at the end of the input.
    virtual bool next(double* row) = 0;
    // Bytes taken from the file so far, for progress reports.
    virtual std::uint64_t consumed() const = 0;
};

class row_writer {
public:
    virtual ~row_writer() = default;
    // The rows written by the runner's last step.
    virtual void write(const host::stream_runner& runner) = 0;
    virtual void finish() = 0;
};

// Column names: "NAMEi" for a real port i, "NAMEi_re,NAMEi_im" for a complex one.
std::vector<std::string> column_names(const char* prefix, const std::vector<int>& kinds);

// file is read from (or written to) and not closed; name appears in messages.
std::unique_ptr<row_reader> make_reader(row_format format, std::FILE* file, std::string name,
                                        std::vector<std::string> columns);
std::unique_ptr<row_writer> make_writer(row_format format, std::FILE* file, std::string name,
                                        std::vector<std::string> columns);

}  // namespace ternwick::tool
