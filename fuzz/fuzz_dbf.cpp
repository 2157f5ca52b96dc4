// Fuzzes the table reader: any bytes as a .DBF file, opened, walked,
// appended to, and checked.
#include <cstdint>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    fuzz_dbf_input(data, size);
    return 0;
}
