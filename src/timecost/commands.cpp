// The timesheet reports as the command line names them.
#include "timecost/timecost.h"

#include <iterator>

namespace timecost {

namespace {

// The columns are each report's widest printer line.
const ReportEntry kReports[] = {
    {"project-analysis", "PROJECT Analysis", project_analysis, 72, true, false},
    {"project-summary", "PROJECT Summary", project_summary, 52, true, false},
    {"employee-analysis", "Employee  Analysis", employee_analysis, 72, true, false},
    {"employee-summary", "Employee Summary", employee_summary, 42, true, false},
    {"names", "Names in name order", employee_listing, 46, false, false},
};

} // namespace

const ReportProgram& timecost_report_program() {
    static const ReportProgram program = {"timecost", kReports,
                                          static_cast<int>(std::size(kReports)), timecost_start};
    return program;
}

} // namespace timecost
