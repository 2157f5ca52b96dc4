// Field types beyond the programs' own: memo texts in the .DBT beside a
// table (written, read back, rewritten at the file's end, and read from
// files other programs wrote), dBASE IV's F fields read as N, and the
// fields a table from elsewhere may carry that the engine refuses.
#include "support.h"

using namespace tst;

namespace {

class Fields : public ScratchDir {};

// A table written byte by byte: one 32-byte descriptor per field, then the
// records (each given without its flag byte).
std::string raw_dbf(unsigned char version,
                    const std::vector<std::tuple<const char*, char, int, int>>& fields,
                    const std::vector<std::string>& records) {
    int reclen = 1;
    for (const auto& f : fields)
        reclen += std::get<2>(f);
    std::string h(32, '\0');
    h[0] = char(version);
    h[1] = 126;
    h[2] = 1;
    h[3] = 2;
    w32(h, 4, uint32_t(records.size()));
    w16(h, 8, uint16_t(32 + 32 * fields.size() + 1));
    w16(h, 10, uint16_t(reclen));
    for (const auto& [name, type, len, dec] : fields) {
        std::string d(32, '\0');
        std::memcpy(d.data(), name, std::strlen(name));
        d[11] = type;
        d[16] = char(len);
        d[17] = char(dec);
        h += d;
    }
    h += '\x0d';
    for (const auto& r : records)
        h += " " + r;
    return h + '\x1a';
}

std::string block(const std::string& bytes) {
    std::string b = bytes;
    b.resize(512, '\0');
    return b;
}

TEST_F(Fields, MemoTextsWrittenReadAndRewrittenAtTheEnd) {
    ASSERT_GE(db_create("JOBS", {{"REF", 'C', 4, 0}, {"NOTES", 'M', 10, 0}}), 0);
    FieldRef ref = f4ref("REF"), notes = f4ref("NOTES");
    const std::string long_text = std::string(700, 'x') + "\r\nend";
    const char* texts[] = {"first job\r\nsecond line", "", long_text.c_str()};
    for (const char* t : texts) {
        db_blank();
        fld_put_str(ref, "r");
        ASSERT_EQ(fld_put_memo(notes, t), 0);
        ASSERT_EQ(db_append(), 0);
    }
    db_close_all();

    // Block 0 gives the next free block; each text starts at its block and
    // ends with 1Ah 1Ah; the fields name the blocks.
    std::string m = slurp("JOBS.DBT");
    std::string want = block(std::string("\x04\0\0\0", 4) + std::string(12, '\0') + "\x03") +
                       block("first job\r\nsecond line\x1a\x1a") + block(long_text.substr(0, 512)) +
                       block(long_text.substr(512) + "\x1a\x1a");
    EXPECT_EQ(m, want);
    Dbf d = read_dbf("JOBS.DBF");
    EXPECT_EQ(d.version, 0x83);
    EXPECT_EQ(d.value(0, "NOTES"), "         1");
    EXPECT_EQ(d.value(1, "NOTES"), "          ");
    EXPECT_EQ(d.value(2, "NOTES"), "         2");

    ASSERT_GE(db_open("JOBS"), 0);
    notes = f4ref("NOTES");
    std::vector<std::string> read;
    for (int rc = db_top(); rc == 0; rc = db_skip(1)) {
        std::string t;
        ASSERT_EQ(fld_memo(notes, &t), 0);
        read.push_back(t);
    }
    EXPECT_EQ(read, (std::vector<std::string>{texts[0], "", long_text}));

    // The same text again stays in its block; a changed one goes to the
    // end of the file, and the old block is left as it was.
    ASSERT_EQ(db_go(1), 0);
    ASSERT_EQ(fld_put_memo(notes, texts[0]), 0);
    EXPECT_STREQ(fld_str(notes), "         1");
    ASSERT_EQ(fld_put_memo(notes, ""), 0);
    EXPECT_STREQ(fld_str(notes), "          ");
    ASSERT_EQ(fld_put_memo(notes, "changed"), 0);
    EXPECT_STREQ(fld_str(notes), "         4");
    ASSERT_EQ(db_write(1), 0);
    db_close_all();
    m = slurp("JOBS.DBT");
    EXPECT_EQ(m, std::string("\x05\0\0\0", 4) + want.substr(4) + block("changed\x1a\x1a"));
    EXPECT_EQ(read_dbf("JOBS.DBF").value(0, "NOTES"), "         4");
    std::vector<std::string> problems, notes_out;
    EXPECT_EQ(db_check("JOBS", {}, &problems, &notes_out), 0)
        << (problems.empty() ? "" : problems[0]);
    EXPECT_TRUE(reported().empty());
}

// Memo files as other programs leave them: a text ended by one 1Ah, the
// last block cut short, a next free block behind the file's end, a table
// whose version byte says nothing of a memo file.
TEST_F(Fields, MemoFilesFromElsewhere) {
    spit("OTHER.DBF",
         raw_dbf(0x03, {{"NOTE", 'M', 10, 0}}, {"         1", "1         ", "         2"}));
    spit("OTHER.DBT",
         block(std::string("\x02\0\0\0", 4)) + block("one end\x1agarbage") + "cut short");
    ASSERT_GE(db_open("OTHER"), 0);
    FieldRef note = f4ref("NOTE");
    std::string t;
    ASSERT_EQ(db_go(1), 0);
    ASSERT_EQ(fld_memo(note, &t), 0);
    EXPECT_EQ(t, "one end");
    ASSERT_EQ(db_go(2), 0);
    ASSERT_EQ(fld_memo(note, &t), 0);
    EXPECT_EQ(t, "one end"); // left-aligned digits
    ASSERT_EQ(db_go(3), 0);
    ASSERT_EQ(fld_memo(note, &t), 0);
    EXPECT_EQ(t, "cut short");
    // A new text goes past the file's end, whatever block 0 says, and the
    // header then says that a memo file goes with the table.
    ASSERT_EQ(fld_put_memo(note, "new"), 0);
    EXPECT_STREQ(fld_str(note), "         3");
    ASSERT_EQ(db_write(3), 0);
    db_close_all();
    EXPECT_EQ(read_dbf("OTHER.DBF").version, 0x83);
    std::string m = slurp("OTHER.DBT");
    EXPECT_EQ(m.substr(0, 4), std::string("\x04\0\0\0", 4));
    EXPECT_EQ(m.substr(1024), block("cut short") + block("new\x1a\x1a"));
    EXPECT_TRUE(reported().empty());
}

TEST_F(Fields, MemoFaultsAreReported) {
    ASSERT_GE(db_create("M", {{"NOTE", 'M', 10, 0}, {"NAME", 'C', 4, 0}}), 0);
    FieldRef note = f4ref("NOTE");
    struct Case {
        const char* what;
        std::string field; // the pointer as stored
        int number;
    };
    const Case reads[] = {
        {"block past the file", "         9", 140},
        {"not digits", "      12ab", 140},
    };
    for (const Case& c : reads) {
        SCOPED_TRACE(c.what);
        db_blank();
        // Written as text: the field's bytes as a damaged table holds them.
        fld_put_str(note, c.field.c_str());
        reported().clear();
        std::string t = "left";
        EXPECT_EQ(fld_memo(note, &t), -1);
        EXPECT_EQ(t, "");
        ASSERT_EQ(reported().size(), 1u);
        EXPECT_EQ(reported()[0].number, c.number);
        EXPECT_EQ(reported()[0].lines,
                  (std::vector<std::string>{"M.DBT", "Field: NOTE", "Block: " + c.field}));
    }
    reported().clear();
    EXPECT_EQ(fld_put_memo(note, "a\x1a"), -1);
    EXPECT_EQ(fld_put_memo(note, std::string(32768, 'x')), -1);
    EXPECT_EQ(fld_put_memo(f4ref("NAME"), "text"), -1);
    ASSERT_EQ(reported().size(), 3u);
    EXPECT_EQ(reported()[0].number, 620);
    EXPECT_EQ(reported()[1].number, 640);
    EXPECT_EQ(reported()[2].number, 270);
    EXPECT_EQ(fld_put_memo(note, std::string(32767, 'x')), 0);
    db_close_all();
    std::remove("M.DBT");
    ASSERT_GE(db_open("M"), 0);
    ASSERT_EQ(db_go(0), 1);
    fld_put_str(f4ref("NOTE"), "         1");
    reported().clear();
    std::string t;
    EXPECT_EQ(fld_memo(f4ref("NOTE"), &t), -1);
    ASSERT_EQ(reported().size(), 1u);
    EXPECT_EQ(reported()[0].number, 120);
    EXPECT_EQ(reported()[0].lines, std::vector<std::string>{"M.DBT"});
}

// dBASE IV's F fields are read and written as N; the types the engine has
// no use for, and a date narrower than its 8 digits (which was read past
// the record), are refused with the field named.
TEST_F(Fields, FieldTypesFromOtherPrograms) {
    spit("FLOAT.DBF",
         raw_dbf(0x03, {{"RATE", 'F', 8, 3}, {"NAME", 'C', 2, 0}}, {"  12.500ab", "  -0.250cd"}));
    ASSERT_GE(db_open("FLOAT"), 0);
    FieldRef rate = f4ref("RATE");
    EXPECT_EQ(fld_type(rate), 'N');
    EXPECT_EQ(fld_decimals(rate), 3);
    ASSERT_EQ(db_go(2), 0);
    EXPECT_EQ(fld_double(rate), -0.25);
    fld_put_double(rate, 3.14159);
    ASSERT_EQ(db_write(2), 0);
    db_close_all();
    Dbf d = read_dbf("FLOAT.DBF");
    EXPECT_EQ(d.fields[0].type, 'F'); // the descriptor is left as it was
    EXPECT_EQ(d.value(1, "RATE"), "   3.142");
    std::vector<std::string> problems;
    EXPECT_EQ(db_check("FLOAT", {}, &problems, nullptr), 0);

    struct Case {
        char type;
        int len;
        std::string record;
        std::vector<std::string> lines;
    };
    const Case refused[] = {
        {'I', 4, "\1\0\0\0", {"X.DBF", "Field: F2", "Type I is not supported"}},
        {'Y', 8, std::string(8, '\0'), {"X.DBF", "Field: F2", "Type Y is not supported"}},
        {'T', 8, std::string(8, '\0'), {"X.DBF", "Field: F2", "Type T is not supported"}},
        {'\x02', 1, "a", {"X.DBF", "Field: F2", "Type 02h is not supported"}},
        {'D', 4, "2026", {"X.DBF", "Field: F2", "Type D, width 4 (a date takes 8)"}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.lines.back());
        spit("X.DBF",
             raw_dbf(0x03, {{"F1", 'C', 1, 0}, {"F2", c.type, c.len, 0}}, {"a" + c.record}));
        reported().clear();
        EXPECT_EQ(db_open("X"), -1);
        ASSERT_EQ(reported().size(), 1u);
        EXPECT_EQ(reported()[0].number, 200);
        EXPECT_EQ(reported()[0].lines, c.lines);
        problems.clear();
        EXPECT_EQ(db_check("X", {}, &problems, nullptr), 1);
        EXPECT_FALSE(problems.empty());
    }
}

// The input with which the table fuzzer found a date field read past the
// record buffer (kept also in its corpus): a D field of width 4, last in
// the record. Opening refuses it and checking reports it, reading nothing
// past the file's bytes.
TEST_F(Fields, NarrowDateFromTheFuzzer) {
    std::string s = slurp(std::string(COSTREL_SOURCE_DIR) + "/fuzz/corpus/dbf/narrow-date.dbf");
    ASSERT_EQ(s, raw_dbf(0x03, {{"A", 'C', 1, 0}, {"D", 'D', 4, 0}}, {"x2026"}));
    spit("F.DBF", s);
    EXPECT_EQ(db_open("F"), -1);
    std::vector<std::string> problems;
    EXPECT_EQ(db_check("F", {}, &problems, nullptr), 1);
    EXPECT_EQ(problems, std::vector<std::string>{"F.DBF: field D: width 4 is wrong for its type"});
}

} // namespace
