// The job-costing reports as the command line names them.
#include "jobcost/jobcost.h"

#include <iterator>

namespace jobcost {

namespace {

// The columns are each report's widest printer line.
const ReportEntry kReports[] = {
    {"project-analysis", "Work in Progress Analysis", project_analysis, 114, true, false},
    {"project-summary", "Work in Progress Summary", project_summary, 88, true, false},
    {"cost-analysis", "Cost No order Analysis", cost_analysis, 104, true, false},
    {"cost-summary", "Cost No order Summary", cost_summary, 75, true, false},
    {"supplier-analysis", "Supplier no order Analysis", supplier_analysis, 78, true, false},
    {"supplier-summary", "Supplier order Summary", supplier_summary, 75, true, false},
    {"names", "Names in name order", names_by_name, 41, false, false},
    {"names-by-number", "Names in number order", names_by_number, 41, false, false},
    {"transactions", "Transactions in reference order", transactions_by_reference, 87, false,
     false},
    {"budget", "Budget against actual (command line only)", budget_report, 102, true, true},
};

} // namespace

// Ties the rows of kReports to the start-up routine. The row count comes from std::size, now 10,
// so a report added to or taken from the table needs no change here. jobcost_start is only handed
// over, not called, so asking for this description opens no tables.
const ReportProgram& jobcost_report_program() {
    static const ReportProgram program = {"jobcost", kReports,
                                          static_cast<int>(std::size(kReports)), jobcost_start};
    // The reference stays good after the return because the object is static; as a plain local it
    // would dangle. Every call gives the same object.
    return program;
}

} // namespace jobcost
