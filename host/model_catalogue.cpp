/*
 * Keeps a fixed table of descriptions for the detector and mixer models and finds an entry by
 * model name. The table is built at the first lookup and never changes afterwards, so a pointer
 * handed out stays good until the program's static objects are destroyed. A lookup walks the rows
 * in order and compares names without regard to case. Nothing here asks the loaded library, so a
 * change to a model's parameters or ports has to be carried over to its row by hand.
 */
#include "model_catalogue.h"

#include <cctype>

namespace ternwick::host {

namespace {

// The largest finite double, spelled as text because construction values are kept as text. It is
// undefined again after the table.
#define TW_LARGEST "1.7976931348623157e+308"

// Notes that several models share; each row takes its own copy. They consist of literals only and
// need no code to run at startup, so notes() may be called even while other static objects are
// still being built.
const parameter_note rin{"RIN", TW_LARGEST, "input port resistance", "ohm"};
const parameter_note rout{"ROUT", "0", "output port resistance", "ohm"};
// The names count from 1 and the ports from 0: RIN1 belongs to port 0 and RIN2 to port 1.
const parameter_note rin1{"RIN1", TW_LARGEST, "resistance of input port 0", "ohm"};
const parameter_note rin2{"RIN2", TW_LARGEST, "resistance of input port 1", "ohm"};

// A local static is built once, even when several threads make the first call together. Callers
// get a reference to it, never a copy, because find_model_note gives out addresses of its rows.
const std::vector<model_note>& notes() {
    // The braces follow the member order of model_note: name, summary, parameters, inputs,
    // outputs. A port written as {"am", true} sets real_values, while {"signal"} leaves it false.
    // The ports must stand in port order, since their position is the only thing that says which
    // port they describe.
    static const std::vector<model_note> table = {
        {"amdem",
         "coherent AM detector: in-phase (or quadrature) part of the input turned back by PHAS, "
         "times SEN",
         {{"SEN", "1", "sensitivity, gain on the detected value", "1"},
          {"PHAS", "0", "phase removed from the input, in radians", "rad"},
          {"TYPE", "1", "2: quadrature part; any other value: in-phase part", "-"},
          rin,
          rout},
         {{"signal"}},
         {{"am", true}}},
        {"cmult",
         "mixer: product of the two complex inputs on the sum, difference or larger of the "
         "input carriers; real passband output when that carrier is below half the sample rate",
         {{"TYPE", "1", "output carrier: 1 sum, 2 difference, 3 larger carrier", "-"},
          rin1,
          rin2,
          rout,
          {"M_FC", TW_LARGEST,
           "output carrier, derived from the input carriers at the first sample", "Hz"}},
         {{"a"}, {"b"}},
         {{"product"}}},
        {"dqpskdem",
         "differential QPSK detector: quadrant (0..3) of the symbol times the conjugate of the "
         "previous one",
         {rin1, rin2, rout},
         {{"I"}, {"Q"}},
         {{"symbol"}}},
        {"edgedem",
         "8-PSK detector removing a rotation of 3pi/8 per symbol; three hard bits or soft values "
         "per symbol, bit 0 first",
         {{"DECISION", "0", "1: soft values (log-likelihood ratios); otherwise hard bits", "-"},
          rin1,
          rin2,
          rout,
          {"M_PHASE_OFFSET", TW_LARGEST, "rotation removed from the next symbol (reset: 0)", "rad"},
          {"M_DELTA", TW_LARGEST, "rotation added per symbol (reset: 3pi/8)", "rad"}},
         {{"I", true}, {"Q", true}},
         {{"bit", true}}},
        {"envelope",
         "envelope detector: magnitude of the input turned back by PHAS, or of its in-phase or "
         "quadrature part, times SEN",
         {{"SEN", "1", "sensitivity", "1"},
          {"PHAS", "0", "phase removed from the input, in radians", "rad"},
          {"TYPE", "1", "2: |in-phase|; 3: |quadrature|; any other value: |signal|", "-"},
          rin,
          rout},
         {{"signal"}},
         {{"envelope", true}}},
        {"fmdem",
         "FM detector: phase step per time step, SEN times the instantaneous frequency",
         {{"SEN", "0", "sensitivity; 1 gives the frequency in cycles per unit of time", "1/Hz"},
          {"PHAS", "0", "stored and held to its range; not used", "rad"},
          rin,
          rout,
          {"M_OLD_PHASE", TW_LARGEST, "phase of the previous sample (reset: 0)", "rad"}},
         {{"signal"}},
         {{"frequency", true}}},
        {"iqdem",
         "I/Q demodulator: in-phase and quadrature parts of the input turned by P, with PHIQ "
         "added to the quadrature branch, times S",
         {{"S", "1", "scale of both outputs", "1"},
          {"P", "0", "rotation, in radians", "rad"},
          {"PHIQ", "0", "extra phase of the quadrature branch, in radians", "rad"},
          rin,
          {"ROUT1", "0", "resistance of output port 0", "ohm"},
          {"ROUT2", "0", "resistance of output port 1", "ohm"}},
         {{"signal"}},
         {{"I"}, {"Q"}}},
        {"logdet",
         "logarithmic detector: SEN times the level in dB above sqrt(PL*100), plus a ripple of "
         "E dB; 0 at or below the reference",
         {{"SEN", "0", "sensitivity", "1/dB"},
          {"PL", "0", "reference power; reference amplitude sqrt(PL*100)", "W"},
          {"E", "0", "ripple in dB (reset turns it into a power ratio)", "dB"},
          {"EC", "1", "stored and held to its range; not used", "-"},
          rin,
          rout},
         {{"signal"}},
         {{"level", true}}},
        {"pmdem",
         "PM detector: angle of the input turned back by PHAS, in degrees, times SEN",
         {{"SEN", "1", "sensitivity", "1/deg"},
          {"PHAS", "0", "reference phase removed, in radians", "rad"},
          rin,
          rout},
         {{"signal"}},
         {{"phase", true}}},
        {"pskdem",
         "M-PSK hard-decision detector: index of the nearest point on the unit circle (point 0 at "
         "pi/M; M = 2: +1 and -1)",
         {{"M", "2", "number of constellation points", "points"}, rin1, rin2, rout},
         {{"I"}, {"Q"}},
         {{"symbol"}}},
        {"qamdem",
         "square-QAM hard-decision detector: nearest point of the odd-integer grid, written as "
         "one value per bit",
         {{"M", "4", "constellation size, read at reset", "points"},
          rin1,
          rin2,
          rout,
          {"M_NUM_BITS", "2147483647", "bits written per symbol (set at reset)", "bits"},
          {"MI", "2147483647", "in-phase levels (set at reset)", "levels"},
          {"MQ", "2147483647", "quadrature levels (set at reset)", "levels"}},
         {{"I"}, {"Q"}},
         {{"bit"}}},
    };
    return table;
}

#undef TW_LARGEST

// Compares up to the end of the shorter name and then asks that both have ended. "QAMDEM" matches
// "qamdem"; "qam" stops at i = 3 with 'd' still to come in b and fails, and "qamdemx" fails
// because a has a seventh character.
bool same_name(const std::string& a, const char* b) {
    std::size_t i = 0;
    // The characters go to tolower as unsigned char, since a negative value other than EOF would
    // be undefined there.
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // Testing a's length, not a terminator, also turns down a name with a zero byte inside it,
    // such as "qamdem" followed by one.
    return i == a.size() && !b[i];
}

}  // namespace

// An empty name finds nothing, because no row has an empty name.
const model_note* find_model_note(const std::string& name) {
    // The loop variable has to be a reference: the address returned must be that of the row, not
    // of a copy that ends with the loop.
    for (const model_note& note : notes())
        if (same_name(name, note.name)) return &note;
    return nullptr;
}

}  // namespace ternwick::host
