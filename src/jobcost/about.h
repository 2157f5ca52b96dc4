// What every jobcost deliverable (the program, its manual and its banner)
// says about the program's data in its --help.
#pragma once

namespace jobcost {

// The job-costing program's tables, as the usage names them.
inline constexpr char kTables[] = "OPTION4, WIP1 and NAMES4";

} // namespace jobcost
