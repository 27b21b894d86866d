/*
 * Turns CSV or binary float64 input into rows of doubles, and a stream runner's output back into
 * rows of either format. Column names come first: input_column_names fixes the width a reader
 * expects, and output_layout decides which cells each output port fills. A reader's next then
 * hands out one row per call until the input ends or a data_error is thrown. A writer asks the
 * layout for the number of rows the runner's current output needs, has each one filled, and
 * buffers it. Buffered rows reach the file in full only after flush or finish, as the writers have
 * no destructor that does it.
 */
#include "row_io.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "cli_support.h"

// Binary rows are the machine's own doubles: this host and the format agree on byte order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "binary rows are little-endian");

namespace ternwick::tool {

namespace {

std::string joined(const std::vector<std::string>& columns) {
    std::string s;
    for (const std::string& c : columns) s += (s.empty() ? "" : ",") + c;
    return s;
}

// Only an s is added for the plural, so 1 gives "1 column" while 0 and 2 give "0 columns" and "2
// columns".
std::string count_text(std::size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// One field of a line: its text without blanks around it or quotes, and where it starts
// (0-based, for messages).
struct field {
    // A view into the reader's buffer, so it is valid only until the next line is read.
    std::string_view text;
    std::size_t column;
};

class csv_reader final : public row_reader {
public:
    // Only the descriptor is kept and it is read directly, so anything already buffered in the
    // FILE would be missed. The reader does not close it.
    csv_reader(std::FILE* file, std::string name, std::vector<std::string> columns)
        : fd_(fileno(file)),
          name_(std::move(name)),
          columns_(std::move(columns)),
          buffer_(1 << 16) {}

    // Fills row with the next data line's values, or answers false at the end of the input. Blank
    // lines, lines starting with '#' and one header are passed over. A line that does not fit
    // throws, and row may then be partly written.
    bool next(double* row) override {
        std::string_view line;
        while (read_line(line)) {
            // Counted before any line is skipped, so the number in a message matches what an
            // editor shows.
            ++line_number_;
            // A UTF-8 byte order mark would stick to the first field, and a first number that no
            // longer parses could make a data line look like a header.
            if (line_number_ == 1 && line.substr(0, 3) == "\xef\xbb\xbf") line.remove_prefix(3);
            // blank() does not cover '\r', so without this the last field of a CRLF line would
            // keep it.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            const std::size_t first = line.find_first_not_of(" \t");
            if (first == std::string_view::npos || line[first] == '#') continue;
            // Chosen once, from the first line that is neither blank nor a comment, header or
            // data, and kept for the rest of the input.
            if (separator_ == 0) choose_separator(line);
            split(line);
            // Set by the first line with content, even when it is a header, so a later line of
            // words is treated as a bad row and not skipped.
            if (!seen_data_) {
                seen_data_ = true;
                if (is_header()) {
                    // Only the number of names is checked, not the names themselves: the values
                    // are taken by position.
                    if (fields_.size() != columns_.size())
                        fail(1, "header has " + count_text(fields_.size(), "column") + ", " +
                                    std::to_string(columns_.size()) + " expected (" +
                                    joined(columns_) + ")");
                    continue;
                }
            }
            parse_row(line, row);
            return true;
        }
        return false;
    }

    // Counts the bytes of the lines handed out so far, with their newlines, and not what merely
    // sits in the buffer.
    std::uint64_t consumed() const override { return consumed_; }

private:
    // Escaped here: the message is a C string, and a NUL from the data would cut it.
    [[noreturn]] void fail(std::size_t column, const std::string& what) const {
        throw data_error(printable(name_ + ":" + std::to_string(line_number_) + ":" +
                                   std::to_string(column) + ": " + what));
    }

    // A semicolon, else a comma, else a tab, else blanks (' '); a line of one field takes a
    // comma when one column is expected, and otherwise names what stands between its values.
    void choose_separator(std::string_view line) {
        bool quoted = false, comma = false, semicolon = false, tab = false, inner_blank = false;
        // Blanks around the line are left out, so indentation does not pass for a separator. The
        // caller has already skipped blank lines, so both searches find something.
        const std::size_t first = line.find_first_not_of(" \t");
        const std::size_t last = line.find_last_not_of(" \t");
        for (std::size_t i = first; i <= last; ++i) {
            const char c = line[i];
            if (c == '"') quoted = !quoted;
            if (quoted) continue;
            comma |= c == ',';
            semicolon |= c == ';';
            tab |= c == '\t';
            inner_blank |= c == ' ';
        }
        // The order settles mixed lines. "1,5;2,5" splits at the semicolon, which leaves the
        // commas inside the fields for parse_row to explain; "1, 2" splits at the comma and the
        // blank is trimmed later.
        separator_ = semicolon ? ';' : comma ? ',' : tab ? '\t' : inner_blank ? ' ' : 0;
        if (separator_ != 0) return;
        separator_ = ',';
        if (columns_.size() < 2) return;
        // One field where several are expected: name the first character no number or name
        // has, if there is one.
        for (std::size_t i = first; i <= last; ++i) {
            // The cast matters because isalnum is undefined for negative values. Bytes from 0x80
            // up are passed over, so part of a UTF-8 name is not reported as a separator. With two
            // columns expected, "1|2" fails at column 2 and names '|'.
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if (std::isalnum(c) || c == '.' || c == '+' || c == '-' || c == '_' || c == '"' ||
                c >= 0x80)
                continue;
            fail(i + 1, std::string("values separated by '") + line[i] +
                            "'; use commas, semicolons, tabs or blanks");
        }
    }

    // Replaces fields_ with the fields of this line. A quote toggles the quoted state, and a
    // separator inside quotes belongs to the field.
    void split(std::string_view line) {
        fields_.clear();
        std::size_t at = 0;
        // A run of blanks and tabs counts as one separator here, so "1   2" gives two fields and
        // no field comes out empty through extra spacing.
        if (separator_ == ' ') {
            for (;;) {
                while (at < line.size() && blank(line[at])) ++at;
                if (at == line.size()) return;
                std::size_t end = at;
                bool quoted = false;
                while (end < line.size() && (quoted || !blank(line[end])))
                    quoted ^= line[end++] == '"';
                add_field(line, at, end);
                at = end;
            }
        }
        // Each separator ends a field, so empty ones are kept: "1,,3" gives three fields, and
        // "1,2," gives three with an empty last one. That way a missing value is reported instead
        // of shifting the ones after it.
        for (;;) {
            std::size_t end = at;
            bool quoted = false;
            while (end < line.size() && (quoted || line[end] != separator_))
                quoted ^= line[end++] == '"';
            add_field(line, at, end);
            if (end == line.size()) return;
            at = end + 1;
        }
    }

    // Trims blanks first, then takes off one pair of outer quotes. begin moves with the text, so a
    // message points at the first character of the value and not at the quote before it.
    void add_field(std::string_view line, std::size_t begin, std::size_t end) {
        while (begin < end && blank(line[begin])) ++begin;
        while (end > begin && blank(line[end - 1])) --end;
        std::string_view text = line.substr(begin, end - begin);
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
            text = text.substr(1, text.size() - 2);
            ++begin;
        }
        fields_.push_back({text, begin});
    }

    // A line is a header only if none of its fields is a number. "x,1" is therefore data, and
    // parse_row reports 'x' as a bad value.
    bool is_header() const {
        double v;
        for (const field& f : fields_)
            if (parse_number(f.text, v)) return false;
        return true;
    }

    // Values are checked before the count, so a bad value in a short or long row is the error
    // reported.
    void parse_row(std::string_view line, double* row) const {
        const std::size_t width = columns_.size();
        const std::string expected = std::to_string(width) + " expected (" + joined(columns_) + ")";
        for (std::size_t k = 0; k < width && k < fields_.size(); ++k)
            if (!parse_number(fields_[k].text, row[k])) {
                // A comma can be left in a field when another separator was chosen or the field
                // was quoted, as in "1,5;2,5", where the first field is "1,5".
                const bool decimal_comma = fields_[k].text.find(',') != std::string_view::npos;
                fail(fields_[k].column + 1,
                     "bad value '" + std::string(fields_[k].text) + "'" +
                         (decimal_comma ? " (a decimal point is read, not a comma)" : ""));
            }
        if (fields_.size() < width)
            fail(line.size() + 1,
                 "row has " + count_text(fields_.size(), "value") + ", " + expected);
        // Points at the first value too many: with two columns, "1,2,3" has its third field at
        // offset 4, reported as column 5. A short row is reported just past its end.
        if (fields_.size() > width)
            fail(fields_[width].column + 1,
                 "row has " + count_text(fields_.size(), "value") + ", " + expected);
    }

    // The next line without its '\n'; the view lives until the next call. Reads with read()
    // itself, so a terminal's line is taken as soon as it is typed and one end-of-file ends.
    bool read_line(std::string_view& line) {
        // Each pass looks for a newline in the unread bytes and, if there is none, makes room and
        // reads more. The start pointer is taken anew each time because moving or growing the
        // buffer invalidates it.
        for (;;) {
            const char* start = buffer_.data() + head_;
            if (const void* nl = std::memchr(start, '\n', tail_ - head_)) {
                const std::size_t length =
                    static_cast<std::size_t>(static_cast<const char*>(nl) - start);
                check_length(length);
                line = std::string_view(start, length);
                head_ += length + 1;
                consumed_ += length + 1;
                return true;
            }
            // Checked while the line is still incomplete, so input without any newline is stopped
            // instead of growing the buffer without limit.
            check_length(tail_ - head_);
            if (eof_) {
                // A last line without a newline is still handed out, and adds only its own length
                // to the count.
                if (head_ == tail_) return false;
                line = std::string_view(start, tail_ - head_);
                consumed_ += tail_ - head_;
                head_ = tail_;
                return true;
            }
            // The unfinished line moves to the front, which is what ends the life of views handed
            // out earlier.
            std::memmove(buffer_.data(), start, tail_ - head_);
            tail_ -= head_;
            head_ = 0;
            // After the move a full buffer holds one unfinished line, so it must grow: a read of
            // zero bytes would answer 0 and be taken for the end of the input.
            if (tail_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
            ssize_t n;
            do n = ::read(fd_, buffer_.data() + tail_, buffer_.size() - tail_);
            while (n < 0 && errno == EINTR);
            if (n < 0) throw data_error(name_ + ": read error: " + std::strerror(errno));
            // Only noted here; the next pass hands out what is left. The flag stays set, so a
            // terminal is not read again after its end-of-file.
            if (n == 0) eof_ = true;
            tail_ += static_cast<std::size_t>(n);
        }
    }

    // Runs before next has counted the line, hence the line number plus one.
    void check_length(std::size_t length) const {
        if (length > max_line_bytes)
            throw data_error(name_ + ":" + std::to_string(line_number_ + 1) +
                             ": line longer than " + std::to_string(max_line_bytes) +
                             " bytes (1 MiB); is this a sample file?");
    }

    int fd_;
    std::string name_;
    std::vector<std::string> columns_;
    std::vector<char> buffer_;
    // The unread bytes are those from head_ up to, not including, tail_.
    std::size_t head_ = 0, tail_ = 0;
    bool eof_ = false;
    bool seen_data_ = false;
    // 0 means not chosen yet.
    char separator_ = 0;
    std::vector<field> fields_;
    std::uint64_t consumed_ = 0;
    std::size_t line_number_ = 0;
};

// Rows per block for binary reading and writing. With two columns a block is 4096 * 2 * 8 = 65536
// bytes.
constexpr std::size_t block_rows = 4096;

class binary_reader final : public row_reader {
public:
    // The width must be at least 1, because refill divides by the size of a row.
    binary_reader(std::FILE* file, std::string name, std::size_t width)
        : file_(file), name_(std::move(name)), width_(width), block_(block_rows * width) {}

    // at_ and rows_ both start at 0, so the first call fills the block.
    bool next(double* row) override {
        if (at_ == rows_ && !refill()) return false;
        std::memcpy(row, block_.data() + at_ * width_, width_ * sizeof(double));
        ++at_;
        return true;
    }

    // Counts whole blocks as they are read, so it can run ahead of the rows handed out.
    std::uint64_t consumed() const override { return consumed_; }

private:
    // The next block's complete rows; what ends the input early (a read error, a partial row)
    // is raised once the rows before it have been taken, as CSV keeps the rows before a bad
    // line.
    bool refill() {
        // An error kept from the last block is raised before anything more is read, once its
        // complete rows are used up.
        if (!pending_.empty()) throw data_error(pending_);
        const std::size_t row_bytes = width_ * sizeof(double);
        const std::size_t n = std::fread(block_.data(), 1, block_.size() * sizeof(double), file_);
        if (n < block_.size() * sizeof(double) && std::ferror(file_))
            pending_ = name_ + ": read error: " + std::strerror(errno);
        else if (n % row_bytes != 0)
            pending_ = name_ + ": ends " + count_text(n % row_bytes, "byte") + " into a row of " +
                       std::to_string(width_) + " float64 values";
        consumed_ += n;
        // Drops a partial row at the end. With two columns a row is 16 bytes, so 40 bytes give 2
        // rows, and pending_ says the input ends 8 bytes into the next.
        rows_ = n / row_bytes;
        at_ = 0;
        // With no complete row to hand out first, the error is raised now; answering false would
        // look like a normal end.
        if (rows_ == 0 && !pending_.empty()) throw data_error(pending_);
        return rows_ > 0;
    }

    std::FILE* file_;
    std::string name_;
    std::size_t width_;
    std::vector<double> block_;
    std::size_t rows_ = 0, at_ = 0;
    std::uint64_t consumed_ = 0;
    std::string pending_;
};

void put(std::FILE* file, const std::string& name, const void* data, std::size_t bytes) {
    if (bytes && std::fwrite(data, 1, bytes, file) != bytes)
        throw std::runtime_error(name + ": write error: " + std::strerror(errno));
}

// ferror also catches a write that failed earlier, even when this flush has nothing left to do.
void flush_file(std::FILE* file, const std::string& name) {
    if (std::fflush(file) != 0 || std::ferror(file))
        throw std::runtime_error(name + ": write error: " + std::strerror(errno));
}

// What both writers share: the layout and one row of cells.
class layout_writer : public row_writer {
public:
    // The layout is kept by reference and must outlive the writer. present_ is a plain array
    // because fill needs a bool pointer, which a vector of bool cannot give.
    layout_writer(std::FILE* file, std::string name, const output_layout& layout)
        : file_(file),
          name_(std::move(name)),
          layout_(layout),
          cells_(layout.width()),
          present_(new bool[layout.width() + 1]) {}

protected:
    std::FILE* file_;
    std::string name_;
    const output_layout& layout_;
    std::vector<double> cells_;
    std::unique_ptr<bool[]> present_;
};

class csv_writer final : public layout_writer {
public:
    csv_writer(std::FILE* file, std::string name, const output_layout& layout)
        : layout_writer(file, std::move(name), layout), text_(1 << 16) {
        // Written on construction, so a run that produces no rows still leaves a header.
        const std::string header = joined(layout.names()) + "\n";
        put(file_, name_, header.data(), header.size());
    }

    void write(const host::stream_runner& runner) override {
        const int rows = layout_.rows(runner);
        for (int r = 0; r < rows; ++r) {
            layout_.fill(runner, r, cells_.data(), present_.get(), name_);
            for (std::size_t k = 0; k < cells_.size(); ++k) {
                // The 40 bytes must hold a comma, one formatted number and the newline after the
                // last cell, as nothing checks for room again before the next cell.
                if (used_ + 40 > text_.size()) flush_text();
                if (k) text_[used_++] = ',';
                // A missing sample leaves its cell empty, as in "1,,3", where the binary format
                // stores NaN.
                if (present_[k])
                    used_ += static_cast<std::size_t>(format_number(cells_[k], &text_[used_]));
            }
            text_[used_++] = '\n';
        }
    }

    // Two steps: the text goes to the stdio stream, then the stream to the file.
    void flush() override {
        flush_text();
        flush_file(file_, name_);
    }
    void finish() override { flush(); }

private:
    void flush_text() {
        put(file_, name_, text_.data(), used_);
        used_ = 0;
    }

    std::vector<char> text_;
    std::size_t used_ = 0;
};

class binary_writer final : public layout_writer {
public:
    binary_writer(std::FILE* file, std::string name, const output_layout& layout)
        : layout_writer(file, std::move(name), layout), block_(block_rows * layout.width()) {}

    void write(const host::stream_runner& runner) override {
        const int rows = layout_.rows(runner);
        const std::size_t width = cells_.size();
        for (int r = 0; r < rows; ++r) {
            // The block holds a whole number of rows, so one fits after a flush. The row is filled
            // in place and used_ moves on only afterwards, so a row whose fill throws is not
            // written.
            if (used_ + width > block_.size()) flush_block();
            layout_.fill(runner, r, block_.data() + used_, present_.get(), name_);
            used_ += width;
        }
    }

    void flush() override {
        flush_block();
        flush_file(file_, name_);
    }
    void finish() override { flush(); }

private:
    // used_ counts doubles here, not bytes as in the CSV writer.
    void flush_block() {
        put(file_, name_, block_.data(), used_ * sizeof(double));
        used_ = 0;
    }

    std::vector<double> block_;
    std::size_t used_ = 0;
};

// The described names are used only when the description lists exactly as many ports as the runner
// has; otherwise port 1 becomes "in1" or "out1".
std::string port_name(const host::described_model* note, bool output, std::size_t port,
                      std::size_t ports) {
    const std::vector<host::described_port>* notes =
        note ? (output ? &note->outputs : &note->inputs) : nullptr;
    if (notes && notes->size() == ports) return (*notes)[port].name;
    return (output ? "out" : "in") + std::to_string(port);
}

}  // namespace

// Gives each port a run of neighbouring columns and names them in that order. For a port named y
// with two doubles shown and 4 samples per input, the names are y0_re, y0_im, y1_re and so on up
// to y3_im.
output_layout::output_layout(const host::stream_runner& runner, const host::described_model* note,
                             int samples_per_input, bool raw) {
    const std::size_t count = static_cast<std::size_t>(runner.output_port_count());
    const bool noted = note && note->outputs.size() == count;
    int column = 0;
    for (std::size_t j = 0; j < count; ++j) {
        port p;
        p.doubles = host::port_width(runner.output_kind(static_cast<int>(j)));
        // One column is enough for a port described as real only; fill then checks the part left
        // out. Raw output shows both.
        p.shown = !raw && noted && note->outputs[j].real_only ? 1 : p.doubles;
        // Samples stand side by side only for counts from 2 to max_side_by_side. Otherwise each
        // sample gets its own row.
        p.per_row = raw || samples_per_input < 2 || samples_per_input > max_side_by_side
                        ? 1
                        : samples_per_input;
        p.first = column;
        const std::string base = raw ? "out" + std::to_string(j) : port_name(note, true, j, count);
        for (int k = 0; k < p.per_row; ++k) {
            const std::string name = p.per_row > 1 ? base + std::to_string(k) : base;
            if (p.shown == 2) {
                names_.push_back(name + "_re");
                names_.push_back(name + "_im");
            } else {
                names_.push_back(name);
            }
        }
        // In the example above the port takes 4 * 2 = 8 columns, so the next one starts at column
        // 8.
        column += p.per_row * p.shown;
        ports_.push_back(p);
    }
}

// The port needing the most rows decides, and each division rounds up: 5 samples at 4 per row need
// (5 + 3) / 4 = 2 rows. No samples at all gives 0.
int output_layout::rows(const host::stream_runner& runner) const {
    int rows = 0;
    for (std::size_t j = 0; j < ports_.size(); ++j) {
        const int per_row = ports_[j].per_row;
        rows = std::max(rows, (runner.samples(static_cast<int>(j)) + per_row - 1) / per_row);
    }
    return rows;
}

void output_layout::fill(const host::stream_runner& runner, int r, double* cells, bool* present,
                         const std::string& name) const {
    const double missing = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t j = 0; j < ports_.size(); ++j) {
        const port& p = ports_[j];
        const int samples = runner.samples(static_cast<int>(j));
        const double* values = runner.values(static_cast<int>(j)).data();
        for (int k = 0; k < p.per_row; ++k) {
            // With 4 samples per row, row 1 and k = 2 give sample 6. If two doubles are shown and
            // the port starts at column 0, its cells are 4 and 5.
            const int sample = r * p.per_row + k;
            const std::size_t at = static_cast<std::size_t>(p.first + k * p.shown);
            for (int d = 0; d < p.shown; ++d) {
                present[at + static_cast<std::size_t>(d)] = sample < samples;
                // The source index steps by doubles, not by shown, because the runner's values
                // hold both parts even when one is printed.
                cells[at + static_cast<std::size_t>(d)] =
                    sample < samples ? values[sample * p.doubles + d] : missing;
            }
            // Refuses to drop an imaginary part silently. NaN compares unequal to 0, so it is
            // refused too.
            if (sample < samples && p.shown < p.doubles && values[sample * p.doubles + 1] != 0.0)
                throw data_error(name + ": output port " + std::to_string(j) +
                                 " received an imaginary part other than 0 at sample " +
                                 std::to_string(runner.step_count() - 1) +
                                 "; run with --raw to keep re,im pairs");
        }
    }
}

// The number of names is the row width make_reader expects. A complex port takes two columns
// whatever its description says about real values.
std::vector<std::string> input_column_names(const host::stream_runner& runner,
                                            const host::described_model* note) {
    std::vector<std::string> names;
    const std::size_t count = static_cast<std::size_t>(runner.input_port_count());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string base = port_name(note, false, i, count);
        if (runner.input_kind(static_cast<int>(i)) == ternwick_sample_kind_complex) {
            names.push_back(base + "_re");
            names.push_back(base + "_im");
        } else {
            names.push_back(base);
        }
    }
    return names;
}

std::unique_ptr<row_reader> make_reader(row_format format, std::FILE* file, std::string name,
                                        std::vector<std::string> columns) {
    if (format == row_format::csv)
        return std::make_unique<csv_reader>(file, std::move(name), std::move(columns));
    // Binary input has no header, so only the number of columns is passed on.
    return std::make_unique<binary_reader>(file, std::move(name), columns.size());
}

std::unique_ptr<row_writer> make_writer(row_format format, std::FILE* file, std::string name,
                                        const output_layout& layout) {
    if (format == row_format::csv)
        return std::make_unique<csv_writer>(file, std::move(name), layout);
    return std::make_unique<binary_writer>(file, std::move(name), layout);
}

}  // namespace ternwick::tool
