/*
 * Finds the model library's path: take_library_option removes the first --lib and its PATH from
 * the arguments, and without one it turns to library_without_option. default_library_path derives
 * a path from the running executable's place.
 */
#include <unistd.h>

#include <climits>
#include <stdexcept>

#include "command_line.h"
#include "commands.h"

namespace ternwick::tool {

std::string default_library_path() {
    char self[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "libternwick.so";
    std::string dir(self, static_cast<std::size_t>(n));
    // For /opt/t/bin/ternwick-host this leaves /opt/t/bin, giving
    // /opt/t/bin/../lib/libternwick.so.
    dir = dir.substr(0, dir.find_last_of('/'));
    return dir + "/../lib/libternwick.so";
}

std::string take_library_option(arguments& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--lib") continue;
        if (i + 1 >= args.size()) throw std::invalid_argument("--lib needs a PATH");
        std::string path = args[i + 1];
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        return path;
    }
    return library_without_option();
}

}  // namespace ternwick::tool
