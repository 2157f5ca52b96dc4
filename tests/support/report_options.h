// What the report tests of both programs share: a file's whole contents, and
// the options record (record 1 of the options table) set as a report will
// read it. Header only: the options fields are the application layer's,
// which the programs' tests link and test_support does not.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/report.h"
#include "dbase/dbase.h"

namespace rtest {

// jobcost's example tables (as the build makes them) copied into the
// current folder over whatever is there.
inline void copy_jobcost_example() {
    const std::string example = COSTREL_BINARY_DIR "/data/example/jobcost/";
    for (const char* f :
         {"OPTION4.DBF", "OPT4.NDX", "WIP1.DBF", "WIP2.NDX", "WIP3.NDX", "WIP4.NDX", "WIP5.NDX",
          "NAMES4.DBF", "NAM41.NDX", "NAM42.NDX", "NAM43.NDX", "NAM44.NDX"})
        std::filesystem::copy_file(example + f, f,
                                   std::filesystem::copy_options::overwrite_existing);
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Range, page length and report type as given, no pauses.
inline void set_report_options(int table, const OptionsFields& options, int from, int to,
                               int page, int reptype) {
    db_select(table);
    db_go(1);
    fld_put_double(options.from_number, from);
    fld_put_double(options.to_number, to);
    fld_put_double(options.page, page);
    fld_put_double(options.pause, 0);
    fld_put_double(options.reptype, reptype);
    db_write(1);
    db_flush(-1);
}

} // namespace rtest
