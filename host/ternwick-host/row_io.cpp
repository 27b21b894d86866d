#include "row_io.h"

#include <cerrno>
#include <cstring>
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

std::string count_text(std::size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

class csv_reader final : public row_reader {
public:
    csv_reader(std::FILE* file, std::string name, std::vector<std::string> columns)
        : file_(file), name_(std::move(name)), columns_(std::move(columns)), buffer_(1 << 16) {}

    bool next(double* row) override {
        std::string_view line;
        while (read_line(line)) {
            ++line_number_;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            const std::size_t first = line.find_first_not_of(" \t");
            if (first == std::string_view::npos || line[first] == '#') continue;
            if (!seen_data_) {
                seen_data_ = true;
                if (is_header(line)) {
                    const std::size_t n = field_count(line);
                    if (n != columns_.size())
                        fail(1, "header has " + count_text(n, "column") + ", " +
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

    std::uint64_t consumed() const override { return consumed_; }

private:
    [[noreturn]] void fail(std::size_t column, const std::string& what) const {
        throw data_error(name_ + ":" + std::to_string(line_number_) + ":" + std::to_string(column) +
                         ": " + what);
    }

    static std::size_t field_count(std::string_view line) {
        std::size_t n = 1;
        for (char c : line) n += c == ',';
        return n;
    }

    static bool is_header(std::string_view line) {
        std::size_t at = 0;
        for (;;) {
            const std::size_t comma = line.find(',', at);
            double v;
            if (parse_number(line.substr(at, comma - at), v)) return false;
            if (comma == std::string_view::npos) return true;
            at = comma + 1;
        }
    }

    void parse_row(std::string_view line, double* row) const {
        const std::size_t width = columns_.size();
        std::size_t at = 0;
        for (std::size_t k = 0; k < width; ++k) {
            if (at > line.size()) {
                fail(line.size() + 1, "row has " + count_text(k, "value") + ", " +
                                          std::to_string(width) + " expected (" + joined(columns_) +
                                          ")");
            }
            std::size_t comma = line.find(',', at);
            if (comma == std::string_view::npos) comma = line.size();
            const std::string_view field = line.substr(at, comma - at);
            if (!parse_number(field, row[k])) {
                std::size_t lead = field.find_first_not_of(" \t");
                if (lead == std::string_view::npos) lead = field.size();
                std::string_view shown = field.substr(lead);
                const std::size_t trail = shown.find_last_not_of(" \t");
                shown = shown.substr(0, trail == std::string_view::npos ? 0 : trail + 1);
                fail(at + lead + 1, "bad value '" + std::string(shown) + "'");
            }
            at = comma + 1;
        }
        if (at <= line.size())
            fail(at + 1, "row has " + count_text(field_count(line), "value") + ", " +
                             std::to_string(width) + " expected (" + joined(columns_) + ")");
    }

    // The next line without its '\n'; the view lives until the next call.
    bool read_line(std::string_view& line) {
        for (;;) {
            const char* start = buffer_.data() + head_;
            if (const void* nl = std::memchr(start, '\n', tail_ - head_)) {
                const std::size_t length =
                    static_cast<std::size_t>(static_cast<const char*>(nl) - start);
                line = std::string_view(start, length);
                head_ += length + 1;
                consumed_ += length + 1;
                return true;
            }
            if (eof_) {
                if (head_ == tail_) return false;
                line = std::string_view(start, tail_ - head_);
                consumed_ += tail_ - head_;
                head_ = tail_;
                return true;
            }
            std::memmove(buffer_.data(), start, tail_ - head_);
            tail_ -= head_;
            head_ = 0;
            if (tail_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
            const std::size_t n =
                std::fread(buffer_.data() + tail_, 1, buffer_.size() - tail_, file_);
            if (n == 0) {
                if (std::ferror(file_))
                    throw data_error(name_ + ": read error: " + std::strerror(errno));
                eof_ = true;
            }
            tail_ += n;
        }
    }

    std::FILE* file_;
    std::string name_;
    std::vector<std::string> columns_;
    std::vector<char> buffer_;
    std::size_t head_ = 0, tail_ = 0;
    bool eof_ = false;
    bool seen_data_ = false;
    std::uint64_t consumed_ = 0;
    std::size_t line_number_ = 0;
};

constexpr std::size_t block_rows = 4096;

class binary_reader final : public row_reader {
public:
    binary_reader(std::FILE* file, std::string name, std::size_t width)
        : file_(file), name_(std::move(name)), width_(width), block_(block_rows * width) {}

    bool next(double* row) override {
        if (at_ == rows_) {
            if (!refill()) return false;
        }
        std::memcpy(row, block_.data() + at_ * width_, width_ * sizeof(double));
        ++at_;
        return true;
    }

    std::uint64_t consumed() const override { return consumed_; }

private:
    bool refill() {
        const std::size_t row_bytes = width_ * sizeof(double);
        const std::size_t n = std::fread(block_.data(), 1, block_.size() * sizeof(double), file_);
        if (n < block_.size() * sizeof(double) && std::ferror(file_))
            throw data_error(name_ + ": read error: " + std::strerror(errno));
        if (n % row_bytes != 0)
            throw data_error(name_ + ": ends " + count_text(n % row_bytes, "byte") +
                             " into a row of " + std::to_string(width_) + " float64 values");
        consumed_ += n;
        rows_ = n / row_bytes;
        at_ = 0;
        return rows_ > 0;
    }

    std::FILE* file_;
    std::string name_;
    std::size_t width_;
    std::vector<double> block_;
    std::size_t rows_ = 0, at_ = 0;
    std::uint64_t consumed_ = 0;
};

void put(std::FILE* file, const std::string& name, const void* data, std::size_t bytes) {
    if (bytes && std::fwrite(data, 1, bytes, file) != bytes)
        throw std::runtime_error(name + ": write error: " + std::strerror(errno));
}

void finish_file(std::FILE* file, const std::string& name) {
    if (std::fflush(file) != 0 || std::ferror(file))
        throw std::runtime_error(name + ": write error: " + std::strerror(errno));
}

class csv_writer final : public row_writer {
public:
    csv_writer(std::FILE* file, std::string name, const std::vector<std::string>& columns)
        : file_(file), name_(std::move(name)), text_(1 << 16) {
        const std::string header = joined(columns) + "\n";
        put(file_, name_, header.data(), header.size());
    }

    // A port that received fewer samples than another in the same step leaves its cells
    // empty in the later rows; NaN stays for a NaN the model wrote.
    void write(const host::stream_runner& runner) override {
        const int ports = runner.output_port_count();
        for (int r = 0; r < runner.rows(); ++r) {
            bool first = true;
            for (int j = 0; j < ports; ++j) {
                const int width = host::port_width(runner.output_kind(j));
                const bool present = r < runner.samples(j);
                const double* v = present ? runner.values(j).data() + r * width : nullptr;
                for (int k = 0; k < width; ++k) {
                    if (used_ + 40 > text_.size()) flush();
                    if (!first) text_[used_++] = ',';
                    first = false;
                    if (present)
                        used_ += static_cast<std::size_t>(format_number(v[k], &text_[used_]));
                }
            }
            text_[used_++] = '\n';
        }
    }

    void finish() override {
        flush();
        finish_file(file_, name_);
    }

private:
    void flush() {
        put(file_, name_, text_.data(), used_);
        used_ = 0;
    }

    std::FILE* file_;
    std::string name_;
    std::vector<char> text_;
    std::size_t used_ = 0;
};

class binary_writer final : public row_writer {
public:
    binary_writer(std::FILE* file, std::string name, std::size_t width)
        : file_(file), name_(std::move(name)), width_(width), block_(block_rows * width) {}

    void write(const host::stream_runner& runner) override {
        for (int r = 0; r < runner.rows(); ++r) {
            if (used_ + width_ > block_.size()) flush();
            runner.fill_row(r, block_.data() + used_);
            used_ += width_;
        }
    }

    void finish() override {
        flush();
        finish_file(file_, name_);
    }

private:
    void flush() {
        put(file_, name_, block_.data(), used_ * sizeof(double));
        used_ = 0;
    }

    std::FILE* file_;
    std::string name_;
    std::size_t width_;
    std::vector<double> block_;
    std::size_t used_ = 0;
};

}  // namespace

std::vector<std::string> column_names(const char* prefix, const std::vector<int>& kinds) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const std::string base = prefix + std::to_string(i);
        if (kinds[i] == ternwick_sample_kind_complex) {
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
    return std::make_unique<binary_reader>(file, std::move(name), columns.size());
}

std::unique_ptr<row_writer> make_writer(row_format format, std::FILE* file, std::string name,
                                        std::vector<std::string> columns) {
    if (format == row_format::csv)
        return std::make_unique<csv_writer>(file, std::move(name), columns);
    return std::make_unique<binary_writer>(file, std::move(name), columns.size());
}

}  // namespace ternwick::tool
