// The write-ahead record of a record write, left pending by a program
// killed at each point of the write: the next program to open the table
// (whatever indexes it opens) finishes it when the table holds the record,
// drops it when not, and leaves alone an index rebuilt since.
#include "crash.h"
#include "support.h"

using namespace tst;

namespace {

class Wal : public ScratchDir {};

void append(int v);

// Table W with two indexes; keys of 100 bytes go 4 to a block, so a write
// splits blocks and moves the root.
void make_table(int rows) {
    ASSERT_GE(db_create("W", {{"K", 'C', 100, 0}, {"N", 'N', 4, 0}}), 0);
    ASSERT_GE(ndx_create("WBIG", "K"), 0);
    ASSERT_GE(ndx_create("WNUM", "N"), 0);
    for (int i = 0; i < rows; ++i)
        append(i * 7);
    db_close_all();
}

void open_table() {
    ASSERT_GE(db_open("W"), 0);
    ASSERT_GE(ndx_open("WBIG"), 0);
    ASSERT_GE(ndx_open("WNUM"), 0);
}

struct Files {
    std::string dbf, big, num;
};

// The indexes without their stamps: laid out again, they are taken as they
// are, so that what the write-ahead record does to them shows.
Files files() {
    return {slurp("W.DBF"), slurp_ndx("WBIG.NDX"), slurp_ndx("WNUM.NDX")};
}

void put(const Files& f) {
    spit("W.DBF", f.dbf);
    spit("WBIG.NDX", f.big);
    spit("WNUM.NDX", f.num);
}

void append(int v) {
    db_blank();
    fld_put_str(f4ref("K"), ("K" + std::to_string(v % 37)).c_str());
    fld_put_double(f4ref("N"), v % 11);
    ASSERT_EQ(db_append(), 0);
}

// The .wal of a recorded run as it stood once its record was written and
// synced, pending: what a program killed before it was done leaves.
std::string pending_wal(const crash::Run& run) {
    for (size_t i = 0; i < run.ops.size(); ++i)
        if (run.ops[i].kind == PlatIoKind::Sync && run.ops[i].name == "W.DBF.wal")
            return crash::disk_after(run, i + 1, [] { return true; })["W.DBF.wal"];
    return "";
}

TEST_F(Wal, PendingRecordIsSettledByTheNextOpen) {
    struct Case {
        const char* what;
        bool table_has_record; // killed after the commit point
        bool rebuilt_since;    // the big index rewritten by another program
        bool open_indexes;     // the next program opens the indexes too
    };
    const Case cases[] = {
        {"killed before its blocks were written", true, false, true},
        {"the same, settled by a program that opens only the table", true, false, false},
        {"killed before the record reached the table", false, false, true},
        {"an index rebuilt since is left alone", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db_close_all();
        make_table(40);
        const Files before = files();
        crash::Run run;
        crash::begin(run);
        open_table();
        append(5);
        db_close_all();
        crash::end();
        const Files after = files();
        ASSERT_NE(after.big, before.big);
        EXPECT_EQ(u32(slurp("W.DBF.wal"), 8), 0u); // done
        std::string wal = pending_wal(run);
        ASSERT_GE(wal.size(), 48u);
        EXPECT_EQ(u32(wal, 8), 1u);
        // The files as the kill left them, the record marked pending.
        Files left = before;
        if (c.table_has_record) left.dbf = after.dbf;
        if (c.rebuilt_since) {
            ASSERT_GE(db_open("W"), 0);
            ASSERT_GE(ndx_create("WBIG", "SUBSTR(K,1,50)+STR(N,4)"), 0);
            db_close_all();
            left.big = slurp_ndx("WBIG.NDX");
            // A header unlike the one before and the one after the write.
            ASSERT_NE(left.big.substr(0, 8), before.big.substr(0, 8));
            ASSERT_NE(left.big.substr(0, 8), after.big.substr(0, 8));
        }
        put(left);
        spit("W.DBF.wal", wal);
        {
            // check only looks, and says what the next open will settle.
            std::vector<std::string> problems, notes;
            db_check("W", {"WBIG", "WNUM"}, &problems, &notes);
            EXPECT_EQ(notes, std::vector<std::string>{
                                 "W.DBF: a record write cut short is pending in W.DBF.wal; the "
                                 "next program to open the table finishes it or drops it"});
            EXPECT_EQ(files().dbf, left.dbf);
            EXPECT_EQ(files().big, left.big);
            EXPECT_EQ(files().num, left.num);
            EXPECT_EQ(slurp("W.DBF.wal"), wal);
        }

        ASSERT_GE(db_open("W"), 0);
        if (c.open_indexes) {
            ASSERT_GE(ndx_open("WBIG"), 0);
            ASSERT_GE(ndx_open("WNUM"), 0);
        }
        db_close_all();
        Files now = files();
        const Files& want = c.table_has_record ? after : before;
        EXPECT_EQ(now.dbf, left.dbf);
        EXPECT_EQ(now.num, want.num);
        EXPECT_EQ(now.big, c.rebuilt_since ? left.big : want.big);
        EXPECT_EQ(u32(slurp("W.DBF.wal"), 8), 0u);
        std::vector<std::string> problems;
        EXPECT_EQ(db_check("W", {"WBIG", "WNUM"}, &problems, nullptr), 0)
            << (problems.empty() ? "" : problems[0]);
        // Settled once: a later open changes nothing.
        ASSERT_GE(db_open("W"), 0);
        ASSERT_GE(ndx_open("WBIG"), 0);
        db_close_all();
        EXPECT_EQ(files().big, now.big);
    }
    EXPECT_TRUE(reported().empty());
}

// A record that fails its checksum (a write cut short) is dropped whole,
// never applied in part, even where the table holds its record image.
TEST_F(Wal, TornRecordIsDropped) {
    make_table(10);
    const Files before = files();
    crash::Run run;
    crash::begin(run);
    open_table();
    append(3);
    db_close_all();
    crash::end();
    std::string wal = pending_wal(run);
    ASSERT_EQ(u32(wal, 8), 1u);
    wal[u32(wal, 12) - 100] ^= 1; // in the last block image (the file may run on)
    spit("W.DBF.wal", wal);
    Files left = before;
    left.dbf = slurp("W.DBF");
    put(left);
    ASSERT_GE(db_open("W"), 0);
    db_close_all();
    EXPECT_EQ(files().big, before.big);
    EXPECT_EQ(files().num, before.num);
    EXPECT_EQ(u32(slurp("W.DBF.wal"), 8), 0u);
    EXPECT_TRUE(reported().empty());
}

// A record from another state of the indexes is never replayed: an old
// .wal copied back over a newer one, whether it was done and set back to
// pending or copied while it was pending (its checksum whole), changes
// nothing, though the table still holds its record image.
TEST_F(Wal, OldRecordCopiedBackIsNotReplayed) {
    for (bool was_pending : {false, true}) {
        SCOPED_TRACE(was_pending ? "copied while pending" : "done, set back to pending");
        db_close_all();
        for (const auto& e : std::filesystem::directory_iterator("."))
            std::filesystem::remove(e.path());
        make_table(20);
        crash::Run run;
        crash::begin(run);
        open_table();
        append(5);
        db_close_all();
        crash::end();
        std::string old = slurp("W.DBF.wal");
        if (was_pending) {
            // The .wal as it stood once written and synced.
            size_t synced = 0;
            for (size_t i = 0; i < run.ops.size() && !synced; ++i)
                if (run.ops[i].kind == PlatIoKind::Sync && run.ops[i].name == "W.DBF.wal")
                    synced = i + 1;
            ASSERT_GT(synced, 0u);
            old = crash::disk_after(run, synced, [] { return true; })["W.DBF.wal"];
            ASSERT_EQ(u32(old, 8), 1u);
        } else {
            w32(old, 8, 1);
        }
        // A later write changes the same block of the number index and
        // leaves its header as it was (no block splits); record 21, the
        // one the old record wrote, stays as it was.
        const std::string num_header = slurp("WNUM.NDX").substr(0, 8);
        open_table();
        append(5);
        db_close_all();
        ASSERT_EQ(slurp("WNUM.NDX").substr(0, 8), num_header);
        spit("W.DBF.wal", old);
        const Files now = files();
        open_table();
        db_close_all();
        EXPECT_EQ(files().big, now.big);
        EXPECT_EQ(files().num, now.num);
        EXPECT_EQ(files().dbf, now.dbf);
        std::vector<std::string> problems;
        EXPECT_EQ(db_check("W", {"WBIG", "WNUM"}, &problems, nullptr), 0)
            << (problems.empty() ? "" : problems[0]);
    }
    EXPECT_TRUE(reported().empty());
}

} // namespace
