// g4read driven by scripted keys: moving between fields, the editing keys,
// templates refusing characters, dates, the decimal point, insert mode,
// storing on leaving a field, valid functions and releasing fields.
//
// When the key script runs dry a read gets Esc, so every script below simply
// stops where the read should end with Esc.
#include <cstring>

#include "platform/clock.h"
#include "test_g4_support.h"

namespace {

// What a key routine saw on each turn of a read.
struct Turn {
    std::string buffer;
    int cursor_col;
    std::string help;
};
std::vector<Turn> turns;

int record_turn(GetField* f, char* buffer, int) {
    turns.push_back({std::string(buffer, static_cast<size_t>(f->data_width)),
                     plat_cursor_col() - kLeft, plat_screen_row(24).substr(0, 20)});
    return 0;
}

int valid_calls = 0;
int valid_refusals = 0; // how many more calls keep the user in the field
int count_valid(GetField*) {
    ++valid_calls;
    if (valid_refusals > 0) {
        --valid_refusals;
        return 1;
    }
    return 0;
}

} // namespace

class Read : public FormTest {
  protected:
    void SetUp() override {
        FormTest::SetUp();
        turns.clear();
        valid_calls = 0;
        valid_refusals = 0;
    }
};

TEST_F(Read, FillingTheLastPositionMovesToTheNextField) {
    char a[] = "abc", b[] = "xy";
    g4char(0, 0, a);
    g4char(1, 0, b);
    text("1239");
    EXPECT_EQ(g4read(), K4_ESC);
    EXPECT_STREQ(a, "123");
    EXPECT_STREQ(b, "9y");
}

TEST_F(Read, NoFieldsReturnsZero) {
    EXPECT_EQ(g4read(), 0);
}

TEST_F(Read, EnterOnTheLastFieldEndsTheRead) {
    char a[] = "abc", b[] = "xy";
    g4char(0, 0, a);
    g4char(1, 0, b);
    keys({K4_ENTER, K4_ENTER});
    EXPECT_EQ(g4read(), K4_ENTER);
    EXPECT_EQ(g4count(-1), 0); // released by default
}

struct EditCase {
    const char* name;
    const char* initial;
    const char* picture; // null: none
    bool upper;
    std::vector<int> keys; // the read then ends with Esc
    const char* expected;
    int bells;
};

TEST_F(Read, EditingKeysAndTemplates) {
    const EditCase cases[] = {
        {"overwrite from the start", "abcd", nullptr, false, {'X', 'Y'}, "XYcd", 0},
        {"End goes after the last non-blank", "ab  ", nullptr, false, {K4_END, 'X'}, "abX ", 0},
        {"End on a full value leaves the field as Enter does",
         "abcd",
         nullptr,
         false,
         {K4_END, 'X'},
         "abcd",
         0},
        {"End steps over a literal after the last digit",
         "12-  ",
         "99-99",
         false,
         {K4_END, '7'},
         "12-7 ",
         0},
        {"Home after moving right",
         "abcd",
         nullptr,
         false,
         {K4_RIGHT, K4_RIGHT, K4_HOME, 'X'},
         "Xbcd",
         0},
        {"Ctrl-D and Ctrl-S move like Right and Left",
         "abcd",
         nullptr,
         false,
         {K4_CTRL_D, K4_CTRL_D, K4_CTRL_S, 'X'},
         "aXcd",
         0},
        {"Left at the start does nothing", "abcd", nullptr, false, {K4_LEFT, 'X'}, "Xbcd", 0},
        {"Right at the end stays on the last position",
         "abcd",
         nullptr,
         false,
         {K4_RIGHT, K4_RIGHT, K4_RIGHT, K4_RIGHT, K4_RIGHT, K4_LEFT, 'X'},
         "abXd",
         0},
        {"Backspace deletes the character before the cursor",
         "abcd",
         nullptr,
         false,
         {K4_RIGHT, K4_RIGHT, K4_BACKSPACE, 'Z'},
         "aZd ",
         0},
        {"Backspace at the start does nothing",
         "abcd",
         nullptr,
         false,
         {K4_BACKSPACE, 'Z'},
         "Zbcd",
         0},
        {"Del shifts the rest left", "abcd", nullptr, false, {K4_DEL}, "bcd ", 0},
        {"Ctrl-G is Del", "abcd", nullptr, false, {K4_RIGHT, K4_CTRL_G}, "acd ", 0},
        {"Ctrl-Y blanks from the cursor", "abcd", nullptr, false, {K4_RIGHT, K4_CTRL_Y}, "a   ", 0},
        {"Del stops at a literal", "12-34", "99-99", false, {K4_DEL}, "2 -34", 0},
        {"Ctrl-Y stops at a literal", "12-34", "99-99", false, {K4_CTRL_Y}, "  -34", 0},
        {"the cursor steps over literals", "12-34", "99-99", false, {'5', '6', '7'}, "56-74", 0},
        {"Left steps back over literals",
         "12-34",
         "99-99",
         false,
         {K4_RIGHT, K4_RIGHT, K4_LEFT, '9'},
         "19-34",
         0},
        {"9 refuses a letter", "123", "999", false, {'a'}, "123", 1},
        {"# takes digits, signs and blanks",
         "1234",
         "####",
         false,
         {'-', '+', ' ', 'x', '5'},
         "-+ 5",
         1},
        {"A takes letters only", "ab", "AA", false, {'1', 'q', 'R'}, "qR", 1},
        {"N takes letters and digits", "ab", "NN", false, {'-', '7', 'z'}, "7z", 1},
        {"! turns letters to upper case", "ab", "!X", false, {'q', 'q'}, "Qq", 0},
        {"the upper flag turns every letter", "ab", nullptr, true, {'q', 'r'}, "QR", 0},
        {"L takes T F Y N in upper case", "  ", "LL", false, {'a', 'y', 'f'}, "YF", 1},
        {"Y outside a date takes Y or N", " ", "Y", false, {'t', 'n'}, "N", 1},
        {"C, D and M outside a date take nothing", "abc", "CDM", false, {'1', 'a'}, "abc", 2},
        {"past the picture anything goes", "abc", "9", false, {'1', 'x', 'y'}, "1xy", 0},
        {"other control keys are ignored",
         "abcd",
         nullptr,
         false,
         {K4_CTRL_C, K4_CTRL_N, 'X'},
         "Xbcd",
         0},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        char value[16];
        std::strcpy(value, c.initial);
        g4char(0, 0, value);
        if (c.picture) g4picture(c.picture);
        g4width(static_cast<int>(std::strlen(c.initial)),
                0); // a shorter picture leaves positions free
        if (c.upper) g4upper();
        int bells = plat_bell_count();
        keys(c.keys);
        g4read();
        plat_script_clear();
        EXPECT_STREQ(value, c.expected);
        EXPECT_EQ(plat_bell_count() - bells, c.bells);
    }
}

TEST_F(Read, InsertModeShiftsTheRunAndKeepsItsStateAcrossReads) {
    char value[] = "abcd";
    g4char(0, 0, value);
    keys({K4_INS, 'X'});
    g4read();
    EXPECT_STREQ(value, "Xabc");
    EXPECT_EQ(g4insert_mode(), 1);
    EXPECT_EQ(plat_cursor_shape_start(), 4);
    EXPECT_EQ(plat_cursor_shape_end(), 7);

    char date[] = "12-34";
    g4char(0, 0, date);
    g4picture("99-99");
    keys({'5'}); // still inserting: the run before the literal shifts
    g4read();
    EXPECT_STREQ(date, "51-34");

    g4char(0, 0, value);
    keys({K4_CTRL_V, 'Y'});
    g4read();
    EXPECT_STREQ(value, "Yabc");
    EXPECT_EQ(g4insert_mode(), 0);
    EXPECT_EQ(plat_cursor_shape_start(), 6);
    EXPECT_EQ(plat_cursor_shape_end(), 7);
}

TEST_F(Read, KeysThatMoveBetweenFieldsAndEndTheRead) {
    char a[] = "aaaa", b[] = "bbbb", c[] = "cccc";
    g4char(0, 0, a);
    g4char(1, 0, b);
    g4char(2, 0, c);
    keys({K4_UP,        '1',                        // Up on the first field stays there
          K4_ENTER,     '2',      K4_CTRL_END, '3', // next field, then the last
          K4_CTRL_HOME, K4_RIGHT, '4',              // back to the first
          K4_DOWN,      K4_RIGHT, '6',              // Down is the next field
          K4_SHIFT_TAB, K4_RIGHT, K4_RIGHT,    '7', K4_TAB, K4_CTRL_Z,
          K4_CTRL_B,    K4_RIGHT, K4_RIGHT,    '8', K4_PGDN});
    EXPECT_EQ(g4read(), K4_PGDN);
    EXPECT_STREQ(a, "147a");
    EXPECT_STREQ(b, "268b");
    EXPECT_STREQ(c, "3ccc");
}

TEST_F(Read, EveryEndingKeyIsReturned) {
    const int enders[] = {K4_ESC, K4_CTRL_Q, K4_CTRL_W, K4_PGUP, K4_F1, K4_ALT_X, -5};
    for (int key : enders) {
        SCOPED_TRACE(key);
        char a[] = "aa", b[] = "bb";
        g4char(0, 0, a);
        g4char(1, 0, b);
        keys({'x', key});
        EXPECT_EQ(g4read(), key);
        EXPECT_STREQ(a, "xa"); // stored on leaving, whatever the key
    }
}

TEST_F(Read, EscStoresTheTextButSkipsTheValidFunction) {
    char a[] = "abc";
    g4char(0, 0, a);
    g4valid(count_valid);
    keys({'x', K4_ESC});
    EXPECT_EQ(g4read(), K4_ESC);
    EXPECT_STREQ(a, "xbc");
    EXPECT_EQ(valid_calls, 0);

    g4char(0, 0, a);
    g4valid(count_valid);
    keys({'y', K4_CTRL_Q});
    EXPECT_EQ(g4read(), K4_CTRL_Q);
    EXPECT_STREQ(a, "ybc");
    EXPECT_EQ(valid_calls, 0);
}

TEST_F(Read, AValidFunctionThatRefusesKeepsTheUserInTheField) {
    char a[] = "abc", b[] = "xyz";
    g4char(0, 0, a);
    g4valid(count_valid);
    g4char(1, 0, b);
    valid_refusals = 1;
    // The first Enter is refused (the field is entered again from the
    // start), the second accepted; then '9' lands in the second field.
    keys({'1', K4_ENTER, '2', K4_ENTER, '9'});
    g4read();
    EXPECT_EQ(valid_calls, 2);
    EXPECT_STREQ(a, "2bc");
    EXPECT_STREQ(b, "9yz");
}

TEST_F(Read, DateFieldsSkipTheSlashesAndRefuseDatesThatDoNotExist) {
    char date[] = "19910825";
    g4date(0, 0, date);
    text("010291"); // fills the field: the read ends as on Enter
    EXPECT_EQ(g4read(), K4_ENTER);
    EXPECT_STREQ(date, "19910201");

    // 31/02/91 is stored, refused with the message box (which takes the
    // next key, here '2'), and the field is entered again. The script then
    // runs dry: Esc keeps the text as it was re-entered.
    g4date(0, 0, date);
    text("3102912");
    EXPECT_EQ(g4read(), K4_ESC);
    EXPECT_STREQ(date, "19910231");

    // After the box the user corrects the date.
    g4date(0, 0, date);
    text("310291 280291");
    EXPECT_EQ(g4read(), K4_ENTER);
    EXPECT_STREQ(date, "19910228");

    char blank[] = "        ";
    g4date(0, 0, blank);
    keys({K4_ENTER});
    EXPECT_EQ(g4read(), K4_ENTER);
    EXPECT_STREQ(blank, "        ");

    // A picture with a month name takes letters in the month and digits
    // elsewhere.
    g4date(0, 0, date);
    g4picture("DD MMM CCYY");
    int before = plat_bell_count();
    text("011sep1991");
    EXPECT_EQ(g4read(), K4_ENTER);
    EXPECT_EQ(plat_bell_count() - before, 1); // the 1 typed in the month
    EXPECT_STREQ(date, "19910901");

    // Letters are refused in date positions.
    g4date(0, 0, date);
    int bells = plat_bell_count();
    text("a");
    g4read();
    EXPECT_EQ(plat_bell_count() - bells, 1);
    EXPECT_STREQ(date, "19910901");
}

TEST_F(Read, TheDecimalPointRightAlignsTheDigitsTyped) {
    double real = 0;
    g4double(0, 0, &real);
    g4routine(record_turn, 0);
    text("12.");
    g4read();
    ASSERT_GE(turns.size(), 4u);
    EXPECT_EQ(turns[0].buffer, "    0.00");
    EXPECT_EQ(turns[3].buffer, "   12.00");
    EXPECT_EQ(turns[3].cursor_col, 6); // on the first decimal
    EXPECT_DOUBLE_EQ(real, 12.0);
    EXPECT_EQ(at(0, 0, 8), "   12.00");

    // The same in numeric text, then a decimal typed after the point.
    char number[] = "   45.67";
    g4numeric(0, 0, number);
    text("7.5");
    g4read();
    EXPECT_STREQ(number, "    7.50");

    // An integer field has no decimals: the point is refused.
    int whole = 0;
    g4int(0, 0, &whole);
    int bells = plat_bell_count();
    text("12.");
    g4read();
    EXPECT_EQ(plat_bell_count() - bells, 1);
    EXPECT_EQ(whole, 12);
}

TEST_F(Read, ValuesAreConvertedBackByType) {
    int flag = 0;
    int whole = 7;
    int32_t big = 0;
    char number[] = "   12.50";
    g4logical(0, 0, &flag);
    g4int(1, 0, &whole);
    g4long(2, 0, &big);
    g4numeric(3, 0, number);
    text("y");        // the flag: one position, so on to the next field
    text("-3  ");     // 16-bit
    text("99999999"); // 32-bit, fills its 8 columns
    text("7");        // numeric text, then Esc
    g4release(0);
    g4read();
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(whole, -3);
    EXPECT_EQ(big, 99999999);
    EXPECT_STREQ(number, "    7.00");
    EXPECT_EQ(at(0, 0, 1), "T"); // redrawn from the stored flag
    EXPECT_EQ(at(3, 0, 8), "    7.00");
    g4release(1);
}

// A field the user leaves with its text as it was shown keeps its value as
// it was, even where storing the text would change it; a text changed, even
// by one character, is stored. Dates read in 2026.
TEST_F(Read, AFieldLeftAsShownKeepsItsStoredValue) {
    PlatTime now{2026, 12, 25, 9, 0, 0};
    plat_set_clock(&now);
    char code[] = "AB-CD";     // the picture's literal shows "/"
    char number[] = "0012.50"; // stored again it would be "  12.50"
    char date[] = "19260110";  // shown 10/01/26, which reads as 2026
    int flag = 5;              // shown T, stored again it would be 1
    double real = 2.5025;      // shown 2.50
    int32_t big = 42;
    auto define = [&] {
        g4char(0, 0, code);
        g4picture("XX/XX");
        g4numeric(1, 0, number);
        g4date(2, 0, date);
        g4logical(3, 0, &flag);
        g4double(4, 0, &real);
        g4long(5, 0, &big);
    };

    define();
    keys({K4_ENTER, K4_ENTER, K4_ENTER, K4_ENTER, K4_ENTER, K4_ENTER});
    EXPECT_EQ(g4read(), K4_ENTER);
    EXPECT_STREQ(code, "AB-CD");
    EXPECT_STREQ(number, "0012.50");
    EXPECT_STREQ(date, "19260110");
    EXPECT_EQ(flag, 5);
    EXPECT_EQ(real, 2.5025);
    EXPECT_EQ(big, 42);

    // Typing over a text with the same characters leaves it unchanged too;
    // a different character stores the field by its type's rules.
    define();
    keys({K4_ENTER});
    text("0012.50");
    text("100126");
    text("T");
    text("    2.51");
    keys({K4_ENTER});
    EXPECT_EQ(g4read(), K4_ENTER);
    EXPECT_STREQ(code, "AB-CD");
    EXPECT_STREQ(number, "0012.50");
    EXPECT_STREQ(date, "19260110");
    EXPECT_EQ(flag, 5);
    EXPECT_EQ(real, 2.51);
    EXPECT_EQ(big, 42);

    define();
    text("AX");
    keys({K4_ENTER});
    text("12.");
    keys({K4_ENTER});
    text("150126");
    text("F");
    keys({K4_ENTER, K4_ENTER});
    EXPECT_EQ(g4read(), K4_ENTER);
    EXPECT_STREQ(code, "AX/CD");
    EXPECT_STREQ(number, "  12.00");
    EXPECT_STREQ(date, "20260115");
    EXPECT_EQ(flag, 0);
    plat_set_clock(nullptr);
}

TEST_F(Read, ANarrowFieldScrollsToKeepTheCursorVisible) {
    char value[11] = "abcdefghij";
    g4char(0, 0, value);
    g4width(10, 4);
    g4routine(record_turn, 0);
    keys({K4_RIGHT, K4_RIGHT, K4_RIGHT, K4_RIGHT, K4_RIGHT});
    g4read();
    ASSERT_GE(turns.size(), 6u);
    EXPECT_EQ(turns[5].cursor_col, 3);
    EXPECT_EQ(at(0, 0, 5), "abcd "); // after the read: shown from the start
}

TEST_F(Read, TheHelpLineShowsTheFieldMessageAndIsBlankedAfterwards) {
    char a[] = "ab", b[] = "cd";
    g4char(0, 0, a);
    g4message("First field help");
    g4routine(record_turn, 0);
    g4char(1, 0, b);
    g4routine(record_turn, 0);
    keys({K4_ENTER, K4_ENTER});
    g4read();
    ASSERT_GE(turns.size(), 2u);
    EXPECT_EQ(turns[0].help.substr(0, 16), "First field help");
    EXPECT_EQ(turns[1].help, std::string(20, ' '));
    EXPECT_EQ(plat_screen_row(24).substr(0, 16), std::string(16, ' '));
    EXPECT_FALSE(plat_cursor_visible());
}

TEST_F(Read, KeptFieldsCanBeReadAgain) {
    char a[] = "ab";
    g4release(0);
    g4char(0, 0, a);
    text("x");
    g4read();
    EXPECT_EQ(g4count(-1), 1);
    text("y");
    g4read();
    EXPECT_STREQ(a, "yb");
    g4release(1);
    EXPECT_EQ(g4count(-1), 0);
}

TEST_F(Read, TheBellFlagSoundsOnEveryFieldLeft) {
    EXPECT_EQ(g4bell(1), 1);
    char a[] = "ab", b[] = "cd";
    g4char(0, 0, a);
    g4char(1, 0, b);
    int bells = plat_bell_count();
    keys({K4_ENTER, K4_ENTER});
    g4read();
    EXPECT_EQ(plat_bell_count() - bells, 2);
    EXPECT_EQ(g4bell(-1), 1);
    g4bell(0);
}

TEST_F(Read, RandomKeysNeverBreakARead) {
    // Guard bytes after each variable show any write past its width.
    struct Guarded {
        char text[12];
        char guard[4];
    };
    Guarded name{}, code{}, amount{}, date{};
    int flag = 0, whole = 0;
    int32_t big = 0;
    double real = 0;
    unsigned seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    const int edit_keys[] = {
        K4_HOME,     K4_END,   K4_LEFT, K4_RIGHT, K4_BACKSPACE, K4_DEL,       K4_INS,
        K4_CTRL_Y,   K4_ENTER, K4_UP,   K4_DOWN,  K4_TAB,       K4_SHIFT_TAB, K4_CTRL_HOME,
        K4_CTRL_END, '.',      '-',     ' ',      '9',          'a',          'Y',
        0,           3,        127,     255};
    std::strcpy(name.text, "abcdefghij");
    std::strcpy(code.text, "AB-123");
    std::strcpy(amount.text, "   12.50");
    std::strcpy(date.text, "19910825");
    std::memset(name.guard, 'G', 4);
    std::memset(code.guard, 'G', 4);
    std::memset(amount.guard, 'G', 4);
    std::memset(date.guard, 'G', 4);
    g4release(0);
    g4char(0, 0, name.text);
    g4width(10, 4);
    g4char(1, 0, code.text);
    g4picture("!!-999");
    g4numeric(2, 0, amount.text);
    g4date(3, 0, date.text);
    g4logical(4, 0, &flag);
    g4int(5, 0, &whole);
    g4long(6, 0, &big);
    g4double(7, 0, &real);
    for (int round = 0; round < 200; ++round) {
        std::vector<int> script;
        for (int k = 0; k < 40; ++k) {
            int r = static_cast<int>(next());
            script.push_back(r % 3 == 0 ? edit_keys[r % (sizeof edit_keys / sizeof edit_keys[0])]
                                        : 32 + r % 224);
        }
        keys(script);
        g4read();
        plat_script_clear();
        for (const Guarded* g : {&name, &code, &amount, &date})
            ASSERT_EQ(std::string(g->guard, 4), "GGGG");
        ASSERT_GE(whole, -32768);
        ASSERT_LE(whole, 32767);
    }
    g4release(1);
}

namespace {
int release_all(GetField*) {
    g4release(1);
    return 1;
}
} // namespace

TEST_F(Read, AValidFunctionThatFreesTheFieldsEndsTheRead) {
    char a[] = "ab", b[] = "cd";
    g4release(0);
    g4char(0, 0, a);
    g4valid(release_all);
    g4char(1, 0, b);
    keys({'x', K4_ENTER, 'y'});
    EXPECT_EQ(g4read(), K4_ENTER);
    EXPECT_STREQ(a, "xb");
    EXPECT_STREQ(b, "cd");
    EXPECT_EQ(g4count(-1), 0);
}
