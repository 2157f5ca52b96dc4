// Fuzzes dbutil's reader of FoxPro, Visual FoxPro and dBASE IV tables: the
// input is a table and its memo file (the first two bytes give the table's
// length, the rest after it is the memo file), its version byte made one of
// the four the reader takes; the table is checked and every value of every
// record read.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "../tools/dbutil/dialects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    if (size < 3) return 0;
    size_t split = size_t(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
    if (split > size) split = size;
    std::vector<uint8_t> table(data, data + split);
    if (!table.empty()) {
        static const uint8_t kVersions[] = {0x30, 0x31, 0xF5, 0x8B};
        table[0] = kVersions[table[0] % 4];
    }
    const bool dbase4 = !table.empty() && table[0] == 0x8B;
    std::remove("T.DBT");
    std::remove("T.FPT");
    fuzz_write("T.DBF", table.data(), table.size());
    fuzz_write(dbase4 ? "T.DBT" : "T.FPT", data + split, size - split);
    std::vector<std::string> problems;
    dialect_check("T", &problems);
    if (auto src = open_dialect("T")) {
        Cell c;
        for (int n = 0; n < 10000 && src->next() == 1; ++n)
            for (size_t i = 0; i < src->fields.size(); ++i)
                if (!src->cell(int(i), &c)) break;
    }
    return 0;
}
