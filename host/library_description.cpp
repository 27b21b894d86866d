/*
 * Walks the ELF section table of a library file on disk to find its model description, and turns
 * the JSON held there into described_model values. library_description::read drives both steps:
 * section_text returns the section's bytes, models_of parses them, and the lookups then search the
 * result. A file that cannot be opened, is no 64-bit little-endian ELF or has no such section
 * gives an empty text and counts as having no description. Damage found later is thrown inside and
 * ends up as text in problem_.
 */
#include "library_description.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace ternwick::host {

namespace {

constexpr const char* section_name = ".ternwick.models";
// More than any description needs; a larger section is not read.
constexpr std::uint64_t largest_description = 16u << 20;

// Closes the descriptor on every way out of section_text, including the exceptions of read_at; -1
// means there is nothing to close.
struct file_handle {
    int fd = -1;
    ~file_handle() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads exactly size bytes at offset, or throws.
void read_at(int fd, std::uint64_t offset, void* into, std::size_t size) {
    char* p = static_cast<char*>(into);
    while (size > 0) {
        // pread may deliver fewer bytes than asked, so the loop moves pointer, offset and
        // remainder on by what came.
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n <= 0) throw std::runtime_error("the file ends inside its section headers");
        p += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
}

// The description section's bytes, empty when the file has none.
std::string section_text(const std::string& path) {
    file_handle file;
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the check for
    // a regular file can turn it away.
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) return {};
    struct stat st;
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    Elf64_Ehdr header;
    if (size < sizeof header) return {};
    read_at(file.fd, 0, &header, sizeof header);
    // The headers are read straight into Elf64 structures, so the file's class and byte order must
    // fit them before another field is used.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB)
        return {};
    // e_shnum is 16 bits: a file with more sections keeps their count elsewhere (and holds no
    // description of ours).
    if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
        header.e_shstrndx >= header.e_shnum || header.e_shoff > size ||
        size - header.e_shoff < header.e_shnum * sizeof(Elf64_Shdr))
        return {};
    // The count is 16 bits wide, so this takes at most 65535 headers of 64 bytes, about 4 MB.
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    read_at(file.fd, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr));
    // The offset is compared first so that the subtraction cannot wrap. In a file of 1000 bytes, a
    // section at 900 with size 200 leaves 100 < 200 and throws. A NOBITS section occupies no bytes
    // in the file.
    const auto bytes_of = [&](const Elf64_Shdr& s, std::uint64_t limit) {
        if (s.sh_type == SHT_NOBITS || s.sh_offset > size || size - s.sh_offset < s.sh_size ||
            s.sh_size > limit)
            throw std::runtime_error("a section lies outside the file");
        std::string text(s.sh_size, '\0');
        if (!text.empty()) read_at(file.fd, s.sh_offset, text.data(), text.size());
        return text;
    };
    const std::string names = bytes_of(sections[header.e_shstrndx], largest_description);
    for (const Elf64_Shdr& s : sections) {
        // sh_name is an offset into the name table. The string's own terminator stops strcmp even
        // when the table's last name has none.
        if (s.sh_name >= names.size()) continue;
        if (std::strcmp(names.c_str() + s.sh_name, section_name) != 0) continue;
        std::string text = bytes_of(s, largest_description);
        // Cuts at the first zero byte, so a terminator or padding does not reach the JSON parser.
        const std::size_t end = text.find('\0');
        if (end != std::string::npos) text.resize(end);
        return text;
    }
    return {};
}

// Missing words are tolerated: an absent key or a value that is no string gives an empty text.
std::string text_field(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

described_port port_of(const nlohmann::json& j) {
    described_port p;
    p.name = text_field(j, "name");
    // Any other word, or none, counts as real.
    p.kind = text_field(j, "kind") == "complex" ? 1 : 0;
    p.real_only = j.value("real_only", false);
    p.values = text_field(j, "values");
    return p;
}

// All or nothing: the lists, numbers and format fetched with at() must be there, and one missing
// or of the wrong type throws away the whole description.
std::vector<described_model> models_of(const std::string& text) {
    const nlohmann::json all = nlohmann::json::parse(text);
    if (all.at("format").get<int>() != 1)
        throw std::runtime_error("a description of format " + all.at("format").dump() + ", not 1");
    std::vector<described_model> models;
    for (const nlohmann::json& m : all.at("models")) {
        described_model d;
        d.name = text_field(m, "name");
        d.summary = text_field(m, "summary");
        for (const nlohmann::json& p : m.at("inputs")) d.inputs.push_back(port_of(p));
        for (const nlohmann::json& p : m.at("outputs")) d.outputs.push_back(port_of(p));
        for (const nlohmann::json& p : m.at("parameters"))
            d.parameters.push_back({text_field(p, "name"), p.at("construction").get<double>(),
                                    text_field(p, "range"), text_field(p, "use"),
                                    text_field(p, "unit"), text_field(p, "meaning")});
        for (const nlohmann::json& w : m.at("warnings"))
            d.warnings.push_back({text_field(w, "subject"), text_field(w, "test"),
                                  w.at("limit").get<double>(), text_field(w, "text")});
        d.symbol_inputs = m.value("symbol_inputs", false);
        d.soft_switch = text_field(m, "soft_switch");
        for (const auto& [name, value] : m.at("call_defaults").items())
            d.call_defaults[name] = value.get<double>();
        // text_field hides a missing name as an empty one, so it is caught here.
        if (d.name.empty()) throw std::runtime_error("a model without a name");
        models.push_back(std::move(d));
    }
    return models;
}

}  // namespace

bool same_model_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        // Folds by hand so that the locale has no say: 'M' (77) becomes 77 - 65 + 97 = 109, 'm'.
        // Bytes outside A to Z compare as they are.
        if ((x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) !=
            (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y))
            return false;
    }
    return true;
}

// Compares case exactly, unlike model names. The pointer leads into parameters and holds until
// that vector changes.
const described_parameter* described_model::parameter(const std::string& wanted) const {
    for (const described_parameter& p : parameters)
        if (p.name == wanted) return &p;
    return nullptr;
}

library_description library_description::read(const std::string& path) {
    library_description d;
    try {
        d.text_ = section_text(path);
        if (!d.text_.empty()) d.models_ = models_of(d.text_);
    } catch (const std::exception& e) {
        d.models_.clear();
        d.problem_ = std::string("its model description cannot be read: ") + e.what();
    }
    // Keeps text() and present() in step: a description that lists no models leaves no text
    // either.
    if (d.models_.empty()) d.text_.clear();
    return d;
}

// The first match wins; the pointer leads into models_ and lives no longer than this object's
// list.
const described_model* library_description::find(const std::string& model) const {
    for (const described_model& m : models_)
        if (same_model_name(m.name, model)) return &m;
    return nullptr;
}

}  // namespace ternwick::host
