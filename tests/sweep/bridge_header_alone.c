/* The bridge's header alone, as a C or C++ front end includes it. */
#include "ternwick_bridge.h"

int bridge_header_alone(void);
int bridge_header_alone(void) { return ternwick_bridge_refused; }
