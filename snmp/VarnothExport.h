#pragma once

// Marks what the library exports; everything else stays inside libVarnoth.so.
#if defined(VARNOTH_LIBRARY)
#define VARNOTH_EXPORT __attribute__((visibility("default")))
#else
#define VARNOTH_EXPORT
#endif
