// Tables changed by programs that do not keep our indexes (python3-dbf,
// Perl's XBase, a byte changed by hand): the change is noticed when the
// program opens the tables, or when a report starts on tables it has open,
// the indexes are rebuilt after a notice naming the table, and the report
// reads as it does for the same records written by the engine itself.
// dbutil check, which only reads, names each index out of date until then.
#include "fixture.h"

#include "toolkit/g4key.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

const fixture::OptionRow kPrinter = {1, "J. Smith Contractors", 0, 9999, 60, 0, 1};

const std::vector<fixture::WipRow> kWip = {
    {"A001", 1, "19910825", 1000, 900, 50, 600, 500, 20, 10, 5},
    {"A002", 1, "19910826", 0, 0, 0, 200, 250, 0, 20, 0},
    {"B001", 2, "19910901", 500, 450, 0, 300, 320, 10, 20, 7},
    {"B002", 2, "19910902", 0, 999.99, -1, 100, 90, 0, 30, 5},
    {"Z001", 0, "19910903", 10, 10, 0, 5, 5, 0, 10, 5},
};

const std::vector<fixture::NameRow> kNames = {
    {"Alpha House", 1, 0, 0}, {"Bricks Ltd", 0, 0, 5}, {"Labour", 0, 10, 0},
    {"Materials", 0, 20, 0},  {"Spare", 0, 0, 0},
};

struct Outcome {
    int rc;
    std::string out;
};

Outcome run_shell(const std::string& command) {
    Outcome r{-1, ""};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int status = pclose(p);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

Outcome dbutil_check() {
    return run_shell(std::string(COSTREL_BINARY_DIR) +
                     "/tools/dbutil/dbutil check WIP1 WIP2 WIP3 WIP4 WIP5");
}

// A script for /usr/bin/python3 (where the project's set-up installs dbf).
void python(const std::string& script) {
    std::ofstream("foreign.py") << "import datetime, dbf\n"
                                   "t = dbf.Table('WIP1.DBF')\n"
                                   "t.open(mode=dbf.READ_WRITE)\n"
                                << script << "t.close()\n";
    Outcome r = run_shell("/usr/bin/python3 foreign.py");
    ASSERT_EQ(r.rc, 0) << r.out;
}

void perl(const std::string& script) {
    std::ofstream("foreign.pl") << "use XBase;\n"
                                   "my $t = XBase->new('WIP1.DBF') or die XBase->errstr;\n"
                                << script << "$t->close;\n";
    Outcome r = run_shell("perl foreign.pl");
    ASSERT_EQ(r.rc, 0) << r.out;
}

// Records 1 and 2 swapped by hand, as a program that sorts the table does.
void swap_first_two() {
    std::ifstream in("WIP1.DBF", std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const size_t hdr = uint8_t(s[8]) | uint8_t(s[9]) << 8, rl = uint8_t(s[10]) | uint8_t(s[11])
                                                                                     << 8;
    std::swap_ranges(s.begin() + long(hdr), s.begin() + long(hdr + rl), s.begin() + long(hdr + rl));
    std::ofstream("WIP1.DBF", std::ios::binary | std::ios::in | std::ios::out) << s;
}

// The project summary on the printer; the options browser is left with X,
// then `keys` are read, and the screens at each key read are kept.
std::vector<std::string> screens;
void keep_screen() {
    screens.push_back(plat_screen_text());
}
std::string summary_printed(std::vector<int> keys = {}) {
    fixture::fix_clock();
    plat_script_clear();
    plat_script_keys({'X'});
    plat_script_keys(keys);
    plat_script_keys({'#'});
    plat_capture_output(true);
    project_summary(0);
    std::string out = plat_take_output(4);
    plat_capture_output(false);
    EXPECT_EQ(g4key(), '#') << "the report did not read exactly the keys given";
    return out;
}

// The notice, in the error window: whole screen.
std::string notice_screen() {
    std::vector<std::string> rows(25, std::string(80, ' '));
    auto at = [&](int r, const std::string& t) { rows[size_t(r)].replace(10, t.size(), t); };
    at(1, "WIP1.DBF was changed by another program, or without its indexes;");
    at(2, "its indexes are rebuilt before they are used.");
    at(4, "Press a key ...");
    std::string s;
    for (size_t i = 0; i < rows.size(); ++i)
        s += rows[i] + (i + 1 < rows.size() ? "\n" : "");
    return s;
}

const std::string kStale =
    "WIP2.NDX is out of date: WIP1.DBF was changed without it; dbutil reindex rebuilds it\n"
    "WIP3.NDX is out of date: WIP1.DBF was changed without it; dbutil reindex rebuilds it\n"
    "WIP4.NDX is out of date: WIP1.DBF was changed without it; dbutil reindex rebuilds it\n"
    "WIP5.NDX is out of date: WIP1.DBF was changed without it; dbutil reindex rebuilds it\n";

struct Case {
    const char* what;
    void (*write)();                   // the other program's change
    std::vector<fixture::WipRow> same; // the same records, as the engine writes them
    long deleted;                      // and the record it marks deleted, or 0
    bool while_open;                   // written while the program has the tables open
};

std::vector<fixture::WipRow> with(std::vector<fixture::WipRow> rows, size_t i, int proj) {
    rows[i].proj = proj;
    return rows;
}

TEST(ForeignWriter, IndexesAreRebuiltBeforeTheReportReadsThem) {
    if (std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1") != 0 ||
        std::system("perl -MXBase -e 1 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-dbf or libdbd-xbase-perl is not installed: scripts/check-tools.sh "
                        "(make tools, as root) installs them";
    std::vector<fixture::WipRow> appended = kWip;
    appended.push_back({"C001", 2, "19910905", 0, 5000, 0, 0, 0, 0, 20, 5});
    std::vector<fixture::WipRow> swapped = kWip;
    std::swap(swapped[0], swapped[1]);
    const Case cases[] = {
        {"python3-dbf appends a record",
         [] {
             python(
                 "t.append(('C001', 2, datetime.date(1991, 9, 5), 0, 5000, 0, 0, 0, 0, 20, 5))\n");
         },
         appended, 0, false},
        {"python3-dbf changes record 1's project number from 1 to 2",
         [] { python("with t[0] as r:\n    r.proj_no = 2\n"); }, with(kWip, 0, 2), 0, false},
        {"python3-dbf deletes record 2", [] { python("dbf.delete(t[1])\n"); }, kWip, 2, false},
        {"Perl XBase moves record 5 to project 1",
         [] { perl("$t->update_record_hash(4, 'PROJ_NO' => 1) or die $t->errstr;\n"); },
         with(kWip, 4, 1), 0, false},
        {"records swapped by hand", swap_first_two, swapped, 0, false},
        {"python3-dbf appends while the program has the tables open",
         [] {
             python(
                 "t.append(('C001', 2, datetime.date(1991, 9, 5), 0, 5000, 0, 0, 0, 0, 20, 5))\n");
         },
         appended, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What the report prints for the same records written by the engine.
        fixture::make_data({kPrinter}, c.same, kNames);
        if (c.deleted) {
            db_select(db_open("WIP1"));
            ASSERT_EQ(db_delete(c.deleted), 0);
            db_close_all();
            jobcost_open_files();
        }
        const std::string want = summary_printed();
        db_close_all();

        fixture::make_data({kPrinter}, kWip, kNames);
        screens.clear();
        plat_set_key_wait_hook(keep_screen);
        if (c.while_open) {
            db_unlock(-1); // as at the main menu
            c.write();
            EXPECT_EQ(summary_printed({' '}), want);
        } else {
            db_close_all();
            c.write();
            const std::string dbf_before = run_shell("md5sum WIP1.DBF *.NDX").out;
            Outcome stale = dbutil_check();
            EXPECT_EQ(stale.rc, 1);
            EXPECT_EQ(stale.out, kStale);
            EXPECT_EQ(run_shell("md5sum WIP1.DBF *.NDX").out, dbf_before); // check only looks
            plat_script_clear();
            plat_script_keys({' '});
            jobcost_open_files();
            EXPECT_EQ(summary_printed(), want);
        }
        plat_set_key_wait_hook(nullptr);
        // The notice was shown once, whole.
        EXPECT_EQ(std::count(screens.begin(), screens.end(), notice_screen()), 1);
        db_close_all();
        EXPECT_EQ(dbutil_check().out, "ok\n");
    }
}

// From the command line (no terminal), the notice goes to stderr beside the
// report, which reads the rebuilt indexes.
TEST(ForeignWriter, ReportCommandNamesTheTableOnStderr) {
    if (std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-dbf is not installed: scripts/check-tools.sh (make tools, as "
                        "root) installs it";
    fixture::make_data({kPrinter}, with(kWip, 0, 2), kNames);
    db_close_all();
    const std::string jobcost = std::string(COSTREL_BINARY_DIR) + "/src/jobcost/jobcost";
    const Outcome want = run_shell(jobcost + " report project-summary 2>/dev/null");
    ASSERT_EQ(want.rc, 0) << want.out;

    fixture::make_data({kPrinter}, kWip, kNames);
    db_close_all();
    python("with t[0] as r:\n    r.proj_no = 2\n");
    const Outcome err = run_shell(jobcost + " report project-summary -o summary.txt");
    EXPECT_EQ(err.rc, 0);
    EXPECT_EQ(err.out, "WIP1.DBF was changed by another program, or without its indexes; its "
                       "indexes are rebuilt before they are used.\n");
    std::ifstream in("summary.txt", std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    // The heading carries the time of day: the lines after it are compared.
    auto body = [](const std::string& s) {
        return s.substr(std::min(s.size(), s.find("WORK IN")));
    };
    EXPECT_EQ(body(got.str()), body(want.out));
    EXPECT_EQ(dbutil_check().out, "ok\n");
}

} // namespace
