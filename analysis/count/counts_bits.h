#pragma once

// The count counts bits all the time: where the build does not assume the
// popcnt instruction, ISLETRIX_COUNTS_BITS picks a copy of a function that
// uses it, at load time, when the processor has it.
// Sanitizers instrument the load-time chooser before their runtime is up: no clones there.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__POPCNT__) && defined(__linux__) \
    && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define ISLETRIX_COUNTS_BITS __attribute__((target_clones("popcnt", "default")))
#else
#define ISLETRIX_COUNTS_BITS
#endif
