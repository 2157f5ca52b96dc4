// A pack journal is carried out only on the table state it was made from:
// one that belongs to another state of the table (a copy with more rows, a
// record changed since) or is damaged is set aside under another name and
// reported, and the table is left exactly as it is.
#include <filesystem>

#include "crash.h"
#include "support.h"

using namespace tst;

namespace {

class Journal : public ScratchDir {};

void append(int v) {
    db_blank();
    fld_put_double(f4ref("A"), v);
    fld_put_str(f4ref("REF"), ("R" + std::to_string(v)).c_str());
    ASSERT_EQ(db_append(), 0);
}

TEST_F(Journal, OneNotMadeFromTheTableAsItIsIsSetAside) {
    ASSERT_GE(db_create("PK", {{"A", 'N', 5, 0}, {"REF", 'C', 8, 0}}), 0);
    ASSERT_GE(ndx_create("PKA", "A"), 0);
    for (int i = 1; i <= 60; ++i) {
        append(i);
        if (i % 4 == 0) {
            ASSERT_EQ(db_delete(0), 0);
        }
    }
    db_close_all();
    // The journal of a real pack, as it stood complete, before any record
    // moved: the state a kill there leaves.
    crash::Run run;
    crash::begin(run);
    ASSERT_GE(db_open("PK"), 0);
    ASSERT_EQ(db_pack(), 45);
    db_close_all();
    crash::end();
    size_t complete = 0;
    for (size_t i = 0; i < run.ops.size(); ++i)
        if (run.ops[i].kind == PlatIoKind::Sync && run.ops[i].name == "PK.DBF.pack")
            complete = i + 1;
    const std::string journal =
        crash::disk_after(run, complete, [] { return true; })["PK.DBF.pack"];
    const uint32_t reclen = u16(run.start["PK.DBF"], 10);

    struct Case {
        const char* what;
        // Changes the table (open in the engine, with its index) or the
        // journal bytes.
        void (*table)();
        void (*bytes)(std::string& j, uint32_t reclen);
    };
    const Case cases[] = {
        {"a copy of the table with more rows",
         [] {
             for (int i = 0; i < 20; ++i)
                 append(100 + i);
         },
         nullptr},
        {"a record of the table changed since, the count the same",
         [] {
             ASSERT_EQ(db_go(7), 0);
             fld_put_str(f4ref("REF"), "CHANGED");
             ASSERT_EQ(db_write(7), 0);
         },
         nullptr},
        {"a kept record damaged", nullptr,
         [](std::string& j, uint32_t rl) { j.replace(64 + 2 * rl + 6, 4, "ZZZZ"); }},
        {"its head damaged", nullptr, [](std::string& j, uint32_t) { j[9] ^= 1; }},
        {"its list of the records' sums damaged", nullptr,
         [](std::string& j, uint32_t) { j[j.size() - 20] ^= 0x40; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        crash::lay_out(run.start);
        if (c.table) {
            ASSERT_GE(db_open("PK"), 0);
            ASSERT_GE(ndx_open("PKA"), 0);
            c.table();
            db_close_all();
        }
        std::string j = journal;
        if (c.bytes) c.bytes(j, reclen);
        spit("PK.DBF.pack", j);
        const std::string table = slurp("PK.DBF"), index = slurp_ndx("PKA.NDX");
        reported().clear();

        ASSERT_GE(db_open("PK"), 0);
        ASSERT_GE(ndx_open("PKA"), 0);
        db_close_all();
        ASSERT_EQ(reported().size(), 1u);
        EXPECT_EQ(reported()[0].number, 120);
        ASSERT_GE(reported()[0].lines.size(), 5u);
        EXPECT_EQ(reported()[0].lines[0], "PK.DBF.pack");
        EXPECT_EQ(reported()[0].lines[4], "PK.DBF.pack.bad");
        EXPECT_EQ(slurp("PK.DBF"), table);
        EXPECT_EQ(slurp_ndx("PKA.NDX"), index);
        EXPECT_FALSE(std::filesystem::exists("PK.DBF.pack"));
        EXPECT_EQ(slurp("PK.DBF.pack.bad"), j);
        std::vector<std::string> problems;
        EXPECT_EQ(db_check("PK", {"PKA"}, &problems, nullptr), 0)
            << (problems.empty() ? "" : problems[0]);
        // Set aside once: the next open has nothing to say.
        reported().clear();
        ASSERT_GE(db_open("PK"), 0);
        db_close_all();
        EXPECT_TRUE(reported().empty());
    }
}

} // namespace
