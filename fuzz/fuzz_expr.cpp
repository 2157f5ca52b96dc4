// Fuzzes the expression parser and evaluator: any text evaluated on a
// record, and used as an index key.
#include <cstdint>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    fuzz_expr_input(data, size);
    return 0;
}
