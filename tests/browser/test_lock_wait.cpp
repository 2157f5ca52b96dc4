// Waiting for a lock that another program holds (here another open file
// description of the table, as another program would hold it): the wait
// shows a box naming the file, Esc gives it up and the operation fails with
// the failure reported, and a wait that ends by itself leaves the keys typed
// meanwhile to their reader.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "fixture.h"
#include "toolkit/error.h"

using namespace bt;

namespace {

constexpr long long kLockBase = 1000000000LL;

// Another program's hold on the whole table.
struct OtherProgram {
    int fd = -1;
    explicit OtherProgram(const char* file) {
        fd = open(file, O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = kLockBase;
        fl.l_len = kLockBase;
        held = fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0;
    }
    void let_go() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    ~OtherProgram() { let_go(); }
    bool held = false;
};

// The phases the wait hook saw, and the screen as the wait began.
std::vector<int> phases;
std::string screen_at_begin;
std::function<void()> at_wait_end; // what the other program does as a wait ends

int watch_wait(const char* file, int phase) {
    phases.push_back(phase);
    if (phase == DB_WAIT_BEGIN) {
        // The box is drawn by the toolkit's hook; the screen is taken once
        // it has been, before the hook looks at the keys.
        int r = lock_wait_box(file, phase);
        screen_at_begin = plat_screen_text();
        return r;
    }
    int r = lock_wait_box(file, phase);
    if (phase == DB_WAIT_END && at_wait_end) at_wait_end();
    return r;
}

std::string rows(const std::string& screen, int first, int last) {
    std::string out;
    for (int r = first; r <= last; ++r)
        out += screen.substr(static_cast<size_t>(r) * (PLAT_COLS + 1), PLAT_COLS + 1);
    return out;
}

class LockWait : public BrowserTest {
  protected:
    void SetUp() override {
        BrowserTest::SetUp();
        phases.clear();
        at_wait_end = nullptr;
        screen_at_begin.clear();
        db_set_wait_hook(watch_wait);
        make_people(3, false); // standing on the top record
        db_unlock(-1);
    }
    void TearDown() override {
        db_set_wait_hook(nullptr);
        at_wait_end = nullptr;
        BrowserTest::TearDown();
    }
    static std::string stored_name(long n) {
        db_go(n);
        return std::string(fld_str(f4ref("NAME"))).substr(0, 3);
    }
};

TEST_F(LockWait, EscGivesUpTheWaitAndTheSaveGoesBackToTheFields) {
    OtherProgram other("PEOPLE.DBF");
    ASSERT_TRUE(other.held);
    // The save waits for record 1, held within the other's table lock; Esc
    // gives the wait up (the error window shows why) and the user is back in
    // the fields with the text typed. The other program lets go as the wait
    // ends, so the next PgDn saves.
    at_wait_end = [&] { other.let_go(); };
    browse(cat({{'M'}, text("ZZ"), {K4_PGDN, K4_ESC, K4_PGDN, SNAP}}));
    EXPECT_EQ(phases, (std::vector<int>{DB_WAIT_BEGIN, DB_WAIT_END}));
    EXPECT_EQ(errors, (std::vector<int>{400}));
    // The box, centred, over the browse screen (its double border is the
    // browse window's at columns 0 and 79).
    const std::string across(46, '\xCD');
    const std::string side = "\xBA               ";
    const std::string box =
        side + "\xC9" + across.substr(0, 18) + " Waiting " + across.substr(0, 19) + "\xBB" +
        side.substr(1) + "\xBA\n" + side + "\xBA" + std::string(46, ' ') + "\xBA" + side.substr(1) +
        "\xBA\n" + side + "\xBA  PEOPLE.DBF is locked by another program.    \xBA" +
        side.substr(1) + "\xBA\n" + side +
        "\xBA  Waiting for it; press Esc to stop waiting.  \xBA" + side.substr(1) + "\xBA\n" +
        side + "\xBA" + std::string(46, ' ') + "\xBA" + side.substr(1) + "\xBA\n" + side + "\xC8" +
        across + "\xBC" + side.substr(1) + "\xBA\n";
    ASSERT_FALSE(screen_at_begin.empty());
    EXPECT_EQ(rows(screen_at_begin, 9, 14), box);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].state.pending_key, 0);
    EXPECT_EQ(stored_name(1), "ZZ3");
}

// Giving the wait up and then dropping the edit with Esc writes nothing and
// waits no more: the record stays as the other program may still change it.
TEST_F(LockWait, EscAfterGivingUpDropsTheEditWithoutWaitingAgain) {
    OtherProgram other("PEOPLE.DBF");
    ASSERT_TRUE(other.held);
    browse(cat({{'M'}, text("ZZ"), {K4_PGDN, K4_ESC, K4_ESC, SNAP}}));
    EXPECT_EQ(phases, (std::vector<int>{DB_WAIT_BEGIN, DB_WAIT_END}));
    EXPECT_EQ(errors, (std::vector<int>{400}));
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(name_on_row(snaps[0], 0), "N03");
    other.let_go();
    EXPECT_EQ(stored_name(1), "N03");
}

TEST_F(LockWait, AWaitThatEndsByItselfSavesAndKeepsTheKeysTypedMeanwhile) {
    OtherProgram other("PEOPLE.DBF");
    ASSERT_TRUE(other.held);
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        other.let_go();
    });
    // SNAP and the X that ends the browsing are in the script while the
    // save waits: they are read after it.
    browse(cat({{'M'}, text("ZZ"), {K4_PGDN, SNAP}}));
    later.join();
    ASSERT_GE(phases.size(), 2u);
    EXPECT_EQ(phases.front(), DB_WAIT_BEGIN);
    EXPECT_EQ(phases.back(), DB_WAIT_END);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(snaps.size(), 1u);
    EXPECT_EQ(stored_name(1), "ZZ3");
}

TEST_F(LockWait, OpeningATableGivesUpWithEsc) {
    db_close_all();
    OtherProgram other("PEOPLE.DBF");
    ASSERT_TRUE(other.held);
    plat_script_keys({K4_ESC});
    EXPECT_LT(db_open("PEOPLE"), 0);
    EXPECT_EQ(phases, (std::vector<int>{DB_WAIT_BEGIN, DB_WAIT_END}));
    EXPECT_EQ(errors, (std::vector<int>{400}));
    other.let_go();
    EXPECT_GE(db_open("PEOPLE"), 0);
}

} // namespace
