// A save that finds another program changed a field this edit also changed:
// the box shows the other program's value beside this edit's, and the user
// keeps theirs, keeps this edit's, or goes back to the form; fields only
// one side changed are merged without a word. The record is compared whole,
// as its bytes in the file.
#include "fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace bt;

namespace {

constexpr long kHeader = 32 + 3 * 32 + 1, kRecord = 1 + 10 + 3 + 8;

std::string record_1() {
    std::ifstream in("PEOPLE.DBF", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.substr(kHeader, kRecord);
}

// Another program's save of record 1 (field at offset `at`, `text`), made
// while this one's user edits it: at the second key read.
long other_at = 0;
const char* other_text = nullptr;
int key_reads = 0;
std::vector<std::string> screens;
void other_program_saves() {
    screens.push_back(plat_screen_text());
    if (++key_reads != 2) return;
    int fd = open("PEOPLE.DBF", O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, other_text, std::strlen(other_text), kHeader + other_at),
              ssize_t(std::strlen(other_text)));
    close(fd);
}

// Screen rows 8 to 16, columns 10 to 69: the box.
std::string box_rows(const std::string& screen) {
    std::string out;
    for (int r = 8; r <= 16; ++r)
        out += screen.substr(size_t(r) * 81 + 10, 60) + "\n";
    return out;
}

std::string expected_box() {
    auto inside = [](const std::string& t) {
        std::string row = "\xBA  " + t;
        row.resize(59, ' ');
        return row + "\xBA\n";
    };
    return "\xC9" + std::string(15, '\xCD') + " Changed by another program " +
           std::string(15, '\xCD') + "\xBB\n" +
           inside("Another program saved this record since you began,") +
           inside("changing what you changed:") + inside("") + inside("NAME       theirs: THEIRS") +
           inside("           yours:  OURS") + inside("") +
           inside("T  Keep theirs   M  Keep mine   Esc  Back to the form") + "\xC8" +
           std::string(58, '\xCD') + "\xBC\n";
}

class SaveConflict : public BrowserTest {};

TEST_F(SaveConflict, TheUserChoosesWhereBothChangedAField) {
    struct Case {
        const char* what;
        long other_at;           // the field the other program changes: NAME 1, AGE 11
        const char* other_text;  // its stored text
        std::vector<int> answer; // keys after the save
        const char* stored;      // record 1 as it ends
        bool asked;
    };
    const Case cases[] = {
        {"keep theirs", 1, "THEIRS    ", {'T'}, " THEIRS      2", true},
        {"keep mine", 1, "THEIRS    ", {'m'}, " OURS        2", true},
        {"back to the form, then the edit dropped",
         1,
         "THEIRS    ",
         {K4_ESC, K4_ESC},
         " THEIRS      2",
         true},
        {"back to the form, then saved",
         1,
         "THEIRS    ",
         {K4_ESC, K4_ENTER, K4_ENTER, K4_ENTER, 'M'},
         " OURS        2",
         true},
        {"another field: merged, not asked", 11, " 77", {}, " OURS       77", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db_close_all();
        std::filesystem::remove("PEOPLE.DBF");
        make_people(3, false);
        const std::string born = record_1().substr(14);
        other_at = c.other_at;
        other_text = c.other_text;
        key_reads = 0;
        screens.clear();
        plat_set_key_wait_hook(other_program_saves);
        browse(cat({{'M', K4_CTRL_Y}, text("OURS"), {K4_ENTER, K4_ENTER, K4_ENTER}, c.answer}));
        plat_set_key_wait_hook(nullptr);
        EXPECT_EQ(record_1(), c.stored + born);
        const std::string box = " Changed by another program ";
        bool shown = false;
        for (const std::string& s : screens)
            shown = shown || s.find(box) != std::string::npos;
        EXPECT_EQ(shown, c.asked);
        for (const std::string& s : screens) {
            if (s.find(box) != std::string::npos) {
                EXPECT_EQ(box_rows(s), expected_box());
                break;
            }
        }
    }
}

} // namespace
