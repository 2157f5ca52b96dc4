// Fuzzes the index reader: any bytes as an .NDX file over a small sound
// table, opened, walked, sought, updated and checked.
#include <cstdint>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    fuzz_ndx_input(data, size);
    return 0;
}
