#include "test_library.h"

namespace ternwick::test {

const host::plugin_library& library() {
    static const host::plugin_library loaded(TERNWICK_LIBRARY_PATH);
    return loaded;
}

}  // namespace ternwick::test
