// Fuzzes the table reader: any bytes as a .DBF file, opened, walked,
// appended to, and checked.
#include <cstdint>
#include <vector>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    fuzz_write("F.DBF", data, size);
    if (db_open("F") >= 0) {
        fuzz_walk(2000);
        db_go(1);
        if (fld_count() > 0) fld_put_str(fld_by_number(1), "x");
        db_append();
        db_close_all();
    }
    std::vector<std::string> problems, notes;
    db_check("F", {}, &problems, &notes);
    return 0;
}
