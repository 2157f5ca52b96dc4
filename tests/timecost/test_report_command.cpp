// `timecost report NAME`: every report from the command line writes, byte
// for byte, what the same report run from the main menu sends to the
// printer, on the example set and on a generated set of several pages; the
// range and page length given on the command line stand in for the options
// record's.
#include "fixture.h"
#include "report_options.h"

#include "app/report_cli.h"
#include "platform/cp437.h"

#include <fstream>
#include <random>
#include <sstream>

namespace {

using rtest::read_file;

void set_options(int from, int to, int page, int reptype) {
    rtest::set_report_options(tc.options_table, tc.options, from, to, page, reptype);
}

std::string printer_bytes(int (*routine)(int), int from, int to, int page) {
    timecost_open_files();
    set_options(from, to, page, 1);
    plat_script_clear();
    plat_script_text("X"); // leaves the options form
    plat_capture_output(true);
    plat_take_output(4);
    routine(0);
    std::string out = plat_take_output(4);
    plat_capture_output(false);
    db_close_all();
    return out;
}

struct Outcome {
    int status;
    std::string out;
};

Outcome command(std::vector<std::string> args) {
    const std::string path = "command-output";
    std::remove(path.c_str());
    args.insert(args.begin(), "report");
    args.push_back("-o");
    args.push_back(path);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    const int status =
        report_command(static_cast<int>(argv.size()), argv.data(), timecost_report_program());
    return {status, read_file(path)};
}

class ReportCommand : public tcfix::TimecostTest {
  protected:
    void SetUp() override {
        TimecostTest::SetUp();
        plat_capture_output(false);
    }

    void expect_every_report_as_printed(int from, int to, int page) {
        db_close_all();
        const ReportProgram& p = timecost_report_program();
        for (int i = 0; i < p.count; ++i) {
            const ReportEntry& r = p.reports[i];
            SCOPED_TRACE(r.name);
            const std::string printed = printer_bytes(r.routine, from, to, page);
            ASSERT_FALSE(printed.empty());
            timecost_open_files();
            set_options(r.ranged ? from + 3 : from, r.ranged ? to - 3 : to, page + 2, 0);
            db_close_all();
            std::vector<std::string> args = {r.name, "--page-lines", std::to_string(page)};
            if (r.ranged)
                args.insert(args.end(),
                            {"--from", std::to_string(from), "--to", std::to_string(to)});
            std::vector<std::string> cp437 = args;
            cp437.insert(cp437.end(), {"--encoding", "cp437"});
            const Outcome raw = command(cp437);
            EXPECT_EQ(raw.status, 0);
            EXPECT_EQ(raw.out, printed);
            const Outcome utf8 = command(args);
            EXPECT_EQ(utf8.status, 0);
            EXPECT_EQ(utf8.out, plat_cp437_to_utf8(printed, "\r\n\f"));
        }
    }
};

TEST_F(ReportCommand, EveryReportOnTheExampleSetIsWhatThePrinterGets) {
    const std::string example = COSTREL_BINARY_DIR "/data/example/timecost/";
    for (const char* f :
         {"TIME1.DBF", "TIM1.NDX", "TIME2.DBF", "TIM2.NDX", "TIM3.NDX", "TIME3.DBF", "TIM4.NDX"})
        std::filesystem::copy_file(example + f, f);
    timecost_open_files();
    expect_every_report_as_printed(2, 5, 20);
}

// Several pages of every report: employees without a TIME3 record, number
// 0 in both groupings, a range that cuts groups off at both ends.
TEST_F(ReportCommand, EveryReportOnAGeneratedSetIsWhatThePrinterGets) {
    std::mt19937 rng(24);
    std::vector<std::string> refs;
    for (int i = 0; i < 250; ++i)
        refs.push_back("T" + std::to_string(1000 + i));
    std::vector<tcfix::TimeRow> times;
    for (int i = 0; i < 250; ++i) {
        const double hours = static_cast<double>(rng() % 1000) / 100;
        times.push_back({refs[i].c_str(), "20260301", static_cast<int>(rng() % 12),
                         static_cast<int>(rng() % 9), hours, hours * 21.5, hours * 48.25});
    }
    build({{1, "Generated Hours", 0, 0, 20, 0, 0}}, times,
          {{1, "Tom \x82t\x82", 20, 45}, {3, "Jean", 22.5, 50}, {7, "Sam", 18, 40}});
    expect_every_report_as_printed(1, 10, 17);
}

} // namespace
