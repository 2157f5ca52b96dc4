// How often the browser goes to the table's files when nothing else writes
// them. On a file server every read and every write is a round trip: what
// the engine read before a lock was let go is kept while the files are as
// it left them, so adding a record costs little more than its writes, and
// stepping over records already shown reads nothing.
#include <unistd.h>

#include <map>

#include "fixture.h"
#include "platform/fileio.h"

using namespace bt;

namespace {

// Reads and writes of the table's files (every file in the scratch folder),
// counted by file and kind; syncs are not counted.
std::string folder;
std::map<std::string, int> trips;
std::vector<std::map<std::string, int>> at_snaps;

std::string file_of(int fd) {
    char link[64], buf[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string p(buf, size_t(n));
    if (p.rfind(folder, 0) != 0) return "";
    return p.substr(folder.size());
}

void count(const PlatIoEvent& e) {
    // A vectored write is one trip, whatever its pieces.
    if ((e.kind != PlatIoKind::Read && e.kind != PlatIoKind::Write) || e.more) return;
    std::string f = file_of(e.fd);
    if (f.empty()) return;
    ++trips[f + (e.kind == PlatIoKind::Read ? " read" : " write")];
}

// The trips between two pictures (SNAP keys).
std::map<std::string, int> between(size_t from, size_t to) {
    std::map<std::string, int> d = at_snaps[to];
    for (auto& [k, v] : at_snaps[from])
        if ((d[k] -= v) == 0) d.erase(k);
    return d;
}

int total(const std::map<std::string, int>& m) {
    int n = 0;
    for (auto& [k, v] : m)
        n += v;
    return n;
}

std::string shown(const std::map<std::string, int>& m) {
    std::string s;
    for (auto& [k, v] : m)
        s += k + " " + std::to_string(v) + "; ";
    return s;
}

class RoundTrips : public BrowserTest {
  protected:
    void SetUp() override {
        BrowserTest::SetUp();
        trips.clear();
        at_snaps.clear();
        folder = std::filesystem::canonical(dir).string() + "/";
        make_people(40);
        // As the programs run: the table and its indexes opened (locked
        // whole), then let go before the browser starts.
        db_close_all();
        ASSERT_GE(db_open("PEOPLE"), 0);
        for (const char* x : {"PNAME", "PAGE", "PBORN"})
            ASSERT_GE(ndx_open(x), 0);
        db_unlock(-1);
        ndx_select(ndx_find("PNAME"));
        db_top();
        browser::key_observer = [](int key) {
            if (key == SNAP) at_snaps.push_back(trips);
        };
        plat_set_io_hook(count);
    }
    void TearDown() override {
        plat_set_io_hook(nullptr);
        BrowserTest::TearDown();
    }
};

} // namespace

TEST_F(RoundTrips, AnAddCostsItsWritesAndABrowseStepNothing) {
    const int adds = 5;
    // The first add reads the blocks of the indexes the browse has not
    // read yet; those after it find them kept.
    std::vector<int> keys = {K4_DOWN, 'C', K4_CTRL_W, SNAP};
    for (int i = 0; i < adds; ++i)
        keys.insert(keys.end(), {'C', K4_CTRL_W, SNAP});
    // Steps over rows already shown, both ways.
    keys.insert(keys.end(), {K4_UP, K4_UP, K4_DOWN, K4_DOWN, K4_UP, SNAP});
    browse(keys);
    ASSERT_EQ(at_snaps.size(), size_t(adds + 2));
    for (int i = 0; i < adds; ++i) {
        auto add = between(size_t(i), size_t(i) + 1);
        EXPECT_LE(total(add), 16) << "add " << i + 1 << ": " << shown(add);
    }
    EXPECT_EQ(between(adds, adds + 1), (std::map<std::string, int>{}));
    EXPECT_EQ(db_reccount(), 40 + 1 + adds);
}
