// The platform's clock for the fuzz builds: a fixed time, so that the engine
// is fuzzed without the terminal and video code. The century rule comes from
// the platform's own century.cpp.
#include "platform/clock.h"

PlatTime plat_now() {
    return PlatTime{2026, 3, 5, 9, 7, 3};
}
