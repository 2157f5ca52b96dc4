// Fuzzes the memo reader: any bytes as the .DBT beside a small sound table,
// every text read, one replaced, and the table checked.
#include <cstdint>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    fuzz_dbt_input(data, size);
    return 0;
}
