// Each program started in a copy of its example folder with one file
// missing, empty, cut short or foreign. The program must report the damage
// in the error window and carry on: the scripted keys answer the error
// windows, the main menu shows, every menu entry is run in turn, and Quit
// ends the program with status 0. Each run is a child process (driver.h),
// so a crash or a hang fails the case instead of the test program.
#include "driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using robust::Program;

namespace {

enum class Damage {
    none,          // the folder as supplied
    remove,        // the file is missing
    empty,         // zero length
    cut_header,    // cut in the middle of the table's header
    cut_record,    // cut in the middle of a record
    text_file,     // a text file under the table's name
    foreign_index, // another table's index under this index's name
};

struct Case {
    const char* label;
    Program program;
    const char* file; // the file damaged
    Damage damage;
    const char* donor; // foreign_index: the index copied over `file`
    const char* error; // the error number the window must show, "" any; nullptr: no error
                       // window may show at all (the sound folder)
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.label;
}

struct Menu {
    const char* title;
    int entries; // selectable entries, Quit last
};

Menu menu_of(Program p) {
    return p == Program::jobcost ? Menu{"Costrel v4a", 14} : Menu{"Hourlet v1a", 11};
}

const Case kCases[] = {
    {"jobcost_sound", Program::jobcost, "", Damage::none, nullptr, nullptr},
    {"jobcost_wip_missing", Program::jobcost, "WIP1.DBF", Damage::remove, nullptr, "120"},
    {"jobcost_options_missing", Program::jobcost, "OPTION4.DBF", Damage::remove, nullptr, "120"},
    {"jobcost_names_missing", Program::jobcost, "NAMES4.DBF", Damage::remove, nullptr, "120"},
    {"jobcost_index_missing", Program::jobcost, "WIP3.NDX", Damage::remove, nullptr, "120"},
    {"jobcost_wip_empty", Program::jobcost, "WIP1.DBF", Damage::empty, nullptr, "200"},
    {"jobcost_wip_cut_in_header", Program::jobcost, "WIP1.DBF", Damage::cut_header, nullptr, ""},
    {"jobcost_wip_cut_in_record", Program::jobcost, "WIP1.DBF", Damage::cut_record, nullptr, ""},
    {"jobcost_options_cut_in_record", Program::jobcost, "OPTION4.DBF", Damage::cut_record, nullptr,
     ""},
    {"jobcost_wip_text_file", Program::jobcost, "WIP1.DBF", Damage::text_file, nullptr, "200"},
    {"jobcost_foreign_index", Program::jobcost, "WIP2.NDX", Damage::foreign_index, "NAM41.NDX", ""},
    {"jobcost_index_empty", Program::jobcost, "NAM42.NDX", Damage::empty, nullptr, ""},
    {"timecost_sound", Program::timecost, "", Damage::none, nullptr, nullptr},
    {"timecost_time_missing", Program::timecost, "TIME2.DBF", Damage::remove, nullptr, "120"},
    {"timecost_options_missing", Program::timecost, "TIME1.DBF", Damage::remove, nullptr, "120"},
    {"timecost_index_missing", Program::timecost, "TIM3.NDX", Damage::remove, nullptr, "120"},
    {"timecost_time_empty", Program::timecost, "TIME2.DBF", Damage::empty, nullptr, "200"},
    {"timecost_time_cut_in_header", Program::timecost, "TIME2.DBF", Damage::cut_header, nullptr,
     ""},
    {"timecost_time_cut_in_record", Program::timecost, "TIME2.DBF", Damage::cut_record, nullptr,
     ""},
    {"timecost_time_text_file", Program::timecost, "TIME2.DBF", Damage::text_file, nullptr, "200"},
    {"timecost_foreign_index", Program::timecost, "TIM2.NDX", Damage::foreign_index, "TIM1.NDX",
     ""},
    {"timecost_index_empty", Program::timecost, "TIM4.NDX", Damage::empty, nullptr, ""},
    {"timecost_employees_missing", Program::timecost, "TIME3.DBF", Damage::remove, nullptr, "120"},
    {"timecost_employees_cut_in_record", Program::timecost, "TIME3.DBF", Damage::cut_record,
     nullptr, ""},
};

unsigned get16(const std::string& s, size_t at) {
    return unsigned(static_cast<unsigned char>(s[at])) |
           unsigned(static_cast<unsigned char>(s[at + 1])) << 8;
}

void damage(const fs::path& folder, const Case& c) {
    const fs::path file = folder / c.file;
    std::string bytes;
    if (c.damage == Damage::none) return;
    if (fs::exists(file)) {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto write = [&](const std::string& content) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << content;
    };
    switch (c.damage) {
    case Damage::none:
        break;
    case Damage::remove:
        fs::remove(file);
        break;
    case Damage::empty:
        write("");
        break;
    case Damage::cut_header:
        // Past the first field descriptor, before the header's end.
        ASSERT_GT(get16(bytes, 8), 64u + 16u);
        write(bytes.substr(0, 64 + 16));
        break;
    case Damage::cut_record: {
        const size_t header = get16(bytes, 8), length = get16(bytes, 10);
        const size_t records = (bytes.size() - header) / length;
        const size_t cut = header + length * (records > 2 ? 2 : 0) + length / 2;
        ASSERT_LT(cut, bytes.size());
        write(bytes.substr(0, cut));
        break;
    }
    case Damage::text_file:
        write("REF,PROJ_NO,DATE\r\nA1,1,19910101\r\nThis is not a table.\r\n");
        break;
    case Damage::foreign_index:
        fs::copy_file(folder / c.donor, file, fs::copy_options::overwrite_existing);
        break;
    }
}

// Keys that answer every error window and every key wait of an action
// without doing anything on the main menu, where X is not an entry's letter.
// A report over a table whose index is missing walks it in record order
// and pauses far more often than over the sound folder, hence so many.
void answer(std::vector<int>& keys, int n = 400) {
    keys.insert(keys.end(), size_t(n), 'X');
}

// Start-up's error windows answered, then each entry but Quit run from a
// menu built afresh (its bar on the first entry), then Quit.
std::vector<int> every_entry(const Menu& m) {
    std::vector<int> keys;
    answer(keys);
    for (int entry = 0; entry < m.entries; ++entry) {
        keys.insert(keys.end(), size_t(entry), 0x5000); // Down
        keys.push_back(13);
        if (entry + 1 < m.entries) answer(keys);
    }
    return keys;
}

std::vector<std::string> split_screens(const std::string& log) {
    std::vector<std::string> screens;
    size_t start = 0, end;
    while ((end = log.find("\n\f\n", start)) != std::string::npos) {
        screens.push_back(log.substr(start, end - start));
        start = end + 3;
    }
    return screens;
}

class BadFolder : public ::testing::TestWithParam<Case> {};

TEST_P(BadFolder, ReportsCarriesOnAndQuits) {
    const Case& c = GetParam();
    const std::string scratch = robust::make_scratch("bad-folder");
    ASSERT_FALSE(scratch.empty());
    const std::string data =
        std::string(COSTREL_BINARY_DIR) + "/data/example/" + robust::program_name(c.program);
    ASSERT_TRUE(robust::copy_folder(data, scratch)) << data;
    damage(scratch, c);
    if (HasFatalFailure()) return;

    robust::RunOptions options;
    options.child = robust::child_program(ROBUST_CHILD_DIR, c.program);
    options.program = c.program;
    options.folder = scratch;
    options.screens_file = scratch + "/screens.log";
    const Menu menu = menu_of(c.program);
    const std::vector<int> keys = every_entry(menu);
    const robust::RunResult r = robust::run_program(options, keys);

    EXPECT_TRUE(r.ok()) << r.describe();
    // Quit took the last key: no action swallowed keys meant for the menu
    // and the program did not run on into Esc past the script.
    EXPECT_EQ(r.keys_read, long(keys.size())) << "the run lost its way through the menu";

    std::ifstream in(options.screens_file, std::ios::binary);
    const std::vector<std::string> screens =
        split_screens(std::string(std::istreambuf_iterator<char>(in), {}));
    size_t first_error = screens.size();
    for (size_t i = 0; i < screens.size() && first_error == screens.size(); ++i)
        if (screens[i].find("Error Number:") != std::string::npos) first_error = i;
    if (!c.error) {
        EXPECT_EQ(first_error, screens.size()) << "an error window on the sound folder:\n"
                                               << screens[first_error];
    } else {
        ASSERT_LT(first_error, screens.size()) << "no error window was shown";
        if (*c.error) {
            // The number stands right-aligned in 7 characters after the label.
            const std::string label =
                "Error Number:" + std::string(7 - std::strlen(c.error), ' ') + c.error;
            bool shown = false;
            for (const auto& s : screens)
                shown = shown || s.find(label) != std::string::npos;
            EXPECT_TRUE(shown) << "no window showing \"" << label << "\"; the first error window:\n"
                               << screens[first_error];
        }
    }
    // The main menu comes up (after the start-up errors, if any).
    bool menu_shown = false;
    for (size_t i = first_error == screens.size() ? 0 : first_error; i < screens.size(); ++i)
        menu_shown = menu_shown || screens[i].find(menu.title) != std::string::npos;
    EXPECT_TRUE(menu_shown) << "the main menu was never shown";

    // The damage did not spread: with the damaged file put back as supplied,
    // every table and index is sound (nothing was written into another
    // table's index, no sound file was cut or rewritten wrongly).
    if (c.damage != Damage::none)
        fs::copy_file(fs::path(data) / c.file, fs::path(scratch) / c.file,
                      fs::copy_options::overwrite_existing);
    std::vector<std::string> problems;
    EXPECT_TRUE(robust::check_folder(c.program, scratch, &problems))
        << "unsound after the run, with " << (*c.file ? c.file : "nothing") << " put back:\n"
        << ::testing::PrintToString(problems);

    if (std::getenv("ROBUST_KEEP"))
        std::printf("kept: %s\n", scratch.c_str());
    else if (!HasFailure())
        robust::remove_folder(scratch);
    else
        std::printf("the folder of the failed run is kept: %s\n", scratch.c_str());
}

INSTANTIATE_TEST_SUITE_P(robust, BadFolder, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.label);
                         });

} // namespace
