// The error window, for the text fuzz target: there is no screen, and a
// reported error only returns its failure to the caller.
#include "toolkit/error.h"

int report_error(int, ...) {
    return -1;
}
