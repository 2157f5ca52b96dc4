// The browser's record locks, seen from another open file description of the
// table (as another program would see them): the table's lock from opening
// is released once the first screen is up, nothing is locked between
// commands, and the edited record is locked from just before its write until
// the command ends.
#include <fcntl.h>
#include <unistd.h>

#include "fixture.h"

using namespace bt;

namespace {

constexpr long long kLockBase = 1000000000LL;

int other_fd = -1;

// What another program finds locked in the table's lock area: "" nothing,
// "table" the whole-table region, or "record n".
std::string lock_seen() {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockBase;
    fl.l_len = kLockBase;
    fl.l_pid = 0;
    if (fcntl(other_fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return "";
    if (fl.l_start == kLockBase && fl.l_len == kLockBase) return "table";
    return "record " + std::to_string(fl.l_start - kLockBase);
}

std::vector<std::string> in_hook;
std::vector<std::string> between;

} // namespace

TEST_F(BrowserTest, RecordIsLockedOnlyForItsWrite) {
    make_people(3, false);
    db_close_all();
    ASSERT_GE(db_open("PEOPLE"), 0);
    other_fd = open("PEOPLE.DBF", O_RDWR);
    ASSERT_GE(other_fd, 0);
    EXPECT_EQ(lock_seen(), "table"); // opening locks the table whole
    in_hook.clear();
    between.clear();
    browse_set_row_hook([](int, int) { in_hook.push_back(lock_seen()); });
    browser::key_observer = [](int key) {
        if (key == SNAP) between.push_back(lock_seen());
    };
    db_top();
    browse(cat({{SNAP, 'M'}, text("ZZ"), {K4_PGDN, SNAP}}));
    std::string after = lock_seen();
    close(other_fd);

    EXPECT_EQ(between, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(after, "");
    // The first screen's 18 rows, the write, the 18 rows shown after it.
    ASSERT_EQ(in_hook.size(), 37u);
    for (size_t i = 0; i < in_hook.size(); ++i)
        EXPECT_EQ(in_hook[i], i < 18 ? "table" : "record 1") << i;
    db_go(1);
    EXPECT_EQ(std::string(fld_str(f4ref("NAME"))).substr(0, 3), "ZZ3");
}
