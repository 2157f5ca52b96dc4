// The files the engine keeps beside a table (the write-ahead record and the
// pack journal) take the table's own permissions, and are never written
// through a symbolic link planted under their names.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "support.h"
#include "platform/fileio.h"

using namespace tst;

namespace {

class SideFiles : public ScratchDir {};

void make_table() {
    ASSERT_GE(db_create("S", {{"A", 'N', 5, 0}}), 0);
    ASSERT_GE(ndx_create("SA", "A"), 0);
    for (int i = 1; i <= 20; ++i) {
        db_blank();
        fld_put_double(f4ref("A"), i);
        ASSERT_EQ(db_append(), 0);
        if (i % 3 == 0) {
            ASSERT_EQ(db_delete(0), 0);
        }
    }
    db_close_all();
}

mode_t mode_of(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 ? st.st_mode & 0777 : 0;
}

// The modes files had when they were first written (the journal is gone
// by the time the pack returns).
std::map<std::string, mode_t>& made() {
    static std::map<std::string, mode_t> m;
    return m;
}
void note_made(const PlatIoEvent& e) {
    struct stat st;
    char link[64], buf[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", e.fd);
    ssize_t n = ::readlink(link, buf, sizeof buf - 1);
    if (e.kind == PlatIoKind::Write && n > 0 && ::fstat(e.fd, &st) == 0)
        made().emplace(std::filesystem::path(std::string(buf, size_t(n))).filename().string(),
                       st.st_mode & 0777);
}

TEST_F(SideFiles, TakeTheTablesPermissions) {
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664)}) {
        SCOPED_TRACE(mode);
        db_close_all();
        std::filesystem::remove("S.DBF.wal");
        make_table();
        std::filesystem::remove("S.DBF.wal");
        ASSERT_EQ(::chmod("S.DBF", mode), 0);
        made().clear();
        plat_set_io_hook(note_made);
        ASSERT_GE(db_open("S"), 0);
        ASSERT_GE(ndx_open("SA"), 0);
        db_blank();
        fld_put_double(f4ref("A"), 99);
        EXPECT_EQ(db_append(), 0);
        EXPECT_EQ(db_pack(), 15);
        db_close_all();
        plat_set_io_hook(nullptr);
        EXPECT_EQ(mode_of("S.DBF.wal"), mode);
        EXPECT_EQ(made()["S.DBF.wal"], mode);
        EXPECT_EQ(made()["S.DBF.pack"], mode);
    }
    // One an older build left readable by all is narrowed when next used.
    ASSERT_EQ(::chmod("S.DBF", 0600), 0);
    ASSERT_EQ(::chmod("S.DBF.wal", 0644), 0);
    ASSERT_GE(db_open("S"), 0);
    ASSERT_GE(ndx_open("SA"), 0);
    db_blank();
    EXPECT_EQ(db_append(), 0);
    db_close_all();
    EXPECT_EQ(mode_of("S.DBF.wal"), 0600u);
    EXPECT_TRUE(reported().empty());
}

// A table shared through its group: the side files go to that group too,
// where this user may give them to it (root may; a member of the group may).
TEST_F(SideFiles, TakeTheTablesGroup) {
    gid_t other = 0;
    if (::geteuid() == 0) {
        other = 4242;
    } else {
        gid_t groups[64];
        int n = ::getgroups(64, groups);
        for (int i = 0; i < n && !other; ++i)
            if (groups[i] != ::getegid()) other = groups[i];
    }
    if (!other) GTEST_SKIP() << "no second group to give the table to";
    make_table();
    std::filesystem::remove("S.DBF.wal");
    ASSERT_EQ(::chown("S.DBF", uid_t(-1), other), 0);
    ASSERT_EQ(::chmod("S.DBF", 0660), 0);
    ASSERT_GE(db_open("S"), 0);
    ASSERT_GE(ndx_open("SA"), 0);
    db_blank();
    EXPECT_EQ(db_append(), 0);
    db_close_all();
    struct stat st;
    ASSERT_EQ(::stat("S.DBF.wal", &st), 0);
    EXPECT_EQ(st.st_gid, other);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST_F(SideFiles, ALinkUnderTheirNameIsRefusedAndNamed) {
    struct Case {
        const char* link;
        bool pack; // what writes it: a pack, else a record write
    };
    for (const Case c : {Case{"S.DBF.wal", false}, Case{"S.DBF.pack", true}}) {
        SCOPED_TRACE(c.link);
        db_close_all();
        for (const auto& e : std::filesystem::directory_iterator("."))
            std::filesystem::remove(e.path());
        make_table();
        std::filesystem::remove("S.DBF.wal");
        spit("target", "not to be touched");
        std::filesystem::create_symlink("target", c.link);
        const std::string table = slurp("S.DBF"), index = slurp("SA.NDX");
        reported().clear();
        int h = db_open("S");
        if (!c.pack) {
            // The open itself finds it (a pending record would be settled
            // there) and says so; the write that would use it fails.
            EXPECT_GE(h, 0);
            ASSERT_GE(ndx_open("SA"), 0);
            db_blank();
            fld_put_double(f4ref("A"), 50);
            EXPECT_LT(db_append(), 0);
        } else {
            ASSERT_GE(h, 0);
            ASSERT_GE(ndx_open("SA"), 0);
            EXPECT_LT(db_pack(), 0);
        }
        db_close_all();
        EXPECT_EQ(slurp("target"), "not to be touched");
        EXPECT_TRUE(std::filesystem::is_symlink(c.link));
        EXPECT_EQ(slurp("S.DBF"), table);
        EXPECT_EQ(slurp("SA.NDX"), index);
        ASSERT_FALSE(reported().empty());
        const Reported& r = reported().back();
        ASSERT_EQ(r.lines.size(), 2u);
        EXPECT_EQ(r.lines[0], c.link);
        EXPECT_EQ(r.lines[1], "Is a link or not a plain file: refused");
    }
}

} // namespace
