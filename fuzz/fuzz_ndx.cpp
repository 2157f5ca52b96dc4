// Fuzzes the index reader: any bytes as an .NDX file over a small sound
// table, opened, walked, sought, updated and checked.
#include <cstdint>
#include <vector>

#include "fuzz_common.h"

namespace {

void make_table() {
    static bool done = false;
    if (done) return;
    done = true;
    db_create("T", {{"NAME", 'C', 8, 0}, {"N", 'N', 5, 0}, {"D", 'D', 8, 0}});
    for (int i = 0; i < 60; ++i) {
        db_blank();
        fld_put_str(f4ref("NAME"), std::to_string(i * 7 % 23).c_str());
        fld_put_double(f4ref("N"), i % 17);
        fld_put_str(f4ref("D"), i % 5 ? "20010305" : "");
        db_append();
    }
    db_close_all();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    make_table();
    fuzz_write("F.NDX", data, size);
    if (db_open("T") >= 0) {
        if (ndx_open("F") >= 0) {
            fuzz_walk(5000);
            ndx_seek_str("1");
            ndx_seek_double(3);
            db_go(2);
            fld_put_double(f4ref("N"), 99);
            db_write(2);
            db_go(2);
            fld_put_double(f4ref("N"), 2 % 17);
            db_write(2);
        }
        db_close_all();
    }
    std::vector<std::string> problems, notes;
    db_check("T", {"F"}, &problems, &notes);
    return 0;
}
