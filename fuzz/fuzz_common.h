// Shared by the fuzz targets: a scratch directory made current once (so give
// libFuzzer absolute paths for its corpus and artifacts), and an error hook
// that drops the reports (they are expected: the input is hostile).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dbase/dbase.h"
#include "dbase/error_hook.h"

inline int fuzz_quiet(int, const char* const*, int) {
    return 0;
}

inline void fuzz_setup() {
    static bool done = false;
    if (done) return;
    done = true;
    char tmpl[] = "/tmp/costrel-fuzz-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) std::abort();
    db_set_error_hook(fuzz_quiet);
    db_init(3, 8, 50, 1000, 200000);
    db_lock_mode(2);
}

inline void fuzz_write(const char* name, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Walks the current table in its order (bounded), reading every field.
inline void fuzz_walk(int limit) {
    int n = fld_count();
    int steps = 0;
    for (int rc = db_top(); rc == 0 && steps < limit; rc = db_skip(1), ++steps)
        for (int i = 1; i <= n; ++i) {
            FieldRef f = fld_by_number(i);
            (void)fld_str(f);
            (void)fld_double(f);
        }
    db_bottom();
    db_skip(-3);
}
