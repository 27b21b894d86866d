// gnuradio.ternwick's compiled part: the block every model's block is made from.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <gnuradio/ternwick/model_block.h>

namespace py = pybind11;

// The import has to run before the class is declared: pybind11 looks up the listed base classes at
// that point, and importing this module fails if they are not registered yet.
PYBIND11_MODULE(ternwick_python, m) {
    // The base blocks' bindings, so that this block is a gr.basic_block to connect().
    py::module::import("gnuradio.gr");

    using gr::ternwick::model_block;
    // The shared_ptr holder lets Python references and C++ owners share one block's lifetime.
    // Default arguments are converted to Python objects once, at import, which for the map and the
    // vector relies on pybind11/stl.h. Those same conversions copy a caller's dict and list into
    // C++ containers, so changing them after construction does not reach the block; set_parameter
    // is the way to do that.
    py::class_<model_block, gr::sync_interpolator, gr::sync_block, gr::block, gr::basic_block,
               std::shared_ptr<model_block>>(m, "model_block", R"(
Runs one model of a ternwick model library, one processing step per input item.

model_block(model, parameters={}, library="", samp_rate=1.0, carriers=[])

The blocks of this module (pskdem, fmdem, ...) are this block with their model's name and
arguments. Streams: a detector's symbols I + jQ come in as one complex stream; complex
inputs and outputs are complex streams, real ones float; labels and hard bits are bytes
(0xff: no decision), soft values float. library: a path, or a file name beside this
module's library (empty: libternwick.so there).)")
        .def(py::init(&model_block::make), py::arg("model"),
             py::arg("parameters") = std::map<std::string, double>{}, py::arg("library") = "",
             py::arg("samp_rate") = 1.0, py::arg("carriers") = std::vector<double>{})
        .def("set_parameter", &model_block::set_parameter, py::arg("name"), py::arg("value"),
             "Sets a parameter from the next item on; ValueError for a name the model does not "
             "know, a parameter read only at reset, the soft switch, or a value that changes "
             "the values per input.")
        .def("parameter", &model_block::parameter, py::arg("name"),
             "The value last set, else the construction value.")
        .def("model", &model_block::model, "The model's name as the library lists it.")
        .def("library_path", &model_block::library_path, "The model library's file as loaded.");

    // A module function, so it can be called without constructing a block. Unlike the
    // constructor's, its library argument has no default and must be given.
    m.def("describe_blocks", &gr::ternwick::describe_blocks, py::arg("library"),
          "The library's model description (JSON) with each model's streams.");
}
