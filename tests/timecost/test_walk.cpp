// The report walk over a damaged index: a skip that fails ends the walk with
// the failure reported, and the report closes as over the records it read.
#include "fixture.h"

#include "dbase/error_hook.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

std::vector<int> reported;

// Records each failure; a walk that hands on the same record again after a
// failed skip would report without end, so the test ends there.
int record_error(int number, const char* const*, int) {
    reported.push_back(number);
    if (reported.size() > 1000) {
        ADD_FAILURE() << "the walk goes on after its skips fail";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    return 27;
}

uint32_t get32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// 60 time records of employees 1-3, appended in TIM3 order (employee, then
// date), so that the first n records are the first n keys of TIM3.
std::vector<tcfix::TimeRow> time_rows(int n) {
    static std::vector<std::string> texts;
    texts.clear();
    texts.reserve(120);
    std::vector<tcfix::TimeRow> rows;
    for (int i = 0; i < n; ++i) {
        char ref[16], date[16];
        std::snprintf(ref, sizeof ref, "R%02d", i);
        std::snprintf(date, sizeof date, "202603%02d", i % 20 + 1);
        texts.push_back(ref);
        texts.push_back(date);
    }
    for (int i = 0; i < n; ++i)
        rows.push_back(
            {texts[2 * i].c_str(), texts[2 * i + 1].c_str(), 1, 1 + i / 20, 1.5, 15.0, 30.0});
    return rows;
}

const std::vector<tcfix::OptionsRow> kOptions = {{1, "ACME Timesheets Ltd.", 0, 99, 60, 0, 1}};
const std::vector<tcfix::EmployeeRow> kEmployees = {{1, "Alice Archer", 10.00, 20.00},
                                                    {2, "Bob Brown", 10.00, 20.00},
                                                    {3, "Carol Cole", 10.00, 20.00}};

class ReportWalk : public tcfix::TimecostTest {
  protected:
    std::string employee_analysis_stream() {
        plat_script_text("X");
        employee_analysis(0);
        return plat_take_output(4);
    }
};

TEST_F(ReportWalk, ADamagedIndexBlockEndsTheEmployeeAnalysisWithTheErrorReported) {
    constexpr int kRecords = 60;
    build(kOptions, time_rows(kRecords), kEmployees);
    db_close_all();

    // TIM3's root is a branch over several leaves; the count of its last
    // leaf is made larger than a block can hold.
    std::fstream ndx("TIM3.NDX", std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[512], root[512], leaf[512];
    ASSERT_TRUE(ndx.read(reinterpret_cast<char*>(header), 512));
    const uint32_t root_block = get32(header);
    const uint16_t entry_size = get16(header + 18);
    ndx.seekg(std::streamoff(root_block) * 512);
    ASSERT_TRUE(ndx.read(reinterpret_cast<char*>(root), 512));
    const uint32_t branches = get32(root);
    ASSERT_GE(branches, 1u);
    const uint32_t last_leaf = get32(root + 4 + branches * entry_size);
    ASSERT_NE(last_leaf, 0u) << "the root is a leaf";
    ndx.seekg(std::streamoff(last_leaf) * 512);
    ASSERT_TRUE(ndx.read(reinterpret_cast<char*>(leaf), 512));
    const int walked = kRecords - static_cast<int>(get32(leaf));
    ASSERT_GT(walked, 0);
    const unsigned char too_many[4] = {0xFF, 0xFF, 0, 0};
    ndx.seekp(std::streamoff(last_leaf) * 512);
    ndx.write(reinterpret_cast<const char*>(too_many), 4);
    ndx.close();
    timecost_open_files();

    reported.clear();
    const DbErrorHook previous = db_set_error_hook(record_error);
    const std::string damaged = employee_analysis_stream();
    db_set_error_hook(previous);
    EXPECT_EQ(reported, (std::vector<int>{320}));

    // The same report over the records the walk read before the damaged
    // block, in a sound set of tables.
    db_close_all();
    std::filesystem::create_directory("sound");
    std::filesystem::current_path("sound");
    build(kOptions, time_rows(walked), kEmployees);
    EXPECT_EQ(damaged, employee_analysis_stream());
}

} // namespace
