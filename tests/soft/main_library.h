// The main library, loaded once beside the soft one: the hard twins the soft values are held
// against.
#pragma once

#include "reference_host.h"

namespace ternwick::test {

inline const host::plugin_library& main_library() {
    static const host::plugin_library loaded(TERNWICK_MAIN_LIBRARY_PATH);
    return loaded;
}

}  // namespace ternwick::test
