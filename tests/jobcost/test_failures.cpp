// Start-up and the actions when files are missing or damaged, and a printer
// that fails: every failure is reported, and every action still returns to
// the menu.
#include "fixture.h"

#include "screen.h"

#include "dbase/error_hook.h"
#include "toolkit/g4key.h"

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace {

std::vector<int> reported;

int record_error(int number, const char* const*, int) {
    reported.push_back(number);
    return 27;
}

int (*const kActions[])(int) = {
    project_analysis, cost_analysis,     supplier_analysis,
    project_summary,  cost_summary,      supplier_summary,
    names_by_name,    names_by_number,   transactions_by_reference,
    options_action,   wip_browse_action, names_browse_action,
    reindex_action,
};

void run_every_action() {
    for (auto action : kActions) {
        plat_script_clear();
        plat_script_keys({'X', 'X'});
        plat_capture_output(true);
        action(0);
        plat_take_output(1);
        plat_take_output(4);
        plat_capture_output(false);
    }
    plat_script_clear();
}

const std::vector<fixture::OptionRow> kOptions = {{1, "Tester", 0, 9999, 60, 0, 1}};
const std::vector<fixture::WipRow> kWip = {{"A1", 1, "19910101", 1, 1, 0, 1, 1, 0, 3, 4}};
const std::vector<fixture::NameRow> kNames = {{"One", 1, 3, 4}};

TEST(MissingFiles, StartUpReportsEachMissingTableAndEveryActionReturns) {
    fixture::make_data(kOptions, kWip, kNames); // the engine and windows start here
    db_close_all();
    const auto empty = std::filesystem::current_path() / "empty";
    std::filesystem::create_directories(empty);
    std::filesystem::current_path(empty);

    reported.clear();
    const DbErrorHook previous = db_set_error_hook(record_error);
    jobcost_open_files();
    // The three tables are reported missing; their indexes and fields are
    // not tried against some other table.
    EXPECT_EQ(reported, (std::vector<int>{120, 120, 120}));
    EXPECT_EQ(jc.wip_table, -1);
    EXPECT_EQ(jc.wip3, -1);

    run_every_action();
    EXPECT_FALSE(reported.empty());
    db_set_error_hook(previous);
}

TEST(MissingFiles, AMissingNamesTableMakesEveryNameNotFound) {
    fixture::make_data(kOptions, kWip, kNames);
    db_close_all();
    std::filesystem::remove("NAMES4.DBF");
    reported.clear();
    const DbErrorHook previous = db_set_error_hook(record_error);
    jobcost_open_files();
    db_set_error_hook(previous);
    EXPECT_EQ(reported, (std::vector<int>{120}));

    fixture::fix_clock();
    plat_script_keys({'X'});
    plat_capture_output(true);
    project_summary(0);
    const std::string out = plat_take_output(4);
    plat_capture_output(false);
    const std::string line =
        fixture::Line().at(1, " Not found ????     ").at(22, "       1").at(31, "       1");
    EXPECT_NE(out.find("\r\n" + line), std::string::npos) << out;
}

TEST(DamagedFiles, ADamagedIndexIsReportedAndTheOthersStillWork) {
    fixture::make_data(kOptions, kWip, kNames);
    db_close_all();
    {
        std::ofstream f("WIP3.NDX", std::ios::binary | std::ios::trunc);
        f << "this is not an index";
    }
    reported.clear();
    const DbErrorHook previous = db_set_error_hook(record_error);
    jobcost_open_files();
    EXPECT_FALSE(reported.empty());
    EXPECT_EQ(jc.wip3, -1);
    EXPECT_GE(jc.wip4, 0);
    run_every_action();
    db_set_error_hook(previous);

    // The cost summary's index is sound and its report is complete.
    fixture::fix_clock();
    plat_script_keys({'X'});
    plat_capture_output(true);
    cost_summary(0);
    const std::string out = plat_take_output(4);
    plat_capture_output(false);
    EXPECT_NE(out.find("\r\n    3 "), std::string::npos) << out;
    EXPECT_NE(out.find("Grand Totals"), std::string::npos);
}

// The menu's Reindex mends an index cut short and one whose root is out of
// range (start-up reported both), from the key expressions in their
// headers, and still rebuilds the other indexes; the mended ones are sound.
TEST(DamagedFiles, ReindexMendsIndexesWithAReadableKeyExpression) {
    std::vector<std::string> refs;
    for (int i = 0; i < 300; ++i)
        refs.push_back("R" + std::to_string(i));
    std::vector<fixture::WipRow> wip;
    for (int i = 0; i < 300; ++i)
        wip.push_back({refs[size_t(i)].c_str(), i % 7 + 1, "19910101", double(i % 5 + 1), 1, 0, 1,
                       1, 0, i % 3 + 1, 4});
    fixture::make_data(kOptions, wip, kNames);
    db_close_all();
    {
        std::string s;
        {
            std::ifstream f("WIP3.NDX", std::ios::binary);
            s.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        ASSERT_GT(s.size(), 4u * 512);
        s.resize(s.size() - 2 * 512); // cut short
        std::ofstream("WIP3.NDX", std::ios::binary | std::ios::trunc) << s;
    }
    {
        std::fstream f("WIP4.NDX", std::ios::binary | std::ios::in | std::ios::out);
        const char root[4] = {char(0xF0), 0, 0, 0}; // block 240 of a shorter file
        f.write(root, 4);
    }
    reported.clear();
    const DbErrorHook previous = db_set_error_hook(record_error);
    jobcost_open_files();
    EXPECT_EQ(reported, (std::vector<int>{320, 320}));
    EXPECT_EQ(jc.wip3, -1);
    EXPECT_EQ(jc.wip4, -1);
    reported.clear();
    plat_script_keys({'R', 13, 27});
    jobcost_main_menu();
    EXPECT_EQ(reported, std::vector<int>{});
    db_set_error_hook(previous);
    db_close_all();
    std::vector<std::string> problems;
    EXPECT_EQ(db_check("WIP1", {"WIP2", "WIP3", "WIP4", "WIP5"}, &problems, nullptr), 0)
        << (problems.empty() ? "" : problems[0]);
}

std::vector<std::string> g_screens; // the screen at each key read

void keep_screen() {
    g_screens.push_back(plat_screen_text());
}

// A printer that fails is shown once, in the error window with the
// destination and the reason; the report runs to its end and leaves the
// screen as a report to a working printer does.
TEST(Printer, AFailureIsShownOnceAndTheReportEndsAsWithAWorkingPrinter) {
    fixture::make_data(kOptions, kWip, kNames);
    plat_set_key_wait_hook(keep_screen);
    auto run = [](const std::string& prn, std::vector<int> keys) {
        setenv("PRN", prn.c_str(), 1);
        g_screens.clear();
        plat_script_clear();
        keys.push_back('#');
        plat_script_keys(keys);
        project_analysis(0);
        unsetenv("PRN");
        EXPECT_EQ(g4key(), '#') << prn;
        return plat_screen_text();
    };
    const std::string working = run("printed.txt", {'X'});
    ASSERT_TRUE(std::filesystem::exists("printed.txt"));

    struct Case {
        std::string prn;
        int error;
        std::string reason;
    } cases[] = {
        {"missing/PRN.TXT", 120, "No such file or directory"},
        {"/dev/full", 160, "No space left on device"},
        {"|false", 160, "the command ended with exit status 1"},
        {"|cat > /dev/full", 160, "cat: write error: No space left on device"},
    };
    for (const Case& c : cases) {
        const std::string after = run(c.prn, {'X', ' '});
        std::vector<std::string> shown;
        for (const std::string& screen : g_screens)
            if (screen.find("Error Number:") != std::string::npos)
                shown.push_back(screen_shown(screen));
        // The whole-screen error window, its lines at column 10 from row 1.
        const std::string message = c.error == 120 ? "Opening File" : "Writing to File";
        const std::string window = "\n"
                                   "          Error Number:    " + std::to_string(c.error) + "\n"
                                   "\n"
                                   "          " + message + "\n"
                                   "          Printer: " + c.prn + "\n"
                                   "          " + c.reason + "\n"
                                   "\n"
                                   "          Press a key ...\n";
        EXPECT_EQ(shown, std::vector<std::string>{screen_picture(window.c_str())}) << c.prn;
        EXPECT_EQ(after, working) << c.prn;
    }
    plat_set_key_wait_hook(nullptr);
}

// Standard output piped to a reader that has gone (`jobcost | head`): a
// screen report of many pages stops walking, waits for no key and returns;
// the program goes on. Run in a child process, whose standard output is
// such a pipe. Exit 0, or 1 when a key was waited for, 2 when the walk went
// through the whole table.
int report_into_closed_pipe() {
    std::vector<fixture::WipRow> wip;
    for (int i = 0; i < 40; ++i)
        wip.push_back({"R", 1, "19910101", 1, 1, 0, 1, 1, 0, 3, 4});
    fixture::make_data({{1, "Tester", 0, 9999, 3, 0, 0}}, wip, kNames);
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (pipe(fds) != 0) return 9;
    dup2(fds[1], 1);
    close(fds[0]);
    plat_script_clear();
    plat_script_keys({'X', '#'}); // X leaves the options screen
    project_analysis(0);
    if (g4key() != '#') return 1;
    db_select(jc.wip_table);
    return db_eof() ? 2 : 0;
}

TEST(StandardOutput, AReaderThatHasGoneEndsTheReportQuietly) {
    EXPECT_EXIT(std::_Exit(report_into_closed_pipe()), ::testing::ExitedWithCode(0), "");
}

// The printer destination named by PRN receives the report, appended.
TEST(Printer, ReportsAreAppendedToTheFileThatPrnNames) {
    fixture::make_data(kOptions, kWip, kNames);
    const auto file = std::filesystem::current_path() / "out.prn";
    setenv("PRN", file.c_str(), 1);
    for (int i = 0; i < 2; ++i) {
        plat_script_keys({'X'});
        names_by_name(0);
    }
    unsetenv("PRN");
    std::ifstream f(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t count = 0;
    for (size_t at = text.find("Costrel v4a"); at != std::string::npos;
         at = text.find("Costrel v4a", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(text.back(), '\f');
}

} // namespace
