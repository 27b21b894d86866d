/*
 * Turns one model of a model library into a stream block whose item types and interpolation are
 * fixed at construction. The session loads the library, makes and configures the model, starts its
 * host once and plans the streams from what the started model announces; the block is then built
 * from that finished session. At each flowgraph start the host starts again, and work widens the
 * inputs to doubles, runs the host over them and narrows the results into the output items. The
 * mutex keeps parameter changes out of a running work call. The block description at the end
 * derives its item types from the same stream planning, without making a model.
 */
#include "model_block_impl.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include <gnuradio/io_signature.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace gr {
namespace ternwick {

namespace host = ::ternwick::host;

namespace {

// Takes the top byte value, so the largest label a byte stream can carry is 254.
constexpr std::uint8_t no_decision = 0xff;

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Starts with "; " so that it can be appended to an error message as it stands. Without a
// description it is empty and the message simply ends earlier.
std::string parameter_names(const host::described_model* description) {
    if (!description) return "";
    std::vector<std::string> names;
    for (const host::described_parameter& p : description->parameters) names.push_back(p.name);
    return "; its parameters: " + joined(names);
}

// Formats with fmt rather than std::to_string, which keeps six decimals and would show 1e-12 as
// 0.000000.
std::string number(double value) { return fmt::format("{}", value); }

std::string out_of_range(const std::string& model, host::model_instance& instance,
                         const std::string& name, double value) {
    const std::string range = instance.describe_range(name);
    return model + " " + name + " = " + number(value) + " is outside its range " +
           (range.empty() ? "(no range text)" : range) + "; the model uses it";
}

// The model's name as the library lists it, ASCII case ignored.
std::string listed_name(const host::plugin_library& library, const std::string& model) {
    for (const std::string& name : library.model_names())
        if (strcasecmp(name.c_str(), model.c_str()) == 0) return name;
    throw std::runtime_error(library.path() + " has no model '" + model +
                             "'; its models: " + joined(library.model_names()));
}

// Asks the host rather than the library's description, so it also works for a model that has none.
std::vector<int> output_kinds(host::block_host& h) {
    std::vector<int> kinds;
    for (int j = 0; j < h.output_port_count(); ++j) kinds.push_back(h.output_kind(j));
    return kinds;
}

// The value last set through the instance, else the described construction value.
bool current_value(const host::model_instance& instance, const host::described_model* description,
                   const std::string& name, double& value) {
    // A value set through the instance wins over the described construction value. When neither
    // exists the answer is false and value stays untouched, so callers must look at the answer
    // first.
    const auto set = instance.parameter_values.find(name);
    if (set != instance.parameter_values.end()) {
        value = set->second;
        return true;
    }
    const host::described_parameter* p = description ? description->parameter(name) : nullptr;
    if (p) value = p->construction;
    return p != nullptr;
}

// Minimum and maximum stream counts are both n, so a flowgraph must connect every stream. A side
// without streams gets an empty signature.
gr::io_signature::sptr signature(const std::vector<int>& sizes) {
    if (sizes.empty()) return gr::io_signature::make(0, 0, 0);
    const int n = static_cast<int>(sizes.size());
    return gr::io_signature::makev(n, n, sizes);
}

}  // namespace

// Resolves a library name to a path. "./x.so" holds a slash and is returned unchanged; "x.so"
// becomes the folder of this block library plus "/x.so"; an empty name takes the default file in
// that folder.
std::string library_file(const std::string& library) {
    if (library.find('/') != std::string::npos) return library;
    Dl_info self{};
    std::string folder = ".";
    // Passing the address of this very function makes dladdr name the shared object that contains
    // it, wherever that is installed. If that fails, or the name has no slash, the folder stays
    // ".".
    if (dladdr(reinterpret_cast<void*>(&library_file), &self) != 0 && self.dli_fname) {
        const std::string file = self.dli_fname;
        const std::size_t slash = file.rfind('/');
        if (slash != std::string::npos) folder = file.substr(0, slash);
    }
    // The loader's path may run through the Python module's RPATH ("../../../..").
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        // realpath allocates its result, so it is copied and then freed. When it fails, the folder
        // is used as the loader gave it.
        folder = real;
        std::free(real);
    }
    return folder + "/" + (library.empty() ? std::string("libternwick.so") : library);
}

// The order matters: the instance needs the library, the parameters need the instance, and the
// host is started only once all parameters are set, because the announced counts and port kinds
// are read from it afterwards. Any failure throws, so no block is made from a half-built session.
model_session::model_session(const std::string& model,
                             const std::map<std::string, double>& parameters,
                             const std::string& library_name, double samp_rate,
                             const std::vector<double>& carriers) {
    // The negated comparison also refuses NaN, for which every comparison is false. Infinity is
    // refused separately, since it would give a time step of 0.
    if (!(samp_rate > 0.0) || !std::isfinite(samp_rate))
        throw std::invalid_argument("samp_rate must be a positive rate in Hz, not " +
                                    number(samp_rate));
    library = std::make_unique<host::plugin_library>(library_file(library_name));
    name = listed_name(*library, model);
    instance = std::make_unique<host::model_instance>(*library, name);
    description = library->description().find(name);

    for (const auto& [parameter, value] : parameters) {
        const int answer = instance->set_parameter(parameter, value);
        if (answer == ternwick_set_parameter_unknown_name)
            throw std::invalid_argument(name + " has no parameter '" + parameter + "'" +
                                        parameter_names(description));
        // Only a warning, because the model goes on with the value. Warnings are collected here
        // since no block, and so no block logger, exists yet; the block's constructor logs them.
        if (answer == ternwick_set_parameter_out_of_range)
            warnings.push_back(out_of_range(name, *instance, parameter, value));
        const host::described_parameter* p =
            description ? description->parameter(parameter) : nullptr;
        if (p && p->use == "running state")
            warnings.push_back(name + " " + parameter +
                               " is running state: the reset at each start sets it anew");
    }

    const std::size_t ports = instance->inputs.size();
    // None or one carrier passes for any number of ports. With two ports, three carriers are
    // refused.
    if (carriers.size() > 1 && carriers.size() != ports)
        throw std::invalid_argument(name + " has " + std::to_string(ports) + " input port(s); " +
                                    "give one carrier for all or one per port, not " +
                                    std::to_string(carriers.size()));
    settings.time_step = 1.0 / samp_rate;
    settings.carriers = carriers;

    host = std::make_unique<host::block_host>(*instance);
    host->start(settings);
    values_per_input = host->values_per_input();
    // The count is later cast to unsigned as the interpolation, where -1 would turn into a huge
    // factor, so anything below 1 has to stop here.
    if (values_per_input < 1)
        throw std::runtime_error(name + " announces " + std::to_string(values_per_input) +
                                 " values per input; a stream block needs at least one");

    double switch_value = 0.0;
    // The tests run left to right, so the description is only followed when there is one. A switch
    // value among the given parameters counts before the described construction value.
    const bool soft =
        description && !description->soft_switch.empty() &&
        current_value(*instance, description, description->soft_switch, switch_value) &&
        soft_switch_on(switch_value);
    std::vector<int> input_kinds;
    for (const host::input_port_state& in : instance->inputs) input_kinds.push_back(in.kind);
    // The plan holds for the life of the block, because GNU Radio takes the item sizes at
    // construction. That is why set_parameter refuses the soft switch later.
    plan = plan_streams(input_kinds, output_kinds(*host), description, soft);
}

gr::io_signature::sptr model_session::input_signature() const {
    std::vector<int> sizes;
    for (const input_stream& s : plan.inputs) sizes.push_back(item_size(s.item));
    return signature(sizes);
}

gr::io_signature::sptr model_session::output_signature() const {
    std::vector<int> sizes;
    for (const output_stream& s : plan.outputs) sizes.push_back(item_size(s.item));
    return signature(sizes);
}

model_block::sptr model_block::make(const std::string& model,
                                    const std::map<std::string, double>& parameters,
                                    const std::string& library, double samp_rate,
                                    const std::vector<double>& carriers) {
    // The session comes first because the base class constructor already needs the name, both
    // signatures and the interpolation.
    auto session = std::make_unique<model_session>(model, parameters, library, samp_rate, carriers);
    return gnuradio::make_block_sptr<model_block_impl>(std::move(session));
}

// The base class is initialised before the members, so it can still read from session; after the
// move only d_session may be used. The buffers read d_session in their initialisers, so it must be
// declared ahead of them. Input ports are counted by the model and not by the streams, since a
// symbol pair feeds two ports from one stream.
model_block_impl::model_block_impl(std::unique_ptr<model_session> session)
    : gr::sync_interpolator(session->name, session->input_signature(), session->output_signature(),
                            static_cast<unsigned>(session->values_per_input)),
      d_session(std::move(session)),
      d_inputs(d_session->plan.inputs.size()),
      d_values(d_session->plan.outputs.size()),
      d_labels(d_session->plan.outputs.size()),
      d_ports_in(d_session->instance->inputs.size()),
      d_ports_out(d_session->plan.outputs.size()) {
    for (const std::string& w : d_session->warnings) d_logger->warn("{}", w);
}

bool model_block_impl::start() {
    std::lock_guard<std::mutex> lock(d_mutex);
    model_session& s = *d_session;
    s.host->start(s.settings);
    const int per = s.host->values_per_input();
    // The interpolation was fixed at construction, and work sizes its buffers by it, so a model
    // that now announces another count cannot run in this block.
    if (per != static_cast<int>(interpolation()))
        throw std::runtime_error(s.name + " now announces " + std::to_string(per) +
                                 " values per input, not the " + std::to_string(interpolation()) +
                                 " this block was made for; make the block anew");
    for (const std::string& w : s.host->warnings()) d_logger->warn("{}", w);
    // Remembers how many host warnings are already logged, so that log_stream_notes goes on with
    // the first new one.
    d_warnings_logged = s.host->warnings().size();
    d_mismatch_logged = false;
    d_undecided_logged = false;
    return true;
}

// Each input stream as doubles, and each model port's view of them.
void model_block_impl::prepare_inputs(int n, const gr_vector_const_void_star& input_items) {
    const stream_plan& plan = d_session->plan;
    for (std::size_t s = 0; s < plan.inputs.size(); ++s) {
        const bool complex = plan.inputs[s].item == item_type::complex;
        // A complex item is two floats, so 3 complex items need 6 doubles.
        const std::size_t count = static_cast<std::size_t>(n) * (complex ? 2 : 1);
        std::vector<double>& buffer = d_inputs[s];
        // Buffers only grow, which spares an allocation on most calls. Growing may move the data,
        // so the port views below are set anew after it on each call.
        if (buffer.size() < count) buffer.resize(count);
        const float* in = static_cast<const float*>(input_items[s]);
        for (std::size_t k = 0; k < count; ++k) buffer[k] = in[k];
        if (plan.symbol_pair) {
            // Both ports walk the same interleaved buffer in steps of 2. For the symbols 1+2j and
            // 3+4j it holds 1, 2, 3, 4: port 0 reads 1 and 3, port 1 reads 2 and 4.
            d_ports_in[0] = {buffer.data(), 2, nullptr, 0};
            d_ports_in[1] = {buffer.data() + 1, 2, nullptr, 0};
        } else if (complex) {
            // Real parts lie at the even places and imaginary parts at the odd ones, hence the
            // second pointer one further on.
            d_ports_in[s] = {buffer.data(), 2, buffer.data() + 1, 2};
        } else {
            d_ports_in[s] = {buffer.data(), 1, nullptr, 0};
        }
    }
}

// Each output's values in its stream's item type; answers the labels that hold no decision
// because they do not fit a byte.
std::int64_t model_block_impl::finish_outputs(int n, gr_vector_void_star& output_items) {
    const stream_plan& plan = d_session->plan;
    const std::size_t items = static_cast<std::size_t>(n) * interpolation();
    std::int64_t undecided = 0;
    for (std::size_t j = 0; j < plan.outputs.size(); ++j) {
        switch (plan.outputs[j].format) {
            case host::block_format::bit:
                break;  // written in place
            case host::block_format::label: {
                auto* out = static_cast<std::uint8_t*>(output_items[j]);
                const std::int64_t* labels = d_labels[j].data();
                for (std::size_t k = 0; k < items; ++k) {
                    const std::int64_t label = labels[k];
                    // 254 still fits; 255 is refused because it would look like no_decision. A
                    // label of 300 or -5 becomes 0xff as well.
                    const bool fits = label >= 0 && label < no_decision;
                    out[k] = fits ? static_cast<std::uint8_t>(label) : no_decision;
                    // Counts only labels the model did give but a byte cannot hold. The host's own
                    // marker for a missing label is left out here, and log_stream_notes adds the
                    // host's undecided count.
                    undecided += !fits && label != host::block_no_label;
                }
                break;
            }
            case host::block_format::real:
            case host::block_format::complex: {
                const bool complex = plan.outputs[j].format == host::block_format::complex;
                const double* v = d_values[j].data();
                auto* out = static_cast<float*>(output_items[j]);
                // gr_complex is laid out as two floats, real part first, so complex items are
                // written as twice as many floats.
                for (std::size_t k = 0; k < items * (complex ? 2 : 1); ++k)
                    out[k] = static_cast<float>(v[k]);
                break;
            }
        }
    }
    return undecided;
}

void model_block_impl::log_stream_notes(const host::block_counts& counts, std::int64_t undecided) {
    const model_session& s = *d_session;
    // The index lives across calls, so each host warning is logged once even though this runs
    // after every work call.
    for (; d_warnings_logged < s.host->warnings().size(); ++d_warnings_logged)
        d_logger->warn("{}", s.host->warnings()[d_warnings_logged]);
    if (counts.mismatched > 0 && !d_mismatch_logged) {
        d_mismatch_logged = true;
        d_logger->warn(
            "{}: a step wrote another number of values than the {} announced; missing "
            "values are NaN (0xff on byte streams), further ones are dropped; told "
            "once per run",
            s.name, interpolation());
    }
    if (counts.undecided + undecided > 0 && !d_undecided_logged) {
        d_undecided_logged = true;
        d_logger->warn(
            "{}: byte items of 0xff hold no decision (no value, a value that is no "
            "label or bit, or a label above 254); told once per run",
            s.name);
    }
}

int model_block_impl::work(int noutput_items, gr_vector_const_void_star& input_items,
                           gr_vector_void_star& output_items) {
    // set_parameter takes the same mutex, so a change falls between two work calls and never in
    // the middle of a run.
    std::lock_guard<std::mutex> lock(d_mutex);
    const int per = static_cast<int>(interpolation());
    // Counts processing steps, one per input item. With 4 values per input, room for 8 output
    // items gives 2 steps, and the sync_interpolator base consumes the 2 inputs to match the 8
    // items returned.
    const int n = noutput_items / per;
    if (n <= 0) return 0;
    prepare_inputs(n, input_items);

    const stream_plan& plan = d_session->plan;
    const std::size_t items = static_cast<std::size_t>(n) * per;
    for (std::size_t j = 0; j < plan.outputs.size(); ++j) {
        const host::block_format format = plan.outputs[j].format;
        if (format == host::block_format::bit) {
            // Bits are already bytes, so the host writes them straight into the stream's buffer.
            // Labels and floating-point values go through wider scratch buffers that
            // finish_outputs converts.
            d_ports_out[j] = {output_items[j], format};
            continue;
        }
        if (format == host::block_format::label) {
            if (d_labels[j].size() < items) d_labels[j].resize(items);
            d_ports_out[j] = {d_labels[j].data(), format};
            continue;
        }
        const std::size_t count = items * (format == host::block_format::complex ? 2 : 1);
        if (d_values[j].size() < count) d_values[j].resize(count);
        d_ports_out[j] = {d_values[j].data(), format};
    }
    // Must stand between prepare_inputs, which sets the input views, and finish_outputs, which
    // reads the scratch buffers filled here.
    const host::block_counts counts =
        d_session->host->run(n, per, d_ports_in.data(), d_ports_out.data());
    const std::int64_t undecided = finish_outputs(n, output_items);
    log_stream_notes(counts, undecided);
    return n * per;
}

// Takes no lock itself: the caller must hold d_mutex, which a std::mutex does not let the same
// thread lock twice.
double model_block_impl::parameter_locked(const std::string& name) const {
    const model_session& s = *d_session;
    double value = 0.0;
    if (!current_value(*s.instance, s.description, name, value))
        throw std::invalid_argument(s.name + " has no parameter '" + name +
                                    "' that was set or described" + parameter_names(s.description));
    return value;
}

double model_block_impl::parameter(const std::string& name) const {
    std::lock_guard<std::mutex> lock(d_mutex);
    return parameter_locked(name);
}

void model_block_impl::set_parameter(const std::string& name, double value) {
    std::lock_guard<std::mutex> lock(d_mutex);
    model_session& s = *d_session;
    // These refusals come before the model is touched, so it keeps its value. Without a
    // description, only the model's own answer below can reveal an unknown name.
    if (const host::described_model* d = s.description) {
        const host::described_parameter* p = d->parameter(name);
        if (!p)
            throw std::invalid_argument(s.name + " has no parameter '" + name + "'" +
                                        parameter_names(d));
        if (p->use == "read at reset")
            throw std::invalid_argument(s.name + " reads " + name +
                                        " only at reset; give it when the block is made");
        if (name == d->soft_switch)
            throw std::invalid_argument(s.name + " " + name +
                                        " chooses the output item type; give it when the "
                                        "block is made");
    }
    // Read before the new value is set, since setting it replaces the one the instance remembers.
    double previous = 0.0;
    const bool known = current_value(*s.instance, s.description, name, previous);
    const int answer = s.instance->set_parameter(name, value);
    if (answer == ternwick_set_parameter_unknown_name)
        throw std::invalid_argument(s.name + " has no parameter '" + name + "'");
    // Whether a value changes the count shows only once the model has it, so it is set first and
    // the known previous value put back if the count differs. A change from 2 to 3 values per
    // input, for example, ends in the exception.
    const int per = s.instance->output_samples_per_input();
    if (per != static_cast<int>(interpolation())) {
        if (known) s.instance->set_parameter(name, previous);
        throw std::invalid_argument(s.name + " " + name + " = " + number(value) +
                                    " would change the values per input from " +
                                    std::to_string(interpolation()) + " to " + std::to_string(per) +
                                    "; give it when the block is made");
    }
    if (answer == ternwick_set_parameter_out_of_range)
        d_logger->warn("{}", out_of_range(s.name, *s.instance, name, value));
}

std::string describe_blocks(const std::string& library) {
    const std::string path = library_file(library);
    struct stat st {};
    // Folders and other things that are not regular files are refused too.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw std::runtime_error(path + ": cannot read the model library");
    const host::library_description d = host::library_description::read(path);
    if (!d.problem().empty()) throw std::runtime_error(path + ": " + d.problem());
    // The answer for a library without a description: format 1 and an empty list of models.
    nlohmann::ordered_json out = {{"format", 1}, {"models", nlohmann::ordered_json::array()}};
    if (!d.present()) return out.dump(1);
    out = nlohmann::ordered_json::parse(d.text());
    for (nlohmann::ordered_json& m : out["models"]) {
        const host::described_model* model = d.find(m["name"].get<std::string>());
        // A model that cannot be found again in the description keeps its entry, but gets no
        // "streams".
        if (!model) continue;
        std::vector<int> ins, outs;
        for (const host::described_port& p : model->inputs) ins.push_back(p.kind);
        for (const host::described_port& p : model->outputs) outs.push_back(p.kind);
        const stream_plan hard = plan_streams(ins, outs, model, false);
        // Plans a second time as if the soft switch were on. For a model without such a switch
        // both plans agree, and "soft_item" equals "item".
        const stream_plan soft = plan_streams(ins, outs, model, !model->soft_switch.empty());
        nlohmann::ordered_json streams = {{"inputs", nlohmann::ordered_json::array()},
                                          {"outputs", nlohmann::ordered_json::array()}};
        for (const input_stream& s : hard.inputs)
            streams["inputs"].push_back({{"name", s.name}, {"item", item_name(s.item)}});
        // One index serves both plans, so they must list the same outputs in the same order; the
        // switch may change only item types.
        for (std::size_t j = 0; j < hard.outputs.size(); ++j)
            streams["outputs"].push_back({{"name", hard.outputs[j].name},
                                          {"item", item_name(hard.outputs[j].item)},
                                          {"soft_item", item_name(soft.outputs[j].item)}});
        m["streams"] = streams;
    }
    return out.dump(1);
}

}  // namespace ternwick
}  // namespace gr
