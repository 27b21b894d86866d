// The sweep's table: its columns and the text of each row, written here alone, so every front
// end shows the same table; and the progress line of a point.
#pragma once

#include <cstdint>
#include <string>

#include "chunk.h"
#include "request.h"
#include "theory.h"

namespace ternwick::sweep {

struct sweep_row {
    std::size_t set = 0, point = 0;
    double esn0_db = 0.0;
    chunk_counts counts;
    std::int64_t chunks = 0;
    // The analog sweeps' noise power of each chunk taken besides its clicks (its noise energy
    // less click_energy per click, over its samples): their sum and sum of squares, for the
    // interval of the output SNR by batch means; and what a click adds (analog.h).
    double batch_sum = 0.0, batch_squares = 0.0;
    double click_energy = 0.0;
    std::string stop_reason;  // "min_errors", "max_symbols", "no_errors", "target_ser"
    double wall_seconds = 0.0;
};

// What the table says of where it was made.
struct table_facts {
    std::string library_version;  // "4.0.0"
};

// "4.0.0" for 0x40000.
std::string version_number(int version);

// The header line (without its newline) of the request's table: error rates of the symbol
// models, output SNR of the analog ones.
std::string table_header(const sweep_request& request);
std::string table_line(const sweep_request& request, const sweep_row& row,
                       const table_facts& facts);

// A soft demapper's GMI, bits per symbol less what its values lose on average, and its
// interval (Student's t over the symbols).
double gmi_of(const chunk_counts& counts, int bits);
interval gmi_interval(const chunk_counts& counts, int bits, double confidence);

// "M=8;phase_offset=0.1": the parameters of a set as the table shows them.
std::string set_text(const parameter_set& set);

// One line on a point's progress: symbols and errors so far, and the stop reason once
// decided ("running" before).
std::string progress_line(const sweep_request& request, const sweep_row& row);

}  // namespace ternwick::sweep
