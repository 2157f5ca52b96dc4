// The console's own behaviour under scripted input: line reading with
// editing, one key per terminal key sequence, and the colour sequences.

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"

namespace {

struct Scripted {
    explicit Scripted(const std::string& input) {
        con_capture(true);
        con_script_end();
        con_script_input(input);
    }
    ~Scripted() {
        con_script_end();
        con_capture(false);
    }
};

} // namespace

TEST(Console, LineReadEditsWithBackspaceAndEchoes) {
    Scripted s("ab\x7f"
               "c\r"
               "x\n");
    EXPECT_EQ(con_getchar(), 'a');
    EXPECT_EQ(con_getchar(), 'c');
    EXPECT_EQ(con_getchar(), '\n'); // Enter, sent as CR, reads as a new line
    EXPECT_EQ(con_getchar(), 'x');
    EXPECT_EQ(con_getchar(), '\n');
    EXPECT_EQ(con_getchar(), -1);
    EXPECT_EQ(con_take_output(), "ab\b \bc\nx\n");
}

TEST(Console, DroppedLineRestIsNotReadAgain) {
    Scripted s("abc\nd\n");
    EXPECT_EQ(con_getchar(), 'a');
    con_drop_line();
    EXPECT_EQ(con_getchar(), 'd');
}

TEST(Console, KeySequencesAreOneKey) {
    struct Case {
        const char* input;
        int first, second;
    } cases[] = {
        {"\x1b[Ay", 27, 'y'},     // cursor up, then a letter
        {"\x1b[15~y", 27, 'y'},   // F5
        {"\x1bOPy", 27, 'y'},     // F1 as SS3
        {"\xc2\xa3y", 0x9C, 'y'}, // the pound sign, UTF-8 to CP437
        {"\x1b", 27, -1},         // a lone Esc
    };
    for (const Case& c : cases) {
        Scripted s(c.input);
        EXPECT_EQ(con_getch(), c.first) << c.input;
        EXPECT_EQ(con_getch(), c.second) << c.input;
    }
}

TEST(Console, EchoedKeyAndTypeAheadOrder) {
    Scripted s("yq\n");
    EXPECT_EQ(con_getche(), 'y');
    EXPECT_EQ(con_getchar(), 'q'); // typed ahead, taken by the next read
    EXPECT_EQ(con_take_output(), "yq\n");
}

TEST(Console, ColourSequences) {
    EXPECT_EQ(con_sgr(0x1E), "\x1b[0;93;44m"); // yellow on blue
    EXPECT_EQ(con_sgr(0x07), "\x1b[0;37;40m");
    EXPECT_EQ(con_sgr(0x4F), "\x1b[0;97;41m");   // bright white on red
    EXPECT_EQ(con_sgr(0x87), "\x1b[0;5;37;40m"); // blinking
}
