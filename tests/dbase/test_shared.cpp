// Several processes on one table: region locks held elsewhere, two writers
// appending and rewriting at once, and a writer killed in the middle of a
// run of appends. Child processes are forked before anything is opened, so
// that no open file (and no lock) is shared with the parent.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "support.h"

using namespace tst;

namespace {

class Shared : public ScratchDir {
  protected:
    void make_table(int prefill) {
        ASSERT_GE(db_create("LEDGER", {{"ID", 'N', 8, 0}, {"WHO", 'C', 1, 0}, {"VAL", 'N', 8, 0}}),
                  0);
        ASSERT_GE(ndx_create("LEDID", "ID"), 0);
        ASSERT_GE(ndx_create("LEDVAL", "VAL"), 0);
        ASSERT_GE(ndx_create("LEDWHO", "WHO+STR(VAL,8)"), 0);
        for (int i = 0; i < prefill; ++i) {
            ASSERT_EQ(append_row(i + 1, "-", i * 7 % 13), 0);
        }
        db_close_all();
    }
    // Appends one ledger record to the open table: db_append's result.
    static int append_row(double id, const char* who, double val) {
        db_blank();
        fld_put_double(f4ref("ID"), id);
        fld_put_str(f4ref("WHO"), who);
        fld_put_double(f4ref("VAL"), val);
        return db_append();
    }
    static void open_all() {
        db_open("LEDGER");
        ndx_open("LEDID");
        ndx_open("LEDVAL");
        ndx_open("LEDWHO");
    }
    void expect_sound() {
        std::vector<std::string> problems, notes;
        EXPECT_EQ(db_check("LEDGER", {"LEDID", "LEDVAL", "LEDWHO"}, &problems, &notes), 0)
            << (problems.empty() ? "" : problems[0]);
    }
};

void send(int fd, int v) {
    (void)!write(fd, &v, sizeof v);
}
int receive(int fd) {
    int v = -1;
    return read(fd, &v, sizeof v) == sizeof v ? v : -1;
}

TEST_F(Shared, LocksHeldElsewhere) {
    make_table(10);
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid_t pid = fork();
    if (pid == 0) {
        db_lock_mode(1);
        db_open("LEDGER");
        int ok = db_lock(5, 0);
        send(up[1], ok);
        receive(down[0]);
        // Held a little longer, so that the parent's waiting lock retries.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        _exit(0);
    }
    ASSERT_EQ(receive(up[0]), 0);
    db_lock_mode(1);
    ASSERT_GE(db_open("LEDGER"), 0);
    reported().clear();
    EXPECT_EQ(db_lock(5, 0), -2);
    EXPECT_EQ(db_lock(-1, 0), -2);
    EXPECT_EQ(db_lock(6, 0), 0);
    EXPECT_TRUE(reported().empty()); // a held lock is not an error
    send(down[1], 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(db_lock(5, 1), 0); // waits until the other lets go
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(db_lock(-1, 0), 0);
}

// Lock mode 1 locks the record read and lets go of the one read before;
// mode -1 locks the whole table on reading.
TEST_F(Shared, LockModesOnReading) {
    make_table(10);
    int ask[2], answer[2];
    ASSERT_EQ(pipe(ask), 0);
    ASSERT_EQ(pipe(answer), 0);
    pid_t pid = fork();
    if (pid == 0) {
        db_lock_mode(2);
        db_open("LEDGER");
        // Each request names a record (-1 the table); the reply is what a
        // lock without waiting gives, released again at once.
        for (int n; (n = receive(ask[0])) != 0;) {
            int r = db_lock(n, 0);
            send(answer[1], r);
            db_unlock(-1);
        }
        _exit(0);
    }
    auto probe = [&](int n) {
        send(ask[1], n);
        return receive(answer[0]);
    };
    db_lock_mode(1);
    ASSERT_GE(db_open("LEDGER"), 0);
    EXPECT_EQ(probe(-1), 0); // opened in mode 1: not locked whole
    ASSERT_EQ(db_go(3), 0);
    EXPECT_EQ(probe(3), -2);
    EXPECT_EQ(probe(4), 0);
    ASSERT_EQ(db_go(4), 0);
    EXPECT_EQ(probe(3), 0);
    EXPECT_EQ(probe(4), -2);
    db_unlock(-1);
    EXPECT_EQ(probe(4), 0);
    db_lock_mode(-1);
    ASSERT_EQ(db_go(5), 0);
    EXPECT_EQ(probe(9), -2); // the whole table
    EXPECT_EQ(probe(-1), -2);
    db_unlock(-1);
    db_lock_mode(2);
    ASSERT_EQ(db_go(6), 0);
    EXPECT_EQ(probe(6), 0);
    send(ask[1], 0);
    int status;
    waitpid(pid, &status, 0);
    db_lock_mode(-1);
}

// Two processes append and rewrite through record, append and index locks;
// no record is lost and every index stays sound.
TEST_F(Shared, TwoWritersLoseNothing) {
    const int prefill = 40, per_child = 250;
    make_table(prefill);
    pid_t kids[2];
    for (int c = 0; c < 2; ++c) {
        kids[c] = fork();
        if (kids[c] == 0) {
            db_set_error_hook(nullptr);
            db_lock_mode(1);
            open_all();
            FieldRef id = f4ref("ID"), who = f4ref("WHO"), val = f4ref("VAL");
            std::mt19937 rng(unsigned(c + 1));
            int fails = 0;
            for (int i = 0; i < per_child; ++i) {
                db_blank();
                fld_put_double(id, 100000 * (c + 1) + i);
                fld_put_str(who, c ? "B" : "A");
                fld_put_double(val, double(rng() % 1000));
                if (db_append() != 0) ++fails;
                if (i % 3 == 0) {
                    long r = 1 + long(rng() % prefill);
                    if (db_go(r) != 0) ++fails;
                    fld_put_double(val, double(rng() % 1000));
                    if (db_write(r) != 0) ++fails;
                    db_unlock(-1);
                }
            }
            db_close_all();
            _exit(fails ? 1 : 0);
        }
    }
    for (pid_t k : kids) {
        int status = 0;
        waitpid(k, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    expect_sound();
    ASSERT_GE(db_open("LEDGER"), 0);
    EXPECT_EQ(db_reccount(), prefill + 2 * per_child);
    int h = ndx_open("LEDID");
    for (int c = 1; c <= 2; ++c)
        for (int i = 0; i < per_child; ++i) {
            ASSERT_EQ(ndx_seek_double(100000 * c + i), 0) << c << " " << i;
        }
    (void)h;
}

// A program that only rewrote a record, closing after another appended,
// keeps the other's records: its header and end mark follow the file's
// count at close, not the count it saw when it last looked.
TEST_F(Shared, ClosingAfterAnotherAppendedKeepsItsRecords) {
    const int prefill = 5, added = 3;
    make_table(prefill);
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    if (pid == 0) {
        db_set_error_hook(nullptr);
        receive(go[0]);
        db_lock_mode(1);
        open_all();
        for (int i = 0; i < added; ++i) {
            db_blank();
            fld_put_double(f4ref("ID"), 900 + i);
            fld_put_str(f4ref("WHO"), "B");
            db_append();
        }
        db_close_all();
        send(done[1], 1);
        _exit(0);
    }
    db_lock_mode(1);
    open_all();
    ASSERT_EQ(db_go(2), 0);
    fld_put_double(f4ref("VAL"), 555);
    ASSERT_EQ(db_write(2), 0);
    db_unlock(-1);
    send(go[1], 1);
    EXPECT_EQ(receive(done[0]), 1);
    db_close_all();
    int status;
    waitpid(pid, &status, 0);
    db_lock_mode(-1);
    expect_sound();
    ASSERT_GE(db_open("LEDGER"), 0);
    EXPECT_EQ(db_reccount(), prefill + added);
    ASSERT_EQ(db_go(prefill + 1), 0);
    EXPECT_EQ(db_deleted(), 0);
    EXPECT_EQ(fld_double(f4ref("ID")), 900);
    ASSERT_EQ(db_go(2), 0);
    EXPECT_EQ(fld_double(f4ref("VAL")), 555);
}

// A program that let go of its locks and takes them again sees what another
// wrote meanwhile, through freshly read index blocks.
TEST_F(Shared, RelockingSeesTheOtherWriter) {
    make_table(10);
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    if (pid == 0) {
        db_set_error_hook(nullptr);
        receive(go[0]);
        open_all();
        for (int i = 0; i < 300; ++i) {
            if (append_row(1000 - i, "C", i % 7) != 0) _exit(1);
        }
        db_close_all();
        send(done[1], 1);
        _exit(0);
    }
    open_all();
    ndx_select(ndx_find("LEDID"));
    long n = 0;
    for (int rc = db_top(); rc == 0; rc = db_skip(1))
        ++n;
    EXPECT_EQ(n, 10);
    db_unlock(-1);
    send(go[1], 1);
    ASSERT_EQ(receive(done[0]), 1);
    double last = -1;
    n = 0;
    for (int rc = db_top(); rc == 0; rc = db_skip(1)) {
        EXPECT_GT(fld_double(f4ref("ID")), last);
        last = fld_double(f4ref("ID"));
        ++n;
    }
    EXPECT_EQ(n, 310);
    EXPECT_EQ(db_reccount(), 310);
    int status;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    db_close_all();
    expect_sound();
}

// Records read (and so cached) before the locks were let go are read again
// from the file afterwards: another program's rewrites of them are seen,
// in record order and through an index.
TEST_F(Shared, RelockingSeesRewrittenRecords) {
    make_table(200);
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    if (pid == 0) {
        db_set_error_hook(nullptr);
        receive(go[0]);
        open_all();
        for (long r = 1; r <= 200; r += 3) {
            if (db_go(r) != 0) _exit(1);
            fld_put_str(f4ref("WHO"), "R");
            fld_put_double(f4ref("VAL"), 5000 + r);
            if (db_write(r) != 0) _exit(1);
        }
        db_close_all();
        send(done[1], 1);
        _exit(0);
    }
    open_all();
    ndx_select(-1);
    for (long r = 1; r <= 200; ++r)
        ASSERT_EQ(db_go(r), 0);
    ndx_select(ndx_find("LEDID"));
    for (int rc = db_top(); rc == 0; rc = db_skip(1)) {
    }
    db_unlock(-1);
    send(go[1], 1);
    ASSERT_EQ(receive(done[0]), 1);
    for (long r = 1; r <= 200; ++r) {
        ASSERT_EQ(db_go(r), 0);
        const bool rewritten = (r - 1) % 3 == 0;
        EXPECT_EQ(fld_double(f4ref("VAL")), rewritten ? 5000.0 + r : double((r - 1) * 7 % 13))
            << "record " << r;
    }
    long seen = 0;
    for (int rc = db_top(); rc == 0; rc = db_skip(1))
        if (std::string(fld_str(f4ref("WHO"))) == "R") ++seen;
    EXPECT_EQ(seen, 67);
    int status;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    db_close_all();
    expect_sound();
}

// A check while another program saves (appends and rewrites in lock mode 2,
// as the browser saves) reads one state of the files: never an entry for a
// record the count it read does not reach, nor a key half moved.
TEST_F(Shared, CheckDuringAnotherProgramsSavesFindsNoDamage) {
    make_table(200);
    db_close_all();
    int stop[2], saved[2];
    ASSERT_EQ(pipe(stop), 0);
    ASSERT_EQ(pipe(saved), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(stop[1]);
        close(saved[0]);
        db_set_error_hook(nullptr);
        db_lock_mode(2);
        open_all();
        FieldRef id = f4ref("ID"), who = f4ref("WHO"), val = f4ref("VAL");
        pollfd p{stop[0], POLLIN, 0};
        for (int i = 0; poll(&p, 1, 0) == 0; ++i) {
            db_blank();
            fld_put_double(id, 1000 + i);
            fld_put_str(who, "S");
            fld_put_double(val, i % 97);
            if (db_append() != 0) _exit(1);
            if (db_go(1 + i % 200) != 0) _exit(1);
            fld_put_double(val, (i * 31) % 89);
            if (db_write(1 + i % 200) != 0) _exit(1);
            if (i % 20 == 0) send(saved[1], i);
        }
        db_close_all();
        _exit(0);
    }
    close(stop[0]);
    close(saved[1]);
    // Checks while the saves go on: at least 40, and until 200 saves
    // have been made meanwhile.
    int saves = receive(saved[0]);
    ASSERT_GE(saves, 0);
    const int first = saves;
    for (int round = 0; round < 40 || saves < first + 200; ++round) {
        pollfd more{saved[0], POLLIN, 0};
        while (poll(&more, 1, 0) > 0 && (more.revents & POLLIN))
            saves = receive(saved[0]);
        std::vector<std::string> problems, notes;
        ASSERT_EQ(db_check("LEDGER", {"LEDID", "LEDVAL", "LEDWHO"}, &problems, &notes), 0)
            << "round " << round << ": " << (problems.empty() ? "" : problems[0]);
    }
    close(stop[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    close(saved[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A writer killed with SIGKILL in the middle of a run of appends and
// rewrites leaves files that check clean and hold every append it had
// finished.
TEST_F(Shared, KilledWriterLosesNoFinishedAppend) {
    make_table(0);
    std::mt19937 rng(5);
    int next = 0;
    for (int round = 0; round < 6; ++round) {
        int acks[2];
        ASSERT_EQ(pipe(acks), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(acks[0]);
            db_set_error_hook(nullptr);
            open_all();
            FieldRef id = f4ref("ID"), who = f4ref("WHO"), val = f4ref("VAL");
            for (int i = next;; ++i) {
                db_blank();
                fld_put_double(id, i);
                fld_put_str(who, "K");
                fld_put_double(val, (i * 7919) % 1000);
                if (db_append() != 0) _exit(1);
                send(acks[1], i);
                // And a rewrite that moves an entry in two indexes.
                long r = 1 + (i * 31) % (i + 1);
                if (db_go(r) != 0) _exit(1);
                fld_put_double(val, (i * 104729) % 1000);
                fld_put_str(who, i % 2 ? "K" : "R");
                if (db_write(r) != 0) _exit(1);
            }
        }
        close(acks[1]);
        // Let it run for a while, then kill it without warning. The time
        // is counted from its first finished append, so a child slow to
        // start on a busy machine still gets its whole run; and it always
        // finishes one more before the kill, or dies trying.
        int last = receive(acks[0]);
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30 + rng() % 120);
        if (last >= 0) {
            for (int v; (v = receive(acks[0])) >= 0;) {
                last = v;
                if (std::chrono::steady_clock::now() >= until) break;
            }
        } else {
            last = next - 1;
        }
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        for (int v; (v = receive(acks[0])) >= 0;)
            last = v;
        close(acks[0]);
        ASSERT_GT(last, next) << "the writer made no progress";
        SCOPED_TRACE("round " + std::to_string(round));
        // The next program to open the table settles what the kill left.
        open_all();
        db_close_all();
        expect_sound();
        ASSERT_GE(db_open("LEDGER"), 0);
        long count = db_reccount();
        EXPECT_GE(count, last + 1);
        EXPECT_LE(count, last + 2); // at most the one in flight
        ndx_open("LEDID");
        for (int i = 0; i <= last; i += 1 + i / 50)
            ASSERT_EQ(ndx_seek_double(i), 0) << i;
        next = int(count);
        db_close_all();
    }
}

int g_notices = 0;
int count_notice(const char* const*, int) {
    ++g_notices;
    return 0;
}

// The table file's size that the stamp in block 0 of an index names
// (bytes 464-471; -1 while a run of appends holds it).
int64_t stamped_size(const std::string& ndx) {
    const std::string s = slurp(ndx);
    int64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | uint8_t(s[size_t(464 + i)]);
    return v;
}

// A run of appends under the whole lock: another program opening the
// indexes meanwhile takes them as they are and finds every record the run
// added, with nothing rebuilt; once the lock goes, the stamps name the
// table, so the next open neither rebuilds nor says anything.
TEST_F(Shared, AnotherProgramTakesTheIndexesOfARunOfAppendsAsTheyAre) {
    make_table(100);
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(go[1]);
        close(done[0]);
        db_set_error_hook(nullptr);
        g_notices = 0;
        db_set_notice_hook(count_notice);
        if (receive(go[0]) != 1) _exit(1);
        db_lock_mode(2);
        open_all();
        ndx_select(ndx_find("LEDID"));
        int found = 0;
        for (int i = 0; i < 20; ++i)
            found += ndx_seek_double(1000 + i) == 0;
        send(done[1], found == 20 && g_notices == 0 ? 0 : 100 + found);
        _exit(0);
    }
    close(go[0]);
    close(done[1]);
    open_all(); // locked whole
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(append_row(1000 + i, "A", i), 0);
    }
    for (const char* x : {"LEDID.NDX", "LEDVAL.NDX", "LEDWHO.NDX"})
        EXPECT_EQ(stamped_size(x), -1) << x;
    send(go[1], 1);
    // The child answers while the lock is still held here; one that waited
    // for it (to rebuild) is stopped after a while.
    pollfd p{done[0], POLLIN, 0};
    const int ready = poll(&p, 1, 20000);
    const int answer = ready == 1 ? receive(done[0]) : -1;
    if (ready != 1) kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(go[1]);
    close(done[0]);
    EXPECT_EQ(answer, 0) << "100 + the records found, or -1: no answer";
    db_close_all();
    const auto size = int64_t(std::filesystem::file_size("LEDGER.DBF"));
    for (const char* x : {"LEDID.NDX", "LEDVAL.NDX", "LEDWHO.NDX"})
        EXPECT_EQ(stamped_size(x), size) << x;
    g_notices = 0;
    db_set_notice_hook(count_notice);
    open_all();
    EXPECT_EQ(g_notices, 0);
    db_close_all();
    db_set_notice_hook(nullptr);
    expect_sound();
    EXPECT_TRUE(reported().empty());
}

// A writer killed in a run of appends under the whole lock: the next open
// finds the stamps it held, and every append it had finished is in the
// table and its indexes, which check sound.
TEST_F(Shared, AWriterKilledInARunOfAppendsUnderTheWholeLockLosesNone) {
    make_table(100);
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(acks[0]);
        db_set_error_hook(nullptr);
        open_all(); // locked whole
        for (int i = 0;; ++i) {
            if (append_row(1000 + i, "K", (i * 7919) % 1000) != 0) _exit(1);
            send(acks[1], i);
        }
    }
    close(acks[1]);
    int last = -1;
    for (int v; last < 300 && (v = receive(acks[0])) >= 0;)
        last = v;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    for (int v; (v = receive(acks[0])) >= 0;)
        last = v;
    close(acks[0]);
    ASSERT_GE(last, 300) << "the writer made no progress";
    open_all();
    EXPECT_GE(db_reccount(), 100 + last + 1);
    EXPECT_LE(db_reccount(), 100 + last + 2); // at most the one in flight
    ndx_select(ndx_find("LEDID"));
    for (int i = 0; i <= last; ++i)
        ASSERT_EQ(ndx_seek_double(1000 + i), 0) << i;
    db_close_all();
    expect_sound();
    EXPECT_TRUE(reported().empty());
}

} // namespace

namespace {

// Two programs edit one record: the second to save keeps what the first
// saved in the fields the second left as it read them (the deletion flag
// too), and writes only its own changes; where both changed one field, the
// later save stands. The indexes follow the merged record.
TEST_F(Shared, SavingKeepsTheOtherProgramsChanges) {
    make_table(10);
    struct Case {
        long rec;
        const char* ours_field; // changed in the buffer, written second
        const char* ours;
        const char* theirs_field; // changed and saved by the other program first
        const char* theirs;
        const char *who, *val; // the record as it ends, WHO and VAL
        bool deleted;
    };
    const Case cases[] = {
        {5, "VAL", "4242", "WHO", "X", "X", "    4242", false},
        {6, "WHO", "Y", "", "", "Y", "       9", true}, // they deleted it
        {7, "VAL", "111", "VAL", "222", "-", "     111", false},
        {8, "WHO", "Z", "", "", "Z", "      10", false}, // nobody else wrote
    };
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(go[1]);
        close(done[0]);
        db_set_error_hook(nullptr);
        db_lock_mode(2);
        open_all();
        for (int i; (i = receive(go[0])) >= 0;) {
            const Case& c = cases[i];
            if (db_go(c.rec) != 0) _exit(1);
            if (c.rec == 6) {
                if (db_delete(6) != 0) _exit(1);
            } else if (c.theirs_field[0]) {
                fld_put_str(f4ref(c.theirs_field), c.theirs);
                if (db_write(c.rec) != 0) _exit(1);
            }
            send(done[1], i);
        }
        db_close_all();
        _exit(0);
    }
    close(go[0]);
    close(done[1]);
    db_lock_mode(2);
    open_all();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("record " + std::to_string(c.rec));
        ASSERT_EQ(db_go(c.rec), 0);
        fld_put_str(f4ref(c.ours_field), c.ours);
        if (c.rec != 8) {
            send(go[1], i);
            ASSERT_EQ(receive(done[0]), i);
        }
        ASSERT_EQ(db_write(c.rec), 0);
        // The buffer shows the record as saved, and so does the file.
        EXPECT_EQ(std::string(fld_str(f4ref("WHO"))), c.who);
        EXPECT_EQ(std::string(fld_str(f4ref("VAL"))), c.val);
        EXPECT_EQ(db_deleted(), c.deleted ? 1 : 0);
        ASSERT_EQ(db_go(c.rec), 0);
        EXPECT_EQ(std::string(fld_str(f4ref("WHO"))), c.who);
        EXPECT_EQ(std::string(fld_str(f4ref("VAL"))), c.val);
        EXPECT_EQ(db_deleted(), c.deleted ? 1 : 0);
    }
    close(go[1]);
    int status;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    db_close_all();
    expect_sound();
}

} // namespace

namespace {

std::vector<std::pair<std::string, int>> g_waits;
int g_give_up_after = 0; // AGAIN calls before giving up (0: never)

int note_wait(const char* file, int phase) {
    if (phase != DB_WAIT_AGAIN || g_waits.empty() || g_waits.back().second != DB_WAIT_AGAIN)
        g_waits.emplace_back(file, phase);
    static int again = 0;
    if (phase == DB_WAIT_BEGIN) again = 0;
    if (phase == DB_WAIT_AGAIN && g_give_up_after > 0 && ++again >= g_give_up_after) return 1;
    return 0;
}

// While another program has the table alone (as a pack does), opening it
// waits, and the wait is shown through the wait hook; giving it up fails
// the open (400). Once the other lets go, the open goes through at once.
TEST_F(Shared, OpeningWaitsWhileAnotherHasTheTableAlone) {
    make_table(3);
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        close(go[1]);
        db_set_error_hook(nullptr);
        db_lock_mode(2);
        if (db_open("LEDGER") < 0 || db_lock_exclusive() != 0) _exit(1);
        send(ready[1], 1);
        receive(go[0]); // held alone until told
        db_close_all();
        _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    ASSERT_EQ(receive(ready[0]), 1);
    DbWaitHook previous = db_set_wait_hook(note_wait);
    g_waits.clear();
    g_give_up_after = 3;
    for (int mode : {2, -1}) {
        SCOPED_TRACE("lock mode " + std::to_string(mode));
        db_lock_mode(mode);
        reported().clear();
        g_waits.clear();
        EXPECT_EQ(db_open("LEDGER"), -1);
        using W = std::vector<std::pair<std::string, int>>;
        EXPECT_EQ(g_waits, (W{{"LEDGER.DBF", DB_WAIT_BEGIN},
                              {"LEDGER.DBF", DB_WAIT_AGAIN},
                              {"LEDGER.DBF", DB_WAIT_END}}));
        ASSERT_EQ(reported().size(), 1u);
        EXPECT_EQ(reported()[0].number, 400);
    }
    // Let go a moment after the open has begun to wait.
    g_give_up_after = 0;
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        send(go[1], 1);
    });
    db_lock_mode(2);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_GE(db_open("LEDGER"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    later.join();
    EXPECT_EQ(db_reccount(), 3);
    db_set_wait_hook(previous);
    int status;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

// A record of the ledger as the file holds it: the flag, ID, WHO, VAL.
std::string ledger_image(int id, const char* who, int val) {
    char b[32];
    std::snprintf(b, sizeof b, " %8d%s%8d", id, who, val);
    return b;
}

// Every record in the order of the index named (record order for null).
std::vector<std::string> images_in_order(const char* index_name) {
    std::vector<std::string> out;
    ndx_select(index_name ? ndx_find(index_name) : -1);
    char buf[64];
    for (int rc = db_top(); rc == 0; rc = db_skip(1)) {
        int n = db_record_image(buf, sizeof buf);
        out.emplace_back(buf, size_t(n > 0 ? n : 0));
    }
    return out;
}

// A program in shared mode (as the browser runs) keeps what it read while
// the files are as it left them; another program's write between two of its
// calls, made the moment it is asked for (within the same tick of the
// file-time clock, most often), is seen by the next call: the whole table in
// index order, a seek on the new value, the count.
TEST_F(Shared, ASharedReaderSeesEachWriteMadeBetweenItsCalls) {
    make_table(20);
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    if (pid == 0) {
        db_set_error_hook(nullptr);
        open_all();
        db_unlock(-1);
        db_lock_mode(2);
        for (int i = 0;; ++i) {
            int r = receive(go[0]);
            if (r <= 0) break;
            if (db_go(r) != 0) _exit(1);
            fld_put_str(f4ref("WHO"), "B");
            fld_put_double(f4ref("VAL"), 100 + i);
            if (db_write(r) != 0 || db_flush(-1) != 0) _exit(1);
            if (i % 5 == 4) {
                if (append_row(1000 + i, "A", 5000 + i) != 0 || db_flush(-1) != 0) _exit(1);
            }
            send(done[1], 1);
        }
        db_close_all();
        _exit(0);
    }
    // A failed check ends the test at once: the writer goes with it.
    struct Reap {
        pid_t pid;
        ~Reap() {
            if (pid <= 0) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{pid};
    open_all();
    db_unlock(-1);
    db_lock_mode(2);
    std::vector<std::string> want;
    for (int i = 0; i < 20; ++i)
        want.push_back(ledger_image(i + 1, "-", i * 7 % 13));
    ASSERT_EQ(images_in_order("LEDID"), want);
    for (int i = 0; i < 200; ++i) {
        const int r = i % 20 + 1;
        send(go[1], r);
        ASSERT_EQ(receive(done[0]), 1);
        want[size_t(r - 1)] = ledger_image(r, "B", 100 + i);
        if (i % 5 == 4) want.push_back(ledger_image(1000 + i, "A", 5000 + i));
        ASSERT_EQ(images_in_order("LEDID"), want) << "after write " << i;
        ASSERT_EQ(db_reccount(), long(want.size()));
        ndx_select(ndx_find("LEDVAL"));
        ASSERT_EQ(ndx_seek_double(100 + i), 0) << "after write " << i;
        ASSERT_EQ(db_recno(), r);
    }
    send(go[1], 0);
    int status;
    waitpid(pid, &status, 0);
    reap.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(reported().empty());
    db_close_all();
    expect_sound();
}

// A program that keeps none of our locks and none of our marks (python3-dbf,
// an independent dBASE library) rewrites a record and appends one while a
// program of ours has the table open in shared mode, its records read: the
// next calls read the table as it now is.
TEST_F(Shared, ASharedReaderSeesAnotherDbaseProgramsWrites) {
    if (std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1") != 0) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "python3-dbf is not installed";
        GTEST_SKIP() << "python3-dbf is not installed: scripts/check-tools.sh "
                        "(make tools, as root) installs it";
    }
    make_table(5);
    open_all();
    db_unlock(-1);
    db_lock_mode(2);
    std::vector<std::string> want;
    for (int i = 0; i < 5; ++i)
        want.push_back(ledger_image(i + 1, "-", i * 7 % 13));
    ASSERT_EQ(images_in_order(nullptr), want);
    spit("write.py", "import dbf\n"
                     "t = dbf.Table('LEDGER.DBF')\n"
                     "t.open(dbf.READ_WRITE)\n"
                     "with t[2] as r:\n"
                     "    r.who = 'P'\n"
                     "    r.val = 77\n"
                     "t.append((99, 'Q', 42))\n"
                     "t.close()\n");
    ASSERT_EQ(std::system("/usr/bin/python3 write.py"), 0);
    want[2] = ledger_image(3, "P", 77);
    want.push_back(ledger_image(99, "Q", 42));
    EXPECT_EQ(db_reccount(), 6);
    EXPECT_EQ(images_in_order(nullptr), want);
}
