// What the fuzz targets share: a broken invariant stops the run with the
// reason, so that libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, what)                                                                     \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, __FILE__, __LINE__);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

#define FUZZ_FAIL(what) FUZZ_CHECK(false, what)

// FUZZ_SHOW=1 in the environment prints what each input gave, to look at
// a seed or a finding by hand.
#define FUZZ_SHOW(...)                                                                             \
    do {                                                                                           \
        if (std::getenv("FUZZ_SHOW") != nullptr) std::fprintf(stderr, __VA_ARGS__);                \
    } while (0)
