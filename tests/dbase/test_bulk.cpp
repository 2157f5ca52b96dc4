// Appending in bulk: the files come out byte for byte as the slow way makes
// them (each record appended with its index entries, or the records
// appended and the indexes rebuilt), and a bulk append that is dropped or
// killed leaves the table as it was.
#include <signal.h>
#include <sys/wait.h>

#include <random>

#include "dbase/internal.h"
#include "support.h"

using namespace tst;

namespace {

class Bulk : public ScratchDir {
  protected:
    // Wide records (4005 bytes), so that the killed bulk append below has
    // written whole chunks of records beyond the count.
    static void make(const char* name, int index_count) {
        ASSERT_GE(db_create(name, {{"K", 'C', 3990, 0}, {"N", 'N', 6, 1}, {"D", 'D', 8, 0}}), 0);
        const char* exprs[] = {"SUBSTR(K,1,12)", "N", "DTOS(D)+STR(N,6,1)"};
        for (int i = 0; i < index_count; ++i)
            ASSERT_GE(ndx_create((std::string(name) + char('1' + i)).c_str(), exprs[i]), 0);
    }
    static void open(const char* name, int index_count) {
        ASSERT_GE(db_open(name), 0);
        for (int i = 0; i < index_count; ++i)
            ASSERT_GE(ndx_open((std::string(name) + char('1' + i)).c_str()), 0);
    }
    // Rows from the generator: random keys with many repeats.
    static void put_row(std::mt19937& rng) {
        std::string k;
        for (int i = 0; i < 12; ++i)
            k += char('A' + rng() % 3);
        db_blank();
        fld_put_str(f4ref("K"), k.c_str());
        fld_put_double(f4ref("N"), double(rng() % 2000) / 10 - 50);
        char d[9];
        std::snprintf(d, sizeof d, "%04d%02d%02d", 1990 + int(rng() % 30), 1 + int(rng() % 12),
                      1 + int(rng() % 28));
        fld_put_str(f4ref("D"), d);
    }
    static void append_rows(std::mt19937& rng, int n) {
        for (int i = 0; i < n; ++i) {
            put_row(rng);
            ASSERT_EQ(db_append(), 0);
        }
    }
    static void expect_same_files(const char* a, const char* b, int index_count) {
        EXPECT_EQ(slurp(std::string(a) + ".DBF"), slurp(std::string(b) + ".DBF"));
        for (int i = 0; i < index_count; ++i) {
            std::string na = std::string(a) + char('1' + i) + ".NDX";
            std::string nb = std::string(b) + char('1' + i) + ".NDX";
            EXPECT_EQ(slurp_ndx(na), slurp_ndx(nb)) << na;
            Ndx n = read_ndx(na);
            EXPECT_TRUE(n.problems.empty()) << na << ": " << n.problems[0];
        }
    }
};

// Many records onto few are rebuilt into the indexes; few onto many are
// entered one by one, across chunks of records read back (4 records to a
// chunk here).
TEST_F(Bulk, GivesTheFilesOfTheSlowWay) {
    struct Case {
        int existing, added;
        bool rebuilt;
    };
    const size_t saved = dbi::g_bulk_chunk;
    dbi::g_bulk_chunk = 4 * 4005;
    for (Case c : {Case{0, 700, true}, Case{300, 700, true}, Case{4000, 30, false}}) {
        SCOPED_TRACE(std::to_string(c.existing) + " + " + std::to_string(c.added));
        std::mt19937 ra(c.existing), rb(c.existing);
        make("A", 3);
        make("B", 3);
        db_close_all();
        // Both start with the same records, appended in bulk.
        for (const char* name : {"A", "B"}) {
            open(name, 3);
            ASSERT_EQ(db_bulk_begin(), 0);
            append_rows(name[0] == 'A' ? ra : rb, c.existing);
            ASSERT_EQ(db_bulk_end(1), 0);
            db_close_all();
        }
        open("A", 3);
        ASSERT_EQ(db_bulk_begin(), 0);
        append_rows(ra, c.added);
        EXPECT_EQ(db_reccount(), c.existing); // not counted yet
        ASSERT_EQ(db_bulk_end(1), 0);
        EXPECT_EQ(db_reccount(), c.existing + c.added);
        db_close_all();
        if (c.rebuilt) {
            open("B", 0);
            append_rows(rb, c.added);
            open("B", 3);
            ASSERT_EQ(ndx_reindex(-1), 0);
        } else {
            open("B", 3);
            append_rows(rb, c.added);
        }
        db_close_all();
        expect_same_files("A", "B", 3);
        std::vector<std::string> problems;
        EXPECT_EQ(db_check("A", {"A1", "A2", "A3"}, &problems, nullptr), 0)
            << (problems.empty() ? "" : problems[0]);
    }
    dbi::g_bulk_chunk = saved;
    EXPECT_TRUE(reported().empty());
}

// Dropped, or cut short by a kill, a bulk append leaves the table's records
// and indexes as they were.
TEST_F(Bulk, DroppedOrKilledAddsNothing) {
    make("A", 2);
    std::mt19937 rng(9);
    append_rows(rng, 200);
    db_close_all();
    const std::string dbf = slurp("A.DBF"), n1 = slurp_ndx("A1.NDX"), n2 = slurp_ndx("A2.NDX");

    open("A", 2);
    ASSERT_EQ(db_bulk_begin(), 0);
    append_rows(rng, 900);
    ASSERT_EQ(db_bulk_end(0), 0);
    db_close_all();
    EXPECT_EQ(slurp("A.DBF"), dbf);
    EXPECT_EQ(slurp_ndx("A1.NDX"), n1);
    EXPECT_EQ(slurp_ndx("A2.NDX"), n2);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        db_set_error_hook(nullptr);
        open("A", 2);
        if (db_bulk_begin() != 0) _exit(1);
        std::mt19937 r(1);
        for (int i = 0;; ++i) {
            put_row(r);
            if (db_append() != 0) _exit(1);
            if (i == 2000) (void)!write(ready[1], "x", 1);
        }
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    Dbf before = read_dbf("A.DBF");
    EXPECT_EQ(before.count, 200u);
    EXPECT_EQ(slurp_ndx("A1.NDX"), n1);
    EXPECT_EQ(slurp_ndx("A2.NDX"), n2);
    std::vector<std::string> problems;
    EXPECT_EQ(db_check("A", {"A1", "A2"}, &problems, nullptr), 0)
        << (problems.empty() ? "" : problems[0]);
    // The next append goes where the dropped records were.
    open("A", 2);
    append_rows(rng, 1);
    db_close_all();
    Dbf after = read_dbf("A.DBF");
    ASSERT_EQ(after.count, 201u);
    EXPECT_EQ(after.tail.substr(0, 1), "\x1A");
    for (size_t i = 0; i < 200; ++i)
        EXPECT_EQ(after.records[i], before.records[i]);
    EXPECT_TRUE(reported().empty());
}

} // namespace
