// describe_blocks LIBRARY: prints the library's models as blocks (gr::ternwick::describe_blocks)
// for the generator of the per-model classes and GRC blocks. A program rather than the Python
// binding, so that the build runs it as built, sanitizers included.
#include <gnuradio/ternwick/model_block.h>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: describe_blocks LIBRARY\n");
        return 2;
    }
    try {
        std::printf("%s\n", gr::ternwick::describe_blocks(argv[1]).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "describe_blocks: %s\n", e.what());
        return 1;
    }
    return 0;
}
