// The text fuzz target: each input goes through fuzz_text_input.
#include "fuzz_text_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_text_input(data, size);
    return 0;
}
