// Whole-table work as users meet it, through the dbutil program: indexes a
// pack did not name are known to be out of date; a pack killed at any
// moment leaves files that check sound once opened, holding every live
// record and every record another program was told it had saved; programs
// that open the table while a pack runs wait for it and neither undo it nor
// lose their own appends. Reindex mends damaged indexes, goes on past one it
// cannot rebuild, and reports memory that runs out instead of aborting.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <set>
#include <thread>

#include "platform/fileio.h"
#include "support.h"

using namespace tst;

namespace {

std::string dbutil_path() {
    return std::string(COSTREL_BINARY_DIR) + "/tools/dbutil/dbutil";
}

// Starts dbutil with the arguments, its standard output and error going to
// the file named out ("" for /dev/null).
pid_t start_dbutil(const std::vector<std::string>& args, const std::string& out = "") {
    pid_t pid = fork();
    if (pid == 0) {
        int fd =
            ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> argv;
        std::string prog = dbutil_path();
        argv.push_back(prog.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

int finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Outcome {
    int rc;
    std::string out;
};

Outcome dbutil(const std::vector<std::string>& args) {
    int rc = finish(start_dbutil(args, "dbutil.out"));
    return {rc, slurp("dbutil.out")};
}

// A table of n records (ID, NAME, VAL) written byte by byte; every fifth
// record is marked deleted.
void write_table(const std::string& path, int n) {
    std::string h(32, '\0');
    h[0] = 3;
    h[1] = 126;
    h[2] = 1;
    h[3] = 1;
    const std::vector<DbfField> fields = {
        {"ID", 'N', 7, 0}, {"NAME", 'C', 20, 0}, {"VAL", 'N', 8, 2}};
    int reclen = 1;
    for (const auto& f : fields) {
        std::string d(32, '\0');
        std::memcpy(d.data(), f.name.data(), f.name.size());
        d[11] = f.type;
        d[16] = char(f.len);
        d[17] = char(f.dec);
        h += d;
        reclen += f.len;
    }
    h += '\x0d';
    w32(h, 4, uint32_t(n));
    w16(h, 8, uint16_t(h.size()));
    w16(h, 10, uint16_t(reclen));
    std::string body;
    body.reserve(size_t(n) * size_t(reclen) + 1);
    char rec[64];
    for (int i = 1; i <= n; ++i) {
        std::snprintf(rec, sizeof rec, "%c%7d%-20s%8.2f", i % 5 == 0 ? '*' : ' ', i,
                      ("name" + std::to_string((i * 7919) % 1000)).c_str(), (i % 10000) / 100.0);
        body.append(rec, size_t(reclen));
    }
    body += '\x1a';
    spit(path, h + body);
}

// The IDs of the live records, from dbutil export.
std::multiset<long> live_ids(const std::string& table) {
    Outcome e = dbutil({"export", table});
    std::multiset<long> ids;
    size_t pos = e.out.find('\n');
    while (pos != std::string::npos && pos + 1 < e.out.size()) {
        ids.insert(std::strtol(e.out.c_str() + pos + 1, nullptr, 10));
        pos = e.out.find('\n', pos + 1);
    }
    return ids;
}

class Pack : public ScratchDir {};

// A pack that names no index, or only some, moves the table's generation on
// (header bytes 12-13); each index built before it is rebuilt when it is
// next opened by a program, instead of pointing at the records' old places;
// dbutil check reports it out of date and leaves it.
TEST_F(Pack, IndexesNotNamedAreRebuiltWhenNextOpened) {
    write_table("T.DBF", 400);
    ASSERT_EQ(dbutil({"index", "T", "TID", "ID"}).rc, 0);
    ASSERT_EQ(dbutil({"index", "T", "TNAME", "NAME"}).rc, 0);
    Outcome p = dbutil({"pack", "T"});
    ASSERT_EQ(p.rc, 0) << p.out;
    // dbutil names the indexes the pack leaves out of date.
    EXPECT_EQ(p.out, "320 records kept, 80 removed\n"
                     "dbutil: out of date now, as they were not named: TID.NDX TNAME.NDX (rebuilt "
                     "when a program next opens them, or by dbutil reindex T TID TNAME)\n");
    EXPECT_EQ(u16(slurp("T.DBF"), 12), 1);
    ASSERT_GE(db_open("T"), 0);
    ASSERT_GE(ndx_open("TID"), 0);
    EXPECT_EQ(ndx_seek_double(399), 0);
    EXPECT_EQ(db_recno(), 320); // 399 less the 79 deleted before it
    db_close_all();
    Ndx tid = read_ndx("TID.NDX");
    EXPECT_TRUE(tid.problems.empty());
    EXPECT_EQ(tid.entries.size(), 320u);
    EXPECT_EQ(tid.expr, "ID"); // the mark after the expression leaves it as it was
    Outcome c = dbutil({"check", "T", "TID", "TNAME"});
    EXPECT_EQ(c.out, "TNAME.NDX is out of date: it predates the last pack; dbutil reindex "
                     "rebuilds it\n");
    ASSERT_EQ(dbutil({"reindex", "T", "TNAME"}).rc, 0);

    // Naming one: that one is rebuilt by the pack, the other when opened.
    ASSERT_GE(db_open("T"), 0);
    ASSERT_EQ(db_delete(1), 0);
    db_close_all();
    p = dbutil({"pack", "T", "TNAME"});
    ASSERT_EQ(p.rc, 0) << p.out;
    // The delete was made without TNAME open: the pack rebuilds it as it
    // opens it, and says so; TID was out of date already.
    EXPECT_EQ(p.out, "dbutil: T.DBF was changed by another program, or without its indexes; its "
                     "indexes are rebuilt before they are used.\n"
                     "319 records kept, 1 removed\n");
    EXPECT_EQ(u16(slurp("T.DBF"), 12), 2);
    EXPECT_EQ(read_ndx("TNAME.NDX").entries.size(), 319u);
    EXPECT_EQ(read_ndx("TID.NDX").entries.size(), 320u); // not yet opened
    // check only looks: it says so and leaves the file as it is.
    const std::string tid_before = slurp("TID.NDX");
    c = dbutil({"check", "T", "TID", "TNAME"});
    EXPECT_EQ(c.rc, 1);
    EXPECT_EQ(c.out,
              "TID.NDX is out of date: it predates the last pack; dbutil reindex rebuilds it\n");
    EXPECT_EQ(slurp("TID.NDX"), tid_before);
    ASSERT_GE(db_open("T"), 0);
    ASSERT_GE(ndx_open("TID"), 0);
    db_close_all();
    EXPECT_EQ(read_ndx("TID.NDX").entries.size(), 319u);
    EXPECT_EQ(dbutil({"check", "T", "TID", "TNAME"}).out, "ok\n");
    EXPECT_TRUE(reported().empty());
}

// dbutil pack of a table killed (SIGKILL) at a random moment, thirty
// times, while another dbutil appends rows and a third reads the table's
// header. After each kill: the appender has either reported its rows saved
// or failed; dbutil check (which opens the files first, as any program
// would) finds the table and both indexes sound; and the live records are
// exactly those of the table before, plus the rows reported saved.
TEST_F(Pack, KilledAtAnyMomentLosesNothing) {
    // 40,000 records keep make test quick; .ci/run runs the test again on
    // a table ten times as large (COSTREL_PACK_KILL_RECORDS).
    const char* size = std::getenv("COSTREL_PACK_KILL_RECORDS");
    const int n = size ? std::max(1000, std::atoi(size)) : 40000;
    write_table("BIG.DBF", n);
    ASSERT_EQ(dbutil({"index", "BIG", "BIGID", "ID"}).rc, 0);
    ASSERT_EQ(dbutil({"index", "BIG", "BIGNAME", "NAME+STR(ID,7)"}).rc, 0);
    const std::string dbf = slurp("BIG.DBF"), id = slurp("BIGID.NDX"), name = slurp("BIGNAME.NDX");
    std::multiset<long> before;
    for (int i = 1; i <= n; ++i)
        if (i % 5 != 0) before.insert(i);
    auto restore = [&] {
        spit("BIG.DBF", dbf);
        spit("BIGID.NDX", id);
        spit("BIGNAME.NDX", name);
        std::remove("BIG.DBF.pack");
    };
    const std::vector<std::string> pack = {"pack", "BIG", "BIGID", "BIGNAME"};
    // How long a whole pack takes: the kills fall anywhere within it.
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(dbutil(pack).rc, 0);
    const auto whole =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    std::mt19937 rng(12);
    int moved_not_indexed = 0, untouched = 0, finished = 0;
    // Thirty rounds at delays drawn over the whole pack; then, until kills
    // have fallen at least twice in the window between the records moving
    // and the indexes being rebuilt (up to sixty rounds more), kills drawn
    // between the latest delay that left the table untouched and the
    // earliest that found the pack finished: on a loaded machine or in a
    // sanitizer build the phases' shares of the time shift, and the window
    // must still be hit.
    long lo = 0, hi = whole * 11 / 10 + 1;
    for (int round = 0; round < 30 || (moved_not_indexed < 2 && round < 90); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        restore();
        std::string csv = "ID,NAME,VAL\r\n";
        std::multiset<long> added;
        for (int i = 0; i < 20; ++i)
            csv += std::to_string(1000000 + round * 100 + i) + ",late,1.5\r\n";
        spit("rows.csv", csv);
        // Every other round, an appender and a reader start while the pack
        // runs; in the others nothing opens the table before the kill is
        // looked at, to see where it fell.
        const bool aimed = round >= 30;
        const bool others = !aimed && round % 2 == 0;
        pid_t p = start_dbutil(pack);
        long delay = aimed ? lo + long(rng() % uint32_t(std::max(1L, hi - lo)))
                           : long(rng() % uint32_t(whole * 11 / 10 + 1));
        std::this_thread::sleep_for(std::chrono::microseconds(delay / 2));
        pid_t importer = -1, reader = -1;
        if (others) {
            importer =
                start_dbutil({"import", "BIG", "rows.csv", "BIGID", "BIGNAME"}, "import.out");
            reader = start_dbutil({"info", "BIG"});
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay - delay / 2));
        kill(p, SIGKILL);
        finish(p);
        if (!others) {
            std::string journal = slurp("BIG.DBF.pack");
            uint32_t count = u32(slurp("BIG.DBF"), 4);
            bool complete =
                journal.size() > 8 && journal.compare(journal.size() - 8, 8, "CRPACKOK") == 0;
            if (count >= uint32_t(n)) {
                ++untouched;
                lo = std::max(lo, delay);
            } else if (complete) {
                ++moved_not_indexed;
            } else {
                ++finished;
                hi = std::min(hi, delay);
            }
            if (hi <= lo) hi = lo + 1;
        } else {
            int irc = finish(importer);
            finish(reader);
            std::string said = slurp("import.out");
            if (irc == 0) {
                ASSERT_NE(said.find("20 records added"), std::string::npos) << said;
                for (int i = 0; i < 20; ++i)
                    added.insert(1000000 + round * 100 + i);
            }
        }
        // The next program to open the table finishes or drops the pack;
        // a journal of this pack is never refused (set aside as .bad).
        reported().clear();
        ASSERT_GE(db_open("BIG"), 0);
        ASSERT_GE(ndx_open("BIGID"), 0);
        ASSERT_GE(ndx_open("BIGNAME"), 0);
        db_close_all();
        std::string said_on_open;
        for (const Reported& r : reported())
            for (const std::string& l : r.lines)
                said_on_open += std::to_string(r.number) + ": " + l + "\n";
        ASSERT_FALSE(std::filesystem::exists("BIG.DBF.pack.bad")) << said_on_open;
        Outcome c = dbutil({"check", "BIG", "BIGID", "BIGNAME"});
        ASSERT_EQ(c.rc, 0) << c.out;
        ASSERT_FALSE(std::filesystem::exists("BIG.DBF.pack"));
        std::multiset<long> want = before;
        want.insert(added.begin(), added.end());
        const std::multiset<long> got = live_ids("BIG");
        if (got != want) {
            // The whole sets are too long to read in a failure: say which
            // records are missing and which are there too often or unasked.
            std::vector<long> missing, extra;
            std::set_difference(want.begin(), want.end(), got.begin(), got.end(),
                                std::back_inserter(missing));
            std::set_difference(got.begin(), got.end(), want.begin(), want.end(),
                                std::back_inserter(extra));
            std::string say = "missing:";
            for (long id : missing)
                say += " " + std::to_string(id);
            say += "; extra:";
            for (long id : extra)
                say += " " + std::to_string(id);
            FAIL() << say << " (delay " << delay << " us of " << whole << ")\n" << said_on_open;
        }
    }
    std::printf("pack of %d records: %lld us; kills before the records moved %d, after they "
                "moved and before the indexes were rebuilt %d, later %d\n",
                n, (long long)whole, untouched, moved_not_indexed, finished);
    // The window where a killed pack used to leave wrong indexes was hit.
    EXPECT_GE(moved_not_indexed, 2);
}

// Stops the process dead, as a kill does, right after its k-th write to
// the table file (a truncation counts as one), k set before the pack runs.
int g_stop_after = 0;
int g_table_writes = 0;

void stop_after_table_write(const PlatIoEvent& e) {
    if (e.kind != PlatIoKind::Write && e.kind != PlatIoKind::Truncate) return;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", e.fd);
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return;
    target[n] = 0;
    const std::string path(target);
    if (path.size() < 8 || path.compare(path.size() - 8, 8, "/BIG.DBF") != 0) return;
    if (++g_table_writes == g_stop_after) _exit(9);
}

// A pack stopped right after each of its writes to the table in turn
// (records moved in several writes, then the count, the end mark, the
// cut): the next open finishes it, and the table holds each live record
// once, in order, with both indexes sound. Kills fall between writes, not
// on sector boundaries, so this is the state a killed pack leaves most
// often.
TEST_F(Pack, StoppedAfterAnyWriteToTheTableIsFinishedWhenNextOpened) {
    const int n = 100000; // the records kept fill three of the pack's writes
    write_table("BIG.DBF", n);
    ASSERT_EQ(dbutil({"index", "BIG", "BIGID", "ID"}).rc, 0);
    ASSERT_EQ(dbutil({"index", "BIG", "BIGNAME", "NAME+STR(ID,7)"}).rc, 0);
    const std::string dbf = slurp("BIG.DBF"), id = slurp("BIGID.NDX"), name = slurp("BIGNAME.NDX");
    std::vector<long> want;
    for (int i = 1; i <= n; ++i)
        if (i % 5 != 0) want.push_back(i);
    int stopped = 0;
    for (int k = 1;; ++k) {
        SCOPED_TRACE("stopped after table write " + std::to_string(k));
        spit("BIG.DBF", dbf);
        spit("BIGID.NDX", id);
        spit("BIGNAME.NDX", name);
        pid_t pid = fork();
        if (pid == 0) {
            db_set_error_hook(nullptr);
            if (db_open("BIG") < 0 || ndx_open("BIGID") < 0 || ndx_open("BIGNAME") < 0) _exit(1);
            g_stop_after = k;
            plat_set_io_hook(stop_after_table_write);
            _exit(db_pack() == long(want.size()) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        const int rc = WEXITSTATUS(status);
        ASSERT_TRUE(rc == 0 || rc == 9) << rc;
        if (rc == 9) ++stopped;
        reported().clear();
        ASSERT_GE(db_open("BIG"), 0);
        ASSERT_GE(ndx_open("BIGID"), 0);
        ASSERT_GE(ndx_open("BIGNAME"), 0);
        EXPECT_EQ(db_reccount(), long(want.size()));
        std::vector<long> live;
        ndx_select(ndx_find("BIGID"));
        for (int r = db_top(); r == 0 && !db_eof(); r = db_skip(1))
            if (db_deleted() != 1) live.push_back(fld_long(f4ref("ID")));
        db_close_all();
        EXPECT_EQ(live, want);
        for (const Reported& r : reported())
            ADD_FAILURE() << r.number << " " << (r.lines.empty() ? "" : r.lines[0]);
        ASSERT_FALSE(std::filesystem::exists("BIG.DBF.pack"));
        ASSERT_FALSE(std::filesystem::exists("BIG.DBF.pack.bad"));
        std::vector<std::string> problems;
        EXPECT_EQ(db_check("BIG", {"BIGID", "BIGNAME"}, &problems, nullptr), 0)
            << (problems.empty() ? "" : problems[0]);
        if (rc == 0) break; // the pack ran to its end before the k-th write
    }
    // Three writes of records, the count, the end mark and the cut.
    EXPECT_GE(stopped, 6);
}

// Damaged indexes: cut short, a root out of range, a key length that does
// not match the expression, and one whose expression cannot be read. The
// first three are rebuilt from their expressions; the fourth is named, and
// does not stop the others (in any order of the arguments).
TEST_F(Pack, ReindexMendsWhatItCanAndNamesTheRest) {
    write_table("T.DBF", 3000);
    for (const char* ix : {"TA", "TB", "TC", "TD"})
        ASSERT_EQ(dbutil({"index", "T", ix, "NAME+STR(ID,7)"}).rc, 0);
    std::string a = slurp("TA.NDX"), b = slurp("TB.NDX"), c = slurp("TC.NDX"), d = slurp("TD.NDX");
    ASSERT_GT(a.size(), 20u * 512);
    a.resize(a.size() - 10 * 512);             // cut short
    w32(b, 0, u32(b, 4) + 7);                  // root past the end
    w16(c, 12, 3);                             // key length
    std::memcpy(d.data() + 24, "NAME+(((", 9); // no expression left
    spit("TA.NDX", a);
    spit("TB.NDX", b);
    spit("TC.NDX", c);
    spit("TD.NDX", d);
    Outcome r = dbutil({"reindex", "T", "TD", "TA", "TB", "TC"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.out.find("dbutil: TD.NDX was not rebuilt\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("TA.NDX was not"), std::string::npos) << r.out;
    EXPECT_EQ(slurp("TD.NDX"), d);
    Outcome ok = dbutil({"check", "T", "TA", "TB", "TC"});
    EXPECT_EQ(ok.rc, 0) << ok.out;
    EXPECT_EQ(read_ndx("TA.NDX").entries.size(), 3000u);
}

// dbutil reindex of four indexes with less and less memory (ulimit -v):
// never an abort; each index is rebuilt, or reported and left byte for byte
// as it was. (Not under the address sanitizer, which needs its own large
// mappings.)
TEST_F(Pack, ReindexShortOfMemoryReportsAndKeepsTheIndexes) {
    if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer cannot run under ulimit -v";
    write_table("M.DBF", 200000);
    const std::vector<std::string> names = {"MA", "MB", "MC", "MD"};
    for (const auto& ix : names)
        ASSERT_EQ(dbutil({"index", "M", ix, "NAME+STR(ID,7)"}).rc, 0);
    // Each index with two keys swapped, so that a rebuild shows.
    std::vector<std::string> damaged;
    for (const auto& ix : names) {
        std::string s = slurp(ix + ".NDX");
        std::string k = s.substr(512 + 4 + 8, 8);
        std::memcpy(s.data() + 512 + 4 + 8, s.data() + 512 + 4 + 36 + 8, 8);
        std::memcpy(s.data() + 512 + 4 + 36 + 8, k.data(), 8);
        damaged.push_back(s);
    }
    int reported = 0, rebuilt = 0;
    for (int kb : {8000, 16000, 24000, 32000, 40000, 42000, 44000, 48000, 56000, 64000, 200000}) {
        SCOPED_TRACE(std::to_string(kb) + " KB");
        for (size_t i = 0; i < names.size(); ++i)
            spit(names[i] + ".NDX", damaged[i]);
        std::string cmd = "ulimit -v " + std::to_string(kb) + "; exec " + dbutil_path() +
                          " reindex M MA MB MC MD > out.txt 2>&1";
        int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << slurp("out.txt");
        const std::string out = slurp("out.txt");
        for (size_t i = 0; i < names.size(); ++i) {
            const bool failed =
                out.find("dbutil: " + names[i] + ".NDX was not rebuilt") != std::string::npos;
            if (failed) {
                ++reported;
                EXPECT_NE(out.find("error 1000"), std::string::npos) << out;
                EXPECT_EQ(slurp(names[i] + ".NDX"), damaged[i]) << names[i];
            } else {
                ++rebuilt;
                Ndx n = read_ndx(names[i] + ".NDX");
                EXPECT_TRUE(n.problems.empty()) << names[i] << " " << out;
                EXPECT_EQ(n.entries.size(), 200000u) << names[i];
            }
        }
        EXPECT_EQ(WEXITSTATUS(status), out.find("was not rebuilt") != std::string::npos ? 1 : 0);
    }
    EXPECT_GT(reported, 0);
    EXPECT_GT(rebuilt, 0);
}

// A pack by a user who may not write one of its files (the table, or an
// index it rebuilds) changes nothing and leaves nothing to be finished:
// no journal, every file as it was, and the next open, by that user or
// another, finds the table as it was before.
TEST_F(Pack, FileThatCannotBeWrittenChangesNothing) {
    if (::geteuid() != 0 || std::system("command -v setpriv > /dev/null") != 0)
        GTEST_SKIP() << "runs dbutil as another user: needs root and setpriv";
    write_table("T.DBF", 300);
    ASSERT_EQ(dbutil({"index", "T", "TID", "ID"}).rc, 0);
    ASSERT_EQ(dbutil({"index", "T", "TNAME", "NAME"}).rc, 0);
    ASSERT_EQ(::chmod(".", 0777), 0);
    const std::vector<std::string> files = {"T.DBF", "TID.NDX", "TNAME.NDX"};
    auto as_nobody = [](const std::string& args) {
        std::string cmd = "setpriv --reuid=65534 --regid=65534 --clear-groups " + dbutil_path() +
                          " " + args + " > out.txt 2>&1";
        int status = std::system(cmd.c_str());
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp("out.txt")};
    };
    for (const std::string& locked : files) {
        SCOPED_TRACE(locked + " read-only");
        for (const auto& f : files)
            ASSERT_EQ(::chmod(f.c_str(), f == locked ? 0644 : 0666), 0);
        // The files as the pack finds them once opened (an open brings the
        // indexes' stamps up to date with the table's change of mode).
        spit("none.csv", "ID\r\n");
        ASSERT_EQ(dbutil({"import", "T", "none.csv", "TID", "TNAME"}).rc, 0);
        std::map<std::string, std::string> before;
        for (const auto& f : files)
            before[f] = slurp(f);
        Outcome p = as_nobody("pack T TID TNAME");
        EXPECT_EQ(p.rc, 1);
        EXPECT_EQ(p.out, "dbutil: error 160 (Writing to File): " + locked + "\n");
        EXPECT_FALSE(std::filesystem::exists("T.DBF.pack"));
        for (const auto& f : files)
            EXPECT_TRUE(slurp(f) == before[f]) << f << " changed";
        Outcome info = as_nobody("info T");
        EXPECT_EQ(info.rc, 0) << info.out;
        EXPECT_EQ(info.out.substr(0, 24), "T.DBF: 300 records, last") << info.out;
    }
    // Writable again, the pack is done, once.
    for (const auto& f : files)
        ASSERT_EQ(::chmod(f.c_str(), 0666), 0);
    Outcome p = as_nobody("pack T TID TNAME");
    EXPECT_EQ(p.rc, 0) << p.out;
    EXPECT_EQ(p.out, "240 records kept, 60 removed\n");
    EXPECT_EQ(dbutil({"check", "T", "TID", "TNAME"}).out, "ok\n");
}

} // namespace
