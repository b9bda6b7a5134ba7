#pragma once

#include <cstdio>
#include <cstdlib>

// A property a fuzz target insists on: when it fails, the input is a finding, so say which and
// stop, which libFuzzer records as a crash with the input kept.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
