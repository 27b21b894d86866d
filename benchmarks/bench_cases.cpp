/*
 * Builds the tables of what gets measured and turns their rows into benchmark names. make
 * assembles one model row; build_model_cases and build_liquid_cases list the rows, and the two
 * accessors build each table on first use and then hand out the same one. Rows point at each other
 * by plain strings, so a liquid name in a model row has to be spelled as in the liquid table.
 */
#include "bench_cases.h"

#include <complex>

#include <liquid/liquid.h>

namespace ternwick::bench {

namespace {

model_case make(std::string model, std::string setting,
                std::vector<std::pair<std::string, double>> parameters, signal_recipe signal,
                std::string floor, std::string liquid = {}, bool beat_liquid = false) {
    // The braces fill model_case by position, so this order has to follow the struct's fields. The
    // empty pair leaves run at its defaults, with reset on and 1e-6 time steps.
    model_case c{std::move(model), std::move(setting), {},
                 std::move(floor), std::move(liquid),  beat_liquid};
    c.run.parameters = std::move(parameters);
    c.run.signal = signal;
    return c;
}

std::vector<model_case> build_model_cases() {
    const signal_recipe tone{signal_shape::tone, 0};
    std::vector<model_case> cases;
    cases.push_back(make("amdem", "PHAS 0.3", {{"PHAS", 0.3}, {"SEN", 2.0}}, tone, "c1_c1"));

    // Passband conversion on every sample: the host keeps reporting an output carrier below
    // half the sampling rate. Without it: a carrier above half the sampling rate.
    auto mixer = [&](const char* setting, const char* floor, double c0, double c1, double f,
                     double dt) {
        model_case c = make("cmult", setting, {{"TYPE", 1.0}}, {signal_shape::mixer, 0}, floor);
        c.run.ports.input_carriers[0] = c0;
        c.run.ports.input_carriers[1] = c1;
        c.run.ports.output_carrier = f;
        c.run.ports.output_time_step = dt;
        cases.push_back(c);
    };
    // In both rows f is c0 + c1. At dt 1e-5 half the sampling rate is 50 kHz, above the 1000 Hz
    // output carrier; at 1e-6 it is 500 kHz, below the 2 MHz one.
    mixer("passband", "c2_c1_mixer_passband", 600.0, 400.0, 1000.0, 1e-5);
    mixer("complex product", "c2_c1_mixer", 1e6, 1e6, 2e6, 1e-6);

    cases.push_back(make("dqpskdem", "", {}, {signal_shape::dqpsk, 4}, "r2_r1", "dpsk4"));
    cases.push_back(
        make("edgedem", "hard", {{"DECISION", 0.0}}, {signal_shape::edge, 8}, "c2_r3", "psk8"));
    cases.push_back(make("edgedem", "soft", {{"DECISION", 1.0}}, {signal_shape::edge, 8}, "c2_r3",
                         "psk8 soft"));
    for (int type = 1; type <= 3; ++type)
        cases.push_back(make("envelope", "TYPE " + std::to_string(type),
                             {{"TYPE", double(type)}, {"PHAS", 0.3}}, tone, "c1_c1"));
    cases.push_back(make("fmdem", "SEN 1", {{"SEN", 1.0}}, {signal_shape::fm, 0}, "c1_c1_time_step",
                         "freqdem"));
    cases.push_back(make("iqdem", "P 0.3, PHIQ 0.01", {{"P", 0.3}, {"PHIQ", 0.01}}, tone, "c1_r2"));
    cases.push_back(
        make("logdet", "PL 0.01, E 3 dB", {{"SEN", 1.0}, {"PL", 0.01}, {"E", 3.0}}, tone, "c1_c1"));
    cases.push_back(make("pmdem", "PHAS 0.3", {{"PHAS", 0.3}, {"SEN", 1.0}}, tone, "c1_c1"));
    const std::pair<int, const char*> psk_orders[] = {
        {2, "bpsk"}, {4, "qpsk"}, {8, "psk8"}, {16, "psk16"}, {128, "psk128"}};
    // beat_liquid holds from M 8 up, so bpsk and qpsk are only shown beside their peers.
    for (const auto& [m, peer] : psk_orders)
        cases.push_back(make("pskdem", "M " + std::to_string(m), {{"M", double(m)}},
                             {signal_shape::psk, m}, "r2_r1", peer, m >= 8));
    const std::pair<int, const char*> qam_orders[] = {
        {4, "qam4"}, {16, "qam16"}, {64, "qam64"}, {256, "qam256"}};
    for (const auto& [m, peer] : qam_orders) {
        // The bits per symbol name the output side of the floor shape: M 16 stops at 1 << 4 and
        // gives r2_r4, M 256 gives r2_r8.
        int bits = 0;
        while ((1 << bits) < m) ++bits;
        cases.push_back(make("qamdem", "M " + std::to_string(m), {{"M", double(m)}},
                             {signal_shape::qam, m}, "r2_r" + std::to_string(bits), peer, m >= 8));
    }
    return cases;
}

// The psk8 row is the peer of two model rows, edgedem hard and pskdem M 8.
std::vector<liquid_case> build_liquid_cases() {
    using f = liquid_function;
    return {
        {"freqdem", f::freqdem_demodulate, 0},
        {"bpsk", f::modem_demodulate, LIQUID_MODEM_BPSK},
        {"qpsk", f::modem_demodulate, LIQUID_MODEM_QPSK},
        {"psk8", f::modem_demodulate, LIQUID_MODEM_PSK8},
        {"psk16", f::modem_demodulate, LIQUID_MODEM_PSK16},
        {"psk128", f::modem_demodulate, LIQUID_MODEM_PSK128},
        {"qam4", f::modem_demodulate, LIQUID_MODEM_QAM4},
        {"qam16", f::modem_demodulate, LIQUID_MODEM_QAM16},
        {"qam64", f::modem_demodulate, LIQUID_MODEM_QAM64},
        {"qam256", f::modem_demodulate, LIQUID_MODEM_QAM256},
        {"dpsk4", f::modem_demodulate, LIQUID_MODEM_DPSK4},
        {"psk8 soft", f::modem_demodulate_soft, LIQUID_MODEM_PSK8},
    };
}

}  // namespace

const std::vector<model_case>& model_cases() {
    // present_cases keeps pointers to the elements, so the table must not change once built.
    static const std::vector<model_case> cases = build_model_cases();
    return cases;
}

const std::vector<liquid_case>& liquid_cases() {
    static const std::vector<liquid_case> cases = build_liquid_cases();
    return cases;
}

namespace {
std::string row_name(const char* kind, const model_case& c) {
    // An empty setting drops its slash as well: dqpskdem gives model/dqpskdem, amdem gives
    // model/amdem/PHAS 0.3.
    return kind + c.model + (c.setting.empty() ? "" : "/" + c.setting);
}
}  // namespace

std::string case_name(const model_case& c) { return row_name("model/", c); }
std::string limit_case_name(const model_case& c) { return row_name("limit/", c); }
// The setting is left out: edgedem hard and soft both use limit_edgedem and differ by the
// parameters set on it.
std::string limit_object_name(const model_case& c) { return "limit_" + c.model; }
std::string floor_case_name(const std::string& shape) { return "floor/" + shape; }
std::string liquid_case_name(const liquid_case& c) { return "liquid/" + c.name; }

}  // namespace ternwick::bench
