#include "table.h"

#include <cmath>
#include <cstdio>

#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include "capacity.h"
#include "theory.h"

#include "formatted.h"

namespace ternwick::sweep {

namespace {

// The output SNR's interval: the noise power's. Its clicks are rare and each adds as much as
// thousands of other samples, so batch means over the chunks alone would miss the variance of
// clicks a point happened not to see. The power is taken in two parts: besides the clicks
// (the noise energy less click_energy per click), by batch means over the chunks (each its own
// independent stretch of noise; Student's t with one degree of freedom fewer than chunks); and
// click_energy times the clicks' rate, whose count is Poisson (the exact Garwood interval,
// zero clicks included). Each part takes half of 1 - confidence (Bonferroni), so the sum lies
// in the sum of the intervals at least at the confidence. Without clicks to count (amdem,
// envelope, fmdem without a filter) the batch means take it all.
interval snr_interval(const sweep_row& row, double confidence) {
    const double k = static_cast<double>(row.chunks);
    if (row.chunks < 2) return {NAN, NAN};
    const double n = static_cast<double>(row.counts.symbols);
    const double clicks = static_cast<double>(row.counts.clicks);
    const bool split = row.click_energy > 0.0;
    const double alpha = (1.0 - confidence) / (split ? 2.0 : 1.0);
    const double mean = row.batch_sum / k;
    const double variance = std::max(0.0, (row.batch_squares - k * mean * mean) / (k - 1.0));
    const double t = boost::math::quantile(boost::math::students_t(k - 1.0), 1.0 - alpha / 2.0);
    const double rest = (row.counts.noise - row.click_energy * clicks) / n;
    const double half = t * std::sqrt(variance / k);
    double low = rest - half, high = rest + half;
    if (split) {
        const double fewest = clicks > 0.0 ? boost::math::gamma_p_inv(clicks, alpha / 2.0) : 0.0;
        const double most = boost::math::gamma_p_inv(clicks + 1.0, 1.0 - alpha / 2.0);
        low += row.click_energy * fewest / n;
        high += row.click_energy * most / n;
    }
    const double signal = row.counts.signal / n;
    return {signal / high, low > 0.0 ? signal / low : INFINITY};
}

std::string analog_line(const sweep_request& r, const sweep_row& row, const table_facts& facts) {
    const chunk_counts& c = row.counts;
    const analog_snr theory = analog_theory(r.model, r.sets[row.set].offsets, row.esn0_db);
    const interval snr = snr_interval(row, r.confidence);
    const auto db = [](double ratio) {
        return std::isnan(ratio) ? std::string() : formatted("%.6g", 10.0 * std::log10(ratio));
    };
    return r.model + "," + set_text(r.sets[row.set]) + "," + formatted("%.10g", row.esn0_db) + "," +
           std::to_string(c.symbols) + "," + formatted("%.10g", c.signal) + "," +
           formatted("%.10g", c.noise) + "," +
           formatted("%.6g", 10.0 * std::log10(c.signal / c.noise)) + "," + db(snr.low) + "," +
           db(snr.high) + "," + formatted("%.6g", 10.0 * std::log10(theory.above)) + "," +
           db(theory.threshold) + "," + std::to_string(row.chunks) + "," + row.stop_reason + "," +
           std::to_string(r.seed) + "," + formatted("%.10g", r.confidence) + "," +
           facts.library_version + "," + formatted("%.3f", row.wall_seconds);
}

}  // namespace

double gmi_of(const chunk_counts& c, int bits) {
    return bits - c.loss / static_cast<double>(c.symbols);
}

// The symbols are independent, so the mean of what each loses has Student's t interval from
// its sum and sum of squares, with one degree of freedom fewer than symbols.
interval gmi_interval(const chunk_counts& c, int bits, double confidence) {
    const double n = static_cast<double>(c.symbols);
    if (c.symbols < 2) return {NAN, NAN};
    const double mean = c.loss / n;
    const double variance = std::max(0.0, (c.loss_squares - c.loss * mean) / (n - 1.0));
    const double t =
        boost::math::quantile(boost::math::students_t(n - 1.0), 1.0 - (1.0 - confidence) / 2.0);
    const double half = t * std::sqrt(variance / n);
    return {bits - (mean + half), bits - (mean - half)};
}

std::string version_number(int v) {
    return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xff) + "." +
           std::to_string(v & 0xff);
}

std::string set_text(const parameter_set& set) {
    std::string text;
    const auto add = [&](const std::string& name, double v) {
        if (v == v) text += (text.empty() ? "" : ";") + name + "=" + formatted("%.10g", v);
    };
    for (const auto& p : set.parameters) add(p.first, p.second);
    for (const channel::field& f : channel::fields) add(f.name, set.offsets.*f.member);
    return text;
}

std::string table_header(const sweep_request& r) {
    if (is_analog(r.model))
        return "model,parameters,cnr_db,samples,signal_energy,noise_energy,snr_db,snr_low_db,"
               "snr_high_db,theory_snr_db,threshold_theory_snr_db,chunks,stop_reason,seed,"
               "confidence,library_version,wall_time_s";
    if (is_soft(r.model))
        return "model,parameters,bit_mapping,esn0_db,ebn0_db,n0,demapper_n0,symbols,"
               "symbol_errors,bits,bit_errors,ser,ser_low,ser_high,ber,ber_low,ber_high,gmi,"
               "gmi_low,gmi_high,theory_ser,theory_ber,theory_gmi,chunks,stop_reason,seed,"
               "confidence,interval,library_version,wall_time_s";
    return "model,parameters,bit_mapping,esn0_db,ebn0_db,symbols,symbol_errors,bits,bit_errors,ser,"
           "ser_low,"
           "ser_high,ber,ber_low,ber_high,theory_ser,theory_ber,chunks,stop_reason,seed,"
           "confidence,interval,library_version,wall_time_s";
}

std::string table_line(const sweep_request& r, const sweep_row& row, const table_facts& facts) {
    if (is_analog(r.model)) return analog_line(r, row, facts);
    const parameter_set& set = r.sets[row.set];
    const chunk_counts& c = row.counts;
    const int bits = symbol_bits(r, row.set);
    // On an Eb/N0 axis the point is written as given.
    const double ebn0 = r.ebn0_axis ? r.points[row.point]
                                    : row.esn0_db - 10.0 * std::log10(static_cast<double>(bits));
    const interval si = clopper_pearson(c.symbol_errors, c.symbols, r.confidence);
    const interval bi = clopper_pearson(c.bit_errors, c.bits, r.confidence);
    const bool plain = !set.offsets.turns();
    error_rates t{NAN, NAN};
    if (plain) t = theory(r.model, set.parameters, row.esn0_db, r.mapping);
    const auto maybe = [&](double v, const char* format) {
        return std::isnan(v) ? std::string() : formatted(format, v);
    };
    const bool soft = is_soft(r.model);
    // A soft demapper's labels are its MAPPING's; it is told the channel's N0 unless the set
    // gives it another.
    soft_settings ss;
    double n0 = NAN;
    if (soft) {
        ss = soft_settings_of(r.model, set.parameters);
        n0 = channel_n0(*symbol_scheme::make(r.model, set.parameters), row.esn0_db);
    }
    const char* labels = soft ? (ss.gray ? "gray" : "natural") : mapping_name(r.mapping);
    std::string text = r.model + "," + set_text(set) + "," + labels + "," +
                       formatted("%.10g", row.esn0_db) + "," + formatted("%.10g", ebn0) + ",";
    if (soft)
        text += formatted("%.10g", n0) + "," + formatted("%.10g", ss.n0_given ? ss.n0 : n0) + ",";
    text += std::to_string(c.symbols) + "," + std::to_string(c.symbol_errors) + "," +
            std::to_string(c.bits) + "," + std::to_string(c.bit_errors) + ",";
    text += formatted("%.10g", static_cast<double>(c.symbol_errors) / c.symbols) + "," +
            formatted("%.6g", si.low) + "," + formatted("%.6g", si.high) + ",";
    text += formatted("%.10g", static_cast<double>(c.bit_errors) / c.bits) + "," +
            formatted("%.6g", bi.low) + "," + formatted("%.6g", bi.high) + ",";
    if (soft) {
        const interval gi = gmi_interval(c, bits, r.confidence);
        text += formatted("%.10g", gmi_of(c, bits)) + "," + maybe(gi.low, "%.6g") + "," +
                maybe(gi.high, "%.6g") + ",";
    }
    text += maybe(t.ser, "%.6g") + "," + maybe(t.ber, "%.6g") + ",";
    // The capacity with 10 digits: it is set beside estimates whose intervals reach 1e-5 and
    // held against other computations to 1e-6.
    if (soft)
        text +=
            maybe(plain ? bicm_capacity(r.model, set.parameters, row.esn0_db) : NAN, "%.10g") + ",";
    text += std::to_string(row.chunks) + "," + row.stop_reason + "," + std::to_string(r.seed) +
            "," + formatted("%.10g", r.confidence) + ",clopper-pearson," + facts.library_version +
            "," + formatted("%.3f", row.wall_seconds);
    return text;
}

std::string progress_line(const sweep_request& r, const sweep_row& row) {
    char line[256];
    const std::string set = set_text(r.sets[row.set]);
    std::snprintf(line, sizeof line, "%-16s %7.2f dB %14lld symbols %10lld errors  SER %-11.4g %s",
                  set.empty() ? r.model.c_str() : set.c_str(), row.esn0_db,
                  static_cast<long long>(row.counts.symbols),
                  static_cast<long long>(row.counts.symbol_errors),
                  row.counts.symbols ? double(row.counts.symbol_errors) / row.counts.symbols : 0.0,
                  row.stop_reason.empty() ? "running" : row.stop_reason.c_str());
    return line;
}

}  // namespace ternwick::sweep
