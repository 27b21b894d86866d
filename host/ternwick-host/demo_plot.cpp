// The demo's pictures: data files and one gnuplot script written into the plot folder, then
// gnuplot run on it. The pictures are drawn by gnuplot alone.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "cli_support.h"
#include "demo.h"
#include "gnuplot.h"

namespace ternwick::tool::demo {

namespace {

// Writes one series as text: a # line, which gnuplot skips as a comment, then one line per row. A
// file that cannot be opened, or whose closing fails, throws std::runtime_error.
void write_series(const series& s, const std::string& dir) {
    const std::string path = dir + "/" + s.file;
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
    std::fprintf(f, "# %s\n", s.columns.c_str());
    char text[32];
    for (const std::vector<double>& r : s.rows) {
        for (std::size_t k = 0; k < r.size(); ++k) {
            if (k) std::fputc(' ', f);
            std::fwrite(text, 1, static_cast<std::size_t>(format_number(r[k], text)), f);
        }
        std::fputc('\n', f);
    }
    if (std::fclose(f) != 0) throw std::runtime_error(path + ": write error");
}

// Sixteen colours that stay apart on screen and in print; decision d is drawn in colour d + 1.
const char* const decision_colours[] = {
    "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
    "#bcbd22", "#17becf", "#000080", "#808000", "#00a090", "#c06000", "#a00060", "#60a0ff",
};

// A constellation panel: the received symbols coloured by decision, and each decision's label
// printed at the mean of its symbols. `label` is a gnuplot expression of the decision d in
// column 3 of the label file.
struct constellation_panel {
    // Also the stem of the file names: pskdem leads to pskdem_constellation.dat and
    // pskdem_labels.dat, which symbol_checks has to add under the same names.
    const char* model;
    const char* title;
    const char* x_label;
    const char* y_label;
    // int() keeps the divisions whole in gnuplot, which is what picks out single bits: for qamdem,
    // d = 6 gives 6%2 = 0, 6/2%2 = 1, 6/4%2 = 1 and 6/8%2 = 0, printed as 0110.
    const char* label;
};

// qamdem's decision is u + 4v and edgedem's the number b0 + 2 b1 + 4 b2, so the bits of d,
// least significant first, are the values the model writes, first to last.
const constellation_panel constellation_panels[] = {
    {"pskdem", "pskdem: 8-PSK at Es/N0 14 dB (label: index written)", "in-phase", "quadrature",
     "sprintf('%d', int($3))"},
    {"qamdem", "qamdem: 16-QAM at Es/N0 16 dB (label: values written, first to last)", "in-phase",
     "quadrature", "sprintf('%d%d%d%d', int($3)%2, int($3)/2%2, int($3)/4%2, int($3)/8%2)"},
    {"dqpskdem", "dqpskdem: symbol x conj(previous), Es/N0 12 dB (label: number written)", "real",
     "imaginary", "sprintf('%d', int($3))"},
    {"edgedem", "edgedem: de-rotated 8-PSK at Es/N0 14 dB (label: number: values written)",
     "in-phase", "quadrature",
     "sprintf('%d: %d%d%d', int($3), int($3)%2, int($3)/2%2, int($3)/4%2)"},
};

// A waveform panel: the model's output on the left axis and its error against the true
// message on the right one, so that a small error stays visible instead of hiding under the
// output line.
struct waveform_panel {
    // Looked up among the files that have rows. The plot text repeats the name, so the two must
    // change together.
    const char* file;
    const char* title;
    const char* x_label;
    const char* y_label;
    // Printed as a line of its own, so it holds the whole command, the word plot included. gnuplot
    // itself works out the error as output minus truth, for example $2-$3.
    const char* plot;  // what follows "plot"
};

// A macro, because only adjacent string literals are joined at compile time and a variable could
// not stand between them. The leading blank parts it from the using clause before it, and x1y2
// puts the curve on the right axis with its own scale.
#define TW_ERROR_STYLE " axes x1y2 with lines lw 1 lc rgb '#d62728'"
const waveform_panel waveform_panels[] = {
    {"fmdem.dat", "fmdem: FM tone 1 kHz, 5 kHz deviation", "time (ms)", "frequency (Hz)",
     "plot 'fmdem.dat' using 1:2 with lines lw 2 lc rgb '#1f77b4' title 'fmdem output', '' using "
     "1:($2-$3)" TW_ERROR_STYLE " title 'error: output - true (right axis)'"},
    {"amdem.dat", "amdem: AM 500 Hz, index 0.5", "time (ms)", "amplitude",
     "plot 'amdem.dat' using 1:2 with lines lw 2 lc rgb '#1f77b4' title 'amdem output', '' using "
     "1:($2-$3)" TW_ERROR_STYLE " title 'error: output - true (right axis)'"},
    {"envelope.dat", "envelope: AM on a 3 kHz offset", "time (ms)", "magnitude",
     "plot 'envelope.dat' using 1:2 with lines lw 2 lc rgb '#1f77b4' title 'envelope output', '' "
     "using 1:($2-$3)" TW_ERROR_STYLE " title 'error: output - true (right axis)'"},
    {"pmdem.dat", "pmdem: PM 500 Hz, 1.2 rad peak", "time (ms)", "phase (degrees)",
     "plot 'pmdem.dat' using 1:2 with lines lw 2 lc rgb '#1f77b4' title 'pmdem output', '' using "
     "1:($2-$3)" TW_ERROR_STYLE " title 'error: output - true (right axis)'"},
    {"iqdem.dat", "iqdem: rotated I/Q, turned back", "time (ms)", "amplitude",
     "plot 'iqdem.dat' using 1:2 with lines lw 2 lc rgb '#1f77b4' title 'I output', '' using 1:3 "
     "with lines lw 2 lc rgb '#2ca02c' title 'Q output', '' using 1:($2-$4)" TW_ERROR_STYLE
     " title 'I error (right axis)', '' using 1:($3-$5) axes x1y2 with lines lw 1 dt 2 lc rgb "
     "'#9467bd' title 'Q error (right axis)'"},
    {"logdet.dat", "logdet: level ramp", "input level (dB re reference)", "output (dB)",
     "plot 'logdet.dat' using 1:2 with lines lw 2 lc rgb '#1f77b4' title 'logdet output', '' using "
     "1:($2-$3)" TW_ERROR_STYLE " title 'error: output - ideal (right axis)'"},
    {"cmult.dat", "cmult: product envelope, real part", "time (ms)", "amplitude",
     "plot 'cmult.dat' using 1:2 with lines lw 2 lc rgb '#1f77b4' title 'cmult output', '' using "
     "1:($2-$3)" TW_ERROR_STYLE " title 'error: output - x0 x1 (right axis)'"},
};
#undef TW_ERROR_STYLE

struct ser_curve {
    const char* measured_file;
    const char* label;
    // Column 1 of that file is Es/N0, so the detectors start at 2, in the order of detectors().
    // With 0 no theory line is drawn and the measured points use point type 6 instead of 7.
    int theory_column;  // in ser_theory.dat
    const char* theory_label;
    // A linetype number, so it takes the colours write_constellations has set: 1 is #1f77b4, 3 is
    // #2ca02c.
    int colour;
    const char* count_offset;  // where the error count stands beside its point
};

const ser_curve ser_curves[] = {
    {"pskdem_ser.dat", "pskdem (8-PSK)", 2, "8-PSK theory", 1, "char 1,0.6"},
    {"qamdem_ser.dat", "qamdem (16-QAM)", 3, "16-QAM theory", 2, "char 1,0.6"},
    {"dqpskdem_ser.dat", "dqpskdem (pi/4-DQPSK)", 4, "DQPSK theory", 3, "char -1,-0.7"},
    {"edgedem_ser.dat", "edgedem (EDGE 8-PSK)", 0, "", 1, "char -1,-0.7"},
};

void write_constellations(std::FILE* f, const std::set<std::string>& present) {
    // lc variable reads a linetype number from the third using column, and linetypes count from 1,
    // hence int($3)+1: decision 0 gets linetype 1 and decision 15 linetype 16.
    for (std::size_t k = 0; k < std::size(decision_colours); ++k)
        std::fprintf(f, "set linetype %zu lc rgb '%s'\n", k + 1, decision_colours[k]);
    for (const constellation_panel& p : constellation_panels) {
        const std::string points = std::string(p.model) + "_constellation.dat";
        const std::string labels = std::string(p.model) + "_labels.dat";
        // A model without points prints nothing at all, so the next panel moves up into its place
        // in the multiplot.
        if (!present.count(points)) continue;
        std::fprintf(f, "set title %s\nset xlabel %s\nset ylabel %s\n",
                     gnuplot_quoted(p.title).c_str(), gnuplot_quoted(p.x_label).c_str(),
                     gnuplot_quoted(p.y_label).c_str());
        std::fprintf(f,
                     "plot %s using 1:2:(int($3)+1) with points pt 7 ps 0.35 lc variable notitle",
                     gnuplot_quoted(points).c_str());
        if (present.count(labels))
            std::fprintf(f, ", %s using 1:2:(%s) with labels boxed font ',11' notitle",
                         gnuplot_quoted(labels).c_str(), p.label);
        std::fprintf(f, "\n");
    }
}

void write_waveforms(std::FILE* f, const std::set<std::string>& present) {
    for (const waveform_panel& p : waveform_panels) {
        if (!present.count(p.file)) continue;
        std::fprintf(f, "set title %s\nset xlabel %s\nset ylabel %s\nset y2label 'error'\n%s\n",
                     gnuplot_quoted(p.title).c_str(), gnuplot_quoted(p.x_label).c_str(),
                     gnuplot_quoted(p.y_label).c_str(), p.plot);
    }
}

// Builds the whole script as one string. gnuplot keeps settings from one picture to the next, so
// what would spoil the following picture is undone after each one.
std::string script(const std::set<std::string>& present, const std::string& dir) {
    std::string s;
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&text, &size);
    // The script names its data files and pictures without a folder, so this has to come before
    // the first of them.
    std::fprintf(f, "cd %s\n", gnuplot_quoted(dir).c_str());
    std::fprintf(f,
                 "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
                 "  set terminal pngcairo size 1400,1100 font ',10'\n"
                 "} else {\n"
                 "  set terminal png size 1400,1100\n"
                 "}\n"
                 "set grid\nset key box opaque\n");

    // A ratio of -1 gives both axes the same length per unit, so a circle of symbols looks round.
    // It is undone after the multiplot, as is the hidden key.
    std::fprintf(f,
                 "set output 'constellations.png'\n"
                 "set style textbox opaque noborder\nunset key\n"
                 "set size ratio -1\n"
                 "set multiplot layout 2,2 title \"Received symbols, one colour per decision; "
                 "each label at the middle of the symbols that got it\"\n");
    write_constellations(f, present);
    std::fprintf(f, "unset multiplot\nset size noratio\nset key box opaque\n");

    // This string is an fprintf format, so a per cent sign is doubled: 10^{%%L} reaches gnuplot as
    // 10^{%L}, the power of ten on a logarithmic axis.
    std::fprintf(f,
                 "set output 'ser.png'\n"
                 "set title 'Symbol error rate against Es/N0: measured (points with their 95%% "
                 "Clopper-Pearson "
                 "interval; beside each, errors counted / symbols sent) beside theory (lines)'\n"
                 "set xlabel 'Es/N0 (dB)'\nset ylabel 'symbol error rate'\n"
                 "set logscale y\nset format y '10^{%%L}'\nset yrange [1e-5:1]\nset xrange [0:20]\n"
                 "set key bottom left\n");
    std::string plots;
    for (const ser_curve& c : ser_curves) {
        if (!present.count(c.measured_file)) continue;
        if (c.theory_column)
            plots += std::string(plots.empty() ? "" : ", ") +
                     "'ser_theory.dat' using 1:" + std::to_string(c.theory_column) +
                     " with lines lw 2 lc " + std::to_string(c.colour) + " title " +
                     gnuplot_quoted(c.theory_label);
        const std::string colour = std::to_string(c.colour);
        // yerrorbars reads x, y, low and high from columns 1 to 4. The '' repeats the file named
        // last, so the label clause has to stay right behind the measured file; it prints columns
        // 5 and 6, for example 37/50000.
        plots += std::string(plots.empty() ? "" : ", ") + gnuplot_quoted(c.measured_file) +
                 " using 1:2:3:4 with yerrorbars pt " + (c.theory_column ? "7" : "6") +
                 " ps 1.2 lc " + colour + " title " +
                 gnuplot_quoted(std::string(c.label) + " measured") +
                 ", '' using 1:2:(sprintf('%d/%d', int($5), int($6))) with labels left offset " +
                 c.count_offset + " font ',7' tc lt " + colour + " notitle";
    }
    if (!plots.empty()) std::fprintf(f, "plot %s\n", plots.c_str());
    // Without this the waveforms would inherit the logarithmic axis, which cannot show negative
    // values, and the fixed ranges.
    std::fprintf(f, "unset logscale y\nset format y '%%g'\nset autoscale\nset key top right\n");

    // The offset leaves 45% of the graph height free above the curves, where the key stands.
    // nomirror keeps the left tics off the right side, which y2tics gives to the error scale.
    std::fprintf(f,
                 "set output 'waveforms.png'\n"
                 "set offsets 0, 0, graph 0.45, 0\n"
                 "set ytics nomirror\nset y2tics\n"
                 "set multiplot layout 4,2 title 'Demodulated outputs (left axis) and their "
                 "error against the true message (red, right axis)'\n");
    write_waveforms(f, present);
    std::fprintf(f, "unset multiplot\n");
    // text and size are settled once the stream is closed, so the copy comes after this. The
    // buffer belongs to the caller, hence the free.
    std::fclose(f);
    s.assign(text, size);
    std::free(text);
    return s;
}

}  // namespace

// The data files come first, then demo.gp, then gnuplot, which reads both.
std::string make_plots(const plot_data& data, const std::string& dir) {
    std::set<std::string> present;
    for (const series& s : data.files) {
        write_series(s, dir);
        // gnuplot fails on a file that holds no points, so one with only its header is left out
        // and the script skips its curve. An error-rate file ends up like that when no error was
        // counted at any Es/N0.
        if (!s.rows.empty()) present.insert(s.file);
    }
    const std::string path = dir + "/demo.gp";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (!f) return path + ": cannot write: " + std::strerror(errno);
        const std::string text = script(present, dir);
        std::fwrite(text.data(), 1, text.size(), f);
        if (std::fclose(f) != 0) return path + ": write error";
    }

    // gnuplot's own chatter goes to a log beside the pictures.
    const std::string error =
        run_gnuplot("load " + gnuplot_quoted(path) + "\n", dir + "/gnuplot.log");
    if (!error.empty()) return error + " on " + path;
    return "";
}

}  // namespace ternwick::tool::demo
