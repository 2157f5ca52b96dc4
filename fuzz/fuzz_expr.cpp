// Fuzzes the expression parser and evaluator: any text evaluated on a
// record, and used as an index key.
#include <cstdint>
#include <string>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    static bool made = false;
    if (!made) {
        made = true;
        db_create("E",
                  {{"REF", 'C', 6, 0}, {"AMT", 'N', 8, 2}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}});
        for (int i = 0; i < 3; ++i) {
            db_blank();
            fld_put_str(f4ref("REF"), "ab1");
            fld_put_double(f4ref("AMT"), i - 1.25);
            fld_put_str(f4ref("DAY"), i ? "20010305" : "");
            db_append();
        }
        db_go(1);
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos) return 0; // a C string ends there
    ExprValue v;
    expr_eval(text.c_str(), &v);
    expr_text(text.c_str());
    if (size < 120) {
        int h = ndx_create("EX", text.c_str());
        if (h >= 0) {
            db_top();
            db_skip(1);
        }
        ndx_select(-1);
    }
    return 0;
}
