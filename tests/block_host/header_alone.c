/* The bridge's array-call header and nothing else: it must compile alone as C. */
#include "array_calls.h"

int array_calls_header_compiles(void) { return ternwick_bridge_array_bit; }
