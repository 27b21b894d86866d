// ternwick-host as a process: run on small files with exact output, the binary format, every
// error a user can meet with its message and exit code, info, and the demo.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tool_process.h"

namespace {

using namespace ternwick::tool_test;

// Without a precision, to_chars writes the shortest text that reads back as the same double. That
// is at most 24 characters, as in -1.7976931348623157e+308, so 32 are enough. No NUL is written,
// hence the length taken from the returned pointer.
std::string text_of(double v) {
    char s[32];
    return std::string(s, static_cast<std::size_t>(std::to_chars(s, s + 32, v).ptr - s));
}

// The bytes are the doubles as they lie in memory, in the byte order of this machine, which the
// tool shares because it runs here too.
std::string binary_of(const std::vector<double>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()),
                       values.size() * sizeof(double));
}

// The inverse of binary_of. The division drops bytes that do not fill a whole double, and memcpy
// avoids reading doubles from an address that may not be aligned for them.
std::vector<double> doubles_of(const std::string& bytes) {
    std::vector<double> v(bytes.size() / sizeof(double));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
    return v;
}

// The values of a CSV text after its header row, row by row.
std::vector<double> csv_values(const std::string& text) {
    // The result is flat: three rows of three columns give nine values in the order in which the
    // binary format stores them, so both can be compared index by index. The first getline takes
    // the header and discards it.
    std::vector<double> v;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string f;
        while (std::getline(fields, f, ',')) v.push_back(std::strtod(f.c_str(), nullptr));
    }
    return v;
}

// What expected is compared with depends on the test: standard output in
// writes_exactly_what_the_model_wrote, standard error in the test of warnings.
struct run_case {
    const char* what;
    const char* args;
    const char* input;
    std::string expected;
};

// The check is an EXPECT because an ASSERT needs a function that returns void. A failed run is
// therefore reported and its outcome still returned for the caller's comparisons.
outcome run_that_succeeds(const run_case& c) {
    SCOPED_TRACE(c.what);
    const outcome r = tool(c.args, c.input);
    EXPECT_EQ(r.code, 0) << c.what;
    return r;
}

TEST(tool_run, writes_exactly_what_the_model_wrote) {
    // Some expected values by hand. With SEN=2 the rows (1,0), (0,1), (3,4) give 2, 0, 6, twice
    // the real part. For fmdem the phase turns by pi/2 from (1,0) to (0,1) within a time step of
    // 0.5, and SEN is 2 pi, so the second row is (pi/2)/0.5. For cmult with TYPE=2, the conjugate
    // of 1+2i times 3+4i is (3+8) + (4-6)i = 11-2i. In the raw edgedem case one input row gives
    // three output rows, one per value.
    const run_case cases[] = {
        {"amdem scaled: its real values take one column", "run amdem --set SEN=2",
         "1,0\n0,1\n3,4\n", "am\n2\n0\n6\n"},
        {"header, comment, blanks and CRLF skipped", "run amdem --set TYPE=2",
         "in0_re,in0_im\r\n# a comment\n\n 1 , 0\r\n0,1\n", "am\n0\n1\n"},
        {"two output ports side by side, named", "run iqdem", "3,-4\n", "I,Q\n3,-4\n"},
        {"the bits of a symbol side by side", "run qamdem --set M=16", "3,-1\n",
         "bit0,bit1,bit2,bit3\n1,1,1,0\n"},
        {"edgedem: three real bits, one row per symbol", "run edgedem", "1,0,0,0\n-1,0,0,0\n",
         "bit0,bit1,bit2\n1,1,1\n0,0,0\n"},
        {"raw: re,im pairs and a row per value", "run edgedem --raw", "1,0,0,0\n",
         "out0_re,out0_im\n1,0\n1,0\n1,0\n"},
        {"raw: a real port", "run qamdem --set M=16 --raw", "3,-1\n", "out0\n1\n1\n1\n0\n"},
        {"time step reaches the model", "run fmdem --set SEN=6.28318530717959 --time-step 0.5",
         "1,0\n0,1\n", "frequency\n0\n" + text_of(1.5707963267948966 / 0.5) + "\n"},
        {"a carrier per input port; a complex product keeps two columns",
         "run cmult --set TYPE=2 --carrier 200,1000", "1,2,3,4\n",
         "product_re,product_im\n11,-2\n"},
        {"numbers in any C form", "run amdem", "+1e0,0x1p-1\n-inf,0\n", "am\n1\n-inf\n"},
        {"semicolons", "run amdem", "1;0\n3 ; 4\n", "am\n1\n3\n"},
        {"tabs", "run amdem", "1\t0\n3\t4\n", "am\n1\n3\n"},
        {"blanks", "run amdem", "  1   0\n3 4  \n", "am\n1\n3\n"},
        {"quoted numbers are numbers, so the first row is data", "run amdem",
         "\"1\",\"0\"\n\"3\",4\n", "am\n1\n3\n"},
        {"a quoted header", "run amdem", "\"re\";\"im\"\n5;0\n", "am\n5\n"},
        {"a byte-order mark at the start", "run amdem",
         "\xef\xbb\xbf"
         "7,0\n",
         "am\n7\n"},
        {"options as --name=value", "run amdem --set=SEN=3 --time-step=2", "1,0\n", "am\n3\n"},
    };
    for (const run_case& c : cases) {
        const outcome r = run_that_succeeds(c);
        // An empty standard error is part of each case, so an input added here must not trigger a
        // warning.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.expected);
    }
}

TEST(tool_run, reads_and_writes_files_in_either_format) {
    // Soft values of edgedem: many digits, three rows per input, complex ports both ways.
    const std::vector<double> in = {0.3, 0, -1.7, 0, 2.5, 0, 0.25, 0, -0.125, 0, -3, 0};
    std::string csv;
    // Each row takes four numbers, re and im for each of the two input ports, so the twelve values
    // make three symbols. text_of loses nothing, so the CSV file and the binary file hold
    // identical doubles.
    for (std::size_t i = 0; i < in.size(); i += 4)
        csv += text_of(in[i]) + "," + text_of(in[i + 1]) + "," + text_of(in[i + 2]) + "," +
               text_of(in[i + 3]) + "\n";
    write_file(path_of("soft.csv"), csv);
    write_file(path_of("soft.bin"), binary_of(in));
    const std::string run = "run edgedem --set DECISION=1 ";

    const outcome text =
        tool(run + "--input " + path_of("soft.csv") + " --output " + path_of("soft.out.csv"));
    ASSERT_EQ(text.code, 0) << text.err;
    const std::string csv_out = read_file(path_of("soft.out.csv"));
    // Asserted rather than expected: without the nine values the comparisons further down would
    // say nothing about the two formats.
    ASSERT_EQ(csv_values(csv_out).size(), 9u);  // 3 symbols x 3 soft values

    const outcome binary = tool(run + "--format binary --input " + path_of("soft.bin") +
                                " --output " + path_of("soft.out.bin"));
    ASSERT_EQ(binary.code, 0) << binary.err;
    const std::vector<double> from_binary = doubles_of(read_file(path_of("soft.out.bin")));
    const std::vector<double> from_csv = csv_values(csv_out);
    // The sizes must agree before the loop, which uses one index for both vectors.
    ASSERT_EQ(from_binary.size(), from_csv.size());
    // The comparison is exact, with no tolerance. It holds only if the tool writes enough digits
    // in CSV for each double to read back unchanged.
    for (std::size_t i = 0; i < from_csv.size(); ++i) EXPECT_EQ(from_binary[i], from_csv[i]) << i;

    // Binary in, CSV out: the same text as CSV both ways.
    const outcome mixed = tool(run + "--input-format binary --input " + path_of("soft.bin"));
    // --input-format changes the reading side alone, so the output stays CSV and can be compared
    // as text.
    EXPECT_EQ(mixed.code, 0);
    EXPECT_EQ(mixed.out, csv_out);
}

TEST(tool_run, warns_of_a_value_outside_its_range_and_uses_it) {
    // The range is half open, so 180 itself is just outside it while -180 would be inside.
    const outcome r = tool("run amdem --set PHAS=180", "1,0\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err,
              "ternwick-host run: warning: amdem PHAS = 180 is outside its range [-180,180); "
              "the model uses it\n");
    // The expected number is computed from the same double, 180.0, which std::cos takes as
    // radians, so the result is about -0.598 and not -1. The factors 1.0 and 0.0 are the real and
    // imaginary parts of the input row "1,0".
    EXPECT_EQ(r.out, "am\n" + text_of(std::cos(180.0) * 1.0 + std::sin(180.0) * 0.0) + "\n");
}

TEST(tool_run, warns_once_of_settings_that_give_useless_output) {
    const std::string w = "ternwick-host run: warning: ";
    // Here expected is the whole of standard error. Most warnings are paired with a setting or
    // input that must stay silent. For logdet the reference level is sqrt(PL*100): PL = 0 gives 0
    // and PL = -1 gives NaN, neither of which is above 0, while PL = 1e-3 gives about 0.316. The
    // edgedem case has the imaginary part in both rows, yet one line is expected, naming sample 0.
    const run_case cases[] = {
        {"fmdem with SEN 0", "run fmdem", "1,0\n0,1\n",
         w + "fmdem: SEN is 0, so every output is 0; set SEN (SEN = 1 gives the frequency in "
             "cycles per unit of time)\n"},
        {"fmdem with SEN set", "run fmdem --set SEN=1", "1,0\n", ""},
        {"logdet with PL 0", "run logdet --set SEN=1", "1,0\n",
         w + "logdet: PL is 0, so there is no reference level (sqrt(PL*100) is not above 0) and "
             "the outputs are NaN or 0; set PL to the reference power, above 0\n"},
        {"logdet with PL below 0", "run logdet --set PL=-1", "1,0\n",
         w + "logdet: PL is -1, so there is no reference level (sqrt(PL*100) is not above 0) and "
             "the outputs are NaN or 0; set PL to the reference power, above 0\n"},
        {"logdet with PL set", "run logdet --set PL=1e-3", "1,0\n", ""},
        {"cmult with both carriers 0", "run cmult", "1,2,3,4\n",
         w + "cmult: both input carriers are 0, so the product drops both imaginary parts; give "
             "the input ports their carriers\n"},
        {"cmult with carriers", "run cmult --carrier 100,250", "1,2,3,4\n", ""},
        {"edgedem given I+jQ on one port, twice: said once", "run edgedem",
         "0.7,0.7,0,0\n0.7,0.7,0,0\n",
         w + "edgedem: input port 0 (I) has a non-zero imaginary part at sample 0, which edgedem "
             "never reads; give I on the real part of port 0, Q on the real part of port 1, "
             "imaginary parts 0\n"},
        {"edgedem given I and Q on the real parts", "run edgedem", "0.7,0,0.7,0\n", ""},
    };
    // run_that_succeeds also checks for exit code 0, so a warning must not turn a run into a
    // failure.
    for (const run_case& c : cases) EXPECT_EQ(run_that_succeeds(c).err, c.expected);
}

TEST(tool_run, binary_feeds_a_complex_port_re_then_im) {
    // edgedem reads the real parts of its two complex ports: four float64 per symbol in, the
    // three bits out. Interleaved I,Q pairs (two per symbol) are taken as re,im and warned of.
    const outcome right =
        tool("run edgedem --format binary", binary_of({0.0, 0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(right.code, 0);
    EXPECT_EQ(right.err, "");
    // Eight values at four per symbol are two symbols, and each gives three bits: six values.
    EXPECT_EQ(doubles_of(right.out).size(), 6u);
    const outcome as_text = tool("run edgedem", "0,0,1,0\n-1,0,0,0\n");
    // The text rows hold the same eight numbers, so a different order of re and im in the binary
    // reader would show up here.
    EXPECT_EQ(csv_values(as_text.out), doubles_of(right.out));

    // Four values are taken as one symbol and not two: port 0 gets 0+1i and port 1 gets -1+0i. The
    // length fits a whole row, so nothing fails; the imaginary part 1 on port 0 is what brings the
    // warning.
    const outcome interleaved =
        tool("run edgedem --format binary", binary_of({0.0, 1.0, -1.0, 0.0}));
    EXPECT_EQ(interleaved.code, 0);
    EXPECT_NE(interleaved.err.find("edgedem: input port 0 (I) has a non-zero imaginary part"),
              std::string::npos)
        << interleaved.err;
}

// In these cases code 2 stands for a mistake on the command line and code 1 for a file, data or
// library that cannot be used. The test of libraries searches for message as a part of standard
// error instead of comparing the whole.
struct error_case {
    const char* what;
    std::string args;
    std::string input;
    int code;
    std::string message;  // the whole of standard error, one line
};

TEST(tool_run, stops_with_one_line_and_the_exit_code) {
    write_file(path_of("bad.csv"), "1,0\n2,x\n");
    write_file(path_of("not_a_library.so"), "text\n");
    const std::string lib_error = std::string("--lib ") + path_of("not_a_library.so");
    // Positions are line:column, counted from 1. In "1,\n" the empty value would start at column
    // 3; a short row "1" is reported at column 2, just past its end; in "1,2,3" column 5 is the
    // first value too many. In "1,5;0" the semicolon is the separator, so "1,5" is one value. A
    // binary row of amdem has two float64, 16 bytes, so 12 bytes end inside the first row.
    const error_case cases[] = {
        {"unknown model", "run nosuch", "", 2,
         "ternwick-host run: unknown model 'nosuch'; the library offers: amdem, cmult, dqpskdem, "
         "edgedem, envelope, fmdem, iqdem, logdet, pmdem, pskdem, qamdem"},
        {"unknown parameter", "run amdem --set GAIN=1", "", 2,
         "ternwick-host run: amdem has no parameter 'GAIN'"},
        {"bad value in a file", "run amdem --input " + path_of("bad.csv"), "", 1,
         path_of("bad.csv") + ":2:3: bad value 'x'"},
        {"empty value", "run amdem", "1,\n", 1, "<stdin>:1:3: bad value ''"},
        {"decimal commas", "run amdem", "1,5;0\n", 1,
         "<stdin>:1:1: bad value '1,5' (a decimal point is read, not a comma)"},
        {"a separator it does not read", "run amdem", "1|0\n", 1,
         "<stdin>:1:2: values separated by '|'; use commas, semicolons, tabs or blanks"},
        {"one value where two are expected", "run iqdem", "1\n", 1,
         "<stdin>:1:2: row has 1 value, 2 expected (signal_re,signal_im)"},
        {"short row", "run amdem", "1,0\n1\n", 1,
         "<stdin>:2:2: row has 1 value, 2 expected (signal_re,signal_im)"},
        {"long row", "run amdem", "1,2,3\n", 1,
         "<stdin>:1:5: row has 3 values, 2 expected (signal_re,signal_im)"},
        {"header of the wrong width", "run amdem", "x\n1,2\n", 1,
         "<stdin>:1:1: header has 1 column, 2 expected (signal_re,signal_im)"},
        {"binary ends inside a row", "run amdem --format binary", std::string(12, '\0'), 1,
         "<stdin>: ends 12 bytes into a row of 2 float64 values"},
        {"missing file", "run amdem --input " + path_of("none.csv"), "", 1,
         "ternwick-host run: " + path_of("none.csv") + ": cannot read: No such file or directory"},
        {"value not a number", "run amdem --set PHAS=abc", "", 2,
         "ternwick-host run: PHAS: 'abc' is not a number"},
        {"unknown format", "run amdem --format xml", "", 2,
         "ternwick-host run: unknown format 'xml' (csv or binary)"},
        {"no model", "run", "", 2,
         "ternwick-host run: missing MODEL (ternwick-host run MODEL ...)"},
        {"carrier count", "run cmult --carrier 1,2,3", "", 2,
         "ternwick-host run: --carrier: cmult has 2 input port(s); give one carrier for all or "
         "one per port, not 3"},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.what);
        const outcome r = tool(c.args, c.input);
        EXPECT_EQ(r.code, c.code);
        // The line break is added here, so the comparison covers all of standard error and a
        // second line would fail it.
        EXPECT_EQ(r.err, c.message + "\n");
    }
}

TEST(tool_run, binary_input_ending_inside_a_row_keeps_every_complete_row) {
    // One block of rows and more: the rows before the partial one are processed either way.
    for (const int rows : {3, 5000}) {
        SCOPED_TRACE(rows);
        std::vector<double> values;
        std::string expected = "am\n";
        for (int k = 0; k < rows; ++k) {
            // Row k is the complex number k+0i, for which amdem gives k, so each output line shows
            // which input row it came from.
            values.insert(values.end(), {static_cast<double>(k), 0.0});
            expected += std::to_string(k) + "\n";
        }
        // Eight more bytes are half of a 16-byte row. Their value does not matter, since the row
        // is never complete.
        const outcome r = tool("run amdem --format binary --output-format csv",
                               binary_of(values) + std::string(8, '\0'));
        // The run reports failure and still delivers the complete rows on standard output, which
        // the comparison of r.out demands in full.
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "<stdin>: ends 8 bytes into a row of 2 float64 values\n");
        EXPECT_EQ(r.out, expected);
    }
}

TEST(tool_run, names_a_library_it_cannot_use_in_one_line) {
    write_file(path_of("not_a_library.so"), "text\n");
    const std::string fifo = path_of("library.fifo");
    ::unlink(fifo.c_str());
    // mkfifo fails when the name already exists, hence the unlink before it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The first three paths are to be refused by their file type, with a message that says what
    // was found. The text file and the missing file reach the stage of loading, and the last case
    // loads but has none of the functions the tool asks for.
    const error_case cases[] = {
        // The loader would wait for a writer, or read a device for ever.
        {"a FIFO", "list --lib " + fifo, "", 1, fifo + ": is a FIFO, not a library file"},
        {"a device", "info amdem --lib /dev/zero", "", 1,
         "/dev/zero: is a character device, not a library file"},
        {"a folder", "run amdem --lib /tmp", "", 1, "/tmp: is a folder, not a library file"},
        {"not a shared object", "run amdem --lib " + path_of("not_a_library.so"), "", 1,
         "cannot load library"},
        {"no such file", "run amdem --lib " + path_of("nothing.so"), "", 1, "cannot load library"},
        {"no exports", std::string("run amdem --lib ") + TERNWICK_NO_EXPORTS_PATH, "", 1,
         "library has no export"},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.what);
        const outcome r = tool(c.args, c.input);
        EXPECT_EQ(r.code, c.code);
        // Only a part is compared, because the rest of the line may carry the loader's own words,
        // which differ between systems.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The first line break must be the last character, which keeps even a loader's message to
        // one line.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

TEST(tool_run, leaves_no_output_file_behind_a_failed_run) {
    const std::string out = path_of("failed.csv");
    // The good first row matters: the failure comes when the run already has a result to write.
    const outcome r = tool("run amdem --output " + out, "1,0\nx,0\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(exists(out));
}

TEST(tool_info, shows_ports_and_answers_each_parameter) {
    const outcome ports = tool("info iqdem");
    EXPECT_EQ(ports.code, 0);
    // The blanks between the columns are part of the expected text, so a change of the table's
    // layout has to be made here too. 1.7976931348623157e+308 is the largest finite double.
    EXPECT_NE(
        ports.out.find("inputs (1)\n  0    complex  resistance 1.7976931348623157e+308  signal\n"),
        std::string::npos)
        << ports.out;
    EXPECT_NE(
        ports.out.find(
            "outputs (2)\n  0    real     resistance 0  I\n  1    real     resistance 0  Q\n"),
        std::string::npos);
    // What crosses a complex port as real values is said (edgedem reads only real parts).
    const outcome edge = tool("info edgedem");
    EXPECT_NE(edge.out.find("  1    complex  resistance 1.7976931348623157e+308  Q (only the "
                            "real part is read)\n"),
              std::string::npos)
        << edge.out;
    EXPECT_NE(edge.out.find("  0    complex  resistance 0  bit (real values)\n"),
              std::string::npos);
    EXPECT_NE(ports.out.find("PHIQ"), std::string::npos);

    // One unknown name makes the exit code 2 but does not cut the answers short: M and MI are
    // still described on standard output, and X gets a line of its own there.
    const outcome params = tool("info qamdem --param M --param MI --param X");
    EXPECT_EQ(params.code, 2);  // X is no parameter of qamdem
    EXPECT_NE(params.out.find("samples per input: 2\n"), std::string::npos);
    EXPECT_NE(params.out.find("M  range (0,2147483647]\n"), std::string::npos);
    EXPECT_NE(params.out.find("MI  no range text"), std::string::npos);
    EXPECT_NE(params.out.find("X  not a parameter of qamdem\n"), std::string::npos);
}

TEST(tool_demo, every_row_within_tolerance_and_pictures_drawn) {
    // The folder is not created here, so the tool has to make it before it can write the pictures.
    const std::string dir = path_of("plots");
    const outcome r = tool("demo --plot " + dir);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // A failing row ends in FAIL and a line break, which the summary's "0 FAIL," does not match.
    // In the same way "skipped (" does not match the summary's "0 skipped".
    EXPECT_EQ(r.out.find("FAIL\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("skipped ("), std::string::npos) << r.out;
    // The leading comma and blank matter: without them "10 FAIL" would contain "0 FAIL" and pass.
    EXPECT_NE(r.out.find(", 0 FAIL, 0 skipped"), std::string::npos) << r.out;
    for (const char* png : {"constellations.png", "ser.png", "waveforms.png"}) {
        SCOPED_TRACE(png);
        const std::string bytes = read_file(dir + "/" + png);
        // Asserted before the signature is read, since substr throws when its start lies beyond
        // the end of the string.
        ASSERT_GT(bytes.size(), 1000u);
        // A PNG file begins with the byte 0x89 followed by the letters PNG, so the letters are at
        // offsets 1 to 3.
        EXPECT_EQ(bytes.substr(1, 3), "PNG");
    }
}

}  // namespace

// This test stands outside the unnamed namespace and still finds tool and outcome, because the
// using directive in there also takes effect in the enclosing scope.
TEST(tool_list, says_which_compiler_built_the_tool_apart_from_the_library_s_fixed_answer) {
    const outcome r = tool("list");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("\ncompiler  msvc (the library's answer, which its interface fixes)\n"),
              std::string::npos)
        << r.out;
    // 0x40000 is 4 shifted left by 16 bits, matching the 4 in 4.0.0. A new version number has to
    // be changed in both forms. The leading line break ties the text to the start of a line.
    const std::string line = "\ntool      ternwick-host 4.0.0 (0x40000), built with ";
    const std::size_t at = r.out.find(line);
    // This must stop the test: at is used to compute the start of the next substring, and npos
    // would give a meaningless position.
    ASSERT_NE(at, std::string::npos) << r.out;
    // Four characters are enough for both names: "g++" with the blank after it, or the first four
    // letters of "clang".
    const std::string built_with = r.out.substr(at + line.size(), 4);
    EXPECT_TRUE(built_with == "g++ " || built_with == "clan") << built_with;
}
