// Export macro of the block library, libgnuradio-ternwick.so.
#pragma once

#include <gnuradio/attributes.h>

#ifdef gnuradio_ternwick_EXPORTS
#define TERNWICK_API __GR_ATTR_EXPORT
#else
#define TERNWICK_API __GR_ATTR_IMPORT
#endif
