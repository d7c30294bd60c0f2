#pragma once

// The count counts bits all the time: where the build does not assume the
// popcnt instruction, ISLETRIX_COUNTS_BITS picks a copy of a function that
// uses it, at load time, when the processor has it.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__POPCNT__) && defined(__linux__)
#define ISLETRIX_COUNTS_BITS __attribute__((target_clones("popcnt", "default")))
#else
#define ISLETRIX_COUNTS_BITS
#endif
