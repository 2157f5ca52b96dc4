// What every timecost deliverable (the program, its manual and its banner)
// says about the program's data in its --help.
#pragma once

namespace timecost {

// The timesheet program's tables, as the usage names them.
inline constexpr char kTables[] = "TIME1, TIME2 and TIME3";

} // namespace timecost
