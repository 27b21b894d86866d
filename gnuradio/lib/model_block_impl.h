#pragma once

#include <gnuradio/ternwick/model_block.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "block_host.h"
#include "stream_plan.h"

namespace gr {
namespace ternwick {

// The model library file a block argument names: a path with a '/' as given, a bare file name
// in the folder of this block library, empty for libternwick.so there.
std::string library_file(const std::string& library);

// A model made, set and started once: what the block's signatures and interpolation come from.
struct model_session {
    model_session(const std::string& model, const std::map<std::string, double>& parameters,
                  const std::string& library, double samp_rate,
                  const std::vector<double>& carriers);

    std::unique_ptr<::ternwick::host::plugin_library> library;
    std::unique_ptr<::ternwick::host::model_instance> instance;
    std::unique_ptr<::ternwick::host::block_host> host;
    const ::ternwick::host::described_model* description = nullptr;
    std::string name;  // as the library lists it
    ::ternwick::host::stream_settings settings;
    stream_plan plan;
    int values_per_input = 1;
    std::vector<std::string> warnings;  // of the parameters given, for the block's logger

    gr::io_signature::sptr input_signature() const;
    gr::io_signature::sptr output_signature() const;
};

class model_block_impl : public model_block {
public:
    explicit model_block_impl(std::unique_ptr<model_session> session);

    bool start() override;
    int work(int noutput_items, gr_vector_const_void_star& input_items,
             gr_vector_void_star& output_items) override;

    void set_parameter(const std::string& name, double value) override;
    double parameter(const std::string& name) const override;
    std::string model() const override { return d_session->name; }
    std::string library_path() const override { return d_session->library->file(); }

private:
    // The model is driven by one thread at a time: work and the setters take turns.
    mutable std::mutex d_mutex;
    std::unique_ptr<model_session> d_session;

    // What the block host reads and writes: per input stream its samples as doubles (re, im
    // pairs on a complex stream); per output stream its values as doubles, or its labels.
    std::vector<std::vector<double>> d_inputs;
    std::vector<std::vector<double>> d_values;
    std::vector<std::vector<std::int64_t>> d_labels;
    std::vector<::ternwick::host::block_input> d_ports_in;
    std::vector<::ternwick::host::block_output> d_ports_out;

    // What was told of this stream already.
    std::size_t d_warnings_logged = 0;
    bool d_mismatch_logged = false;
    bool d_undecided_logged = false;

    double parameter_locked(const std::string& name) const;
    void prepare_inputs(int n, const gr_vector_const_void_star& input_items);
    std::int64_t finish_outputs(int n, gr_vector_void_star& output_items);
    void log_stream_notes(const ::ternwick::host::block_counts& counts, std::int64_t undecided);
};

}  // namespace ternwick
}  // namespace gr
