// What a sweep is asked to do, read from NAME=VALUE texts: the same reading for the tool's
// command line and for Python's arguments, so both accept, refuse and word alike.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "chunk.h"

namespace ternwick::sweep {

struct parameter_set {
    model_settings parameters;  // given to the model
    channel offsets;
};

struct sweep_request {
    std::string model;
    std::vector<parameter_set> sets;
    // The points as given: Es/N0 in dB, or Eb/N0 in dB when ebn0_axis (CNR for the analog
    // models).
    std::vector<double> points;
    bool ebn0_axis = false;
    bit_mapping mapping = bit_mapping::natural;
    std::int64_t min_errors = 100;
    std::int64_t max_symbols = 10000000;
    std::int64_t chunk = 100000;
    double target_ser = 0.0;  // 0: no target
    std::uint64_t seed = 0;
    int generator = newest_generator;  // what draws the labels and noise (chunk.h)
    double confidence = 0.95;
    std::string store;   // the chunk store's path; empty: none
    bool resume = true;  // take the chunks the store holds
};

// How a message names an option: as the tool's command line spells it ("--min-errors") or
// as Python's keyword does ("min_errors").
enum class option_style { tool, python };

// The options by their keys: model, set (repeatable: "NAME=VALUE,..."), esn0 or ebn0
// ("START:STOP:STEP" or "A,B,..."), bits (natural or gray), min_errors, max_symbols, chunk,
// target_ser, seed, generator, confidence, store, resume.
using option_list = std::vector<std::pair<std::string, std::string>>;

// Reads and checks the whole request (the model name as given); throws sweep_error naming
// the option and the value. check_request then needs the library for the model.
sweep_request read_request(const option_list& options, option_style style);

// One detector and one parameter set, as the options model and set name them (for the ideal
// points and the theory alone).
struct detector_choice {
    std::string model;
    parameter_set set;
    bit_mapping mapping = bit_mapping::natural;
};
detector_choice read_detector(const option_list& options, option_style style);

// Throws sweep_error naming the first setting that cannot be run (model already the
// library's name).
void check_request(const sweep_request& request);

// The points START, START + STEP, ... up to STOP (inclusive, within a millionth of a step).
std::vector<double> point_range(double start, double stop, double step);

// Bits a symbol of the request's model carries (0 for an analog model).
int symbol_bits(const sweep_request& request, std::size_t set);

// The Es/N0 in dB of a point of a set (Eb/N0 plus 10 log10 of the set's bits per symbol on
// an Eb/N0 axis); the CNR for the analog models.
double esn0_of(const sweep_request& request, std::size_t set, std::size_t point);

}  // namespace ternwick::sweep
