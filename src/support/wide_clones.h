// File: support/wide_clones.h
//
// OLSFIT_WIDE_CLONES before a function builds it three times, for processors
// with 512-bit vectors, with 256-bit ones (AVX2), and for any x86-64
// processor, and the loader picks the one for the processor it runs on, so
// the build and the program work on a processor without the extensions. Only
// for loops whose every value is computed alone, or whose sums keep their
// lanes in the source: with contraction off and nothing reassociated, the
// vector width changes how many values are done at once, never a result.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define OLSFIT_WIDE_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define OLSFIT_WIDE_CLONES
#endif
