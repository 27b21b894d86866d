// One model of a ternwick model library as a GNU Radio stream block. Python and GNU Radio
// Companion show one block per model (gnuradio.ternwick.pskdem, ...); each is this block with
// its model's name.
#pragma once

#include <gnuradio/sync_interpolator.h>
#include <gnuradio/ternwick/api.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gr {
namespace ternwick {

/*!
 * \brief Runs one model of a ternwick model library, one processing step per input item.
 * \ingroup ternwick
 *
 * Streams, from the library's description of the model:
 *  - a model whose two inputs carry I and Q of one symbol (the detectors): one gr_complex
 *    input of symbols I + jQ;
 *  - a complex input: gr_complex; a real input, or a complex one the model reads only the
 *    real part of: float;
 *  - a label output: byte (0xff where the model gave no decision or a label above 254);
 *  - a bit output: byte, 0 or 1 (0xff: no decision); with the soft switch on (edgedem's
 *    DECISION 1), float soft values;
 *  - a complex output: gr_complex; any other output: float.
 * A model the library does not describe gets gr_complex or float by each port's kind.
 *
 * The model computes in doubles: input floats widen to double exactly, output doubles are
 * rounded to the nearest float, labels and bits are the model's values truncated toward zero.
 * Each step writes the same number of items on every output (the model's values per input):
 * the block interpolates by that number, and is a sync block where it is 1.
 *
 * Each flowgraph start starts the model's stream afresh: reset, time step and carriers, sample
 * index 0; the setting warnings of the library's description go to the block's logger then.
 * So running state given as a parameter does not outlive the start (the logger says so).
 */
class TERNWICK_API model_block : virtual public gr::sync_interpolator {
public:
    typedef std::shared_ptr<model_block> sptr;

    /*!
     * \param model the model's name (ASCII case ignored)
     * \param parameters set in name order once the model is made; a name the model does not
     *        know is std::invalid_argument, a value outside its range a logged warning (the
     *        model uses it)
     * \param library the model library: a path (with a '/'), or a file name taken from the
     *        folder this block library lies in; empty: libternwick.so from there
     * \param samp_rate the input sample rate; the model's time step is 1 / samp_rate
     * \param carriers the carrier of each input port in Hz: none (0 on every port), one for
     *        every port, or one per port
     *
     * A library that cannot be loaded, a model it does not have, or a model announcing no
     * values per input is std::runtime_error.
     */
    static sptr make(const std::string& model, const std::map<std::string, double>& parameters = {},
                     const std::string& library = "", double samp_rate = 1.0,
                     const std::vector<double>& carriers = {});

    /*!
     * Sets a parameter, taking effect from the next item processed. Refused with
     * std::invalid_argument (the model keeps its value): a name the model does not know, a
     * parameter read only at reset or the soft switch (give those when the block is made), and
     * a value that would change the values per input.
     */
    virtual void set_parameter(const std::string& name, double value) = 0;
    //! The value last set, else the construction value; std::invalid_argument when unknown.
    virtual double parameter(const std::string& name) const = 0;
    //! The model's name as the library lists it.
    virtual std::string model() const = 0;
    //! The model library's file as loaded.
    virtual std::string library_path() const = 0;
};

/*!
 * The models of a model library as blocks: the library's description (JSON, format 1) with,
 * on each model, "streams": {"inputs": [{"name", "item"}], "outputs": [{"name", "item",
 * "soft_item"}]}, item type names "complex", "float" or "byte" ("soft_item": with the soft
 * switch on). A library without a description gives no models. The library is named as for
 * make(); std::runtime_error when its file cannot be read.
 */
TERNWICK_API std::string describe_blocks(const std::string& library);

}  // namespace ternwick
}  // namespace gr
