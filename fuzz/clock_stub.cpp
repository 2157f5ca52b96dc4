// The one platform call the engine makes, for the fuzz builds: a fixed
// clock, so that the engine is fuzzed without the terminal and video code.
#include "platform/clock.h"

PlatTime plat_now() { return PlatTime{2026, 3, 5, 9, 7, 3}; }
